#include "app/ui/RecoveryKeeper.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QSessionManager>
#include <QStatusBar>
#include <QWidget>
#include <utility>

#include "app/ui/TerminationSignal.h"
#include "base/ui/Prompts.h"
#include "project/MainDataModule.h"
#include "project/ProjectWorkflow.h"

namespace velk {

RecoveryKeeper::RecoveryKeeper(QWidget* window, TMainDataModule& store)
    : QObject(window), window_(window), store_(store), writer_(store) {
  connect(&writer_, &RecoveryCopyWriter::CopyFailed, this, [this](const QString& reason) {
    if (auto* main = qobject_cast<QMainWindow*>(window_))
      main->statusBar()->showMessage(
          QStringLiteral("Не удалось записать копию несохранённых изменений: %1").arg(reason));
  });
  if (qGuiApp) {
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, &RecoveryKeeper::OnCommitData, Qt::DirectConnection);
  }
  KeepWorkAtExit([this] { KeepWorkNow(); });
}

RecoveryKeeper::~RecoveryKeeper() {
  KeepWorkAtExit({});
}

void RecoveryKeeper::Follow(ProjectWorkflow& workflow) {
  workflow.SetContentOffer([this](const QString& path) -> std::optional<QByteArray> {
    std::optional<RestoredProject> restored = OfferCopiesOf(path);
    if (!restored) return std::nullopt;
    return std::move(restored->image);
  });
  connect(&workflow, &ProjectWorkflow::projectOpened, this, [this](const QString& path) { openPath_ = path; });
  connect(&workflow, &ProjectWorkflow::projectWritten, this, &RecoveryKeeper::ProjectSaved);
  connect(&workflow, &ProjectWorkflow::projectReverted, this, [this] { ProjectClosed(openPath_); });
  connect(&workflow, &ProjectWorkflow::projectClosed, this, [this] { ProjectClosed(std::exchange(openPath_, {})); });
}

bool RecoveryKeeper::Ask(const QString& question) {
  return Prompts().Message(window_, QMessageBox::Question, question, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

void RecoveryKeeper::Tell(const QString& message) {
  Prompts().Message(window_, QMessageBox::Warning, message, QMessageBox::Ok);
}

std::optional<RestoredProject> RecoveryKeeper::OfferCopiesOf(const QString& path) {
  return OfferKeptCopies(
      path, [this](const QString& q) { return Ask(q); }, [this](const QString& m) { Tell(m); });
}

std::optional<RestoredProject> RecoveryKeeper::OfferOtherCopies(const QString& openProject) {
  return OfferKeptCopies(
      QString(), [this](const QString& q) { return Ask(q); }, [this](const QString& m) { Tell(m); }, openProject);
}

void RecoveryKeeper::ProjectSaved(const QString& path) {
  writer_.Discard(path);
  RemoveKeptCopiesOf(path);
}

void RecoveryKeeper::ProjectClosed(const QString& path) {
  writer_.Discard(path);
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
