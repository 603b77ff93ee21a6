#pragma once
// Lets one copy of the program run at a time. The first copy holds an advisory lock on a file named
// after the guard in the user's runtime folder for its whole life; a later copy finds it taken.
// The system drops the lock when the holder ends, however it ends, so a crash never blocks the
// next start.
#include <QString>

namespace velk {

inline constexpr char kSingleInstanceName[] = "VELK_CHECK_EVENT";

// XDG_RUNTIME_DIR when set, else the temporary folder; with a trailing '/'.
QString SingleInstanceDir();

class TSingleInstanceGuard {
 public:
  explicit TSingleInstanceGuard(QString name = QString::fromLatin1(kSingleInstanceName),
                                QString dir = SingleInstanceDir());
  ~TSingleInstanceGuard();
  TSingleInstanceGuard(const TSingleInstanceGuard&) = delete;
  TSingleInstanceGuard& operator=(const TSingleInstanceGuard&) = delete;

  // True when this copy now holds the guard (or already held it). Waits at most 10 ms for a
  // holder to let go; false when another holder keeps it or the lock file cannot be opened.
  bool Acquire();
  bool Held() const { return held_; }
  QString LockFilePath() const { return path_; }

 private:
  QString path_;
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace velk
