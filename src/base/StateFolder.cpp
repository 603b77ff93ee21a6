#include "base/StateFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>

#include "base/AtomicFile.h"

namespace velk {

namespace {

QString StateHome() {
  const QString xdg = qEnvironmentVariable("XDG_STATE_HOME");
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return QDir::cleanPath(xdg);
  return QDir::cleanPath(QDir::homePath() + QStringLiteral("/.local/state"));
}

}  // namespace

// A link or another user's folder could send what is kept where others read or change it.
bool MakeOwnPrivateFolder(const QString& path, QString* error) {
  const QByteArray name = QFile::encodeName(path);
  if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
    if (error) *error = QStringLiteral("Не удалось создать папку «%1»: %2").arg(path, SystemErrorText(errno));
    return false;
  }
  struct stat st {};
  if (::lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (error) *error = QStringLiteral("«%1» не папка.").arg(path);
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    if (error) *error = QStringLiteral("Папка «%1» принадлежит другому пользователю.").arg(path);
    return false;
  }
  if ((st.st_mode & 077) != 0 && ::chmod(name.constData(), 0700) != 0) {
    if (error) *error = QStringLiteral("Не удалось закрыть доступ к папке «%1»: %2").arg(path, SystemErrorText(errno));
    return false;
  }
  return true;
}

QString UserStateFolder(const QString& name, QString* error) {
  const QString home = StateHome();
  // The state home itself may be shared with other programs: it is made when missing, never changed.
  if (!QDir().mkpath(home)) {
    if (error) *error = QStringLiteral("Не удалось создать папку «%1».").arg(home);
    return {};
  }
  const QString program = home + QStringLiteral("/velk-r7");
  if (!MakeOwnPrivateFolder(program, error)) return {};
  const QString folder = program + QLatin1Char('/') + name;
  if (!MakeOwnPrivateFolder(folder, error)) return {};
  return folder + QLatin1Char('/');
}

}  // namespace velk
