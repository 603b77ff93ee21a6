#pragma once
// The main window's part in never losing work: the recovery copy of unsaved changes (written by
// RecoveryCopyWriter), the questions about kept copies when a project opens and at start-up, the
// logout of the desktop session, and the copy written when the program ends without closing its window.
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "project/RecoveryCopy.h"
#include "project/RecoveryCopyWriter.h"

class QSessionManager;
class QWidget;

namespace velk {

class TMainDataModule;
class ProjectWorkflow;

class RecoveryKeeper : public QObject {
  Q_OBJECT
 public:
  // `window` asks the questions and shows what is told; `store` must outlive this object.
  RecoveryKeeper(QWidget* window, TMainDataModule& store);
  ~RecoveryKeeper() override;

  // Follows the project's life cycle: every open for writing asks about the project's kept copies, a write
  // of its file removes them, a close or a revert removes the recovery copy. `workflow` must outlive this.
  void Follow(ProjectWorkflow& workflow);

  // Before the project at `path` opens: asks about its kept copies; the content to open instead of its file.
  std::optional<RestoredProject> OfferCopiesOf(const QString& path);
  // At start-up, once the start project is open (or none is): the kept copies of other projects.
  std::optional<RestoredProject> OfferOtherCopies(const QString& openProject);
  // The project was saved: its file is whole and current; the copies of it the user was asked about and
  // this run's own copy go.
  void ProjectSaved(const QString& path);
  // The project was closed (saved or not) or reverted: this run's copy and the copy it was restored from go.
  void ProjectClosed(const QString& path);
  // Writes the copy of unsaved work and returns once it is on the disk (nobody can be asked any more).
  bool KeepWorkNow();
  // A logout: with `mayAsk` the window's close sequence runs (false: the user cancelled, the logout must
  // stop); else only the copy is written.
  bool Logout(bool mayAsk, const std::function<bool()>& closeWindow);

  RecoveryCopyWriter& Writer() { return writer_; }

 private:
  void OnCommitData(QSessionManager& manager);
  bool Ask(const QString& question);
  void Tell(const QString& message);

  std::optional<RestoredProject> Remember(std::optional<RestoredProject> restored);
  void RemoveOfferedCopiesOf(const QString& path);
  void ShowCopyFailure(const QString& reason);

  QWidget* window_;
  TMainDataModule& store_;
  QString openPath_;  // the project the workflow has open
  RecoveryCopyWriter writer_;
  // The copies the user was asked about in this run. Only these, the copy the open project's content came
  // from and the copies this run wrote are ever removed: a copy nobody was asked about waits for its offer.
  QStringList offered_;
  QString restoredCopy_;
  QString restoredProject_;  // the project restoredCopy_ belongs to (as KeptCopyOrigin names it)
};

}  // namespace velk
