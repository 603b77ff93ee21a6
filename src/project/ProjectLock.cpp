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
#include <QHash>
#include <QSysInfo>
#include <cerrno>

#include "base/AppPaths.h"
#include "base/AtomicFile.h"
#include "project/ProjectLog.h"

namespace velk {

namespace {

constexpr int kNameMax = 255;
constexpr int kAttempts = 5;

QString Native(const QString& path) {
  return QDir::toNativeSeparators(path);
}

// The project's path with the folder's links resolved, so that every way to the folder meets at one
// lock file. The file itself may not exist yet.
QString NormalPath(const QString& projectPath) {
  const QFileInfo info(projectPath);
  const QString resolved = info.exists() ? info.canonicalFilePath() : QString();
  if (!resolved.isEmpty()) return resolved;
  const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
  return (folder.isEmpty() ? info.absolutePath() : folder) + QLatin1Char('/') + info.fileName();
}

QString UserNameOf(uid_t uid) {
  if (const passwd* pw = ::getpwuid(uid)) return QString::fromLocal8Bit(pw->pw_name);
  return QString::number(uid);
}

// The `key=value` lines a holder wrote into its lock file.
QHash<QByteArray, QByteArray> HolderFields(const QByteArray& content) {
  QHash<QByteArray, QByteArray> fields;
  for (const QByteArray& line : content.split('\n')) {
    const int eq = line.indexOf('=');
    if (eq > 0) fields.insert(line.left(eq), line.mid(eq + 1));
  }
  return fields;
}

QString HolderText(const QByteArray& content) {
  const QHash<QByteArray, QByteArray> fields = HolderFields(content);
  const auto value = [&](const char* key) { return QString::fromUtf8(fields.value(key)).trimmed(); };
  const QString program = value("program"), pid = value("pid"), user = value("user"), host = value("host");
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

// What the holder wrote, and who really owns the file: the text alone can say anything.
QString HolderOf(int fd) {
  struct stat st {};
  const QString text = HolderText(ReadAll(fd));
  if (::fstat(fd, &st) != 0) return text;
  const QString owner = QStringLiteral("владелец файла блокировки: %1").arg(UserNameOf(st.st_uid));
  return text.isEmpty() ? owner : text + QStringLiteral("; ") + owner;
}

// `projectPath`, written into the user's own lock, lets a later program see that the holder's
// project no longer is the file the lock is named after.
void WriteHolder(int fd, const QString& program, const QString& projectPath = {}) {
  QByteArray text = "program=" + program.toUtf8() + "\npid=" + QByteArray::number(::getpid()) +
                    "\nuser=" + UserNameOf(::geteuid()).toUtf8() +
                    "\nhost=" + QSysInfo::machineHostName().toUtf8() + "\n";
  if (!projectPath.isEmpty()) text += "path=" + QFile::encodeName(projectPath).toPercentEncoding() + "\n";
  // Only a hint for a refused writer: a failure here does not weaken the lock.
  if (::ftruncate(fd, 0) == 0) (void)::pwrite(fd, text.constData(), static_cast<size_t>(text.size()), 0);
}

// The project path the holder of a user's lock wrote; empty from a program that wrote none.
QString HeldPathOf(const QByteArray& content) {
  return QFile::decodeName(QByteArray::fromPercentEncoding(HolderFields(content).value("path")));
}

// The holder's project is no longer the file with this stamp: it was deleted, renamed or replaced
// while the holder kept it open. The holder never writes this file again (its saves go to its
// path), and a new file may have been given the freed inode, which must not stay locked out for as
// long as the holder runs.
bool HolderLeftTheFile(int fd, const FileStamp& stamp) {
  const QString held = HeldPathOf(ReadAll(fd));
  if (held.isEmpty()) return false;  // nothing to go by: the holder is taken at its word
  const std::optional<FileStamp> now = FileStampOf(held);
  return !now || now->device != stamp.device || now->inode != stamp.inode;
}

// The lock file still has the name it was opened by: a holder that released it meanwhile removed it.
bool StillNamed(int fd, const QString& path) {
  struct stat open {
  }, named{};
  return ::fstat(fd, &open) == 0 && ::lstat(QFile::encodeName(path).constData(), &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Why what stands at the lock's name is no lock file; empty for a regular file with one name.
QString NotALockFile(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return QStringLiteral("символьная ссылка");
  if (S_ISDIR(st.st_mode)) return QStringLiteral("папка");
  if (S_ISFIFO(st.st_mode)) return QStringLiteral("именованный канал");
  if (S_ISSOCK(st.st_mode)) return QStringLiteral("сокет");
  if (!S_ISREG(st.st_mode)) return QStringLiteral("файл устройства");
  if (st.st_nlink != 1) return QStringLiteral("файл, у которого есть другие имена");
  return {};
}

QString RefusedText(const QString& lockPath, const QString& what) {
  return QStringLiteral("На месте файла блокировки «%1» находится %2; проект не записывается, пока его не уберут.")
      .arg(Native(lockPath), what);
}

QString UnavailableText(const QString& projectPath, const QString& lockPath, int error) {
  return QStringLiteral(
             "Файл блокировки «%1» создать нельзя (%2). Проект «%3» открыт без неё: программа другого "
             "пользователя может записать его одновременно с этой.")
      .arg(Native(lockPath), SystemErrorText(error), Native(projectPath));
}

// One try at the lock file at `path`: the open descriptor, or what to report instead.
struct LockFile {
  int fd = -1;
  bool writable = false;  // opened for writing (the holder's text goes in)
  bool foreign = false;   // another user's file: never written
};

enum class OpenOutcome { Opened, Missing, NoLockFile };

OpenOutcome OpenLockFile(const QString& path, mode_t mode, LockFile* file, QString* what, int* error) {
  const QByteArray name = QFile::encodeName(path);
  struct stat st {};
  // Looked at first, so that a pipe or a device at the name is never even opened.
  if (::lstat(name.constData(), &st) == 0 && !(*what = NotALockFile(st)).isEmpty()) return OpenOutcome::NoLockFile;
  file->fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  file->writable = file->fd >= 0;
  if (file->fd < 0) {
    *error = errno;
    if (*error == ELOOP) {
      *what = QStringLiteral("символьная ссылка");
      return OpenOutcome::NoLockFile;
    }
    if (*error == EISDIR) {
      *what = QStringLiteral("папка");
      return OpenOutcome::NoLockFile;
    }
    if (::lstat(name.constData(), &st) != 0) return OpenOutcome::Missing;
    // An existing file this user may not write can still carry the lock, read-only.
    file->fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file->fd < 0) {
      *error = errno;
      *what = QStringLiteral("файл пользователя %1, который нельзя открыть (%2)")
                  .arg(UserNameOf(st.st_uid), SystemErrorText(*error));
      return OpenOutcome::NoLockFile;
    }
  }
  if (::fstat(file->fd, &st) != 0 || !(*what = NotALockFile(st)).isEmpty()) {
    ::close(file->fd);
    file->fd = -1;
    if (what->isEmpty()) *what = QStringLiteral("файл, который нельзя проверить");
    return OpenOutcome::NoLockFile;
  }
  file->foreign = st.st_uid != ::geteuid();
  return OpenOutcome::Opened;
}

// Removes the lock file at path while this descriptor holds it, if it still carries that name.
void RemoveHeld(int fd, const QString& path) {
  if (StillNamed(fd, path)) ::unlink(QFile::encodeName(path).constData());
}

}  // namespace

QString ProjectLock::LockFilePath(const QString& projectPath) {
  const QFileInfo info(NormalPath(projectPath));
  const QString name = QLatin1Char('.') + info.fileName() + QStringLiteral(".lock");
  if (QFile::encodeName(name).size() <= kNameMax) return info.absolutePath() + QLatin1Char('/') + name;
  // A name near the system's limit leaves no room for the dots: a short name made from it instead.
  const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(info.fileName()), QCryptographicHash::Sha1);
  return info.absolutePath() + QStringLiteral("/.velk-") + QString::fromLatin1(hash.toHex().left(20)) +
         QStringLiteral(".lock");
}

QString ProjectLock::UserLockFilePath(uint64_t device, uint64_t inode) {
  const QString dir = UserRuntimeDir();
  if (dir.isEmpty()) return {};
  return dir + QStringLiteral("velk-r7-project-%1-%2.lock").arg(device, 0, 16).arg(inode, 0, 16);
}

QString ProjectLock::InUseMessage(const QString& projectPath, const QString& holder) {
  QString text = QStringLiteral("Проект «%1» уже открыт для записи другой программой").arg(Native(projectPath));
  if (!holder.isEmpty()) text += QStringLiteral(" (%1)").arg(holder);
  return text + QLatin1Char('.');
}

ProjectLock::~ProjectLock() {
  Release();
}

ProjectLock::Outcome ProjectLock::Acquire(const QString& projectPath, const QString& program) {
  const Outcome result = TakeLock(projectPath, program);
  // Who holds it names a user and a computer: the log says only that it is taken.
  switch (result) {
    case Outcome::Held:
      qCInfo(lcProject).noquote() << "project lock taken:" << projectPath;
      break;
    case Outcome::InUse:
      qCWarning(lcProject).noquote() << "project lock refused, another program holds it:" << projectPath;
      break;
    case Outcome::Refused:
      qCWarning(lcProject).noquote() << "project lock refused, its name holds no lock file:" << projectPath;
      break;
    case Outcome::Unavailable:
      qCWarning(lcProject).noquote() << "no project lock beside the project, only the user's own:" << projectPath;
      break;
  }
  return result;
}

ProjectLock::Outcome ProjectLock::TakeLock(const QString& projectPath, const QString& program) {
  Release();
  holder_.clear();
  reason_.clear();
  projectPath_ = projectPath;
  program_ = program;
  const QString normal = NormalPath(projectPath);
  const Outcome beside = LockBeside(normal);
  if (beside == Outcome::InUse || beside == Outcome::Refused) return result_ = beside;
  const Outcome user = LockForUser(normal);
  if (user != Outcome::Held) {
    Release();
    return result_ = user;
  }
  return result_ = beside;
}

ProjectLock::Outcome ProjectLock::LockBeside(const QString& normalPath) {
  const QString path = LockFilePath(normalPath);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    LockFile file;
    QString what;
    int error = 0;
    // Others must be able to open the lock file too, so it is made readable for all who may.
    switch (OpenLockFile(path, 0666, &file, &what, &error)) {
      case OpenOutcome::Opened:
        break;
      case OpenOutcome::NoLockFile:
        reason_ = RefusedText(path, what);
        return Outcome::Refused;
      case OpenOutcome::Missing:
        // No such folder: nothing will be written there either, and the write says why.
        if (error != ENOENT && error != ENOTDIR) reason_ = UnavailableText(projectPath_, path, error);
        return Outcome::Unavailable;
    }
    if (::flock(file.fd, LOCK_EX | LOCK_NB) != 0) {
      const int failure = errno;
      if (failure == EWOULDBLOCK) holder_ = HolderOf(file.fd);
      ::close(file.fd);
      if (failure != EWOULDBLOCK) {
        reason_ = UnavailableText(projectPath_, path, failure);
        return Outcome::Unavailable;
      }
      reason_ = InUseMessage(projectPath_, holder_);
      return Outcome::InUse;
    }
    if (!StillNamed(file.fd, path)) {
      ::close(file.fd);
      continue;
    }
    if (file.foreign) {
      // Another user's program left it behind: removed if the folder lets this user, then made anew.
      const uid_t owner = [&] {
        struct stat st {};
        return ::fstat(file.fd, &st) == 0 ? st.st_uid : uid_t(-1);
      }();
      const bool removed = ::unlink(QFile::encodeName(path).constData()) == 0;
      ::close(file.fd);
      if (removed) continue;
      reason_ = RefusedText(
          path,
          QStringLiteral("оставленный программой пользователя %1 файл, который нельзя удалить").arg(UserNameOf(owner)));
      return Outcome::Refused;
    }
    besideFd_ = file.fd;
    besidePath_ = path;
    if (file.writable) WriteHolder(besideFd_, program_);
    return Outcome::Held;
  }
  reason_ = UnavailableText(projectPath_, path, EAGAIN);
  return Outcome::Unavailable;
}

ProjectLock::Outcome ProjectLock::LockForUser(const QString& normalPath) {
  // A file that does not exist yet has no other names; FollowFile() takes the lock once it exists.
  const std::optional<FileStamp> stamp = FileStampOf(normalPath);
  if (!stamp) return Outcome::Held;
  const QString path = UserLockFilePath(stamp->device, stamp->inode);
  if (path.isEmpty()) return Outcome::Held;  // no private folder: the lock beside the project alone
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    LockFile file;
    QString what;
    int error = 0;
    const OpenOutcome opened = OpenLockFile(path, 0600, &file, &what, &error);
    if (opened == OpenOutcome::NoLockFile || (opened == OpenOutcome::Opened && file.foreign)) {
      if (file.fd >= 0) ::close(file.fd);
      reason_ = RefusedText(path, what.isEmpty() ? QStringLiteral("чужой файл") : what);
      return Outcome::Refused;
    }
    if (opened != OpenOutcome::Opened) return Outcome::Held;  // the private folder is gone: nothing to share
    if (::flock(file.fd, LOCK_EX | LOCK_NB) != 0) {
      const int failure = errno;
      if (failure == EWOULDBLOCK && HolderLeftTheFile(file.fd, *stamp)) {
        // Its name is given up to this file; the holder keeps its lock on the unnamed one and,
        // finding the name gone, leaves ours alone when it releases. Only a third program taking
        // this very name in the instant between the check and the removal could be missed.
        qCInfo(lcProject).noquote() << "user lock of a file its holder no longer has set aside:" << path;
        RemoveHeld(file.fd, path);
        ::close(file.fd);
        continue;
      }
      if (failure == EWOULDBLOCK) holder_ = HolderOf(file.fd);
      ::close(file.fd);
      reason_ = InUseMessage(projectPath_, holder_);
      return Outcome::InUse;
    }
    if (!StillNamed(file.fd, path)) {
      ::close(file.fd);
      continue;
    }
    userFd_ = file.fd;
    userPath_ = path;
    WriteHolder(userFd_, program_, normalPath);
    return Outcome::Held;
  }
  return Outcome::Held;
}

void ProjectLock::FollowFile() {
  if (projectPath_.isEmpty() || (result_ != Outcome::Held && result_ != Outcome::Unavailable)) return;
  const std::optional<FileStamp> stamp = FileStampOf(NormalPath(projectPath_));
  if (!stamp || UserLockFilePath(stamp->device, stamp->inode) == userPath_) return;
  ReleaseUserLock();
  const QString holder = holder_, reason = reason_;
  // The new file was made by this holder a moment ago: nobody else can hold its lock.
  LockForUser(NormalPath(projectPath_));
  holder_ = holder;
  reason_ = reason;
}

void ProjectLock::ReleaseUserLock() {
  if (userFd_ < 0) return;
  RemoveHeld(userFd_, userPath_);
  ::close(userFd_);
  userFd_ = -1;
  userPath_.clear();
}

void ProjectLock::Release() {
  ReleaseUserLock();
  if (besideFd_ >= 0) {
    // Removed while still held, so a program waiting for it finds the name gone and starts again.
    RemoveHeld(besideFd_, besidePath_);
    ::close(besideFd_);
    besideFd_ = -1;
    besidePath_.clear();
  }
}

}  // namespace velk
