#pragma once
// Lets one copy of the program run at a time for each user. The first copy holds an advisory lock on
// a file named after the guard in the user's private run-time folder for its whole life; a later
// copy of the same user finds it taken. Other users have folders of their own and never meet it.
// The system drops the lock when the holder ends, however it ends, so a crash never blocks the
// next start.
#include <QString>

namespace velk {

inline constexpr char VELK_CHECK_EVENT[] = "VELK_CHECK_EVENT";

class SingleInstanceGuard {
 public:
  // `dir` (with a trailing '/') holds the lock file; empty: the user's run-time folder
  // (UserRuntimeDir).
  explicit SingleInstanceGuard(QString name = QString::fromLatin1(VELK_CHECK_EVENT), QString dir = QString());
  ~SingleInstanceGuard();
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

  // True when this copy now holds the guard (or already held it). Waits at most 10 ms for a
  // holder to let go. False when another copy holds it, or when the lock file cannot be had at all:
  // then Error() tells why (it is empty when another copy holds the guard).
  bool Acquire();
  bool Held() const { return held_; }
  QString Error() const { return error_; }
  QString LockFilePath() const { return path_; }

 private:
  bool OpenLockFile();

  QString name_;
  QString path_;
  QString error_;
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace velk
