#pragma once
// The rule that nothing the program writes replaces the file of the project it works on: until the project is
// saved its file is its only copy, so writing an export or a report over it would lose the project.
#include <QString>

namespace velk {

// True when writing `path` would write over `projectFile`: both lead to the same existing file (one device, one
// inode), also through a hard or symbolic link or another spelling of the path. An empty projectFile (no project
// open) is never overwritten.
bool WouldOverwriteProject(const QString& path, const QString& projectFile);

}  // namespace velk
