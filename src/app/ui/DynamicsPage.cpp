/*
 * Implements the page object behind the point-label and comparison actions and the "Динамика" tab.
 * The constructor creates a SurveyComparison over the context's data module and registers all
 * actions. AttachPages must then be called to give the page the window's tab widget and grid,
 * because several handlers use pages_, grid_ and tab_. Each comparison handler applies the current
 * corrosion settings, hands a set of surveys to the comparison and shows the tab. StopComparison,
 * reached from the stop button or from the workflow's projectClosed signal, ends the comparison
 * and removes the tab.
 */
#include "app/ui/DynamicsPage.h"

#include <QAction>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "app/ui/ActionTable.h"
#include "app/ui/GridPage.h"
#include "base/AppSettings.h"
#include "base/CorrosionSettings.h"
#include "base/ui/MainContext.h"
#include "base/ui/Prompts.h"
#include "history/ui/HistoryCommands.h"
#include "inspect/ui/DynamicsTab.h"
#include "inspect/ui/SurveyComparison.h"
#include "project/MainDataModule.h"
#include "project/MeasurementTableModel.h"
#include "project/PointLabels.h"
#include "project/ProjectWorkflow.h"

namespace velk {

DynamicsPage::DynamicsPage(MainContext& context, ActionTable& actions, QObject* parent)
    : QObject(parent), context_(context) {
  // The comparison is a QObject child of the page, so Qt deletes it with the page. It reads from
  // the same data module the context exposes.
  comparison_ = new SurveyComparison(context_.DataModule(), this);
  CreateActions(actions);
}

DynamicsPage::~DynamicsPage() = default;

void DynamicsPage::CreateActions(ActionTable& actions) {
  // `run` turns a member-function pointer into a parameterless callable bound to this page, so
  // each Add below gets its trigger handler without a lambda of its own;
  // run(&DynamicsPage::NumberPoints) yields a callable that calls this->NumberPoints().
  const auto run = [this](void (DynamicsPage::*handler)()) { return [this, handler] { (this->*handler)(); }; };
  // This action gets no handler in its Add call because it is checkable; it is connected
  // separately so that the handler can pass on the checked state.
  pointColumnAction_ =
      actions.Add({"PointColumnAction", QStringLiteral("Столбец «Точка»"), QStringLiteral("Столбец «Точка»"),
                   QStringLiteral("Показать столбец меток точек измерения, чтобы вписать их в таблицу")});
  pointColumnAction_->setCheckable(true);
  // isChecked is read when the action fires, so the toggle Qt has just applied decides whether the
  // column is shown or hidden.
  actions.Connect(pointColumnAction_, [this] { ShowPointColumn(pointColumnAction_->isChecked()); });
  numberPointsAction_ =
      actions.Add({"NumberPointsAction",
                   QStringLiteral("Нумеровать точки"),
                   QStringLiteral("Нумеровать точки"),
                   QStringLiteral("Пометить каждое измерение без метки следующим номером точки своего материала"),
                   std::nullopt,
                   {},
                   run(&DynamicsPage::NumberPoints)});
  compareWithSurveysAction_ =
      actions.Add({"CompareWithSurveysAction",
                   QStringLiteral("Сравнить с обследованиями…"),
                   QStringLiteral("Сравнить с обследованиями"),
                   QStringLiteral("Скорость коррозии и остаточный ресурс по проекту и файлам прежних обследований"),
                   std::nullopt,
                   {},
                   run(&DynamicsPage::CompareWithSurveys)});
  addToHistoryAction_ = actions.Add({"AddToHistoryAction",
                                     QStringLiteral("Добавить в историю…"),
                                     QStringLiteral("Добавить в историю"),
                                     QStringLiteral("Сохранить измерения проекта в истории обследований объекта"),
                                     std::nullopt,
                                     {},
                                     run(&DynamicsPage::AddToHistory)});
  compareWithHistoryAction_ =
      actions.Add({"CompareWithHistoryAction",
                   QStringLiteral("Сравнить с историей объекта…"),
                   QStringLiteral("Сравнить с историей объекта"),
                   QStringLiteral("Скорость коррозии и остаточный ресурс по всем обследованиям объекта из истории"),
                   std::nullopt,
                   {},
                   run(&DynamicsPage::CompareWithHistory)});
  historyWindowAction_ =
      actions.Add({"HistoryWindowAction",
                   QStringLiteral("История обследований…"),
                   QStringLiteral("История обследований"),
                   QStringLiteral("Объекты истории с их обследованиями и ближайшим контролем; удаление и сравнение "
                                  "обследований"),
                   std::nullopt,
                   {},
                   run(&DynamicsPage::ShowHistory)});
  pushAction_ = actions.Add({"PushToSharedHistoryAction",
                             QStringLiteral("Отправить в общую историю…"),
                             QStringLiteral("Отправить в общую историю"),
                             QStringLiteral("Отправить обследования этой истории, которых нет в общей (на сервере "
                                            "отдела), каждое целиком"),
                             std::nullopt,
                             {},
                             run(&DynamicsPage::PushToSharedHistory)});
  labelsFromObjectAction_ = actions.Add(
      {"LabelsFromObjectAction",
       QStringLiteral("Метки точек из шаблона объекта"),
       QStringLiteral("Метки точек из шаблона объекта"),
       QStringLiteral("Дать измерениям без метки по порядку метки точек объекта, которых ещё нет в проекте"),
       std::nullopt,
       {},
       run(&DynamicsPage::LabelsFromObject)});
}

QList<QAction*> DynamicsPage::FileMenuItems() const {
  return {ActionTable::kSeparator,   compareWithSurveysAction_, addToHistoryAction_,
          compareWithHistoryAction_, historyWindowAction_,      pushAction_};
}

QList<QAction*> DynamicsPage::EditMenuItems() const {
  return {ActionTable::kSeparator, pointColumnAction_, numberPointsAction_, labelsFromObjectAction_};
}

// tab_ is created inside CreateTabPage, so the tab page has to be built before the comparison can
// be attached to it.
void DynamicsPage::AttachPages(QTabWidget* pages, GridPage* grid) {
  pages_ = pages;
  grid_ = grid;
  tabPage_ = CreateTabPage();
  comparison_->AttachTab(tab_);
  // A refused edit from the grid's model is shown as an error box over the window. GridPage
  // listens to the same signal so that it keeps the editor's row current.
  connect(grid_->Model(), &MeasurementTableModel::editRefused, this,
          [this](const QString& message) { ShowError(context_.Window(), message); });
}

// Builds the tab's contents: the DynamicsTab fills the space above a right-aligned stop button.
// The page is parented to pages_ but is not added as a tab here; ShowTab adds it and removes it.
QWidget* DynamicsPage::CreateTabPage() {
  auto* page = new QWidget(pages_);
  page->setObjectName(QStringLiteral("DynamicsPage"));
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 4);
  layout->setSpacing(0);
  tab_ = new DynamicsTab(page);
  layout->addWidget(tab_, 1);
  auto* bottom = new QHBoxLayout;
  bottom->setContentsMargins(4, 0, 4, 0);
  bottom->addStretch(1);
  auto* stop = new QPushButton(QStringLiteral("Закончить сравнение"), page);
  stop->setObjectName(QStringLiteral("StopComparisonButton"));
  stop->setStatusTip(QStringLiteral("Убрать вкладку «Динамика»; отчёт и книга Excel снова без неё"));
  connect(stop, &QPushButton::clicked, this, &DynamicsPage::StopComparison);
  bottom->addWidget(stop);
  layout->addLayout(bottom);
  connect(tab_, &DynamicsTab::readingRequested, this, &DynamicsPage::ShowReading);
  // The page stays hidden while it is not a tab. ShowTab hides it again after removing it.
  page->hide();
  return page;
}

