#include "base/LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/PlainText.h"
#include "base/StateFolder.h"

namespace velk {

namespace {

constexpr char kProgramCategory[] = "velk";

// A rotated file is never much larger than the rotation size; reading more of a file for its tail would only let
// a file that is no log (or a huge one) fill the memory.
constexpr qint64 kMaxTailBytes = 2 * LogFile::kRotateBytes;

const char* LevelWord(QtMsgType type) {
  switch (type) {
    case QtDebugMsg:
      return "debug";
    case QtInfoMsg:
      return "info";
    case QtWarningMsg:
      return "warning";
    case QtCriticalMsg:
      return "critical";
    case QtFatalMsg:
      return "fatal";
  }
  return "info";
}

QString RotatedPath(const QString& path, int generation) {
  return generation == 0 ? path : path + QLatin1Char('.') + QString::number(generation);
}

bool WriteAll(int fd, const char* data, qint64 size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= n;
  }
  return true;
}

// Opens a log file of this user's as it stands at path: never through a link, never a FIFO, a device or
// another user's file (a prepared state folder would otherwise have the log written into any file the user may
// write, or the program wait for good on a FIFO). -1 when it is none of that.
int OpenOwnRegularFile(const QString& path, int flags) {
  const int fd = ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The file's last lines, without their line ends, from at most its last `maxBytes`; an unreadable file has none.
QStringList LinesOf(const QString& path, qint64 maxBytes) {
  const int fd = OpenOwnRegularFile(path, O_RDONLY);
  if (fd < 0) return {};
  struct stat st {};
  QByteArray bytes;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    const qint64 start = qMax<qint64>(0, st.st_size - maxBytes);
    bytes.resize(st.st_size - start);
    qint64 done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pread(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done), start + done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += n;
    }
    bytes.truncate(done);
    // A line cut by the start of the window is not shown.
    if (start > 0) bytes.remove(0, bytes.indexOf('\n') + 1);
  }
  ::close(fd);
  QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines;
}

// The installed file, shared with the handler so that a worker logging while the installation goes away still
// writes into a living object.
std::mutex g_installMutex;
std::shared_ptr<LogFile> g_installedFile;
QtMessageHandler g_previousHandler = nullptr;

std::shared_ptr<LogFile> InstalledFile() {
  std::lock_guard lock(g_installMutex);
  return g_installedFile;
}

void HandleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (IsProgramLogCategory(context.category)) {
    if (const std::shared_ptr<LogFile> file = InstalledFile()) {
      file->Append(FormatLogLine(type, context.category, message));
      // The program ends after a fatal message: it must be in the file first.
      if (type == QtFatalMsg) file->Flush();
      return;
    }
  }
  QtMessageHandler previous = nullptr;
  {
    std::lock_guard lock(g_installMutex);
    previous = g_previousHandler;
  }
  if (previous) previous(type, context, message);
}

}  // namespace

QString LogFilePath() {
  QString state = qEnvironmentVariable("XDG_STATE_HOME");
  if (state.isEmpty() || !QDir::isAbsolutePath(state)) state = QDir::homePath() + QStringLiteral("/.local/state");
  return QDir::cleanPath(state) + QStringLiteral("/velk-r7/velk-r7.log");
}

bool IsProgramLogCategory(const char* category) {
  if (category == nullptr) return false;
  const size_t length = sizeof kProgramCategory - 1;
  return std::strncmp(category, kProgramCategory, length) == 0 && (category[length] == '\0' || category[length] == '.');
}

QByteArray FormatLogLine(QtMsgType type, const char* category, const QString& message) {
  QString text = message;
  text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
  text.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
  QByteArray line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toLatin1();
  line += ' ';
  line += LevelWord(type);
  line += ' ';
  line += category ? category : "default";
  line += ": ";
  line += text.toUtf8();
  line += '\n';
  return line;
}

LogFile::LogFile(QString path, qint64 rotateBytes, int keptFiles)
    : path_(std::move(path)), rotateBytes_(rotateBytes), keptFiles_(qMax(1, keptFiles)) {
  writer_ = std::thread([this] { WriterLoop(); });
}

LogFile::~LogFile() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  writer_.join();
  if (fd_ >= 0) ::close(fd_);
}

void LogFile::Append(QByteArray line) {
  if (!line.endsWith('\n')) line += '\n';
  {
    std::lock_guard lock(mutex_);
    ++appendedCount_;
    if (queue_.size() >= kMaxQueuedLines) {
      ++droppedCount_;
      ++doneCount_;
      return;
    }
    queue_.push_back(std::move(line));
  }
  wake_.notify_one();
}

