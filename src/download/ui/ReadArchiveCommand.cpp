#include "download/ui/ReadArchiveCommand.h"

#include <memory>

#include "base/ui/MainContext.h"
#include "base/ui/Prompts.h"
#include "download/ArchiveDownload.h"
#include "download/ui/DownloadForm.h"
#include "download/ui/DownloadSummaryForm.h"
#include "link/CommEngine.h"
#include "project/MainDataModule.h"

namespace velk {

namespace {

// Runs the download behind the modal progress window; its modal loop serves the worker's hand-overs and
// progress messages, and the final message closes it.
ArchiveDownloadResult DownloadBehindProgressWindow(MainContext& context, std::shared_ptr<TCommEngine> engine) {
  TDownloadForm form(context.Window());
  ArchiveDownload download;
  download.Engine = std::move(engine);
  download.OnAddResult = TDownloadThread::AddResultTo(context.DataModule());
  download.OnProgress = [&form](int32_t value) { form.WMProgress(value); };
  download.progressReceiver = &form;
  download.RunLoop = [&form](TDownloadThread&) { form.exec(); };
  return RunArchiveDownload(download);
}

void ShowSummary(MainContext& context, int32_t readCount, int32_t addedCount) {
  TDownloadSummaryForm summary(context.Window());
  summary.SetResultsInDeviceMemory(readCount);
  summary.SetResultsAddedToProject(addedCount);
  summary.exec();
}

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
  const ArchiveDownloadResult result = DownloadBehindProgressWindow(context, std::move(engine));
  const int32_t addedCount = store.MeasurementCount() - countBefore;
  if (addedCount != 0) store.cdsVELK().Last();
  bulk.End();

  if (result.status != 0) ShowError(context.Window(), LinkErrorText(result.status));
  // A download cut short by an error of its own (not of the link) says so too, before the counts.
  if (!result.fatalError.isEmpty()) ShowError(context.Window(), result.fatalError);
  ShowSummary(context, result.ReadCount, addedCount);
  context.FocusGrid();
}

}  // namespace velk
