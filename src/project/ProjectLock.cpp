#include "project/ProjectLock.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <cerrno>

#include "base/AtomicFile.h"
#include "project/ProjectLog.h"

namespace velk {

namespace {

constexpr int kNameMax = 255;
constexpr int kAttempts = 5;

// The project's path with the folder's links resolved, so that every way to the folder meets at one
// lock file. The file itself may not exist yet.
QString NormalPath(const QString& projectPath) {
  const QFileInfo info(projectPath);
  const QString resolved = info.exists() ? info.canonicalFilePath() : QString();
  if (!resolved.isEmpty()) return resolved;
  const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
  return (folder.isEmpty() ? info.absolutePath() : folder) + QLatin1Char('/') + info.fileName();
}

QString UserName() {
  if (const passwd* pw = ::getpwuid(::geteuid())) return QString::fromLocal8Bit(pw->pw_name);
  return QString::number(::geteuid());
}

QString HolderText(const QByteArray& content) {
  QString program, pid, user, host;
  for (const QByteArray& line : content.split('\n')) {
    const int eq = line.indexOf('=');
    if (eq <= 0) continue;
    const QByteArray key = line.left(eq);
    const QString value = QString::fromUtf8(line.mid(eq + 1)).trimmed();
    if (key == "program") program = value;
    if (key == "pid") pid = value;
    if (key == "user") user = value;
    if (key == "host") host = value;
  }
  QStringList parts;
  if (!program.isEmpty()) parts << program;
  if (!pid.isEmpty()) parts << QStringLiteral("процесс %1").arg(pid);
  if (!user.isEmpty()) parts << QStringLiteral("пользователь %1").arg(user);
  if (!host.isEmpty()) parts << QStringLiteral("компьютер %1").arg(host);
  return parts.join(QStringLiteral(", "));
}

QByteArray ReadAll(int fd) {
  QByteArray content;
  char buffer[512];
  for (off_t at = 0; content.size() < 4096;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n <= 0) break;
    content.append(buffer, n);
    at += n;
  }
  return content;
}

void WriteHolder(int fd, const QString& program) {
  const QByteArray text = "program=" + program.toUtf8() + "\npid=" + QByteArray::number(::getpid()) +
                          "\nuser=" + UserName().toUtf8() + "\nhost=" + QSysInfo::machineHostName().toUtf8() + "\n";
  // Only a hint for a refused writer: a failure here does not weaken the lock.
  if (::ftruncate(fd, 0) == 0) (void)::pwrite(fd, text.constData(), static_cast<size_t>(text.size()), 0);
}

// The lock file still has the name it was opened by: a holder that released it meanwhile removed it.
bool StillNamed(int fd, const QString& path) {
  const std::optional<TFileStamp> open = FileStampOfHandle(fd);
  const std::optional<TFileStamp> named = FileStampOf(path);
  return open && named && open->device == named->device && open->inode == named->inode;
}

}  // namespace

QString TProjectLock::LockFilePath(const QString& projectPath) {
  const QFileInfo info(NormalPath(projectPath));
  const QString name = QLatin1Char('.') + info.fileName() + QStringLiteral(".lock");
  if (QFile::encodeName(name).size() <= kNameMax) return info.absolutePath() + QLatin1Char('/') + name;
  // A name near the system's limit leaves no room for the dots: a short name made from it instead.
  const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(info.fileName()), QCryptographicHash::Sha1);
  return info.absolutePath() + QStringLiteral("/.velk-") + QString::fromLatin1(hash.toHex().left(20)) +
         QStringLiteral(".lock");
}

QString TProjectLock::InUseMessage(const QString& projectPath, const QString& holder) {
  QString text =
      QStringLiteral("Проект «%1» уже открыт для записи другой программой").arg(QDir::toNativeSeparators(projectPath));
  if (!holder.isEmpty()) text += QStringLiteral(" (%1)").arg(holder);
  return text + QLatin1Char('.');
}

TProjectLock::~TProjectLock() {
  Release();
}

TProjectLock::TResult TProjectLock::Acquire(const QString& projectPath, const QString& program) {
  const TResult result = TakeLock(projectPath, program);
  // Who holds it names a user and a computer: the log says only that it is taken.
  switch (result) {
    case TResult::Held:
      qCInfo(lcProject).noquote() << "project lock taken:" << projectPath;
      break;
    case TResult::InUse:
      qCWarning(lcProject).noquote() << "project lock refused, another program holds it:" << projectPath;
      break;
    case TResult::Unavailable:
      qCWarning(lcProject).noquote() << "no project lock can be made, the project is used unlocked:" << projectPath;
      break;
  }
  return result;
}

TProjectLock::TResult TProjectLock::TakeLock(const QString& projectPath, const QString& program) {
  Release();
  holder_.clear();
  const QString path = LockFilePath(projectPath);
  const QByteArray encoded = QFile::encodeName(path);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // Others must be able to open the lock file too, so it is made writable for all who may.
    int fd = ::open(encoded.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno == EACCES) fd = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return TResult::Unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      if (error == EWOULDBLOCK) holder_ = HolderText(ReadAll(fd));
      ::close(fd);
      return error == EWOULDBLOCK ? TResult::InUse : TResult::Unavailable;
    }
    if (!StillNamed(fd, path)) {
      ::close(fd);
      continue;
    }
    fd_ = fd;
    lockPath_ = path;
    WriteHolder(fd_, program);
    return TResult::Held;
  }
  return TResult::Unavailable;
}

void TProjectLock::Release() {
  if (fd_ < 0) return;
  // Removed while still held, so a program waiting for it finds the name gone and starts again.
  if (StillNamed(fd_, lockPath_)) ::unlink(QFile::encodeName(lockPath_).constData());
  ::close(fd_);
  fd_ = -1;
  lockPath_.clear();
}

}  // namespace velk
