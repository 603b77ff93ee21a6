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
  // The project was saved: its file is whole and current, every copy of it goes.
  void ProjectSaved(const QString& path);
  // The project was closed (saved or not) or reverted: its recovery copy goes.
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

  QWidget* window_;
  TMainDataModule& store_;
  QString openPath_;  // the project the workflow has open
  RecoveryCopyWriter writer_;
};

}  // namespace velk
