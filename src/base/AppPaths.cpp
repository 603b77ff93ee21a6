/*
 * Works out where the program's own files live. The program folder comes from Qt, or from the test
 * override held in the two globals below, and is judged Installed or Portable by whether it lies
 * under a system prefix. That decides whether per-user files go beside the program or to a
 * standard user location. Shipped files are looked for beside the program first, then in the
 * installation's data folder. The run-time folder is tried in order: XDG_RUNTIME_DIR, a per-uid
 * folder in the temporary folder, then one under the user's cache. Each is checked with lstat to
 * be a real folder of this user that no one else may enter.
 */
#include "base/AppPaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>

#include "BuildConfig.h"

namespace velk {

namespace {
// The overriding folder with a trailing '/', or empty while the real folder is used; ProgramDir,
// ProgramFilePath and ProgramLayout all read it first.
QString g_programDirOverride;
bool g_programDirInstalled = false;

QString WithSlash(QString dir) {
  if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
  return dir;
}

bool CanCreateFilesIn(const QString& dir) {
  // A real file created in `dir` proves the right to create files there; QTemporaryFile removes
  // the probe again when it goes out of scope.
  QTemporaryFile probe(dir + QStringLiteral(".velk-write-probe-XXXXXX"));
  return probe.open();
}

// A real folder (not a link to one) of this user that nobody else may enter.
bool IsPrivateFolder(const struct stat& st) {
  // Mode bits 077 are the group's and others' rights: 0700 passes, while 0750 or 0711 fail.
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

bool IsPrivateFolder(const QString& dir) {
  struct stat st {};
  // lstat does not follow a link, so a link to a private folder is not S_ISDIR and is refused.
  return ::lstat(QFile::encodeName(dir).constData(), &st) == 0 && IsPrivateFolder(st);
}

// Makes `dir` (its parent exists) a folder of this user alone, or says why it cannot be one. A name
// another user (or a link) took first is refused, never shared.
bool MakePrivateFolder(const QString& dir, QString* error) {
  const QByteArray name = QFile::encodeName(dir);
  // EEXIST is let through, and the existing entry is judged by the checks below instead.
  if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
    if (error) *error = QStringLiteral("Не удалось создать папку %1: %2").arg(dir, qt_error_string(errno));
    return false;
  }
  struct stat st {};
  // A file, a link or another user's folder under this name fails here.
  if (::lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    if (error) *error = QStringLiteral("Папка %1 принадлежит другому пользователю.").arg(dir);
    return false;
  }
  // A folder of this user with wider rights is narrowed to 0700 rather than refused.
  if ((st.st_mode & 077) != 0 && ::chmod(name.constData(), 0700) != 0) {
    if (error) *error = QStringLiteral("Не удалось закрыть доступ к папке %1: %2").arg(dir, qt_error_string(errno));
    return false;
  }
  return true;
}

QString PrivateTempFolder(QString* error) {
  // The uid keeps the users of a shared temporary folder apart: for uid 1000 the name ends in
  // "velk-r7-1000".
  const QString dir = WithSlash(QDir::tempPath()) + QStringLiteral("velk-r7-%1").arg(::geteuid());
  return MakePrivateFolder(dir, error) ? WithSlash(dir) : QString();
}

// In the user's home, where no other user can take the name first.
QString PrivateCacheFolder(QString* error) {
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  if (cache.isEmpty()) return {};
  const QString parent = cache + QStringLiteral("/velk-r7");
  // Missing parents are made with the default mode; only the last level, "run", is made private.
  if (!QDir().mkpath(parent)) {
    if (error) *error = QStringLiteral("Не удалось создать папку %1").arg(parent);
    return {};
  }
  const QString dir = parent + QStringLiteral("/run");
  return MakePrivateFolder(dir, error) ? WithSlash(dir) : QString();
}

QString InstalledDataDir() {
  return QDir::cleanPath(ProgramDir() + QStringLiteral(VELK_DATA_DIR_FROM_PROGRAM_DIR));
}
}  // namespace

QString ProgramFilePath() {
  // The file name stays the real program's, placed in the overriding folder.
  if (!g_programDirOverride.isEmpty()) {
    return g_programDirOverride + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  }
  return QCoreApplication::applicationFilePath();
}

QString ProgramDir() {
  if (!g_programDirOverride.isEmpty()) return g_programDirOverride;
  return WithSlash(QCoreApplication::applicationDirPath());
}

bool ProgramDirIsWritable() {
  return CanCreateFilesIn(ProgramDir());
}

ProgramLayoutKind ProgramLayout() {
  if (!g_programDirOverride.isEmpty()) {
    // Under the override the test sets the layout; the prefixes are not consulted.
    return g_programDirInstalled ? ProgramLayoutKind::Installed : ProgramLayoutKind::Portable;
  }
  return ProgramLayoutOf(ProgramDir());
}

QStringList SystemPrefixes() {
  QStringList prefixes;
  // SkipEmptyParts drops empty pieces, so "::" or a trailing ':' add no prefix.
  for (const QString& prefix : QStringLiteral(VELK_SYSTEM_PREFIXES).split(QLatin1Char(':'), Qt::SkipEmptyParts))
    prefixes << QDir::cleanPath(prefix);
  return prefixes;
}

// The folder as the system resolves it (links followed), so that a link cannot hide where a folder lies.
QString ResolvedFolder(const QString& dir) {
  const QFileInfo info(dir);
  const QString canonical = info.canonicalFilePath();
  // canonicalFilePath is empty for a path that does not exist; the cleaned absolute path is
  // compared instead.
  return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

ProgramLayoutKind ProgramLayoutOf(const QString& programDir, const QStringList& systemPrefixes) {
  const QString dir = ResolvedFolder(programDir);
  for (const QString& prefix : systemPrefixes) {
    const QString clean = ResolvedFolder(prefix);
    // "/usr" holds "/usr/bin", not "/usr-tools/bin"; a prefix of "/" holds everything.
    if (dir == clean || dir.startsWith(WithSlash(clean))) return ProgramLayoutKind::Installed;
  }
  return ProgramLayoutKind::Portable;
}

bool WritesBesideProgramIn(const QString& programDir, const QStringList& systemPrefixes) {
  // The slash is added because CanCreateFilesIn appends the probe's name directly.
  return ProgramLayoutOf(programDir, systemPrefixes) == ProgramLayoutKind::Portable &&
         CanCreateFilesIn(WithSlash(programDir));
}

bool WritesBesideProgram() {
  return ProgramLayout() == ProgramLayoutKind::Portable && ProgramDirIsWritable();
}

QString WritableDirFor(QStandardPaths::StandardLocation fallback) {
  if (WritesBesideProgram()) return ProgramDir();
  const QString user = QStandardPaths::writableLocation(fallback);
  QDir().mkpath(user);
  return WithSlash(user);
}

QString DataFilePath(const QString& name) {
  const QString beside = ProgramDir() + name;
  // The file beside the program wins even in an installed layout.
  if (QFileInfo(beside).isFile()) return beside;
  const QString installed = InstalledDataDir() + QLatin1Char('/') + name;
  // With neither file present, the caller still gets a path, the one beside the program.
  return QFileInfo(installed).isFile() ? installed : beside;
}

QString UserRuntimeDir(QString* error) {
  const QString session = qEnvironmentVariable("XDG_RUNTIME_DIR");
  // An XDG_RUNTIME_DIR that is shared, a link or another user's is passed over.
  if (!session.isEmpty() && IsPrivateFolder(session)) return WithSlash(session);
  QString why;
  const QString temporary = PrivateTempFolder(&why);
  if (!temporary.isEmpty()) return temporary;
  // Someone else made the name first: that must not keep this user's program from starting.
  const QString cache = PrivateCacheFolder(error);
  // The temporary folder's reason is kept only when the cache attempt gave none, as when there is
  // no cache location at all.
  if (cache.isEmpty() && error && error->isEmpty()) *error = why;
  return cache;
}

void ProvideRuntimeDirForQt() {
  const QString dir = UserRuntimeDir();
  // With no folder to be had, the environment is left as it is.
  if (!dir.isEmpty()) qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir));
}

void SetProgramDirForTesting(const QString& dir, bool installed) {
  // Stored with a trailing '/' so that ProgramDir and ProgramFilePath can append names directly.
  g_programDirOverride = dir.isEmpty() ? QString() : WithSlash(dir);
  // `installed` counts only for a non-empty folder.
  g_programDirInstalled = !dir.isEmpty() && installed;
}

}  // namespace velk
