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
QString g_programDirOverride;
bool g_programDirReadOnly = false;

QString WithSlash(QString dir) {
  if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
  return dir;
}

bool CanCreateFilesIn(const QString& dir) {
  QTemporaryFile probe(dir + QStringLiteral(".velk-write-probe-XXXXXX"));
  return probe.open();
}

// A real folder (not a link to one) of this user that nobody else may enter.
bool IsPrivateFolder(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

bool IsPrivateFolder(const QString& dir) {
  struct stat st {};
  return ::lstat(QFile::encodeName(dir).constData(), &st) == 0 && IsPrivateFolder(st);
}

// "velk-r7-<uid>" in the temporary folder. Another user may have made a folder of that name first:
// it is then refused, never shared.
QString PrivateTempFolder(QString* error) {
  const QString dir = WithSlash(QDir::tempPath()) + QStringLiteral("velk-r7-%1").arg(::geteuid());
  const QByteArray name = QFile::encodeName(dir);
  if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
    if (error) *error = QStringLiteral("Не удалось создать папку %1: %2").arg(dir, qt_error_string(errno));
    return {};
  }
  struct stat st {};
  if (::lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    if (error) *error = QStringLiteral("Папка %1 принадлежит другому пользователю.").arg(dir);
    return {};
  }
  if ((st.st_mode & 077) != 0 && ::chmod(name.constData(), 0700) != 0) {
    if (error) *error = QStringLiteral("Не удалось закрыть доступ к папке %1: %2").arg(dir, qt_error_string(errno));
    return {};
  }
  return WithSlash(dir);
}
}  // namespace

QString ProgramFilePath() {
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
  return !g_programDirReadOnly && CanCreateFilesIn(ProgramDir());
}

QString WritableDirFor(QStandardPaths::StandardLocation fallback) {
  if (ProgramDirIsWritable()) return ProgramDir();
  const QString user = QStandardPaths::writableLocation(fallback);
  QDir().mkpath(user);
  return WithSlash(user);
}

QString DataFilePath(const QString& name) {
  const QString beside = ProgramDir() + name;
  if (QFileInfo(beside).isFile()) return beside;
  const QString installed =
      QDir::cleanPath(ProgramDir() + QStringLiteral(VELK_DATA_DIR_FROM_PROGRAM_DIR) + QLatin1Char('/') + name);
  return QFileInfo(installed).isFile() ? installed : beside;
}

QString UserRuntimeDir(QString* error) {
  const QString session = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!session.isEmpty() && IsPrivateFolder(session)) return WithSlash(session);
  return PrivateTempFolder(error);
}

void ProvideRuntimeDirForQt() {
  const QString dir = UserRuntimeDir();
  if (!dir.isEmpty()) qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir));
}

void SetProgramDirForTesting(const QString& dir, bool readOnly) {
  g_programDirOverride = dir.isEmpty() ? QString() : WithSlash(dir);
  g_programDirReadOnly = !dir.isEmpty() && readOnly;
}

}  // namespace velk
