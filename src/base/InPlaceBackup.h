#pragma once
// The old content of a file that the atomic writer must write in place (its folder takes no new files),
// kept in the user's state folder ("backup/") until the new content is whole and on the disk. A write
// that fails puts the old content back; a program that dies half-way leaves the backup, which the next
// open of that file finds and offers.
#include <QString>

#include "base/AtomicFile.h"

namespace velk {

// The folder of backups (trailing '/'); empty when it cannot be had, with the reason in `error`.
QString BackupFolder(QString* error = nullptr);

class InPlaceBackup {
 public:
  InPlaceBackup() = default;
  InPlaceBackup(const InPlaceBackup&) = delete;
  InPlaceBackup& operator=(const InPlaceBackup&) = delete;

  // Locks the file open at `fd` (for reading and writing) against other writers of this program, checks
  // that `path` still names it and copies its content to the backup folder, flushed to the disk. False
  // with the reason when any of that fails: the file must then not be written.
  bool Take(int fd, const QString& path, QString* reason);
  // True when `path` still names the file of `fd` and the file is as it was copied: checked right before
  // the first byte is written, under the lock.
  bool StillAsCopied(int fd, const QString& path, QString* reason) const;
  // The new content is whole and flushed: the backup goes.
  void Finish();
  // The write failed: the old content goes back into the file; the backup goes once it is back, and stays
  // for the next open when it could not be put back.
  void RestoreAfterFailure(int fd);
  const QString& Path() const { return backupPath_; }

 private:
  QString backupPath_;
  FileStamp copied_;
};

}  // namespace velk
