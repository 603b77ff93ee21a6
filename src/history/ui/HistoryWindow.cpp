/*
 * Builds the survey history window from a list of objects: ReadHistoryOverview asks a store for
 * each object's surveys and due inspections, and Show turns that list into bold two-line object
 * rows with their surveys as child rows. Each row stores only indices into overview_, so
 * ChosenEntry, ChosenObject and ChosenSurvey read the selection against the list last passed to
 * Show. The buttons are enabled from that selection and only emit compareRequested or
 * removeRequested. After the history changes, the caller must call Show again with a fresh
 * overview; the previous choice is kept by object name or survey id.
 */
#include "history/ui/HistoryWindow.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "history/HistoryDue.h"
#include "history/HistoryTimes.h"
#include "project/MainDataModule.h"

namespace velk {

namespace {

// The order must match the header labels set in the constructor; scColumnCount is the column count
// because it comes last.
enum SurveyColumn { scSurvey, scDate, scInspector, scGauge, scRows, scAddedBy, scAddedAt, scColumnCount };

// Items keep the index of their object and of their survey (-1 on an object's line).
constexpr int kObjectRole = Qt::UserRole;
// Object rows store -1 here, so ChosenSurvey can tell them from survey rows.
constexpr int kSurveyRole = Qt::UserRole + 1;

// A survey without a first reading shows a dash instead of a date.
QString DateOf(const std::optional<TDateTime>& value) {
  return value ? TMainDataModule::DateText(*value) : QStringLiteral("—");
}

// The date is turned into a TDateTime at midnight so that DateText can format it. For example, an
// overdue date of 2 March yields "контроль просрочен с" followed by that date.
QString DueText(const HistoryOverviewObject& entry) {
  if (!entry.nearestDue) return QStringLiteral("ближайший контроль не определён");
  const QString date = TMainDataModule::DateText(ToDateTime(*entry.nearestDue, QTime(0, 0)));
  return entry.overdue ? QStringLiteral("контроль просрочен с %1").arg(date)
                       : QStringLiteral("ближайший контроль %1").arg(date);
}

// Two lines, so that a long name and the due date both show whole without a window as wide as both.
QString ObjectLine(const HistoryOverviewObject& entry) {
  return QStringLiteral("%1 — обследований: %2\n%3")
      .arg(entry.object.name)
      .arg(entry.surveys.size())
      .arg(DueText(entry));
}

// Finds the latest first reading among the object's surveys and skips surveys that have none. When
// no survey has one, the result is empty and the tooltip shows a dash.
std::optional<TDateTime> LastSurveyOf(const HistoryOverviewObject& entry) {
  std::optional<TDateTime> last;
  for (const HistorySurveyInfo& survey : entry.surveys)
    if (survey.firstReading && (!last || *survey.firstReading > *last)) last = survey.firstReading;
  return last;
}

QString ObjectToolTip(const HistoryOverviewObject& entry) {
  QStringList lines{QStringLiteral("Объект: %1").arg(entry.object.name)};
  if (!entry.object.description.isEmpty()) lines << QStringLiteral("Описание: %1").arg(entry.object.description);
  lines << QStringLiteral("Последнее обследование: %1").arg(DateOf(LastSurveyOf(entry)));
  QString due = DueText(entry);
  // DueText always returns a non-empty phrase that starts in lower case for the object row's
  // second line. The tooltip shows it as a sentence of its own, so its first letter is raised.
  due[0] = due[0].toUpper();
  lines << due;
  return lines.join(QLatin1Char('\n'));
}

}  // namespace

// Runs one DueInspections query per object, with no day window, so every point's next inspection
// counts however far off it is. The first entry returned becomes nearestDue; with none, nearestDue
// stays empty and overdue stays false.
std::vector<HistoryOverviewObject> ReadHistoryOverview(const HistoryStore& store, const CorrosionSettings& settings,
                                                       QDate today) {
  std::vector<HistoryOverviewObject> overview;
  for (const HistoryObject& object : store.Objects()) {
    HistoryOverviewObject entry;
    entry.object = object;
    entry.surveys = store.Surveys(object.name);
    DueQuery query;
    query.today = today;
    query.withinDays = std::nullopt;
    query.object = object.name;
    query.settings = settings;
    const std::vector<DueInspection> due = DueInspections(store, query);
    if (!due.empty()) {
      entry.nearestDue = due.front().nextInspection;
      entry.overdue = due.front().overdue;
    }
    overview.push_back(std::move(entry));
  }
  return overview;
}

// The inspector is left out when blank: survey 5 with 120 readings and no inspector gives "№ 5 от
// <date> (измерений 120)".
QString SurveyTitle(const HistorySurveyInfo& survey) {
  QStringList details;
  if (!survey.inspector.isEmpty()) details << survey.inspector;
  details << QStringLiteral("измерений %1").arg(survey.readingCount);
  return QStringLiteral("№ %1 от %2 (%3)")
      .arg(survey.id)
      .arg(DateOf(survey.firstReading), details.join(QStringLiteral(", ")));
}

HistoryWindow::HistoryWindow(const QString& where, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("HistoryWindow"));
  setWindowTitle(QStringLiteral("История обследований"));
  auto* layout = new QVBoxLayout(this);
  // The text is shown as plain text and can be selected, so a database name is never read as
  // markup and can be copied.
  DatabaseLabel = new QLabel(where, this);
  DatabaseLabel->setObjectName(QStringLiteral("DatabaseLabel"));
  DatabaseLabel->setTextFormat(Qt::PlainText);
  DatabaseLabel->setWordWrap(true);
  DatabaseLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(DatabaseLabel);

