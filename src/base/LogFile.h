#pragma once
// The program's log: what the link, the download, the service tools, the project store and the outputs report
// through their Qt logging categories (velk.link, velk.download, velk.service, velk.project, velk.output), kept
// as lines of a text file that support can ask for.
//
// The window sends those categories to a LogFile for its whole run:
//
//     velk::LogFileInstallation log(velk::LogFilePath());   // until `log` goes
//     qCInfo(velk::lcLink) << "...";                         // from any thread
//
// velk-r7-cli prints them on standard error with --verbose instead (ShowProgramLog). QT_LOGGING_RULES switches
// categories and levels on and off as usual, for the file as for standard error.
//
// The log is appended to, line by line, and rotated by renaming: it is the one file the program does not write
// through the atomic writer, as replacing a whole log for each line would cost what the log must not.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velk {

// $XDG_STATE_HOME/velk-r7/velk-r7.log; XDG_STATE_HOME is ~/.local/state when it is not set (or not absolute).
QString LogFilePath();

// True for the program's own categories ("velk" and "velk.…").
bool IsProgramLogCategory(const char* category);

// One log line: local time with milliseconds, level, category, message; line breaks inside the message are
// written as "\n" so that every entry stays one line.
QByteArray FormatLogLine(QtMsgType type, const char* category, const QString& message);

// A log file written by a thread of its own: Append() from any thread only queues the line, so a worker that logs
// never waits for the disk. When the file reaches `rotateBytes` it becomes "<path>.1" (the older ".1" becomes
// ".2", and so on), so that `keptFiles` files are kept in all. A file that cannot be written loses its lines
// quietly: the program works on without its log. The log is written only into a regular file of this user in a
// folder of this user's alone (see MakeOwnPrivateFolder), never through a link and never into a FIFO or a device.
class LogFile {
 public:
  static constexpr qint64 kRotateBytes = 1024 * 1024;
  static constexpr int kKeptFiles = 3;
  // Lines queued beyond this while the disk does not keep up are counted and dropped.
  static constexpr size_t kMaxQueuedLines = 20000;

  explicit LogFile(QString path, qint64 rotateBytes = kRotateBytes, int keptFiles = kKeptFiles);
  // Writes what is queued, then ends the writer thread.
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  const QString& Path() const { return path_; }
  // Queues one line (a newline is added when it has none). Any thread; returns at once.
  void Append(QByteArray line);
  // Returns once every line appended before the call has been written (or dropped when it could not be).
  void Flush();

 private:
  void WriterLoop();
  void WriteBatch(std::vector<QByteArray>& lines);
  bool OpenFile();
  void Rotate();

  const QString path_;
  const qint64 rotateBytes_;
  const int keptFiles_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable written_;
  std::vector<QByteArray> queue_;
  uint64_t appendedCount_ = 0;  // lines appended so far (queued or dropped)
  uint64_t doneCount_ = 0;      // lines written or dropped so far
  uint64_t droppedCount_ = 0;   // dropped because the queue was full, not yet reported in the file
  bool stopping_ = false;

  // The writer thread's own: the open file.
  int fd_ = -1;
  qint64 size_ = 0;

  std::thread writer_;
};

// The last `count` lines of the log at path and of its rotated files, oldest first. Only regular files of this
// user are read, never through a link, and of each at most its last two rotation sizes.
QStringList ReadLogTail(const QString& path, int count, int keptFiles = LogFile::kKeptFiles);

// Sends the messages of the program's categories to a LogFile at path while it lives; other messages go on to the
// handler that was installed before. Removes itself (and writes what is queued) when destroyed. One at a time.
class LogFileInstallation {
 public:
  explicit LogFileInstallation(const QString& path);
  ~LogFileInstallation();
  LogFileInstallation(const LogFileInstallation&) = delete;
  LogFileInstallation& operator=(const LogFileInstallation&) = delete;

  LogFile& File() { return *file_; }

 private:
  std::shared_ptr<LogFile> file_;
};

// velk-r7-cli: with `verbose` the program's categories are printed on standard error ("velk.link: …"), without it
// they are silent. Rules given in QT_LOGGING_RULES still apply on top of this.
void ShowProgramLog(bool verbose);

}  // namespace velk
