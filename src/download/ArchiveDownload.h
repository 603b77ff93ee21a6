#pragma once
// One run of the archive download, the same for "Считать архив", velk-r7-cli and the tests: wires the worker to the
// open link and to the receiver of its records, starts it, lets the caller's loop run (that loop serves the
// hand-overs and the progress messages), then stops the worker while still serving what it asked for, closes the
// link when the worker has ended and reports what happened.
//
//     auto engine = std::make_shared<TCommEngine>();
//     if (engine->Open() != 0) { ... LinkErrorText ..., engine->Close(); return; }
//     ArchiveDownload download;
//     download.Engine = engine;
//     download.OnAddResult = TDownloadThread::AddResultTo(store);
//     download.OnProgress = [&](int32_t value) { ... value <= 100: a bar; kDownloadFinished: the end ... };
//     download.RunLoop = [&](TDownloadThread&) { progressWindow.exec(); };   // none: an event loop until the end
//     const ArchiveDownloadResult result = RunArchiveDownload(download);
//
// The link is closed only when the worker has ended: a worker abandoned after the wait still owns it and the link
// closes when that worker is freed. No hand-over of an abandoned worker runs later, so the store may go at once.
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "download/DownloadThread.h"

class QObject;

namespace velk {

constexpr uint32_t WM_USER = 0x0400;  // the first number of the program's own messages
constexpr uint32_t kDownloadProgressMessage = WM_USER;
constexpr int kDownloadStopWaitMs = 2500;  // how long the end waits for a worker inside a transaction

struct ArchiveDownload {
  std::shared_ptr<TCommEngine> Engine;          // the open link
  TDownloadThread::AddResultEvent OnAddResult;  // each record, on the UI thread
  // Each progress message, on the UI thread: the percentage 0..100 when it changes, then kDownloadFinished once.
  // With neither OnProgress nor RunLoop set, no message is posted at all.
  std::function<void(int32_t value)> OnProgress;
  // The progress window: messages that arrive after it has gone are dropped. Optional.
  QObject* progressReceiver = nullptr;
  // Runs the UI thread's loop until the download has finished or the user cancels (the progress window's modal
  // loop, or a wait on the worker that serves its hand-overs). None: an event loop until the final message.
  std::function<void(TDownloadThread& worker)> RunLoop;
};

struct ArchiveDownloadResult {
  int32_t ReadCount = 0;      // records read from the gauge
  int32_t archiveCount = -1;  // records the gauge holds; -1 when it never said
  TStatus status = 0;         // the worker's final status: 0 also after a cancel
  QString fatalError;         // text of an exception that ended the worker; empty when none did or it did not end
  bool workerEnded = true;    // false: abandoned after the wait; it keeps the link until its transaction ends
};

// Also stops the worker when RunLoop throws, before the exception goes on.
ArchiveDownloadResult RunArchiveDownload(const ArchiveDownload& download);

}  // namespace velk