  SurveyTree = new QTreeWidget(this);
  SurveyTree->setObjectName(QStringLiteral("SurveyTree"));
  SurveyTree->setColumnCount(scColumnCount);
  SurveyTree->setHeaderLabels({QStringLiteral("Обследование"), QStringLiteral("Дата"), QStringLiteral("Исполнитель"),
                               QStringLiteral("Прибор"), QStringLiteral("Измерений"), QStringLiteral("Добавил"),
                               QStringLiteral("Добавлено")});
  SurveyTree->headerItem()->setToolTip(scGauge, QStringLiteral("Заводской номер прибора"));
  SurveyTree->headerItem()->setToolTip(scDate, QStringLiteral("Дата первого измерения обследования"));
  SurveyTree->headerItem()->setToolTip(scAddedAt,
                                       QStringLiteral("Когда обследование добавлено в историю (местное время)"));
  SurveyTree->setSelectionMode(QAbstractItemView::SingleSelection);
  SurveyTree->setAllColumnsShowFocus(true);
  // An object's line holds two lines of text, a survey's one.
  SurveyTree->setUniformRowHeights(false);
  // Column widths are set in Show, and stretching the last column would undo them.
  SurveyTree->header()->setStretchLastSection(false);
  layout->addWidget(SurveyTree, 1);

  auto* buttons = new QHBoxLayout;
  CompareButton = new QPushButton(QStringLiteral("Сравнить обследования"), this);
  CompareButton->setObjectName(QStringLiteral("CompareButton"));
  CompareButton->setToolTip(QStringLiteral("Скорость коррозии и остаточный ресурс по обследованиям объекта"));
  RemoveButton = new QPushButton(QStringLiteral("Удалить обследование…"), this);
  RemoveButton->setObjectName(QStringLiteral("RemoveButton"));
  CloseButton = new QPushButton(QStringLiteral("Закрыть"), this);
  CloseButton->setObjectName(QStringLiteral("CloseButton"));
  buttons->addWidget(CompareButton);
  buttons->addWidget(RemoveButton);
  buttons->addStretch(1);
  buttons->addWidget(CloseButton);
  layout->addLayout(buttons);

  connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(CompareButton, &QPushButton::clicked, this, [this] {
    // ChosenObject is checked again so that a click with nothing chosen emits nothing.
    if (!ChosenObject().isEmpty()) emit compareRequested(ChosenObject());
  });
  connect(RemoveButton, &QPushButton::clicked, this, [this] {
    if (const std::optional<HistorySurveyInfo> survey = ChosenSurvey()) emit removeRequested(*survey);
  });
  // The first call, on the empty tree, disables both buttons until Show fills the tree.
  connect(SurveyTree, &QTreeWidget::itemSelectionChanged, this, &HistoryWindow::UpdateButtons);
  UpdateButtons();
  setSizeGripEnabled(true);
}

void HistoryWindow::Show(std::vector<HistoryOverviewObject> overview) {
  // The choice must be read before clear() deletes the items, because ChosenEntry reads it through
  // the current item.
  const QString object = ChosenObject();
  const std::optional<HistorySurveyInfo> survey = ChosenSurvey();
  overview_ = std::move(overview);
  SurveyTree->clear();
  QTreeWidgetItem* chosen = nullptr;
  for (int o = 0; o < static_cast<int>(overview_.size()); ++o) {
    const HistoryOverviewObject& entry = overview_[static_cast<size_t>(o)];
    auto* objectItem = new QTreeWidgetItem(SurveyTree);
    objectItem->setText(scSurvey, ObjectLine(entry));
    objectItem->setToolTip(scSurvey, ObjectToolTip(entry));
    objectItem->setData(scSurvey, kObjectRole, o);
    objectItem->setData(scSurvey, kSurveyRole, -1);
    QFont bold = objectItem->font(scSurvey);
    bold.setBold(true);
    objectItem->setFont(scSurvey, bold);
    if (entry.overdue) objectItem->setForeground(scSurvey, QColor(170, 0, 0));
    // An object row becomes the choice only when an object row was chosen before. A chosen survey
    // is matched by id below, even if it now sits under another object.
    if (entry.object.name == object && !survey) chosen = objectItem;
    for (int s = 0; s < static_cast<int>(entry.surveys.size()); ++s) {
      const HistorySurveyInfo& info = entry.surveys[static_cast<size_t>(s)];
      auto* item = new QTreeWidgetItem(objectItem);
      item->setText(scSurvey, QStringLiteral("№ %1").arg(info.id));
      item->setToolTip(scSurvey, info.projectFile);
      item->setText(scDate, DateOf(info.firstReading));
      item->setText(scInspector, info.inspector);
      item->setText(scGauge, info.gaugeSerial);
      item->setText(scRows, QString::number(info.readingCount));
      item->setTextAlignment(scRows, Qt::AlignRight | Qt::AlignVCenter);
      item->setText(scAddedBy, info.addedBy);
      item->setText(scAddedAt, LocalAddedText(info.addedAt));
      item->setData(scSurvey, kObjectRole, o);
      item->setData(scSurvey, kSurveyRole, s);
      if (survey && survey->id == info.id) chosen = item;
    }
  }
  SurveyTree->expandAll();
  // Object rows span every column, so their two-line text is not cut at the width of the first
  // column.
  for (int i = 0; i < SurveyTree->topLevelItemCount(); ++i) SurveyTree->topLevelItem(i)->setFirstColumnSpanned(true);
  for (int column = 1; column < scColumnCount; ++column) SurveyTree->resizeColumnToContents(column);
  // The first column starts just wide enough for its header and the child indentation, because
  // survey rows show only a short number there.
  SurveyTree->setColumnWidth(scSurvey, SurveyTree->fontMetrics().horizontalAdvance(QStringLiteral("Обследование")) +
                                           SurveyTree->indentation() + 16);
  // An object's line spans the columns: together they are as wide as its longest line.
  const int columns = SurveyTree->header()->length();
  // For example, with columns 600 px wide in total and an object line needing 750 px, the first
  // column grows by 150 px.
  if (const int wanted = ObjectLinesWidth(); wanted > columns)
    SurveyTree->setColumnWidth(scSurvey, SurveyTree->columnWidth(scSurvey) + wanted - columns);
  // When the earlier choice is gone, or nothing was chosen, the first object is chosen instead, so
  // a filled tree always has a selection.
  if (!chosen && SurveyTree->topLevelItemCount() > 0) chosen = SurveyTree->topLevelItem(0);
  if (chosen) SurveyTree->setCurrentItem(chosen);
  UpdateButtons();
}

