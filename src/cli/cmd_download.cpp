// velk-r7-cli download PROJECT: reads the gauge's archive into a project, through the same worker and the same
// AddArchiveRecord path as the window's "Считать архив", and saves the project.
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "cli/CliCommand.h"
#include "download/DownloadThread.h"
#include "link/CommEngine.h"
#include "project/MainDataModule.h"

namespace velk::cli {
namespace {

int RunDownload(const QStringList& args);

const Command kDownload{"download", "download PROJECT",
                        "read the gauge's archive into the project (records already there are skipped) and save it; "
                        "prints the number of records in the gauge and the number of rows added",
                        RunDownload};

constexpr uint32_t kProgressMessage = 0x0400;
constexpr int kWorkerStopWaitMs = 2500;
constexpr int kBarWidth = 40;

QString LinkErrorText(TStatus status) {
  return QStringLiteral("Ошибка связи:\n") + TCommEngine::GetErrorText(status);
}

// A progress bar on standard error, redrawn in place; only when standard error is a terminal.
class ProgressBar {
 public:
  ProgressBar() : enabled_(isatty(fileno(stderr)) != 0) {}
  void Show(int32_t percentage) {
    if (!enabled_) return;
    const int filled = kBarWidth * percentage / 100;
    Err(QStringLiteral("\r[%1%2] %3%")
            .arg(QString(filled, QLatin1Char('#')), QString(kBarWidth - filled, QLatin1Char(' ')))
            .arg(percentage, 3));
    shown_ = true;
  }
  void Finish() {
    if (shown_) Err(QStringLiteral("\n"));
    shown_ = false;
  }

 private:
  bool enabled_;
  bool shown_ = false;
};

struct DownloadResult {
  int32_t readCount = 0;
  TStatus status = 0;
  QString fatal;
};

// Runs the worker like the progress window does: this thread's event loop serves the hand-overs and the progress
// messages until the final message, then the worker is stopped while pending hand-overs are still served.
DownloadResult RunWorker(const std::shared_ptr<TCommEngine>& engine, TMainDataModule& store) {
  ProgressBar bar;
  QEventLoop loop;
  auto target = TNotifyTarget::Create([&](uint32_t, int32_t value) {
    if (value <= 100) {
      bar.Show(value);
    } else {
      loop.quit();
    }
  });
  auto worker = std::make_shared<TDownloadThread>();
  worker->Engine = engine;
  worker->OnAddResult = TDownloadThread::AddResultTo(store);
  worker->NotifyWindow = target;
  worker->NotifyMessage = kProgressMessage;
  worker->Start();
  loop.exec();
  bar.Finish();
  target->Detach();
  DownloadResult result;
  const bool ended = worker->StopAndWait(kWorkerStopWaitMs);
  result.readCount = worker->ReadCount();
  result.status = worker->ErrorCode();
  if (ended) {
    result.fatal = worker->FatalError();
    engine->Close();
  }
  return result;
}

int RunDownload(const QStringList& args) {
  if (args.size() != 1 || args.front().isEmpty()) return UsageError(kDownload);
  TMainDataModule store;
  if (!OpenProjectOrReport(store, args.front())) return kExitFailure;
  auto engine = std::make_shared<TCommEngine>();
  if (const TStatus status = engine->Open(); status != 0) {
    engine->Close();
    store.DiscardProject();
    Err(LinkErrorText(status) + QLatin1Char('\n'));
    ReportMissingAccess();
    return kExitFailure;
  }
  const int32_t before = store.MeasurementCount();
  const DownloadResult result = RunWorker(engine, store);
  const int32_t added = store.MeasurementCount() - before;
  // What was read is kept, also after a failed or cancelled download.
  try {
    store.SaveProject();
    store.CloseProject();
  } catch (const std::runtime_error& error) {
    Err(QString::fromUtf8(error.what()) + QLatin1Char('\n'));
    return kExitFailure;
  }
  Out(QStringLiteral("В памяти прибора: %1\nДобавлено в проект: %2\n").arg(result.readCount).arg(added));
  if (result.status != 0) {
    Err(LinkErrorText(result.status) + QLatin1Char('\n'));
    return kExitFailure;
  }
  if (!result.fatal.isEmpty()) {
    Err(result.fatal + QLatin1Char('\n'));
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace
VELK_CLI_COMMAND(kDownload);
}  // namespace velk::cli
