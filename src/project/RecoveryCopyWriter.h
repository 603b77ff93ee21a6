#pragma once
// Keeps the recovery copy of the open project while it holds unsaved changes: a few seconds after the
// content changes (at the latest LatestMs after the first change not yet in a copy), the content is
// frozen on this thread (a copy of the rows: tens of milliseconds for a million) and a worker thread
// writes it through the atomic writer. A save, a close or a revert removes the copy; a copy still being
// written then is dropped as well.
//
// The worker owns what it uses (the frozen content, the paths) and shares with this object only a small
// record under a mutex and its job's "done" flag, which the next look at the store reads; it is never
// stopped by force: the destructor waits for it.
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include "project/MainDataModule.h"
#include "project/ProjectSnapshot.h"

class QTimer;

namespace velk {

class TMainDataModule;

class RecoveryCopyWriter : public QObject {
  Q_OBJECT
 public:
  // The store must outlive this object.
  explicit RecoveryCopyWriter(TMainDataModule& store, QObject* parent = nullptr);
  ~RecoveryCopyWriter() override;

  // A change reaches the copy once the content was still for `quietMs`, and at the latest `latestMs`
  // after the first change not yet in a copy; the store is looked at every `pollMs`.
  void SetTiming(int quietMs, int latestMs, int pollMs);
  // Copies the unsaved content at once (in the worker): what rows added to the store bring about.
  void WriteSoon();
  // Writes the copy on this thread and returns when it is on the disk: the program is about to end and
  // nobody can be asked. True when the copy is written or nothing is unsaved.
  bool WriteAndWait();
  // The project was saved, closed or reverted: its copy (and that of `projectPath`, when given) goes;
  // a copy being written meanwhile is removed as soon as it lands.
  void Discard(const QString& projectPath = QString());
  // Returns once no copy is being written.
  void WaitIdle();
  bool Busy() const { return job_ != nullptr; }
  // The recovery copy this object last wrote; empty when there is none.
  const QString& CopyPath() const { return copyPath_; }

 signals:
  void CopyWritten(const QString& copyPath);
  // The copy could not be written; told once until a copy is written again.
  void CopyFailed(const QString& reason);
  // Emitted by the worker when its job is done; queued to this object's thread.
  void WorkerDone();

 private:
  struct Shared;
  struct Job;
  void Poll();
  void CollectDoneJob();
  void StartCopy();
  std::shared_ptr<Job> MakeJob(QString* error);
  void FinishJob(std::shared_ptr<Job> job);  // by value: it drops job_
  void Failed(const QString& reason);

  TMainDataModule& store_;
  QTimer* timer_ = nullptr;
  int quietMs_ = 2000;
  int latestMs_ = 6000;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<Job> job_;
  // The content of the last finished job, whose memory the next copy fills again.
  ProjectSnapshot spare_;
  std::thread worker_;
  uint64_t generation_ = 0;
  // What the last copy holds (written or being written).
  std::optional<uint64_t> copiedRevision_;
  QString copiedProject_;
  QString copyPath_;
  // Changes not yet in a copy.
  uint64_t seenRevision_ = 0;
  QElapsedTimer firstUncopied_;
  QElapsedTimer lastChange_;
  bool soon_ = false;
  bool failureTold_ = false;
  ListenerRegistration rowsAdded_;  // the store's rows added: WriteSoon
};

}  // namespace velk