// The widest line of the objects' lines, in their bold font, from the tree's left edge.
int HistoryWindow::ObjectLinesWidth() const {
  int widest = 0;
  for (int i = 0; i < SurveyTree->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = SurveyTree->topLevelItem(i);
    const QFontMetrics metrics(item->font(scSurvey));
    // ObjectLine puts the name and the due text on separate lines, so each line is measured alone
    // and the wider one counts.
    for (const QString& line : item->text(scSurvey).split(QLatin1Char('\n')))
      widest = qMax(widest, metrics.horizontalAdvance(line));
  }
  // The item's margins and the room for its branch mark, as the style draws them.
  return widest + SurveyTree->indentation() + 2 * SurveyTree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 8;
}

// Adds the column widths, the tree frame on both sides, the vertical scroll bar and the layout
// margins. The window frame itself is not included.
int HistoryWindow::PreferredWidth() const {
  int columns = 0;
  for (int column = 0; column < scColumnCount; ++column) columns += SurveyTree->columnWidth(column);
  const QMargins margins = layout()->contentsMargins();
  return columns + 2 * SurveyTree->frameWidth() + SurveyTree->verticalScrollBar()->sizeHint().width() + margins.left() +
         margins.right();
}

QSize HistoryWindow::FirstSize(const QSize& available) const {
  // The result is at least the dialog's size hint, at least PreferredWidth wide and 420 px tall,
  // and then clipped to `available`. For example, with a preferred width of 900 on a 1280x700
  // screen area, the result is 900 wide.
  return sizeHint().expandedTo(QSize(PreferredWidth(), 420)).boundedTo(available);
}

const HistoryOverviewObject* HistoryWindow::ChosenEntry() const {
  const QTreeWidgetItem* item = SurveyTree->currentItem();
  // A current item that is no longer selected counts as no choice, so the buttons turn off when
  // the selection is cleared.
  if (!item || !item->isSelected()) return nullptr;
  const int o = item->data(scSurvey, kObjectRole).toInt();
  // The index is range-checked against overview_, so an item that does not match the current list
  // yields no entry.
  return o >= 0 && o < static_cast<int>(overview_.size()) ? &overview_[static_cast<size_t>(o)] : nullptr;
}

QString HistoryWindow::ChosenObject() const {
  const HistoryOverviewObject* entry = ChosenEntry();
  return entry ? entry->object.name : QString();
}

std::optional<HistorySurveyInfo> HistoryWindow::ChosenSurvey() const {
  const HistoryOverviewObject* entry = ChosenEntry();
  if (!entry) return std::nullopt;
  // currentItem is not null here, because ChosenEntry returned an entry only for an existing item.
  const int s = SurveyTree->currentItem()->data(scSurvey, kSurveyRole).toInt();
  if (s < 0 || s >= static_cast<int>(entry->surveys.size())) return std::nullopt;
  return entry->surveys[static_cast<size_t>(s)];
}

void HistoryWindow::UpdateButtons() {
  const HistoryOverviewObject* entry = ChosenEntry();
  // Comparing needs at least two surveys of the same object.
  CompareButton->setEnabled(entry && entry->surveys.size() >= 2);
  RemoveButton->setEnabled(ChosenSurvey().has_value());
}

}  // namespace velk
