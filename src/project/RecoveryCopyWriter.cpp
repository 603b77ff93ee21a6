#include "project/RecoveryCopyWriter.h"

#include <QDateTime>
#include <QFile>
#include <QTimer>
#include <atomic>
#include <mutex>
#include <utility>

#include "base/AtomicFile.h"
#include "base/KeptCopy.h"
#include "project/MainDataModule.h"
#include "project/ProjectSnapshot.h"
#include "project/RecoveryCopy.h"

namespace velk {

struct RecoveryCopyWriter::Shared {
  std::mutex mutex;
  uint64_t discardedUpTo = 0;  // jobs of this generation and older are dropped
};

struct RecoveryCopyWriter::Job {
  uint64_t generation = 0;
  std::shared_ptr<Shared> shared;
  ProjectSnapshot snapshot;
  KeptCopyInfo info;
  QString copyPath;
  // Set by the worker before `done`; read once `done` is seen.
  bool written = false;
  QString error;
  std::atomic<bool> done{false};

  bool Dropped() {
    const std::lock_guard lock(shared->mutex);
    return generation <= shared->discardedUpTo;
  }

  void Run() {
    Write();
    done.store(true, std::memory_order_release);
  }

  void Write() {
    try {
      const QByteArray image = snapshot.FileImage();
      if (Dropped()) return;
      WriteKeptCopy(copyPath, info, image);
      // A discard that came while the copy was being written must not leave it behind.
      const std::lock_guard lock(shared->mutex);
      if (generation <= shared->discardedUpTo)
        QFile::remove(copyPath);
      else
        written = true;
    } catch (const FileWriteError& e) {
      error = e.Reason();
    } catch (const std::exception& e) {
      error = QString::fromUtf8(e.what());
    }
  }
};

RecoveryCopyWriter::RecoveryCopyWriter(TMainDataModule& store, QObject* parent)
    : QObject(parent), store_(store), timer_(new QTimer(this)), shared_(std::make_shared<Shared>()) {
  timer_->setInterval(1000);
  connect(timer_, &QTimer::timeout, this, &RecoveryCopyWriter::Poll);
  // The connection (and what it calls) is made here, on this object's thread; the worker only emits.
  connect(this, &RecoveryCopyWriter::WorkerDone, this, &RecoveryCopyWriter::CollectDoneJob, Qt::QueuedConnection);
  timer_->start();
  // Rows added in bulk (a download, an import) are work that cannot be made again by hand: they reach the
  // copy at once.
  rowsAdded_ = store_.Edits().AddRowsAddedListener([this](int) { WriteSoon(); });
}

RecoveryCopyWriter::~RecoveryCopyWriter() {
  WaitIdle();
}

void RecoveryCopyWriter::SetTiming(int quietMs, int latestMs, int pollMs) {
  quietMs_ = quietMs;
  latestMs_ = latestMs;
  timer_->setInterval(pollMs);
}

void RecoveryCopyWriter::WriteSoon() {
  soon_ = true;
  Poll();
}

void RecoveryCopyWriter::CollectDoneJob() {
  if (job_ && job_->done.load(std::memory_order_acquire)) FinishJob(job_);
}

void RecoveryCopyWriter::Poll() {
  CollectDoneJob();
  if (!store_.IsModified() || store_.FileName().isEmpty()) {
    if (!copyPath_.isEmpty() || job_) Discard();
    soon_ = false;
    firstUncopied_.invalidate();
    return;
  }
  const uint64_t revision = ContentRevision(store_);
  if (copiedRevision_ == revision && copiedProject_ == store_.FileName()) {
    soon_ = false;
    firstUncopied_.invalidate();
    return;
  }
  if (revision != seenRevision_ || !lastChange_.isValid()) {
    seenRevision_ = revision;
    lastChange_.start();
  }
  if (!firstUncopied_.isValid()) firstUncopied_.start();
  if (soon_ || lastChange_.elapsed() >= quietMs_ || firstUncopied_.elapsed() >= latestMs_) StartCopy();
}

std::shared_ptr<RecoveryCopyWriter::Job> RecoveryCopyWriter::MakeJob(QString* error) {
  const QString project = store_.FileName();
  auto job = std::make_shared<Job>();
  job->copyPath = RecoveryCopyPath(project, error);
  if (job->copyPath.isEmpty()) return nullptr;
  job->generation = ++generation_;
  job->shared = shared_;
  job->info.kind = KeptCopyInfo::CopyKind::Recovery;
  job->info.origin = KeptCopyOrigin(project);
  job->info.written = QDateTime::currentDateTimeUtc();
  // The version the unsaved changes started from, not the file as it is now: another program may have
  // changed it since, and a restore must then ask before writing over that change.
  job->info.originStamp = store_.BaseFileStamp();
  // The rows of the last copy are overwritten rather than freed and allocated anew: for a million rows
  // the fresh memory alone costs the window more than the copying.
  job->snapshot = ProjectSnapshot::Of(store_, std::exchange(spare_, ProjectSnapshot()));
  copiedRevision_ = ContentRevision(store_);
  copiedProject_ = project;
  return job;
}

void RecoveryCopyWriter::StartCopy() {
  if (job_) return;  // the next poll after it finished copies what changed meanwhile
  QString error;
  std::shared_ptr<Job> job = MakeJob(&error);
  soon_ = false;
  firstUncopied_.invalidate();
  if (!job) {
    Failed(error);
    return;
  }
  job_ = job;
  // The object outlives the worker (its destructor joins it). The worker hands nothing over through the
  // queued call: the job's "done" flag carries the result, read on this thread.
  worker_ = std::thread([this, job] {
    job->Run();
    emit WorkerDone();
  });
}

void RecoveryCopyWriter::FinishJob(std::shared_ptr<Job> job) {
  if (job != job_) return;  // already finished by WaitIdle
  if (worker_.joinable()) worker_.join();
  job_.reset();
  if (job->written) {
    spare_ = std::move(job->snapshot);
    copyPath_ = job->copyPath;
    failureTold_ = false;
    emit CopyWritten(copyPath_);
  } else if (!job->error.isEmpty()) {
    copiedRevision_.reset();
    Failed(job->error);
  }
}

void RecoveryCopyWriter::WaitIdle() {
  if (!job_) return;
  if (worker_.joinable()) worker_.join();
  FinishJob(job_);
}

bool RecoveryCopyWriter::WriteAndWait() {
  WaitIdle();
  if (!store_.IsModified() || store_.FileName().isEmpty()) return true;
  if (copiedRevision_ == ContentRevision(store_) && copiedProject_ == store_.FileName() && !copyPath_.isEmpty())
    return true;
  QString error;
  std::shared_ptr<Job> job = MakeJob(&error);
  if (!job) {
    Failed(error);
    return false;
  }
  job->Run();
  job_ = job;
  FinishJob(job);
  return job->written;
}

void RecoveryCopyWriter::Discard(const QString& projectPath) {
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->discardedUpTo = generation_;
  }
  if (!copyPath_.isEmpty()) QFile::remove(copyPath_);
  if (!copiedProject_.isEmpty()) RemoveRecoveryCopy(copiedProject_);
  if (!projectPath.isEmpty()) RemoveRecoveryCopy(projectPath);
  copyPath_.clear();
  copiedProject_.clear();
  copiedRevision_.reset();
  spare_ = ProjectSnapshot();  // the memory goes with the unsaved work
  firstUncopied_.invalidate();
}

void RecoveryCopyWriter::Failed(const QString& reason) {
  if (failureTold_) return;
  failureTold_ = true;
  emit CopyFailed(reason);
}

}  // namespace velk
