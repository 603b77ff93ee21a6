#include "base/AtomicFile.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/InPlaceBackup.h"

namespace velk {

namespace {

QByteArray Encoded(const QString& path) {
  return QFile::encodeName(path);
}

FileStamp StampFrom(const struct stat& st) {
  FileStamp stamp;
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

// --- Temporaries ---------------------------------------------------------------------------------
// A temporary is ".velk-" and six letters or digits (mkostemp's pattern). Its writer holds an
// advisory lock on it until the rename, so a temporary whose lock is free was left by a writer that
// is gone.

constexpr char kTemporaryPrefix[] = ".velk-";
constexpr int kTemporaryNameLength = 12;
constexpr int kTemporaryAttempts = 5;

bool IsTemporaryName(const char* name) {
  if (std::strlen(name) != kTemporaryNameLength || std::strncmp(name, kTemporaryPrefix, 6) != 0) return false;
  for (const char* c = name + 6; *c; ++c) {
    if (!std::isalnum(static_cast<unsigned char>(*c))) return false;
  }
  return true;
}

bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes one temporary of the folder when no writer holds it. Whatever else carries the name (a link,
// a folder, a pipe, a file with further names) is left alone.
void RemoveIfAbandoned(int folder, const char* name) {
  const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat open {
  }, named{};
  const bool plainFile = ::fstat(fd, &open) == 0 && S_ISREG(open.st_mode) && open.st_nlink == 1;
  if (plainFile && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      SameInode(open, named)) {
    ::unlinkat(folder, name, 0);
  }
  ::close(fd);
}

void RemoveAbandonedTemporaries(const QString& folderPath) {
  const int folder = ::open(Encoded(folderPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  DIR* listing = ::fdopendir(folder);
  if (!listing) {
    ::close(folder);
    return;
  }
  while (const dirent* entry = ::readdir(listing)) {
    if (IsTemporaryName(entry->d_name)) RemoveIfAbandoned(::dirfd(listing), entry->d_name);
  }
  ::closedir(listing);
}

bool LockExclusive(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// True when the open file still carries the name: a cleaner that found it before its writer locked
// it may have removed it.
bool StillNamed(int fd, const QByteArray& path) {
  struct stat open {
  }, named{};
  return ::fstat(fd, &open) == 0 && ::lstat(path.constData(), &named) == 0 && SameInode(open, named);
}

// --- Access of the replaced file -----------------------------------------------------------------

struct AclHolder {
  acl_t acl = nullptr;
  ~AclHolder() {
    if (acl) acl_free(acl);
  }
};

acl_perm_t PermissionsOf(acl_entry_t entry) {
  acl_permset_t set = nullptr;
  if (acl_get_permset(entry, &set) != 0) return 0;
  acl_perm_t bits = 0;
  for (const acl_perm_t perm : {ACL_READ, ACL_WRITE, ACL_EXECUTE}) {
    if (acl_get_perm(set, perm) == 1) bits |= perm;
  }
  return bits;
}

acl_entry_t EntryOf(acl_t acl, acl_tag_t wanted) {
  acl_entry_t entry = nullptr;
  for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t tag{};
    if (acl_get_tag_type(entry, &tag) == 0 && tag == wanted) return entry;
  }
  return nullptr;
}

// ACL_READ/WRITE/EXECUTE are 4/2/1, as the mode's bits of one class.
mode_t GroupBitsOf(acl_t acl) {
  const acl_entry_t group = EntryOf(acl, ACL_GROUP_OBJ);
  const acl_entry_t mask = EntryOf(acl, ACL_MASK);
  acl_perm_t bits = group ? PermissionsOf(group) : 0;
  if (mask) bits &= PermissionsOf(mask);
  return static_cast<mode_t>(bits) << 3;
}

void NarrowGroupEntry(acl_t acl, acl_perm_t allowed) {
  const acl_entry_t group = EntryOf(acl, ACL_GROUP_OBJ);
  acl_permset_t set = nullptr;
  if (!group || acl_get_permset(group, &set) != 0) return;
  for (const acl_perm_t perm : {ACL_READ, ACL_WRITE, ACL_EXECUTE}) {
    if (!(allowed & perm)) acl_delete_perm(set, perm);
  }
  acl_set_permset(group, set);
}

// Extended attributes other than the ACL (copied on its own) and those the system's list skips.
int CopiedAttribute(const char* name, struct error_context* context) {
  return attr_copy_action(name, context) == 0 ? 1 : 0;
}

// --- Links planted in shared folders ------------------------------------------------------------
// In a sticky folder that everyone may write (/tmp, a shared exchange folder) another user may put a
// symbolic link at the name this program is about to write, to make it overwrite the link's target with
// this user's rights. Such a link is not followed, as a kernel with fs.protected_symlinks=1 refuses it:
// one owned neither by this user nor by the folder's owner.

constexpr int kMostLinksFollowed = 40;  // the kernel's own limit (ELOOP)

bool IsPlantedLink(const struct stat& link, const struct stat& folder) {
  const bool shared = (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
  return shared && link.st_uid != ::geteuid() && link.st_uid != folder.st_uid;
}

// Walks `path` as the system would, link by link; the reason for refusing the first planted link met,
// empty when there is none.
QString PlantedLinkRefusal(const QString& path) {
  QStringList rest = QDir::cleanPath(QFileInfo(path).absoluteFilePath()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
  QString walked;  // a real folder, links resolved ("" for the root)
  for (int links = 0; !rest.isEmpty();) {
    const QString next = walked + QLatin1Char('/') + rest.takeFirst();
    struct stat entry {};
    if (::lstat(Encoded(next).constData(), &entry) != 0) return {};  // what follows cannot be a link
    if (!S_ISLNK(entry.st_mode)) {
      walked = next;
      continue;
    }
    struct stat folder {};
    if (::stat(Encoded(walked.isEmpty() ? QStringLiteral("/") : walked).constData(), &folder) != 0) return {};
    if (IsPlantedLink(entry, folder)) {
      return QStringLiteral("%1: «%2» — символическая ссылка другого пользователя в общей папке")
          .arg(SystemErrorText(EACCES), QDir::toNativeSeparators(next));
    }
    if (++links > kMostLinksFollowed) return SystemErrorText(ELOOP);
    // The link's target (absolute, a relative one taken from the link's folder) takes the link's place in
    // what is still to walk, from the root.
    const QString target = QFile::symLinkTarget(next);
    if (target.isEmpty()) return {};
    rest = target.split(QLatin1Char('/'), Qt::SkipEmptyParts) + rest;
    walked.clear();
  }
  return {};
}

}  // namespace

std::optional<FileStamp> FileStampOf(const QString& path) {
  struct stat st {};
  if (path.isEmpty() || ::stat(Encoded(path).constData(), &st) != 0) return std::nullopt;
  return StampFrom(st);
}

std::optional<FileStamp> FileStampOfHandle(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return StampFrom(st);
}

bool IsSameFile(const QString& a, const QString& b) {
  const std::optional<FileStamp> first = FileStampOf(a);
  const std::optional<FileStamp> second = FileStampOf(b);
  return first && second && first->device == second->device && first->inode == second->inode;
}

QString SystemErrorText(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

QString ReplaceRefusal(const QString& path) {
  struct stat st {};
  const QByteArray name = Encoded(path);
  if (path.isEmpty() || ::stat(name.constData(), &st) != 0) return {};
  if (S_ISDIR(st.st_mode)) return SystemErrorText(EISDIR);
  // Replacing the file through a new one would get round a protection the user set; the mode bits
  // count as well, since root may write anything.
  if (S_ISREG(st.st_mode) && ((st.st_mode & 0222) == 0 || ::access(name.constData(), W_OK) != 0)) {
    return QStringLiteral("файл защищён от записи");
  }
  return {};
}

FileWriteError::FileWriteError(Stage stage, QString path, QString reason)
    : std::runtime_error(QStringLiteral("«%1»: %2").arg(QDir::toNativeSeparators(path), reason).toStdString()),
      stage_(stage),
      path_(std::move(path)),
      reason_(std::move(reason)) {}

AtomicFile::AtomicFile(const QString& path) {
  const QFileInfo info(path);
  linkRefusal_ = PlantedLinkRefusal(path);
  // Writing through a symbolic link replaces the file it points to, never the link; a link planted by
  // another user is not followed at all (Begin() refuses it), and the error names the path as given.
  const QString canonical = info.exists() && linkRefusal_.isEmpty() ? info.canonicalFilePath() : QString();
  target_ = canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

AtomicFile::~AtomicFile() {
  Discard();
}

void AtomicFile::Fail(FileWriteError::Stage stage, const QString& reason) {
  Discard();
  throw FileWriteError(stage, target_, reason);
}

void AtomicFile::Begin() {
  if (fd_ >= 0) return;
  written_ = 0;
  writeErrno_ = 0;
  writeFailure_.clear();
  if (!linkRefusal_.isEmpty()) Fail(FileWriteError::Stage::Create, linkRefusal_);
  struct stat st {};
  const bool exists = ::stat(Encoded(target_).constData(), &st) == 0;
  if (const QString refusal = ReplaceRefusal(target_); !refusal.isEmpty()) {
    Fail(FileWriteError::Stage::Create, refusal);
  }
  regularTarget_ = !exists || S_ISREG(st.st_mode);
  if (!regularTarget_) {
    if (!OpenInPlace(false)) Fail(FileWriteError::Stage::Create, SystemErrorText(errno));
  } else {
    OpenTemporary(QFileInfo(target_).absolutePath());
  }
  QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

void AtomicFile::OpenTemporary(const QString& folder) {
  int error = 0;
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    // A short name of its own, so that a target whose name is already near the system's limit
    // can still be written.
    QByteArray pattern = Encoded(folder) + '/' + kTemporaryPrefix + "XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
      error = errno;
      break;
    }
    // A second open of the file carries the lock, so that the writing descriptor is closed (and what
    // its close reports is seen) before the rename while the lock still holds.
    int lock = ::open(pattern.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (lock >= 0 && !LockExclusive(lock)) {
      // A file system without locks: the temporary is written unlocked, and nobody can clean it.
      ::close(lock);
      lock = -1;
    }
    // A cleaner that got the file before its lock did has removed it by now.
    if (!StillNamed(lock >= 0 ? lock : fd, pattern)) {
      if (lock >= 0) ::close(lock);
      ::close(fd);
      error = ENOENT;
      continue;
    }
    fd_ = fd;
    lockFd_ = lock;
    temporary_ = QFile::decodeName(pattern);
    inPlace_ = false;
    if (lockFd_ >= 0) RemoveAbandonedTemporaries(folder);
    return;
  }
  // A folder that takes no new files may still hold a file the user may write.
  const bool folderClosed = error == EACCES || error == EPERM;
  if (folderClosed && QFileInfo::exists(target_)) {
    OpenInPlaceKeepingOld();
    return;
  }
  Fail(FileWriteError::Stage::Create, SystemErrorText(error));
}

void AtomicFile::OpenInPlaceKeepingOld() {
  if (!OpenInPlace(true)) Fail(FileWriteError::Stage::Create, SystemErrorText(errno));
  auto backup = std::make_unique<InPlaceBackup>();
  QString reason;
  if (!backup->Take(fd_, target_, &reason)) Fail(FileWriteError::Stage::Create, reason);
  backup_ = std::move(backup);
  targetChecked_ = false;
}

// Right before the first byte lands in the file: another program may have replaced or changed it since
// its old content was copied, and that copy would then be no way back.
void AtomicFile::CheckInPlaceTarget() {
  if (!backup_ || targetChecked_) return;
  QString reason;
  if (!backup_->StillAsCopied(fd_, target_, &reason)) {
    backup_->Finish();
    backup_.reset();
    Fail(FileWriteError::Stage::Write, reason);
  }
  targetChecked_ = true;
}

bool AtomicFile::OpenInPlace(bool regular) {
  // A regular file is opened for reading too, so that its old content can be copied first.
  fd_ = regular ? ::open(Encoded(target_).constData(), O_RDWR | O_CLOEXEC) : -1;
  if (fd_ < 0) fd_ = ::open(Encoded(target_).constData(), O_WRONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  inPlace_ = true;
  regularTarget_ = regular;
  temporary_.clear();
  return true;
}

QString AtomicFile::WorkingPath() const {
  return inPlace_ ? target_ : temporary_;
}

bool AtomicFile::open(OpenMode mode) {
  if (!(mode & QIODevice::WriteOnly) || (mode & QIODevice::ReadOnly)) {
    setErrorString(QStringLiteral("write only"));
    return false;
  }
  try {
    Begin();
    return true;
  } catch (const FileWriteError& error) {
    setErrorString(error.Reason());
    return false;
  }
}

void AtomicFile::close() {
  // Closing the device is not a commit: only Commit() replaces the target.
  QIODevice::close();
}

bool AtomicFile::WriteAll(const char* data, qint64 size) {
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

qint64 AtomicFile::writeData(const char* data, qint64 size) {
  if (!WriteAll(data, size)) {
    setErrorString(writeErrno_ != 0 ? SystemErrorText(writeErrno_) : writeFailure_);
    return -1;
  }
  return size;
}

void AtomicFile::Write(QByteArrayView bytes) {
  if (fd_ < 0) Begin();
  if (!WriteAll(bytes.data(), bytes.size())) {
    Fail(FileWriteError::Stage::Write, writeErrno_ != 0 ? SystemErrorText(writeErrno_) : writeFailure_);
  }
}

void AtomicFile::CopyAccess() {
  struct stat st {};
  const QByteArray target = Encoded(target_);
  if (::stat(target.constData(), &st) != 0) {
    ::fchmod(fd_, 0666 & ~CurrentUmask());
    return;
  }
  // The owner first: changing it may clear set-id bits that the mode then puts back. Only root
  // may give a file away; anyone else keeps the file as their own, as the system allows.
  const bool groupKept =
      ::fchown(fd_, st.st_uid, st.st_gid) == 0 || ::fchown(fd_, static_cast<uid_t>(-1), st.st_gid) == 0;
  AclHolder acl;
  acl.acl = acl_get_file(target.constData(), ACL_TYPE_ACCESS);  // nothing where ACLs are unsupported
  const bool extended = acl.acl && acl_equiv_mode(acl.acl, nullptr) == 1;
  // With an ACL the mode's group bits are its mask; the owning group itself may have less.
  mode_t groupBits = extended ? GroupBitsOf(acl.acl) : (st.st_mode & 070);
  if (!groupKept) {
    // The new file's group is another one, whose members had the others' rights until now.
    groupBits &= (st.st_mode & 07) << 3;
    if (extended) NarrowGroupEntry(acl.acl, static_cast<acl_perm_t>(st.st_mode & 07));
  }
  // The mode alone never grants more than the file did, should the ACL not take.
  ::fchmod(fd_, (st.st_mode & 07707) | groupBits);
  if (extended) (void)acl_set_fd(fd_, acl.acl);
  CopyExtendedAttributes();
}

void AtomicFile::CopyExtendedAttributes() {
  // Attributes of a file the user may not read stay behind: the system would refuse them anyway.
  const int source = ::open(Encoded(target_).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (source < 0) return;
  // A file system without extended attributes, or one the user may not set, keeps the save going.
  (void)attr_copy_fd(Encoded(target_).constData(), source, Encoded(temporary_).constData(), fd_, CopiedAttribute,
                     nullptr);
  ::close(source);
}

FileStamp AtomicFile::Commit() {
  if (fd_ < 0) Begin();
  if (writeErrno_ != 0 || !writeFailure_.isEmpty()) {
    Fail(FileWriteError::Stage::Write, writeErrno_ != 0 ? SystemErrorText(writeErrno_) : writeFailure_);
  }
  CheckInPlaceTarget();
  if (inPlace_ && regularTarget_ && ::ftruncate(fd_, written_) != 0) {
    Fail(FileWriteError::Stage::Write, SystemErrorText(errno));
  }
  if (!inPlace_) CopyAccess();
  if (::fsync(fd_) != 0 && (regularTarget_ || !IsUnsyncable(errno))) {
    Fail(FileWriteError::Stage::Write, SystemErrorText(errno));
  }
  const FileStamp stamp = FileStampOfHandle(fd_).value_or(FileStamp{});
  if (backup_) {
    // The new content is whole and on the disk: the old one is no longer needed.
    backup_->Finish();
    backup_.reset();
  }
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) Fail(FileWriteError::Stage::Write, SystemErrorText(errno));
  if (!inPlace_) {
    // Renamed while still locked, so that no cleaner takes it for abandoned in between.
    if (::rename(Encoded(temporary_).constData(), Encoded(target_).constData()) != 0) {
      Fail(FileWriteError::Stage::Write, SystemErrorText(errno));
    }
    temporary_.clear();
    CloseHandle();
    SyncFolder(QFileInfo(target_).absolutePath());
  }
  QIODevice::close();
  return stamp;
}

void AtomicFile::CloseHandle() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
}

void AtomicFile::Discard() {
  if (backup_) {
    if (fd_ >= 0) backup_->RestoreAfterFailure(fd_);
    backup_.reset();
  }
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  // Removed while still locked, so that no cleaner meets it half-removed.
  if (!temporary_.isEmpty()) ::unlink(Encoded(temporary_).constData());
  temporary_.clear();
  CloseHandle();
  if (isOpen()) QIODevice::close();
}

QString OutputFileErrorText(const FileWriteError& error) {
  if (error.WhenFailed() == FileWriteError::Stage::Create) {
    return QStringLiteral("Cannot create file \"%1\". %2")
        .arg(QDir::toNativeSeparators(QFileInfo(error.Path()).absoluteFilePath()), error.Reason());
  }
  return QStringLiteral("Stream write error. %1").arg(error.Reason());
}

FileStamp WriteFileAtomically(const QString& path, QByteArrayView bytes) {
  AtomicFile file(path);
  file.Begin();
  file.Write(bytes);
  return file.Commit();
}

}  // namespace velk
