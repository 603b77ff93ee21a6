#pragma once
// The lock a program holds on a project for as long as it may write it (the window while the
// project is open, velk-r7-cli while a command that saves runs), so that two writers never take
// turns overwriting each other's rows.
//
// It is an advisory lock (flock) on a small hidden file beside the project, named after it; the
// kernel drops it when the holder ends, however it ends. The holder writes who it is into the file
// so that a refused writer can name it. Readers take no lock: a project file is only ever replaced
// whole.
#include <QString>

namespace velk {

class TProjectLock {
 public:
  enum class TResult {
    Held,         // this object holds the lock
    InUse,        // another program holds it; Holder() says who, where known
    Unavailable,  // no lock file can be made there (a read-only folder): the project opens unlocked
  };

  TProjectLock() = default;
  ~TProjectLock();
  TProjectLock(const TProjectLock&) = delete;
  TProjectLock& operator=(const TProjectLock&) = delete;

  // Takes the lock of the project at `projectPath` (the file need not exist yet) for `program`
  // (a short name such as "VELK-R7" or "velk-r7-cli"). A lock already held is released first.
  TResult Acquire(const QString& projectPath, const QString& program);
  void Release();
  bool IsHeld() const { return fd_ >= 0; }
  // Who holds the lock that Acquire found taken, e.g. "velk-r7-cli, процесс 812, пользователь ivan,
  // компьютер lab-2"; empty when the holder left nothing readable.
  const QString& Holder() const { return holder_; }
  // The message for a refused writer.
  static QString InUseMessage(const QString& projectPath, const QString& holder);

  // The lock file of the project at path.
  static QString LockFilePath(const QString& projectPath);

 private:
  TResult TakeLock(const QString& projectPath, const QString& program);

  int fd_ = -1;
  QString lockPath_;
  QString holder_;
};

}  // namespace velk
