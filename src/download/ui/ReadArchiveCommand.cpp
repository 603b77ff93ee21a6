#include "download/ui/ReadArchiveCommand.h"

#include <memory>

#include "base/ui/MainContext.h"
#include "base/ui/Prompts.h"
#include "download/DownloadThread.h"
#include "download/ui/DownloadForm.h"
#include "download/ui/DownloadSummaryForm.h"
#include "link/CommEngine.h"
#include "project/MainDataModule.h"

namespace velk {

namespace {

constexpr uint32_t kProgressMessage = 0x0400;  // WM_USER
constexpr int kWorkerStopWaitMs = 2500;

QString LinkErrorText(TStatus status) {
  return QStringLiteral("Ошибка связи:") + QChar(13) + TCommEngine::GetErrorText(status);
}

struct DownloadResult {
  int32_t readCount = 0;
  TStatus status = 0;
  bool workerEnded = true;
};

// Runs the worker behind the modal progress window and stops it again, also when an error passes. While it waits
// for the worker after the modal loop it keeps serving the worker's hand-overs, so a record requested just before
// the window closed is still added and the worker ends after its current transaction.
class DownloadRun {
 public:
  DownloadRun(MainContext& context, std::shared_ptr<TCommEngine> engine)
      : form_(context.Window()), worker_(std::make_shared<TDownloadThread>()) {
    worker_->Engine = std::move(engine);
    worker_->OnAddResult = TDownloadThread::AddResultTo(context.DataModule());
    worker_->NotifyWindow = TNotifyTarget::Create(
        [form = &form_](uint32_t message, int32_t value) {
          if (message == kProgressMessage) form->WMProgress(value);
        },
        &form_);
    worker_->NotifyMessage = kProgressMessage;
  }
  ~DownloadRun() {
    if (worker_ && worker_->Started()) Stop();
  }
  DownloadRun(const DownloadRun&) = delete;
  DownloadRun& operator=(const DownloadRun&) = delete;

  DownloadResult Run() {
    worker_->Start();
    form_.exec();
    return Stop();
  }

 private:
  DownloadResult Stop() {
    worker_->NotifyWindow->Detach();  // progress posted from now on is lost with the window
    DownloadResult result;
    result.workerEnded = worker_->StopAndWait(kWorkerStopWaitMs);
    result.readCount = worker_->ReadCount();
    result.status = worker_->ErrorCode();
    // A worker that has not ended is abandoned: it keeps the link alive itself and no hand-over of it runs.
    worker_.reset();
    return result;
  }

  TDownloadForm form_;
  std::shared_ptr<TDownloadThread> worker_;
};

void ShowSummary(MainContext& context, int32_t readCount, int32_t addedCount) {
  TDownloadSummaryForm summary(context.Window());
  summary.SetResultsInDeviceMemory(readCount);
  summary.SetResultsAddedToProject(addedCount);
  summary.exec();
}

// Lets the grid follow the store again whichever way the command ends.
class BulkUpdate {
 public:
  explicit BulkUpdate(TMainDataModule& store) : store_(store) { store_.BeginBulkUpdate(); }
  ~BulkUpdate() { End(); }
  BulkUpdate(const BulkUpdate&) = delete;
  BulkUpdate& operator=(const BulkUpdate&) = delete;
  void End() {
    if (active_) store_.EndBulkUpdate();
    active_ = false;
  }

 private:
  TMainDataModule& store_;
  bool active_ = true;
};

}  // namespace

void ReadFromDeviceActionExecute(MainContext& context) {
  TMainDataModule& store = context.DataModule();
  auto engine = std::make_shared<TCommEngine>();
  if (const TStatus status = engine->Open(); status != 0) {
    ShowError(context.Window(), LinkErrorText(status));
    engine->Close();
    return;
  }

  BulkUpdate bulk(store);
  const int32_t countBefore = store.MeasurementCount();
  DownloadResult result;
  {
    DownloadRun run(context, engine);
    result = run.Run();
  }
  // The link is closed here only when the worker has ended; an abandoned worker still owns it.
  if (result.workerEnded) engine->Close();
  const QString errorText = result.status != 0 ? LinkErrorText(result.status) : QString();
  engine.reset();

  const int32_t addedCount = store.MeasurementCount() - countBefore;
  if (addedCount != 0) store.cdsVELK().Last();
  bulk.End();

  if (result.status != 0) ShowError(context.Window(), errorText);
  ShowSummary(context, result.readCount, addedCount);
  context.FocusGrid();
}

}  // namespace velk
