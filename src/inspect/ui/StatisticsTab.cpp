#include "inspect/ui/StatisticsTab.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>

#include "inspect/ReadingsCache.h"
#include "inspect/StatisticsTable.h"

namespace velk {

StatisticsTab::StatisticsTab(ReadingsCache& cache, QWidget* parent) : QWidget(parent), cache_(cache) {
  setObjectName(QStringLiteral("StatisticsTabSheet"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  StatisticsGrid = new QTableWidget(0, kColumnCount, this);
  StatisticsGrid->setObjectName(QStringLiteral("StatisticsGrid"));
  QStringList captions;
  for (const QString& title : StatisticsTitles()) captions << TwoLineCaption(title);
  StatisticsGrid->setHorizontalHeaderLabels(captions);
  for (int column = 0; column < kColumnCount; ++column)
    StatisticsGrid->horizontalHeaderItem(column)->setToolTip(StatisticsTitles()[column]);
  GroupView = new QTableView(this);
  GroupView->setObjectName(QStringLiteral("StatisticsGroupView"));
  GroupView->setModel(StatisticsGrid->model());
  GroupView->setSelectionModel(StatisticsGrid->selectionModel());
  for (QTableView* view : {static_cast<QTableView*>(StatisticsGrid), GroupView}) {
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->verticalHeader()->hide();
    view->setWordWrap(false);
    // Two lines to a row in both views, for the date over the time.
    view->verticalHeader()->setDefaultSectionSize(2 * view->fontMetrics().lineSpacing() + 6);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  }
  // The groups beside the figures, fixed: the figures' own column of them is hidden.
  StatisticsGrid->setColumnHidden(cGroup, true);
  for (int column = cGroup + 1; column < kColumnCount; ++column) GroupView->setColumnHidden(column, true);
  GroupView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  GroupView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  GroupView->setFocusPolicy(Qt::NoFocus);
  GroupView->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  layout->addWidget(GroupView);
  layout->addWidget(StatisticsGrid, 1);
  connect(StatisticsGrid->verticalScrollBar(), &QScrollBar::valueChanged, GroupView->verticalScrollBar(),
          &QScrollBar::setValue);
  connect(GroupView->verticalScrollBar(), &QScrollBar::valueChanged, StatisticsGrid->verticalScrollBar(),
          &QScrollBar::setValue);
  // The two header rows take one height: the figures' two-line captions.
  connect(StatisticsGrid->horizontalHeader(), &QHeaderView::geometriesChanged, this,
          [this] { GroupView->horizontalHeader()->setFixedHeight(StatisticsGrid->horizontalHeader()->height()); });
  connect(StatisticsGrid, &QTableWidget::cellDoubleClicked, this, &StatisticsTab::OnCellDoubleClicked);
  connect(GroupView, &QTableView::doubleClicked, this,
          [this](const QModelIndex& index) { OnCellDoubleClicked(index.row(), index.column()); });
  connect(&cache_, &ReadingsCache::changed, this, [this] {
    stale_ = true;
    if (isVisible()) Refresh();
  });
}

// The base class's destructor hides the views, and their headers then report new geometries: by then this
// tab's own members are gone, so nothing of it may be called.
StatisticsTab::~StatisticsTab() {
  StatisticsGrid->horizontalHeader()->disconnect(this);
}

void StatisticsTab::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (stale_) Refresh();
}

void StatisticsTab::Refresh() {
  stale_ = false;
  groups_ = ComputeStatistics(cache_.Current());
  const RegionalSeparators sep = RegionalSeparators::System();
  StatisticsGrid->setRowCount(static_cast<int>(groups_.size()));
  for (int row = 0; row < static_cast<int>(groups_.size()); ++row) {
    const GroupStatistics& group = groups_[static_cast<size_t>(row)];
    const QStringList cells = StatisticsCells(group, sep);
    for (int column = 0; column < kColumnCount; ++column) {
      QString text = cells[column];
      // Date over time: the grid's one-line text would cost the table its fit in the window.
      if (column == cMinimumDateTime) text = text.simplified().replace(QLatin1Char(' '), QLatin1Char('\n'));
      auto* item = new QTableWidgetItem(text);
      if (column != cGroup && column != cMinimumDateTime) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      if (column == cMinimum || column == cMinimumNumber || column == cMinimumDateTime) {
        item->setToolTip(group.minimum ? QStringLiteral("Двойной щелчок — перейти к замеру") : QString());
      }
      StatisticsGrid->setItem(row, column, item);
    }
  }
  FitColumns();
  FitGroupColumn();
}

// Each column as wide as its widest line, caption or figure, and a small margin (the style's own
// fit adds room for sort marks and focus frames this table does not show). When the figures are
// still wider than the room beside the groups, the table's font gives up to 1,5 points first.
void StatisticsTab::FitColumns() {
  const QFont base = font();
  QFont font = base;
  for (double less = 0; less <= 1.5; less += 0.5) {
    if (base.pointSizeF() > 0) font.setPointSizeF(base.pointSizeF() - less);
    const int needed = MeasureColumns(font, false);
    if (needed + groupWidth_ <= width() - 4 || base.pointSizeF() <= 0) break;
  }
  MeasureColumns(font, true);
}

int StatisticsTab::MeasureColumns(const QFont& font, bool apply) {
  const QFontMetrics metrics(font);
  const int margin = metrics.averageCharWidth() + 4;
  int total = 0;
  groupWidth_ = 0;
  for (int column = 0; column < kColumnCount; ++column) {
    int widest = 0;
    for (const QString& line : StatisticsGrid->horizontalHeaderItem(column)->text().split(QLatin1Char('\n')))
      widest = std::max(widest, metrics.horizontalAdvance(line));
    for (int row = 0; row < StatisticsGrid->rowCount(); ++row) {
      if (const QTableWidgetItem* item = StatisticsGrid->item(row, column))
        for (const QString& line : item->text().split(QLatin1Char('\n')))
          widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    if (column == cGroup) {
      groupWidth_ = widest + margin + 2 * GroupView->frameWidth();
    } else {
      total += widest + margin;
    }
    if (!apply) continue;
    StatisticsGrid->setColumnWidth(column, widest + margin);
    GroupView->setColumnWidth(column, widest + margin);
  }
  total += 2 * StatisticsGrid->frameWidth() + StatisticsGrid->verticalScrollBar()->sizeHint().width();
  if (apply) {
    for (QTableView* view : {static_cast<QTableView*>(StatisticsGrid), GroupView}) {
      view->setFont(font);
      view->horizontalHeader()->setFont(font);
      view->verticalHeader()->setDefaultSectionSize(2 * metrics.lineSpacing() + 6);
    }
  }
  return total;
}

void StatisticsTab::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!stale_) {
    FitColumns();
    FitGroupColumn();
  }
}

void StatisticsTab::FitGroupColumn() {
  GroupView->setFixedWidth(groupWidth_);
  GroupView->horizontalHeader()->setFixedHeight(StatisticsGrid->horizontalHeader()->sizeHint().height());
}

QString StatisticsTab::TwoLineCaption(const QString& caption) {
  // The blank that leaves the shorter longest line.
  qsizetype best = -1;
  const auto longest = [&](qsizetype at) { return std::max(at, caption.size() - at - 1); };
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] != QLatin1Char(' ')) continue;
    if (best < 0 || longest(i) < longest(best)) best = i;
  }
  if (best < 0) return caption;
  return caption.left(best) + QLatin1Char('\n') + caption.mid(best + 1);
}

void StatisticsTab::OnCellDoubleClicked(int row, int column) {
  if (row < 0 || row >= static_cast<int>(groups_.size())) return;
  if (column != cMinimum && column != cMinimumNumber && column != cMinimumDateTime) return;
  const GroupStatistics& group = groups_[static_cast<size_t>(row)];
  if (group.minimum) emit rowRequested(group.minimum->position);
}

}  // namespace velk
