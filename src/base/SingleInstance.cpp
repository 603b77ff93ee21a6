/*
 * Takes an exclusive flock on a lock file that stays open, so the lock lasts as long as the guard.
 * The path is fixed at construction when a folder is given, or on the first Acquire from
 * UserRuntimeDir. Acquire retries a non-blocking lock about every millisecond until a 10 ms
 * deadline.
 */
#include "base/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <cerrno>

#include "base/AppPaths.h"

namespace velk {

namespace {
constexpr int kWaitMs = 10;

QString LockFileError(const QString& path, int code) {
  return QStringLiteral("Не удалось открыть файл блокировки %1:").arg(path) + QChar(13) + qt_error_string(code);
}
}  // namespace

SingleInstanceGuard::SingleInstanceGuard(QString name, QString dir) : name_(std::move(name)) {
  if (!dir.isEmpty()) path_ = dir + name_;
}

SingleInstanceGuard::~SingleInstanceGuard() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor of the open file drops the lock
}

bool SingleInstanceGuard::OpenLockFile() {
  if (path_.isEmpty()) {
    const QString dir = UserRuntimeDir(&error_);
    if (dir.isEmpty()) return false;
    path_ = dir + name_;
  }
  // O_NOFOLLOW refuses to open a link placed at the lock path.
  fd_ = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    error_ = LockFileError(path_, errno);
    return false;
  }
  return true;
}

bool SingleInstanceGuard::Acquire() {
  if (held_) return true;
  error_.clear();
  if (fd_ < 0 && !OpenLockFile()) return false;
  const QDeadlineTimer deadline(kWaitMs);
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return held_ = true;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      error_ = LockFileError(path_, errno);
      return false;
    }
    // Running out of time while the lock is still taken leaves Error() empty, which tells "another
    // copy holds it" apart from a failure.
    if (deadline.hasExpired()) return false;
    QThread::msleep(1);
  }
}

}  // namespace velk
