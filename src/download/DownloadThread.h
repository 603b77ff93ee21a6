#pragma once
// The archive worker: reads the gauge's whole archive (command 2 for the record count, command 3 for each record,
// up to 10 attempts per command), hands each record synchronously to the UI thread and posts progress messages.
//
// Every caller runs it through RunArchiveDownload (download/ArchiveDownload.h), which wires it, starts it, stops it
// and closes the link the same way for the window, velk-r7-cli and the tests.
//
// Progress: wParam is the percentage 0..100 each time it changes, then 200 once at the end (always posted when a
// target is set, also after a failure).
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "link/CommEngine.h"
#include "link/GaugeCommands.h"
#include "link/Thread.h"
#include "project/ArchiveRecord.h"

namespace velk {

class TMainDataModule;

constexpr int kDownloadAttempts = 10;
constexpr int32_t kDownloadFinished = 200;  // wParam of the final progress message

class TDownloadThread : public TThread {
 public:
  using AddResultEvent = std::function<void(TDownloadThread&)>;

  TDownloadThread();
  ~TDownloadThread() override;

  // Wired by the creator before Start.
  std::shared_ptr<TCommEngine> Engine;         // the open link; shared so an abandoned worker keeps it alive
  std::shared_ptr<NotifyTarget> NotifyWindow;  // none: nothing is posted
  uint32_t NotifyMessage = 0;
  AddResultEvent OnAddResult;  // runs on the UI thread; reads CurrentRecord

  // The record being handed over; read by OnAddResult while the worker waits.
  TArchiveRecord CurrentRecord{};

  // Read by the creator after the worker has ended (atomic, so reading them earlier is harmless too).
  int32_t ReadCount() const { return readCount_.load(); }
  // The number of records the gauge said it holds; -1 while it has not said (or never answered).
  int32_t ArchiveCount() const { return archiveCount_.load(); }
  TStatus ErrorCode() const { return errorCode_.load(); }

  // Copies the record, counts it and hands it to OnAddResult on the UI thread; false when the hand-over was
  // withdrawn (the creator has given up on this worker).
  bool DeliverRecord(const TArchiveRecord& record);

  // The receiver every caller uses: AddArchiveRecord of the store with the worker's CurrentRecord, result ignored.
  // The store must outlive the worker's hand-overs (guaranteed by StopAndWait before the store goes).
  static AddResultEvent AddResultTo(TMainDataModule& store);

 protected:
  void Execute() override;
  void DoAddResult();

 private:
  TStatus Download();
  // Up to kDownloadAttempts transactions; false when the download must end (terminate request or ten failures).
  bool TransactWithRetries(uint8_t command, const uint8_t* request, int32_t requestCount, uint8_t* reply,
                           int32_t replyLength);
  void PostProgress(int32_t value);
  void LogFailedAttempt(uint8_t command, const uint8_t* request, int attempt) const;
  void LogEnd() const;

  std::atomic<int32_t> readCount_{0};
  std::atomic<int32_t> archiveCount_{-1};
  std::atomic<TStatus> errorCode_{0};
  TStatus lastStatus_ = 0;  // status of the last transaction (worker thread only)
};

}  // namespace velk
