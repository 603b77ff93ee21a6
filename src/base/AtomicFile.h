#pragma once
// The one way this program writes a file: whole or not at all.
//
// The bytes go to a short-named temporary file in the target's folder; Commit() checks that every
// byte reached the system, flushes the file to the disk, gives it the target's owner, permission
// bits, ACL and extended attributes (never granting its group more than the old file did), renames
// it over the target and flushes the folder. A failure at any step leaves the previous file
// untouched and throws a FileWriteError carrying the system's reason.
//
// The writer holds an advisory lock on its temporary until the rename. A temporary whose lock is
// free was left by a writer that died; the next write into that folder removes it.
//
// Two cases cannot be replaced by a rename and are written in place instead: a folder in which the
// user may write the file but not create files, and a target that is no regular file (a terminal,
// /dev/null). In the first the old content is copied to the user's state folder first
// (base/InPlaceBackup.h): a failed write puts it back, and a program that dies half-way leaves the copy
// for the next open.
//
// A symbolic link on the way to the target that another user put into a sticky folder everyone may write
// is not followed: the write is refused, as a kernel that protects such links refuses it.
//
// QSaveFile is not used: Qt 6.4 keeps small files in its buffer until commit(), and when the final
// flush inside commit() writes only part of them (a full disk, a file-size limit) it still renames
// the partial file over the target and reports success.
#include <QByteArrayView>
#include <QIODevice>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

namespace velk {

class InPlaceBackup;

// What identifies one version of a file on disk. Another program that replaces or rewrites the
// file changes at least one part of it.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modifiedNs = 0;  // modification time, nanoseconds since 1970
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at path (symbolic links followed); nothing when there is no such file.
std::optional<FileStamp> FileStampOf(const QString& path);
// The stamp of an open file.
std::optional<FileStamp> FileStampOfHandle(int fd);

// True when both paths lead to one file on one device, whatever names, hard links or symbolic
// links lead there. False when either does not exist.
bool IsSameFile(const QString& a, const QString& b);

// The system's text for an errno value.
QString SystemErrorText(int error);

// Why the atomic writer would refuse to replace the file at path: a folder, or a file whose
// permission bits let nobody write it (root included) or that this user may not write. Empty when
// it may be written, or does not exist.
QString ReplaceRefusal(const QString& path);

class FileWriteError : public std::runtime_error {
 public:
  enum class Stage { Create, Write };
  FileWriteError(Stage stage, QString path, QString reason);
  Stage WhenFailed() const { return stage_; }
  const QString& Path() const { return path_; }
  const QString& Reason() const { return reason_; }

 private:
  Stage stage_;
  QString path_;
  QString reason_;
};

// A file being written. Usable as a write-only QIODevice for writers that stream (QPdfWriter, a CSV
// of a million rows); Write() for code that has the bytes at hand. Destroying it without Commit()
// throws the temporary file away and leaves the target as it was.
class AtomicFile : public QIODevice {
 public:
  explicit AtomicFile(const QString& path);
  ~AtomicFile() override;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Starts the write; throws FileWriteError (Stage::Create) when no file can be written there, and
  // for a file whose permission bits let nobody write it (root included).
  void Begin();
  // Writes every byte or throws FileWriteError (Stage::Write).
  void Write(QByteArrayView bytes);
  // Makes the written bytes the file's content; throws FileWriteError (Stage::Write). Returns the
  // stamp of the file now on disk.
  FileStamp Commit();
  // Throws the written bytes away; the target stays as it was.
  void Discard();

  // The file the bytes go to until Commit(): the temporary file, or the target when written in place.
  QString WorkingPath() const;
  bool WritesInPlace() const { return inPlace_; }
  const QString& TargetPath() const { return target_; }

  // QIODevice: open(WriteOnly) runs Begin() and reports a failure through errorString().
  bool open(OpenMode mode) override;
  void close() override;
  bool isSequential() const override { return true; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override;

 private:
  bool WriteAll(const char* data, qint64 size);
  [[noreturn]] void Fail(FileWriteError::Stage stage, const QString& reason);
  void OpenTemporary(const QString& folder);
  bool OpenInPlace(bool regular);
  void OpenInPlaceKeepingOld();
  void CheckInPlaceTarget();
  void CopyAccess();
  void CopyExtendedAttributes();
  void CloseHandle();

  QString target_;       // symbolic links resolved
  QString linkRefusal_;  // a link on the way that another user planted in a shared folder
  QString temporary_;
  int fd_ = -1;
  int lockFd_ = -1;  // holds the temporary's lock until the rename
  bool inPlace_ = false;
  bool regularTarget_ = true;
  qint64 written_ = 0;
  int writeErrno_ = 0;
  QString writeFailure_;
  std::unique_ptr<InPlaceBackup> backup_;  // while a regular file is written in place
  bool targetChecked_ = false;
};

// The text the export, report and picture commands show for a failed write: "Cannot create file
// "<path>". <reason>" when no file could be made, "Stream write error. <reason>" when the write failed.
QString OutputFileErrorText(const FileWriteError& error);

// Writes `bytes` as the whole content of the file at path; throws FileWriteError.
FileStamp WriteFileAtomically(const QString& path, QByteArrayView bytes);

}  // namespace velk