void DynamicsPage::Follow(ProjectWorkflow& workflow) {
  // Closing a project stops the comparison, so the tab never keeps showing surveys compared with a
  // project that is gone.
  connect(&workflow, &ProjectWorkflow::projectClosed, this, &DynamicsPage::StopComparison);
}

void DynamicsPage::UpdateActions() {
  const TMainDataModule& store = context_.DataModule();
  const bool open = store.IsProjectOpen();
  // Worked example: an open project whose details have labels gives open=true and hasLabels=true,
  // so the point-column item is disabled but checked. An open project without labels leaves the
  // item enabled, and it is checked only if the column was requested.
  const bool hasLabels = open && store.Details().HasPointLabels();
  // A project with labels always shows them; the item then says so and cannot hide them.
  pointColumnAction_->setEnabled(open && !hasLabels);
  // grid_ is null before AttachPages; until then only hasLabels decides the check mark.
  pointColumnAction_->setChecked(hasLabels || (grid_ && grid_->Model()->pointColumnRequested()));
  // Numbering, adding to history and taking labels from the object need a non-empty store. The two
  // comparisons need only an open project.
  numberPointsAction_->setEnabled(!store.IsEmpty());
  compareWithSurveysAction_->setEnabled(open);
  addToHistoryAction_->setEnabled(!store.IsEmpty());
  compareWithHistoryAction_->setEnabled(open);
  historyWindowAction_->setEnabled(true);  // the history is there with or without a project
  pushAction_->setEnabled(true);
  labelsFromObjectAction_->setEnabled(!store.IsEmpty());
}

