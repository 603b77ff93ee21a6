/*
 * Keeps a lazily built comparison of earlier surveys, either against the open project or among
 * themselves, and feeds it to an attached DynamicsTab. Start, StartAlone, Stop, SetSettings and
 * the store's limits and point-label listeners all go through Invalidate. Invalidate drops the
 * cached result and posts one deferred changed() signal for a whole burst of changes. Current()
 * builds the comparison on demand and keeps it until the next invalidation. The tab is refilled
 * either by that deferred call, when visible, or by the event filter when it is next shown.
 * CompareWithSurveysActionExecute lets the user pick survey files, reads them and starts the
 * comparison.
 */
#include "inspect/ui/SurveyComparison.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QTimer>
#include <exception>

#include "base/AtomicFile.h"
#include "base/ui/MainContext.h"
#include "base/ui/Prompts.h"
#include "inspect/ui/DynamicsTab.h"
#include "project/MainDataModule.h"

namespace velk {

SurveyComparison::SurveyComparison(TMainDataModule& store, QObject* parent)
    : QObject(parent), store_(store), registration_(store.cdsVELK().AddObserver(this)) {
  limitsListener_ = store_.Details().AddLimitsListener([this] { ProjectChanged(); });
  labelsListener_ = store_.Details().AddPointLabelsListener([this] { ProjectChanged(); });
}

SurveyComparison::~SurveyComparison() = default;

void SurveyComparison::Start(std::vector<Survey> earlier) {
  earlier_ = std::move(earlier);
  withOpenProject_ = true;
  Invalidate();
}

void SurveyComparison::StartAlone(std::vector<Survey> surveys) {
  earlier_ = std::move(surveys);
  withOpenProject_ = false;
  Invalidate();
}

void SurveyComparison::Stop() {
  // Stopping a comparison that holds no surveys sends no changed().
  if (earlier_.empty()) return;
  earlier_.clear();
  Invalidate();
}

void SurveyComparison::SetSettings(const CorrosionSettings& settings) {
  // Settings that fail the check are ignored, and the last accepted ones stay.
  if (!CheckCorrosionSettings(settings).isEmpty()) return;
  settings_ = settings;
  Invalidate();
}

void SurveyComparison::Invalidate() {
  // Dropped at once, so a Current() call made before the posted call runs still rebuilds the
  // comparison.
  current_.reset();
  tabStale_ = true;
  // A download adds rows one by one: the comparison is made again once, after them.
  if (signalPosted_) return;
  signalPosted_ = true;
  // A zero-delay timer runs once control returns to the event loop, after the whole batch of
  // changes.
  QTimer::singleShot(0, this, [this] {
    signalPosted_ = false;
    // A hidden tab stays stale and is filled by the event filter on its next show.
    if (tab_ && tab_->isVisible() && tabStale_) FillTab();
    emit changed();
  });
}

// A comparison without the open project does not change with it.
void SurveyComparison::ProjectChanged() {
  if (withOpenProject_ && !earlier_.empty()) Invalidate();
}

const ComparedSurveys* SurveyComparison::Current() {
  if (earlier_.empty()) return nullptr;
  // Reused until the next Invalidate.
  if (current_) return &*current_;
  if (withOpenProject_) {
    current_ = CompareWithProject(earlier_, store_, settings_);
  } else {
    ComparedSurveys compared;
    // Compared on the copy held in the result, so the surveys shown and the comparison come from
    // the same data.
    compared.surveys = earlier_;
    compared.settings = settings_;
    compared.comparison = CompareSurveys(compared.surveys, settings_);
    current_ = std::move(compared);
  }
  return &*current_;
}

void SurveyComparison::AttachTab(DynamicsTab* tab) {
  // The filter moves from the old tab to the new one; a null tab just detaches.
  if (tab_) tab_->removeEventFilter(this);
  tab_ = tab;
  // A newly attached tab has to be filled on its first show.
  tabStale_ = true;
  if (tab_) tab_->installEventFilter(this);
}

bool SurveyComparison::eventFilter(QObject* watched, QEvent* event) {
  // The event type first: while the tab is being destroyed its events still pass here, and only a
  // whole tab may be compared with the guarded pointer.
  if (event->type() == QEvent::Show && tabStale_ && watched == tab_) FillTab();
  return QObject::eventFilter(watched, event);
}

void SurveyComparison::FillTab() {
  // Cleared before the work, so a tab that was emptied also counts as filled.
  tabStale_ = false;
  const ComparedSurveys* compared = Current();
  if (!compared) {
    // With no earlier surveys the tab is emptied.
    tab_->Clear();
    return;
  }
  tab_->SetSettings(compared->settings);
  tab_->ShowComparison(compared->surveys, compared->comparison);
}

bool CompareWithSurveysActionExecute(MainContext& context, SurveyComparison& comparison) {
  FileDialogRequest request;
  request.title = QStringLiteral("Сравнить с обследованиями");
  request.filterLabel = QStringLiteral("Файлы проектов (*.cdsm)");
  request.filterPattern = QStringLiteral("*.cdsm");
  request.defaultSuffix = QStringLiteral("cdsm");
  request.initialFolder = context.GetProjectPath();
  request.confirmOverwrite = false;
  request.fileMustExist = true;
  // Several files may be picked; an empty list means the choice was cancelled.
  const QStringList paths = Prompts().OpenFileNames(context.Window(), request);
  if (paths.isEmpty()) return false;
  const QString open = context.DataModule().FileName();
  std::vector<Survey> surveys;
  for (const QString& path : paths) {
    // The open project cannot be compared with itself; the whole choice is refused at the first
    // such file.
    if (!open.isEmpty() && IsSameFile(path, open)) {
      ShowError(context.Window(), QStringLiteral("«%1» — файл открытого проекта. Выберите файлы прежних обследований.")
                                      .arg(QDir::toNativeSeparators(path)));
      return false;
    }
    // The wait cursor is restored on both the success and the failure path, so none is left
    // pushed.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
      surveys.push_back(ReadSurveyFile(path));
    } catch (const std::exception& e) {
      QApplication::restoreOverrideCursor();
      ShowError(context.Window(), QString::fromUtf8(e.what()));
      // One unreadable file cancels the whole choice; surveys read so far are dropped.
      return false;
    }
    QApplication::restoreOverrideCursor();
  }
  // Replaces any comparison already running with the surveys just read.
  comparison.Start(std::move(surveys));
  return true;
}

}  // namespace velk
