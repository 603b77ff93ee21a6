#pragma once
// The lock a program holds on a project for as long as it may write it (the window while the
// project is open, velk-r7-cli while a command that saves runs), so that two writers never take
// turns overwriting each other's rows.
//
// Two advisory locks (flock), both dropped by the kernel when the holder ends, however it ends:
// - beside the project, a small hidden file named after it, seen by every user who may write there;
// - in the user's private run-time folder, a file named after the project file's device and inode,
//   so that two names of one file (hard links, bind mounts) exclude each other too.
// The holder writes who it is into its lock files so that a refused writer can name it; the name
// comes with the lock file's real owner, as the text is only what the holder wrote. Into the user's
// own lock it also writes its project's path: a holder whose path no longer leads to that device
// and inode (the file was deleted, renamed or replaced under it) gives the name up, since a new file
// may have been given the freed inode. Readers take no lock: a project file is only ever replaced
// whole.
//
// Nothing but a regular file of this user is ever written as a lock: a symbolic link, a folder, a
// pipe or a file with further names at the lock's name is refused, as is another user's lock file
// that its program left behind and that cannot be removed.
#include <QString>
#include <cstdint>

namespace velk {

class ProjectLock {
 public:
  enum class Outcome {
    Held,         // this object holds both locks
    InUse,        // another program holds one of them; Reason() says who, as far as known
    Refused,      // the lock's name holds something that is no lock of this user; Reason() says what
    Unavailable,  // no lock file can be made beside the project (a folder that takes no new files, a
                  // read-only file system): only the user's own lock is held, and Reason() is the
                  // warning to give, since other users' programs are not kept out
  };

  ProjectLock() = default;
  ~ProjectLock();
  ProjectLock(const ProjectLock&) = delete;
  ProjectLock& operator=(const ProjectLock&) = delete;

  // Takes the locks of the project at `projectPath` (the file need not exist yet) for `program`
  // (a short name such as "VELK-R7" or "velk-r7-cli"). Locks already held are released first.
  Outcome Acquire(const QString& projectPath, const QString& program);
  // After the project file was written anew (a save replaces the file, and with it its inode), or
  // created: the user's own lock follows the file now at the project's path.
  void FollowFile();
  void Release();
  // True while this object holds a lock (with Unavailable, the user's own one).
  bool IsHeld() const { return besideFd_ >= 0 || userFd_ >= 0; }
  Outcome Result() const { return result_; }
  // Who holds the lock that Acquire found taken, e.g. "velk-r7-cli, процесс 812, пользователь ivan,
  // компьютер lab-2; владелец файла блокировки: ivan"; empty when nothing is known.
  const QString& Holder() const { return holder_; }
  // The whole sentence for the user after InUse, Refused or Unavailable; empty after Held, and after
  // Unavailable for a folder that does not exist (the write fails there with its own reason).
  const QString& Reason() const { return reason_; }
  // The message for a refused writer.
  static QString InUseMessage(const QString& projectPath, const QString& holder);

  // The lock file beside the project at path.
  static QString LockFilePath(const QString& projectPath);
  // The user's own lock file of the file with that device and inode; empty without a run-time folder.
  static QString UserLockFilePath(uint64_t device, uint64_t inode);

 private:
  Outcome TakeLock(const QString& projectPath, const QString& program);
  Outcome LockBeside(const QString& normalPath);
  Outcome LockForUser(const QString& normalPath);
  void ReleaseUserLock();

  int besideFd_ = -1;
  int userFd_ = -1;
  QString besidePath_;
  QString userPath_;
  QString projectPath_;
  QString program_;
  QString holder_;
  QString reason_;
  Outcome result_ = Outcome::Unavailable;
};

}  // namespace velk