const ComparedSurveys* DynamicsPage::Compared() {
  return comparison_->Current();
}

// --- Points ------------------------------------------------------------------------------------------

void DynamicsPage::ShowPointColumn(bool shown) {
  // The request is stored in the model first, and pointColumn() then gives the column's index, or
  // a negative value when the model has no such column. The grid is brought forward only when the
  // column is being shown and actually exists.
  grid_->Model()->setPointColumnRequested(shown);
  const int column = grid_->Model()->pointColumn();
  if (shown && column >= 0) {
    pages_->setCurrentWidget(grid_);
    // qMax turns a current row of -1 (no cursor) into 0, so the column still scrolls into view.
    grid_->ScrollToCell(qMax(0, grid_->Model()->currentRow()), column);
  }
}

void DynamicsPage::NumberPoints() {
  TMainDataModule& store = context_.DataModule();
  // NumberedPoints returns the pairs to write for the unlabelled measurements. When the list is
  // empty, a message is shown and the store is left unchanged. Otherwise all pairs go to the store
  // in one SetPointLabels call.
  const std::vector<std::pair<int, QString>> labels = NumberedPoints(store);
  if (labels.empty()) {
    ShowInformation(context_.Window(), QStringLiteral("У всех измерений уже есть метки точек."));
    return;
  }
  store.Details().SetPointLabels(labels);
}

void DynamicsPage::LabelsFromObject() {
  // The history location is worked out again from the settings path on every call, like the other
  // history actions below.
  LabelsFromObjectActionExecute(context_, WindowHistoryDsn(SettingsReadPath()));
}

// --- Comparison ----------------------------------------------------------------------------------------

// Red and yellow lives and the longest interval are read each time, as velk-r7-cli reads them.
void DynamicsPage::ApplySettings() {
  // The same preferences feed both the comparison's settings and the tab's red and yellow life
  // limits, so the numbers and their marking agree.
  const CorrosionPreferences preferences = ReadCorrosionSettings(SettingsReadPath());
  comparison_->SetSettings(ComparisonSettings(preferences));
  tab_->SetLifeLimits(preferences.redYears, preferences.yellowYears);
}

void DynamicsPage::CompareWithSurveys() {
  // Settings are applied before the dialog, so a comparison started inside it uses the current
  // limits. A false return leaves the tab and its subject as they were.
  ApplySettings();
  if (!CompareWithSurveysActionExecute(context_, *comparison_)) return;
  // A comparison with project files names no history object, so the subject is cleared.
  tab_->SetSubject(QString());
  ShowTab(true);
}

