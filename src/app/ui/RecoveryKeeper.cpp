#include "app/ui/RecoveryKeeper.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QSessionManager>
#include <QWidget>
#include <utility>

#include "app/ui/TerminationSignal.h"
#include "base/ui/Prompts.h"
#include "project/MainDataModule.h"
#include "project/ProjectWorkflow.h"

namespace velk {

RecoveryKeeper::RecoveryKeeper(QWidget* window, TMainDataModule& store)
    : QObject(window), window_(window), store_(store), writer_(store) {
  connect(&writer_, &RecoveryCopyWriter::CopyFailed, this, &RecoveryKeeper::ShowCopyFailure);
  if (qGuiApp) {
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, &RecoveryKeeper::OnCommitData, Qt::DirectConnection);
  }
  KeepWorkAtExit([this] { KeepWorkNow(); });
}

RecoveryKeeper::~RecoveryKeeper() {
  KeepWorkAtExit({});
}

void RecoveryKeeper::Follow(ProjectWorkflow& workflow) {
  workflow.SetContentOffer([this](const QString& path) -> std::optional<ProjectContent> {
    std::optional<RestoredProject> restored = OfferCopiesOf(path);
    if (!restored) return std::nullopt;
    return ProjectContent{std::move(restored->image), restored->base};
  });
  connect(&workflow, &ProjectWorkflow::projectOpened, this, [this](const QString& path) { openPath_ = path; });
  connect(&workflow, &ProjectWorkflow::projectWritten, this, &RecoveryKeeper::ProjectSaved);
  connect(&workflow, &ProjectWorkflow::projectReverted, this, [this] { ProjectClosed(openPath_); });
  connect(&workflow, &ProjectWorkflow::projectClosed, this, [this] { ProjectClosed(std::exchange(openPath_, {})); });
}

// A warning: its "Нет" may throw kept work away.
bool RecoveryKeeper::Ask(const QString& question) {
  return Prompts().Message(window_, QMessageBox::Warning, question, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

// In the hint panel, once: a temporary message of the status bar would hide its panels until it is cleared.
void RecoveryKeeper::ShowCopyFailure(const QString& reason) {
  auto* hints = window_->findChild<QLabel*>(QStringLiteral("StatusPanel0"));
  if (!hints) return;
  hints->setText(QStringLiteral("Не удалось записать копию несохранённых изменений: %1").arg(reason));
}

void RecoveryKeeper::Tell(const QString& message) {
  Prompts().Message(window_, QMessageBox::Warning, message, QMessageBox::Ok);
}

std::optional<RestoredProject> RecoveryKeeper::OfferCopiesOf(const QString& path) {
  return Remember(OfferKeptCopies(
      path, [this](const QString& q) { return Ask(q); }, [this](const QString& m) { Tell(m); }, QString(), &offered_));
}

std::optional<RestoredProject> RecoveryKeeper::OfferOtherCopies(const QString& openProject) {
  return Remember(OfferKeptCopies(
      QString(), [this](const QString& q) { return Ask(q); }, [this](const QString& m) { Tell(m); }, openProject,
      &offered_));
}

std::optional<RestoredProject> RecoveryKeeper::Remember(std::optional<RestoredProject> restored) {
  if (restored) {
    restoredCopy_ = restored->copyPath;
    restoredProject_ = KeptCopyOrigin(restored->ProjectPath);
  }
  return restored;
}

void RecoveryKeeper::RemoveOfferedCopiesOf(const QString& path) {
  const QString origin = KeptCopyOrigin(path);
  QStringList left;
  for (const QString& copy : std::as_const(offered_)) {
    try {
      if (ReadKeptCopyInfo(copy).origin == origin) {
        QFile::remove(copy);
        continue;
      }
    } catch (const KeptCopyDamaged&) {
      // Gone already, or another file now: nothing of this project to remove.
      if (!QFileInfo::exists(copy)) continue;
    }
    left << copy;
  }
  offered_ = left;
}

void RecoveryKeeper::ProjectSaved(const QString& path) {
  writer_.Discard();
  RemoveOfferedCopiesOf(path);
  if (restoredProject_ == KeptCopyOrigin(path)) restoredCopy_.clear();
}

void RecoveryKeeper::ProjectClosed(const QString& path) {
  writer_.Discard();
  if (path.isEmpty() || restoredCopy_.isEmpty() || restoredProject_ != KeptCopyOrigin(path)) return;
  // The restored work was given up (a close without saving, a revert): the copy goes with it, unless the
  // file still does not open and the copy is the way back to its content.
  try {
    const KeptProjectCopy copy{restoredCopy_, ReadKeptCopyInfo(restoredCopy_), QString()};
    if (!DeclineDeletes(copy, LookAtOrigin(copy))) return;
  } catch (const KeptCopyDamaged&) {
    // Gone already or replaced by something else: left as it is.
    restoredCopy_.clear();
    return;
  }
  QFile::remove(restoredCopy_);
  offered_.removeAll(restoredCopy_);
  restoredCopy_.clear();
}

bool RecoveryKeeper::KeepWorkNow() {
  return writer_.WriteAndWait();
}

bool RecoveryKeeper::Logout(bool mayAsk, const std::function<bool()>& closeWindow) {
  // First, whatever comes next: the session may end before any answer.
  KeepWorkNow();
  if (!mayAsk || !store_.IsModified()) return true;
  return closeWindow();
}

void RecoveryKeeper::OnCommitData(QSessionManager& manager) {
  const bool mayAsk = manager.allowsInteraction();
  const bool goOn = Logout(mayAsk, [this] { return window_->close(); });
  if (mayAsk) manager.release();
  if (!goOn) manager.cancel();
}

}  // namespace velk
