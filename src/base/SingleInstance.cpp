#include "base/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <cerrno>

namespace velk {

namespace {
constexpr int kWaitMs = 10;
}

QString SingleInstanceDir() {
  QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (dir.isEmpty() || !QDir(dir).exists()) dir = QDir::tempPath();
  if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
  return dir;
}

TSingleInstanceGuard::TSingleInstanceGuard(QString name, QString dir) : path_(std::move(dir) + name) {}

TSingleInstanceGuard::~TSingleInstanceGuard() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor of the open file drops the lock
}

bool TSingleInstanceGuard::Acquire() {
  if (held_) return true;
  if (fd_ < 0) {
    fd_ = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return false;
  }
  const QDeadlineTimer deadline(kWaitMs);
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return held_ = true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (deadline.hasExpired()) return false;
    QThread::msleep(1);
  }
}

}  // namespace velk