void DynamicsPage::CompareWithHistory() {
  const HistoryDsn dsn = WindowHistoryDsn(SettingsReadPath());
  // An empty optional means no comparison was picked.
  std::optional<HistoryComparisonSource> source = PickHistoryComparison(context_, dsn);
  // A project handed over from another copy of the program may have closed this one while the history was read.
  if (!source || !context_.DataModule().IsProjectOpen()) return;
  ApplySettings();
  tab_->SetSubject(source->object);
  // The object name has already been copied out of source, and only the surveys are moved into the
  // comparison.
  comparison_->StartAlone(std::move(source->surveys));
  ShowTab(true);
}

// The window lists the history whether a project is open or not; comparing needs the tab of an open project.
void DynamicsPage::ShowHistory() {
  const HistoryDsn dsn = WindowHistoryDsn(SettingsReadPath());
  // These settings go to the history window for its own use. The page's comparison and tab get
  // settings through ApplySettings only once a comparison is brought back and a project is open.
  const CorrosionSettings settings = ComparisonSettings(ReadCorrosionSettings(SettingsReadPath()));
  std::optional<HistoryComparisonSource> source = HistoryWindowExecute(context_, dsn, settings);
  if (!source) return;
  // A source brought back with no open project cannot be shown, since the tab belongs to an open
  // project. The choice is dropped after the message.
  if (!context_.DataModule().IsProjectOpen()) {
    ShowInformation(context_.Window(),
                    QStringLiteral("Сравнение показывается на вкладке «Динамика» открытого проекта. Откройте или "
                                   "создайте проект и сравните обследования объекта снова."));
    return;
  }
  ApplySettings();
  tab_->SetSubject(source->object);
  comparison_->StartAlone(std::move(source->surveys));
  ShowTab(true);
}

void DynamicsPage::PushToSharedHistory() {
  PushToSharedHistoryActionExecute(context_, WindowHistoryDsn(SettingsReadPath()));
}

void DynamicsPage::AddToHistory() {
  AddToHistoryActionExecute(context_, WindowHistoryDsn(SettingsReadPath()));
}

void DynamicsPage::StopComparison() {
  // ShowTab(false) does nothing when the tab is not present, so this also runs through when no
  // comparison is active.
  comparison_->Stop();
  ShowTab(false);
}

void DynamicsPage::ShowTab(bool shown) {
  // Before AttachPages there is no tab widget, and the call does nothing.
  if (!pages_) return;
  const int index = pages_->indexOf(tabPage_);
  if (shown) {
    // indexOf returns a negative value while the page is not a tab. The tab is therefore added
    // once, after the existing tabs, and later calls only switch to it.
    if (index < 0) pages_->addTab(tabPage_, QStringLiteral("Динамика"));
    pages_->setCurrentWidget(tabPage_);
  } else if (index >= 0) {
    pages_->removeTab(index);
    // removeTab neither hides nor deletes the page. It is hidden here and kept for the next
    // ShowTab(true).
    tabPage_->hide();
  }
}

// A reading of the open project is shown in its grid; the files' readings are not open anywhere.
void DynamicsPage::ShowReading(int survey, int row) {
  const ComparedSurveys* compared = comparison_->Current();
  // Only the last survey in the list is mapped to the open project's grid, and `row` counts from
  // 1. With three surveys compared, survey 2 and row 5 select measurement position 4. Rows from
  // other surveys, and row 0, are ignored.
  if (!compared || !comparison_->IncludesOpenProject()) return;
  if (survey != static_cast<int>(compared->surveys.size()) - 1 || row < 1) return;
  pages_->setCurrentWidget(grid_);
  grid_->SelectMeasurement(row - 1);
  context_.FocusGrid();
}

}  // namespace velk
