#include "base/FileIdentity.h"

#include <QFileInfo>

namespace velk {

bool WouldOverwriteProject(const QString& path, const QString& projectFile) {
  if (path.isEmpty() || projectFile.isEmpty()) return false;
  const QFileInfo target(path);
  const QFileInfo project(projectFile);
  if (!target.exists() || !project.exists()) return false;
  return target.canonicalFilePath() == project.canonicalFilePath();
}

}  // namespace velk
