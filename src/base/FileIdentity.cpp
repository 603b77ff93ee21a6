#include "base/FileIdentity.h"

#include "base/AtomicFile.h"

namespace velk {

bool WouldOverwriteProject(const QString& path, const QString& projectFile) {
  if (path.isEmpty() || projectFile.isEmpty()) return false;
  // Device and inode decide: a hard link is another name of the project, not another file, and
  // no comparison of paths can see that.
  return IsSameFile(path, projectFile);
}

}  // namespace velk
