// velk-r7-cli download PROJECT: reads the gauge's archive into a project, through the same worker and the same
// AddArchiveRecord path as the window's "Считать архив", and saves the project once.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QSocketNotifier>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

#include "cli/CliCommand.h"
#include "download/ArchiveDownload.h"
#include "link/CommEngine.h"

namespace velk::cli {
namespace {

int RunDownload(const QStringList& args);

const Command kDownload{"download", "download ПРОЕКТ",
                        "считать архив прибора в проект (записи, которые в нём уже есть, пропускаются) и сохранить "
                        "проект; несуществующий ПРОЕКТ сначала создаётся; выводит число записей в памяти прибора, "
                        "число считанных, если считаны не все, и число добавленных строк; на терминале показывает "
                        "ход чтения; Ctrl+C прерывает чтение, сообщает, сколько записей считано из скольких, и "
                        "сохраняет считанное (код завершения 130)",
                        RunDownload};

// Ctrl+C and SIGTERM end the download the way "Отмена" ends it in the window: the worker stops after the
// transaction under way and what was read is saved. The handler only writes a byte; the event loop does the rest.
class Interrupts {
 public:
  Interrupts() {
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    writeFd_ = fds_[1];
    struct sigaction action {};
    action.sa_handler = [](int) {
      const char byte = 1;
      (void)!::write(writeFd_, &byte, 1);
    };
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 2; ++i) ::sigaction(kSignals[i], &action, &previous_[i]);
    notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
      char byte;
      while (::read(fds_[0], &byte, 1) > 0) {
      }
      stopped_ = true;
      if (onStop_) onStop_();
    });
  }
  ~Interrupts() {
    if (writeFd_ < 0) return;
    for (int i = 0; i < 2; ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
    notifier_.reset();
    writeFd_ = -1;
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  Interrupts(const Interrupts&) = delete;
  Interrupts& operator=(const Interrupts&) = delete;
  void OnStop(std::function<void()> onStop) { onStop_ = std::move(onStop); }
  bool Stopped() const { return stopped_; }

 private:
  static constexpr int kSignals[2] = {SIGINT, SIGTERM};
  static inline int writeFd_ = -1;
  int fds_[2] = {-1, -1};
  struct sigaction previous_[2]{};
  std::unique_ptr<QSocketNotifier> notifier_;
  std::function<void()> onStop_;
  bool stopped_ = false;
};

// The window's download with a bar on standard error in place of the progress window.
ArchiveDownloadResult Download(const std::shared_ptr<TCommEngine>& engine, TMainDataModule& store,
                               Interrupts& interrupts) {
  ProgressBar bar;
  QEventLoop loop;
  interrupts.OnStop([&loop] { loop.quit(); });
  ArchiveDownload download;
  download.Engine = engine;
  download.OnAddResult = TDownloadThread::AddResultTo(store);
  download.OnProgress = [&bar, &loop](int32_t value) {
    if (value <= 100) {
      bar.Show(value);
    } else {
      loop.quit();
    }
  };
  download.RunLoop = [&loop, &interrupts](TDownloadThread&) {
    if (!interrupts.Stopped()) loop.exec();
  };
  const ArchiveDownloadResult result = RunArchiveDownload(download);
  interrupts.OnStop({});
  bar.Finish();
  return result;
}

// "481 из 3000": what was read of what the gauge holds; the read count alone when the gauge never said.
QString ReadOfTotal(const ArchiveDownloadResult& result) {
  if (result.archiveCount < 0) return QString::number(result.ReadCount);
  return QStringLiteral("%1 из %2").arg(result.ReadCount).arg(result.archiveCount);
}

// What the gauge holds, what of it was read when that is not all of it, and what the project gained.
QString SummaryText(const ArchiveDownloadResult& result, int32_t added) {
  QString text;
  if (result.archiveCount >= 0) text += QStringLiteral("В памяти прибора: %1\n").arg(result.archiveCount);
  if (result.ReadCount != result.archiveCount) text += QStringLiteral("Считано: %1\n").arg(result.ReadCount);
  return text + QStringLiteral("Добавлено в проект: %1\n").arg(added);
}

QString InterruptedText(const ArchiveDownloadResult& result) {
  return QStringLiteral("velk-r7-cli: чтение архива прервано: считано %1; считанное сохранено в проекте\n")
      .arg(ReadOfTotal(result));
}

// A project that does not exist yet is created first, as "Создать" would.
bool OpenOrCreate(ProjectWorkflow& workflow, const QString& path) {
  if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
    return workflow.Create(path) && workflow.Store().IsProjectOpen();
  return workflow.Open(path);
}

int RunDownload(const QStringList& args) {
  if (const int status = CheckArguments(kDownload, args, 1); status != kExitOk) return status;
  const QString path = QFileInfo(args.front()).absoluteFilePath();
  CliProject project;
  TMainDataModule& store = project.store;
  if (!OpenOrCreate(project.workflow, path)) return kExitFailure;
  auto engine = std::make_shared<TCommEngine>();
  if (const TStatus status = engine->Open(); status != 0) {
    engine->Close();
    project.workflow.Discard();
    ErrMessage(LinkErrorText(status));
    ReportMissingAccess();
    return kExitFailure;
  }
  Interrupts interrupts;
  const int32_t before = store.MeasurementCount();
  const ArchiveDownloadResult result = Download(engine, store, interrupts);
  const int32_t added = store.MeasurementCount() - before;
  // What was read is kept, also after a failed, cancelled or interrupted download. One write: the close
  // that follows writes nothing again.
  try {
    if (!project.workflow.Save()) return kExitFailure;
  } catch (const std::runtime_error& error) {
    Err(QString::fromUtf8(error.what()) + QLatin1Char('\n'));
    return kExitFailure;
  }
  project.workflow.Discard();
  Out(SummaryText(result, added));
  if (interrupts.Stopped()) {
    Err(InterruptedText(result));
    return kExitInterrupted;
  }
  if (result.status != 0) {
    ErrMessage(LinkErrorText(result.status));
    return kExitFailure;
  }
  if (!result.fatalError.isEmpty()) {
    Err(result.fatalError + QLatin1Char('\n'));
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace
VELK_CLI_COMMAND(kDownload);
}  // namespace velk::cli
