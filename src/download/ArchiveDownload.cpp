#include "download/ArchiveDownload.h"

#include <QEventLoop>
#include <QScopeGuard>

#include "download/DownloadLog.h"

namespace velk {

namespace {

// Stops the worker, serving its pending hand-overs while it waits, and withdraws what it asks for later; the
// progress messages posted from now on are lost with the window.
ArchiveDownloadResult Stop(TDownloadThread& worker, NotifyTarget* target, TCommEngine* engine) {
  if (target) target->Detach();
  ArchiveDownloadResult result;
  result.workerEnded = worker.StopAndWait(kDownloadStopWaitMs);
  result.ReadCount = worker.ReadCount();
  result.archiveCount = worker.ArchiveCount();
  result.status = worker.ErrorCode();
  if (!result.workerEnded) {
    qCWarning(lcDownload) << "the worker did not end within" << kDownloadStopWaitMs
                          << "ms; it keeps the link until its transaction ends";
  }
  if (result.workerEnded) {
    result.fatalError = worker.FatalError();
    if (!result.fatalError.isEmpty()) qCCritical(lcDownload).noquote() << "the worker failed:" << result.fatalError;
    // The UI thread touches the link again only once the worker has ended.
    if (engine) engine->Close();
  }
  return result;
}

}  // namespace

ArchiveDownloadResult RunArchiveDownload(const ArchiveDownload& download) {
  QEventLoop ownLoop;  // used when the caller runs no loop of its own
  auto worker = std::make_shared<TDownloadThread>();
  worker->Engine = download.Engine;
  worker->OnAddResult = download.OnAddResult;
  std::shared_ptr<NotifyTarget> target;
  if (download.OnProgress || !download.RunLoop) {
    target = NotifyTarget::Create(
        [&download, &ownLoop](uint32_t message, int32_t value) {
          if (message != kDownloadProgressMessage) return;
          if (download.OnProgress) download.OnProgress(value);
          if (value > 100 && !download.RunLoop) ownLoop.quit();
        },
        download.progressReceiver);
    worker->NotifyWindow = target;
    worker->NotifyMessage = kDownloadProgressMessage;
  }

  qCInfo(lcDownload) << "reading the archive";
  worker->Start();
  auto stopOnError = qScopeGuard([&] { Stop(*worker, target.get(), download.Engine.get()); });
  if (download.RunLoop) {
    download.RunLoop(*worker);
  } else {
    ownLoop.exec();
  }
  stopOnError.dismiss();
  // An abandoned worker frees itself when its transaction ends; it holds the link and nothing of this run.
  return Stop(*worker, target.get(), download.Engine.get());
}

}  // namespace velk
