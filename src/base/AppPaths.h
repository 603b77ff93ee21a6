#pragma once
// Where the program's own files go. Files that "sit next to the program" (settings, projects folder,
// screenshot.bmp) go to the program's folder when it is writable, else to a per-user location.
#include <QStandardPaths>
#include <QString>

namespace velk {

QString ProgramFilePath();  // full path of the running program file
QString ProgramDir();       // its folder, with a trailing '/'
// The program's folder (trailing '/') when files can be created there, else the per-user
// location `fallback` (created when missing, trailing '/').
QString WritableDirFor(QStandardPaths::StandardLocation fallback);
// Overrides the program's folder (tests); an empty text restores the real one.
void SetProgramDirForTesting(const QString& dir);

}  // namespace velk
