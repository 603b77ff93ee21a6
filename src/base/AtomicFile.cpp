#include "base/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "base/InPlaceBackup.h"

namespace velk {

namespace {

QByteArray Encoded(const QString& path) {
  return QFile::encodeName(path);
}

TFileStamp StampFrom(const struct stat& st) {
  TFileStamp stamp;
  stamp.device = static_cast<uint64_t>(st.st_dev);
  stamp.inode = static_cast<uint64_t>(st.st_ino);
  stamp.size = static_cast<int64_t>(st.st_size);
  stamp.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return stamp;
}

// The process's file-creation mask, read without changing it (umask() would, for every thread).
mode_t CurrentUmask() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (status.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : status.readAll().split('\n')) {
      if (!line.startsWith("Umask:")) continue;
      bool ok = false;
      const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
      if (ok) return static_cast<mode_t>(mask & 0777);
    }
  }
  return 022;
}

// The folder is flushed so that the rename itself survives a power loss. A failure changes nothing
// any more: the new file is in place either way.
void SyncFolder(const QString& folder) {
  const int dir = ::open(Encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

// Errors of fsync that only say the file (a terminal, a pipe) cannot be flushed.
bool IsUnsyncable(int error) {
  return error == EINVAL || error == EROFS || error == ENOTSUP;
}

}  // namespace

std::optional<TFileStamp> FileStampOf(const QString& path) {
  struct stat st {};
  if (path.isEmpty() || ::stat(Encoded(path).constData(), &st) != 0) return std::nullopt;
  return StampFrom(st);
}

std::optional<TFileStamp> FileStampOfHandle(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return StampFrom(st);
}

bool IsSameFile(const QString& a, const QString& b) {
  const std::optional<TFileStamp> first = FileStampOf(a);
  const std::optional<TFileStamp> second = FileStampOf(b);
  return first && second && first->device == second->device && first->inode == second->inode;
}

QString SystemErrorText(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

TFileWriteError::TFileWriteError(Stage stage, QString path, QString reason)
    : std::runtime_error(QStringLiteral("«%1»: %2").arg(QDir::toNativeSeparators(path), reason).toStdString()),
      stage_(stage),
      path_(std::move(path)),
      reason_(std::move(reason)) {}

TAtomicFile::TAtomicFile(const QString& path) {
  const QFileInfo info(path);
  // Writing through a symbolic link replaces the file it points to, never the link.
  const QString canonical = info.exists() ? info.canonicalFilePath() : QString();
  target_ = canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

TAtomicFile::~TAtomicFile() {
  Discard();
}

void TAtomicFile::Fail(TFileWriteError::Stage stage, const QString& reason) {
  Discard();
  throw TFileWriteError(stage, target_, reason);
}

void TAtomicFile::Begin() {
  if (fd_ >= 0) return;
  written_ = 0;
  writeErrno_ = 0;
  writeFailure_.clear();
  struct stat st {};
  const QByteArray target = Encoded(target_);
  const bool exists = ::stat(target.constData(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) Fail(TFileWriteError::Stage::Create, SystemErrorText(EISDIR));
  regularTarget_ = !exists || S_ISREG(st.st_mode);
  if (exists && regularTarget_) {
    // Replacing the file through a new one would get round a protection the user set; the mode
    // bits count as well, since root may write anything.
    if ((st.st_mode & 0222) == 0 || ::access(target.constData(), W_OK) != 0) {
      Fail(TFileWriteError::Stage::Create, QStringLiteral("файл защищён от записи"));
    }
  }
  if (!regularTarget_) {
    if (!OpenInPlace(false)) Fail(TFileWriteError::Stage::Create, SystemErrorText(errno));
  } else {
    OpenTemporary(QFileInfo(target_).absolutePath());
  }
  QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

void TAtomicFile::OpenTemporary(const QString& folder) {
  // A short name of its own, so that a target whose name is already near the system's limit
  // can still be written.
  QByteArray pattern = Encoded(folder) + "/.velk-XXXXXX";
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ >= 0) {
    temporary_ = QFile::decodeName(pattern);
    inPlace_ = false;
    return;
  }
  const int error = errno;
  // A folder that takes no new files may still hold a file the user may write.
  const bool folderClosed = error == EACCES || error == EPERM;
  if (folderClosed && QFileInfo::exists(target_)) {
    OpenInPlaceKeepingOld();
    return;
  }
  Fail(TFileWriteError::Stage::Create, SystemErrorText(error));
}

void TAtomicFile::OpenInPlaceKeepingOld() {
  if (!OpenInPlace(true)) Fail(TFileWriteError::Stage::Create, SystemErrorText(errno));
  auto backup = std::make_unique<TInPlaceBackup>();
  QString reason;
  if (!backup->Take(fd_, target_, &reason)) Fail(TFileWriteError::Stage::Create, reason);
  backup_ = std::move(backup);
  targetChecked_ = false;
}

// Right before the first byte lands in the file: another program may have replaced or changed it since
// its old content was copied, and that copy would then be no way back.
void TAtomicFile::CheckInPlaceTarget() {
  if (!backup_ || targetChecked_) return;
  QString reason;
  if (!backup_->StillAsCopied(fd_, target_, &reason)) {
    backup_->Finish();
    backup_.reset();
    Fail(TFileWriteError::Stage::Write, reason);
  }
  targetChecked_ = true;
}

bool TAtomicFile::OpenInPlace(bool regular) {
  // A regular file is opened for reading too, so that its old content can be copied first.
  fd_ = regular ? ::open(Encoded(target_).constData(), O_RDWR | O_CLOEXEC) : -1;
  if (fd_ < 0) fd_ = ::open(Encoded(target_).constData(), O_WRONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  inPlace_ = true;
  regularTarget_ = regular;
  temporary_.clear();
  return true;
}

QString TAtomicFile::WorkingPath() const {
  return inPlace_ ? target_ : temporary_;
}

bool TAtomicFile::open(OpenMode mode) {
  if (!(mode & QIODevice::WriteOnly) || (mode & QIODevice::ReadOnly)) {
    setErrorString(QStringLiteral("write only"));
    return false;
  }
  try {
    Begin();
    return true;
  } catch (const TFileWriteError& error) {
    setErrorString(error.Reason());
    return false;
  }
}

void TAtomicFile::close() {
  // Closing the device is not a commit: only Commit() replaces the target.
  QIODevice::close();
}

bool TAtomicFile::WriteAll(const char* data, qint64 size) {
  if (fd_ < 0 || writeErrno_ != 0 || !writeFailure_.isEmpty()) return false;
  if (backup_ && !targetChecked_) {
    QString reason;
    if (!backup_->StillAsCopied(fd_, target_, &reason)) {
      // Nothing of this write reached the file: what another program put there stays as it is.
      backup_->Finish();
      backup_.reset();
      writeFailure_ = reason;
      return false;
    }
    targetChecked_ = true;
  }
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, static_cast<size_t>(size));
    if (n < 0) {
      if (errno == EINTR) continue;
      writeErrno_ = errno;
      return false;
    }
    if (n == 0) {
      writeFailure_ = QStringLiteral("система не приняла ни одного байта");
      return false;
    }
    data += n;
    size -= n;
    written_ += n;
  }
  return true;
}

qint64 TAtomicFile::writeData(const char* data, qint64 size) {
  if (!WriteAll(data, size)) {
    setErrorString(writeErrno_ != 0 ? SystemErrorText(writeErrno_) : writeFailure_);
    return -1;
  }
  return size;
}

void TAtomicFile::Write(QByteArrayView bytes) {
  if (fd_ < 0) Begin();
  if (!WriteAll(bytes.data(), bytes.size())) {
    Fail(TFileWriteError::Stage::Write, writeErrno_ != 0 ? SystemErrorText(writeErrno_) : writeFailure_);
  }
}

void TAtomicFile::CopyOwnerAndMode() {
  struct stat st {};
  if (::stat(Encoded(target_).constData(), &st) == 0) {
    // The owner first: changing it may clear set-id bits that the mode then puts back. Only root
    // may give a file away; anyone else keeps the file as their own, as the system allows.
    if (::fchown(fd_, st.st_uid, st.st_gid) != 0) (void)::fchown(fd_, static_cast<uid_t>(-1), st.st_gid);
    ::fchmod(fd_, st.st_mode & 07777);
  } else {
    ::fchmod(fd_, 0666 & ~CurrentUmask());
  }
}

TFileStamp TAtomicFile::Commit() {
  if (fd_ < 0) Begin();
  if (writeErrno_ != 0 || !writeFailure_.isEmpty()) {
    Fail(TFileWriteError::Stage::Write, writeErrno_ != 0 ? SystemErrorText(writeErrno_) : writeFailure_);
  }
  CheckInPlaceTarget();
  if (inPlace_ && regularTarget_ && ::ftruncate(fd_, written_) != 0) {
    Fail(TFileWriteError::Stage::Write, SystemErrorText(errno));
  }
  if (!inPlace_) CopyOwnerAndMode();
  if (::fsync(fd_) != 0 && (regularTarget_ || !IsUnsyncable(errno))) {
    Fail(TFileWriteError::Stage::Write, SystemErrorText(errno));
  }
  const TFileStamp stamp = FileStampOfHandle(fd_).value_or(TFileStamp{});
  if (backup_) {
    // The new content is whole and on the disk: the old one is no longer needed.
    backup_->Finish();
    backup_.reset();
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) {
    const int error = errno;
    fd_ = -1;
    Fail(TFileWriteError::Stage::Write, SystemErrorText(error));
  }
  if (!inPlace_) {
    if (::rename(Encoded(temporary_).constData(), Encoded(target_).constData()) != 0) {
      Fail(TFileWriteError::Stage::Write, SystemErrorText(errno));
    }
    temporary_.clear();
    SyncFolder(QFileInfo(target_).absolutePath());
  }
  QIODevice::close();
  return stamp;
}

void TAtomicFile::CloseHandle() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void TAtomicFile::Discard() {
  if (backup_) {
    if (fd_ >= 0) backup_->RestoreAfterFailure(fd_);
    backup_.reset();
  }
  CloseHandle();
  if (!temporary_.isEmpty()) ::unlink(Encoded(temporary_).constData());
  temporary_.clear();
  if (isOpen()) QIODevice::close();
}

QString OutputFileErrorText(const TFileWriteError& error) {
  if (error.WhenFailed() == TFileWriteError::Stage::Create) {
    return QStringLiteral("Cannot create file \"%1\". %2")
        .arg(QDir::toNativeSeparators(QFileInfo(error.Path()).absoluteFilePath()), error.Reason());
  }
  return QStringLiteral("Stream write error. %1").arg(error.Reason());
}

TFileStamp WriteFileAtomically(const QString& path, QByteArrayView bytes) {
  TAtomicFile file(path);
  file.Begin();
  file.Write(bytes);
  return file.Commit();
}

}  // namespace velk