void LogFile::Flush() {
  std::unique_lock lock(mutex_);
  const uint64_t target = appendedCount_;
  wake_.notify_one();
  written_.wait(lock, [&] { return doneCount_ >= target; });
}

void LogFile::WriterLoop() {
  std::vector<QByteArray> batch;
  for (;;) {
    uint64_t dropped = 0;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty() && stopping_) return;
      batch.swap(queue_);
      dropped = droppedCount_;
      droppedCount_ = 0;
    }
    if (dropped > 0) {
      batch.insert(batch.begin(),
                   FormatLogLine(QtWarningMsg, kProgramCategory,
                                 QStringLiteral("%1 log lines dropped: the disk did not keep up").arg(dropped)));
    }
    const size_t lines = batch.size() - (dropped > 0 ? 1 : 0);
    WriteBatch(batch);
    batch.clear();
    {
      std::lock_guard lock(mutex_);
      doneCount_ += lines;
    }
    written_.notify_all();
  }
}

void LogFile::WriteBatch(std::vector<QByteArray>& lines) {
  for (const QByteArray& line : lines) {
    if (fd_ < 0 && !OpenFile()) return;
    if (!WriteAll(fd_, line.constData(), line.size())) {
      // A full disk or a file removed under us: the next line tries a fresh file.
      ::close(fd_);
      fd_ = -1;
      continue;
    }
    size_ += line.size();
    if (size_ >= rotateBytes_) Rotate();
  }
}

bool LogFile::OpenFile() {
  // Only its user may read the log, which names the user's files; its folder is checked as the folders of the
  // copies of unsaved work are. The folders above it may be shared with other programs: made, never changed.
  const QFileInfo file(path_);
  QDir().mkpath(QFileInfo(file.absolutePath()).absolutePath());
  if (!MakeOwnPrivateFolder(file.absolutePath())) return false;
  fd_ = OpenOwnRegularFile(path_, O_WRONLY | O_APPEND | O_CREAT);
  if (fd_ < 0) return false;
  struct stat st {};
  size_ = ::fstat(fd_, &st) == 0 ? st.st_size : 0;
  if ((st.st_mode & 077) != 0) ::fchmod(fd_, 0600);
  return true;
}

void LogFile::Rotate() {
  ::close(fd_);
  fd_ = -1;
  QFile::remove(RotatedPath(path_, keptFiles_ - 1));
  for (int generation = keptFiles_ - 2; generation >= 0; --generation) {
    QFile::rename(RotatedPath(path_, generation), RotatedPath(path_, generation + 1));
  }
  if (keptFiles_ == 1) QFile::remove(path_);
}

QStringList ReadLogTail(const QString& path, int count, int keptFiles) {
  QStringList tail;
  for (int generation = 0; generation < keptFiles && tail.size() < count; ++generation) {
    QStringList lines = LinesOf(RotatedPath(path, generation), kMaxTailBytes);
    const qsizetype wanted = count - tail.size();
    if (lines.size() > wanted) lines = lines.mid(lines.size() - wanted);
    tail = lines + tail;
  }
  return tail;
}

LogFileInstallation::LogFileInstallation(const QString& path) : file_(std::make_shared<LogFile>(path)) {
  std::lock_guard lock(g_installMutex);
  g_installedFile = file_;
  g_previousHandler = qInstallMessageHandler(HandleMessage);
}

LogFileInstallation::~LogFileInstallation() {
  {
    std::lock_guard lock(g_installMutex);
    qInstallMessageHandler(g_previousHandler);
    g_installedFile.reset();
  }
  file_->Flush();
}

namespace {

QtMessageHandler g_terminalNext = nullptr;

// Log lines name files, materials and devices, which may hold anything: on a terminal an ESC sequence in them
// would be acted on, so what reaches standard error is left without control characters.
void ToTerminal(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  g_terminalNext(type, context, WithoutControlCharacters(message));
}

}  // namespace

void ShowProgramLog(bool verbose) {
  // Rules set here come before QT_LOGGING_RULES and the configuration files, which may still change them.
  QLoggingCategory::setFilterRules(verbose ? QStringLiteral("velk.*.info=true") : QStringLiteral("velk.*=false"));
  qSetMessagePattern(QStringLiteral("%{if-category}%{category}: %{endif}%{message}"));
  static std::once_flag once;
  std::call_once(once, [] { g_terminalNext = qInstallMessageHandler(ToTerminal); });
}

}  // namespace velk
