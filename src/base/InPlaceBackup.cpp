/*
 * Keeps the old bytes of a file before it is written in place. Take locks the open descriptor,
 * checks that the path still names it and streams the content through the atomic writer into the
 * backup folder, followed by a kept-copy trailer with its SHA-256. The writer then checks
 * StillAsCopied before its first byte, and afterwards calls either Finish, which deletes the
 * backup, or RestoreAfterFailure, which writes the saved bytes back through the same descriptor.
 * copied_ and backupPath_ carry the state between these calls.
 */
#include "base/InPlaceBackup.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <thread>

#include "base/KeptCopy.h"
#include "base/StateFolder.h"

namespace velk {

namespace {

constexpr qsizetype kChunk = 1 << 20;
// Another writer of this program holds the file only while it writes it.
constexpr int kLockAttempts = 100;
// Together with kLockAttempts: up to 100 tries 20 ms apart, about two seconds before the file
// counts as busy.
constexpr auto kLockPause = std::chrono::milliseconds(20);

bool LockFile(int fd) {
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    // Only a lock held elsewhere (EWOULDBLOCK) or an interrupted call earns another try; any other
    // error gives up at once.
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    std::this_thread::sleep_for(kLockPause);
  }
  return false;
}

// A name of its own: a backup left by an earlier write that died is the older way back and stays.
QString FreeBackupPath(const QString& folder, const QString& origin) {
  const QString name = KeptCopyName(origin);
  QString path = folder + name;
  const QFileInfo info(name);
  // Also skips a dangling symbolic link, which exists() reports as absent; a taken
  // "name-<hash>.cdsm" gives "name-<hash>-2.cdsm", then "-3".
  for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n) {
    path = folder + info.completeBaseName() + QLatin1Char('-') + QString::number(n) +
           (info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix());
  }
  return path;
}

bool WriteAllAt(int fd, const char* data, qsizetype size, off_t at) {
  while (size > 0) {
    // pwrite may write fewer bytes than asked, so data, size and offset advance by what was
    // written; a zero-byte write counts as failure and cannot loop forever.
    const ssize_t n = ::pwrite(fd, data, static_cast<size_t>(size), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= n;
    at += n;
  }
  return true;
}

}  // namespace

QString BackupFolder(QString* error) {
  return UserStateFolder(QStringLiteral("backup"), error);
}

bool InPlaceBackup::Take(int fd, const QString& path, QString* reason) {
  const auto fail = [reason](const QString& why) {
    if (reason) *reason = why;
    return false;
  };
  if (!LockFile(fd)) return fail(QStringLiteral("файл занят другой программой"));
  const std::optional<FileStamp> open = FileStampOfHandle(fd);
  if (!open) return fail(SystemErrorText(errno));
  // The stamp is fixed before any byte is read, so every later check compares against the file as
  // it was when the copy began.
  copied_ = *open;
  QString why;
  if (!StillAsCopied(fd, path, &why)) return fail(why);
  QString folderError;
  const QString folder = BackupFolder(&folderError);
  if (folder.isEmpty())
    return fail(QStringLiteral("нет места для копии старого содержимого перед записью на месте (%1)").arg(folderError));
  KeptCopyInfo info;
  info.kind = KeptCopyInfo::CopyKind::Backup;
  info.origin = KeptCopyOrigin(path);
  info.written = QDateTime::currentDateTimeUtc();
  info.originStamp = copied_;
  const QString backupPath = FreeBackupPath(folder, info.origin);
  try {
    AtomicFile copy(backupPath);
    copy.Begin();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray chunk(kChunk, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
      // pread at offset total reads from the start whatever the descriptor's position is, and
      // leaves that position as it was for the writer.
      const ssize_t n = ::pread(fd, chunk.data(), static_cast<size_t>(chunk.size()), total);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0)
        return fail(
            QStringLiteral("не удалось прочитать файл, чтобы сохранить его копию: %1").arg(SystemErrorText(errno)));
      if (n == 0) break;
      const QByteArrayView bytes(chunk.constData(), n);
      hash.addData(bytes);
      copy.Write(bytes);
      total += n;
    }
    // The bytes actually read are measured against the stamp's size: a file that grew or shrank
    // during the copy fails here, before Commit.
    if (total != copied_.size) return fail(QStringLiteral("файл изменился, пока снималась его копия"));
    copy.Write(KeptCopyTrailer(info, hash.result(), total));
    copy.Commit();
  } catch (const FileWriteError& error) {
    return fail(QStringLiteral("не удалось сохранить копию старого содержимого перед записью на месте: %1")
                    .arg(error.Reason()));
  }
  // Set only after Commit, so Finish and RestoreAfterFailure deal only with a whole copy.
  backupPath_ = backupPath;
  // The copy was read from the open file: it must still be the same file, unchanged since.
  if (!StillAsCopied(fd, path, &why)) {
    Finish();
    return fail(why);
  }
  return true;
}

bool InPlaceBackup::StillAsCopied(int fd, const QString& path, QString* reason) const {
  const std::optional<FileStamp> open = FileStampOfHandle(fd);
  const std::optional<FileStamp> named = FileStampOf(path);
  if (!open || !named || named->device != open->device || named->inode != open->inode) {
    if (reason) *reason = QStringLiteral("файл заменён другой программой");
    return false;
  }
  if (*open != copied_) {
    if (reason) *reason = QStringLiteral("файл изменён другой программой");
    return false;
  }
  return true;
}

void InPlaceBackup::Finish() {
  if (!backupPath_.isEmpty()) ::unlink(QFile::encodeName(backupPath_).constData());
  backupPath_.clear();
}

void InPlaceBackup::RestoreAfterFailure(int fd) {
  if (backupPath_.isEmpty()) return;
  const std::optional<FileStamp> now = FileStampOfHandle(fd);
  // A stamp equal to the copied one means the write never changed the file.
  if (now && *now == copied_) {
    Finish();  // nothing was written
    return;
  }
  try {
    const KeptCopy copy = ReadKeptCopy(backupPath_);
    // Each early return leaves the backup and backupPath_ in place for the next open; only a
    // restore written, truncated and synced in full reaches Finish.
    if (!WriteAllAt(fd, copy.body.constData(), copy.body.size(), 0)) return;
    // ftruncate cuts what a longer new content left behind: old 1000 bytes, new 1500, bytes 1000
    // to 1499 go.
    if (::ftruncate(fd, copy.body.size()) != 0 || ::fsync(fd) != 0) return;
  } catch (const KeptCopyDamaged&) {
    return;  // kept for the next open, which reports it
  }
  Finish();
}

}  // namespace velk
