/*
 * Runs on a worker thread: Execute calls Download, which asks the gauge for the record count, then
 * fetches each record by a 16-bit index through TransactWithRetries and hands it to the UI thread
 * with DeliverRecord before the next one is requested. lastStatus_ is the one status every step
 * writes and reads. The scope guard in Execute copies it into errorCode_, logs the end and posts
 * kDownloadFinished, so the progress target gets that value after every percentage, on success,
 * failure or cancel alike.
 */
#include "download/DownloadThread.h"

#include <QScopeGuard>
#include <QtEndian>
#include <algorithm>
#include <cstring>

#include "download/DownloadLog.h"
#include "project/MainDataModule.h"

namespace velk {

namespace {
// What a port reports for a link that is not there; a worker started without an engine ends with it.
constexpr TStatus kNoLinkStatus = 1;
}  // namespace

TDownloadThread::TDownloadThread() = default;
TDownloadThread::~TDownloadThread() = default;

// Captures store by reference and reads CurrentRecord only when Synchronize runs it, so it adds
// whatever record the worker copied there last.
TDownloadThread::AddResultEvent TDownloadThread::AddResultTo(TMainDataModule& store) {
  return [&store](TDownloadThread& worker) { store.AddArchiveRecord(worker.CurrentRecord); };
}

void TDownloadThread::Execute() {
  // The final message must reach the progress window whatever ends the download, or its modal loop never ends.
  const auto finalReport = qScopeGuard([this] {
    // errorCode_ is set before the final message is posted, so a receiver reacting to 200 already
    // reads the final status.
    errorCode_ = lastStatus_;
    LogEnd();
    PostProgress(kDownloadFinished);
  });
  lastStatus_ = Download();
}

TStatus TDownloadThread::Download() {
  // Ending here requests nothing and leaves archiveCount_ at -1.
  if (!Engine) return kNoLinkStatus;
  uint8_t sizeReply[kArchiveSizeReplyLength] = {};
  if (!TransactWithRetries(kArchiveSizeCommand, nullptr, 0, sizeReply, kArchiveSizeReplyLength)) return lastStatus_;
  const auto count = qFromLittleEndian<int32_t>(sizeReply + kArchiveSizeCountOffset);
  qCInfo(lcDownload) << "the gauge holds" << count << "records";
  // A negative count is stored as 0 and, like 0, ends with success without any record request.
  archiveCount_ = std::max(count, 0);
  if (count <= 0) return 0;

  uint16_t index = 0;
  int32_t lastPercentage = -1;
  TArchiveRecord record;
  static_assert(sizeof record == kArchiveRecordReplyLength);
  // k runs 1..count only for the percentage; the gauge is asked by index, which starts at 0.
  for (int32_t k = 1; k <= count; ++k) {
    uint8_t request[kArchiveRecordRequestLength];
    qToLittleEndian<uint16_t>(index, request);
    if (!TransactWithRetries(kArchiveRecordCommand, request, sizeof request, reinterpret_cast<uint8_t*>(&record),
                             sizeof record)) {
      return lastStatus_;
    }
    // A withdrawn hand-over ends the loop with the status of the transaction that just succeeded,
    // which is 0.
    if (!DeliverRecord(record)) return lastStatus_;
    ++index;  // 16 bits: 65535 is followed by 0
    // The 64-bit product keeps k * 100 from overflowing for large counts. With count 3 this posts
    // 33, 66, 100; with count 300 it changes only every third record, so at most about 100
    // messages are posted.
    const auto percentage = static_cast<int32_t>(int64_t{k} * 100 / count);
    if (percentage != lastPercentage) PostProgress(percentage);
    lastPercentage = percentage;
  }
  return lastStatus_;
}

bool TDownloadThread::TransactWithRetries(uint8_t command, const uint8_t* request, int32_t requestCount, uint8_t* reply,
                                          int32_t replyLength) {
  // Each attempt overwrites lastStatus_, so after ten failures it holds the tenth one's status.
  for (int attempt = 1; attempt <= kDownloadAttempts; ++attempt) {
    lastStatus_ = Engine->Transact(command, request, requestCount, reply, replyLength);
    // A cancel noticed here ends the download with this attempt's status, whatever it is.
    if (Terminated()) {
      qCInfo(lcDownload) << "cancelled after" << readCount_.load() << "records";
      return false;
    }
    if (lastStatus_ == 0) return true;
    LogFailedAttempt(command, request, attempt);
  }
  return false;
}

void TDownloadThread::LogFailedAttempt(uint8_t command, const uint8_t* request, int attempt) const {
  // request is read only for the record command; for the count command it is nullptr and never
  // dereferenced.
  const QString what = command == kArchiveRecordCommand
                           ? QStringLiteral("record %1").arg(qFromLittleEndian<uint16_t>(request))
                           : QStringLiteral("the record count");
  const QString reason = TCommEngine::GetErrorText(lastStatus_);
  // attempt + 1 names the next try: a failed attempt 3 logs "attempt 4 of 10"; the tenth failure
  // logs the warning instead.
  if (attempt < kDownloadAttempts) {
    qCInfo(lcDownload).noquote() << QStringLiteral("retrying %1 (attempt %2 of %3) after %4")
                                        .arg(what)
                                        .arg(attempt + 1)
                                        .arg(kDownloadAttempts)
                                        .arg(reason);
  } else {
    qCWarning(lcDownload).noquote() << "giving up on" << what << "after" << kDownloadAttempts << "attempts:" << reason;
  }
}

void TDownloadThread::LogEnd() const {
  if (lastStatus_ == 0) {
    qCInfo(lcDownload) << "finished:" << readCount_.load() << "records read";
  } else {
    qCWarning(lcDownload).noquote() << "failed after" << readCount_.load()
                                    << "records:" << TCommEngine::GetErrorText(lastStatus_);
  }
}

bool TDownloadThread::DeliverRecord(const TArchiveRecord& record) {
  // The copy and the count come before the hand-over, so OnAddResult sees this record and
  // readCount_ includes it even when the hand-over is withdrawn.
  std::memcpy(&CurrentRecord, &record, sizeof CurrentRecord);
  ++readCount_;
  return Synchronize([this] { DoAddResult(); });
}

void TDownloadThread::DoAddResult() {
  if (OnAddResult) OnAddResult(*this);
}

void TDownloadThread::PostProgress(int32_t value) {
  if (NotifyWindow) NotifyWindow->Post(NotifyMessage, value);
}

}  // namespace velk
