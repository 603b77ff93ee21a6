#pragma once
// Where the program's own files go. Files that "sit next to the program" (settings, projects folder,
// screenshot.bmp) go to the program's folder when it is writable, else to a per-user location.
#include <QStandardPaths>
#include <QString>

namespace velk {

QString ProgramFilePath();  // full path of the running program file
QString ProgramDir();       // its folder, with a trailing '/'
// True when files can be created in the program's folder (a build folder; not an installed program).
bool ProgramDirIsWritable();
// The program's folder (trailing '/') when files can be created there, else the per-user
// location `fallback` (created when missing, trailing '/').
QString WritableDirFor(QStandardPaths::StandardLocation fallback);
// A file shipped with the program (help document, report language file): next to the program when
// it is there (the build folder), else in the program's data folder of an installation
// (<prefix>/share/velk-r7 for <prefix>/bin). When neither exists, the path next to the program.
QString DataFilePath(const QString& name);
// The folder for the program's run-time files (single-copy lock, local socket), private to this
// user: XDG_RUNTIME_DIR when it is a folder of this user alone, else "velk-r7-<uid>" in the
// temporary folder, created with mode 0700 and checked to belong to this user. With a trailing '/';
// empty when no such folder can be had, with the reason in `error`.
QString UserRuntimeDir(QString* error = nullptr);
// Points XDG_RUNTIME_DIR at UserRuntimeDir() when the session gives no usable one (cron, ssh, su), so
// that Qt finds one without warning on standard error. Call before the application object exists.
void ProvideRuntimeDirForQt();
// Overrides the program's folder (tests); an empty text restores the real one. `readOnly` makes it
// count as not writable, as an installed program's folder is for an ordinary user.
void SetProgramDirForTesting(const QString& dir, bool readOnly = false);

}  // namespace velk
