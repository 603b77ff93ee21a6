#pragma once
// Where the program's own files go. Files that "sit next to the program" (settings, projects folder,
// screenshot.bmp) go to the program's folder when it is a portable program's and writable, else to a
// per-user location.
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace velk {

QString ProgramFilePath();  // full path of the running program file
QString ProgramDir();       // its folder, with a trailing '/'
// True when files can be created in the program's folder.
bool ProgramDirIsWritable();
// How the program lies on disk. Installed: in a folder under the system's installation prefix (the
// package's /usr, or this build's installation prefix). Portable: in any other folder, a folder of its
// own (the build folder, an unpacked copy on a stick).
enum class ProgramLayoutKind { Portable, Installed };
ProgramLayoutKind ProgramLayout();
// The system's installation prefixes, without a trailing '/'.
QStringList SystemPrefixes();
// The layout of a program in `programDir` (with or without a trailing '/') for those prefixes.
ProgramLayoutKind ProgramLayoutOf(const QString& programDir, const QStringList& systemPrefixes = SystemPrefixes());
// True when a program in `programDir` keeps its settings, projects folder and pictures beside itself: a
// portable program in a folder it may write. An installed one never does, not even run by root, so that
// every user keeps files of their own.
bool WritesBesideProgramIn(const QString& programDir, const QStringList& systemPrefixes = SystemPrefixes());
// The same for the running program.
bool WritesBesideProgram();
// The program's folder (trailing '/') when WritesBesideProgram(), else the per-user location
// `fallback` (created when missing, trailing '/').
QString WritableDirFor(QStandardPaths::StandardLocation fallback);
// A file shipped with the program (help document, report language file): next to the program when
// it is there (the build folder), else in the program's data folder of an installation
// (<prefix>/share/velk-r7 for <prefix>/bin). When neither exists, the path next to the program.
QString DataFilePath(const QString& name);
// The folder for the program's run-time files (single-copy lock, local socket, per-user project
// locks), private to this user: XDG_RUNTIME_DIR when it is a folder of this user alone, else
// "velk-r7-<uid>" in the temporary folder, created with mode 0700 and checked to belong to this
// user; when another user (or a link) took that name first, "velk-r7/run" in the user's cache folder
// ($XDG_CACHE_HOME, default ~/.cache), mode 0700. With a trailing '/'; empty when no such folder can
// be had, with the reason in `error`.
QString UserRuntimeDir(QString* error = nullptr);
// Points XDG_RUNTIME_DIR at UserRuntimeDir() when the session gives no usable one (cron, ssh, su), so
// that Qt finds one without warning on standard error. Call before the application object exists.
void ProvideRuntimeDirForQt();
// Overrides the program's folder (tests); an empty text restores the real one. The folder counts as a
// portable program's, or with `installed` as an installed program's.
void SetProgramDirForTesting(const QString& dir, bool installed = false);

}  // namespace velk
