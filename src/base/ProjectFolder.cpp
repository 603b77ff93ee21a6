/*
 * Names the default project folder as "projects" under the writable folder WritableDirFor gives
 * for documents, and creates that one level when it is missing.
 */
#include "base/ProjectFolder.h"

#include <QDir>
#include <QFileInfo>
#include <stdexcept>

#include "base/AppPaths.h"

namespace velk {

QString DefaultProjectDir() {
  return WritableDirFor(QStandardPaths::DocumentsLocation) + QStringLiteral("projects");
}

QString CreateProjectDir() {
  const QString dir = DefaultProjectDir();
  if (!QFileInfo(dir).isDir() && !QDir().mkdir(dir)) throw std::runtime_error(dir.toStdString());
  return dir + QLatin1Char('/');
}

}  // namespace velk
