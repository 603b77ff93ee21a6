#include "inspect/ui/StatisticsTab.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include "inspect/ReadingsCache.h"

namespace velk {

namespace {

const char* const kTitles[] = {
    "Группа",       "Количество",  "Минимум, мм",        "№ минимума",    "Дата, время минимума",
    "Максимум, мм", "Среднее, мм", "Ст. отклонение, мм", "Ниже минимума", "Доля ниже минимума, %"};

QString GroupTitle(const TGroupStatistics& group) {
  if (group.WholeProject) return QStringLiteral("Весь проект");
  return group.Material.isEmpty() ? QStringLiteral("(без названия)") : group.Material;
}

}  // namespace

TStatisticsTab::TStatisticsTab(TReadingsCache& cache, QWidget* parent) : QWidget(parent), cache_(cache) {
  setObjectName(QStringLiteral("StatisticsTabSheet"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  StatisticsGrid = new QTableWidget(0, kColumnCount, this);
  StatisticsGrid->setObjectName(QStringLiteral("StatisticsGrid"));
  QStringList titles;
  for (const char* title : kTitles) titles << QString::fromUtf8(title);
  StatisticsGrid->setHorizontalHeaderLabels(titles);
  StatisticsGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  StatisticsGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  StatisticsGrid->verticalHeader()->hide();
  StatisticsGrid->setWordWrap(false);
  StatisticsGrid->verticalHeader()->setDefaultSectionSize(StatisticsGrid->fontMetrics().height() + 6);
  layout->addWidget(StatisticsGrid);
  connect(StatisticsGrid, &QTableWidget::cellDoubleClicked, this, &TStatisticsTab::OnCellDoubleClicked);
  connect(&cache_, &TReadingsCache::changed, this, [this] {
    stale_ = true;
    if (isVisible()) Refresh();
  });
}

void TStatisticsTab::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (stale_) Refresh();
}

void TStatisticsTab::Refresh() {
  stale_ = false;
  groups_ = ComputeStatistics(cache_.Current());
  const RegionalSeparators sep = RegionalSeparators::System();
  StatisticsGrid->setRowCount(static_cast<int>(groups_.size()));
  for (int row = 0; row < static_cast<int>(groups_.size()); ++row) {
    const TGroupStatistics& group = groups_[static_cast<size_t>(row)];
    const TGroupTexts t = GroupTexts(group, sep);
    const QString cells[kColumnCount] = {
        GroupTitle(group), t.Count, t.Minimum,           t.MinimumNumber, t.MinimumDateTime,
        t.Maximum,         t.Mean,  t.StandardDeviation, t.BelowMinimum,  t.BelowMinimumShare};
    for (int column = 0; column < kColumnCount; ++column) {
      auto* item = new QTableWidgetItem(cells[column]);
      if (column != cGroup && column != cMinimumDateTime) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      if (column == cMinimum || column == cMinimumNumber || column == cMinimumDateTime) {
        item->setToolTip(group.Minimum ? QStringLiteral("Двойной щелчок — перейти к замеру") : QString());
      }
      StatisticsGrid->setItem(row, column, item);
    }
  }
  StatisticsGrid->resizeColumnsToContents();
}

void TStatisticsTab::OnCellDoubleClicked(int row, int column) {
  if (row < 0 || row >= static_cast<int>(groups_.size())) return;
  if (column != cMinimum && column != cMinimumNumber && column != cMinimumDateTime) return;
  const TGroupStatistics& group = groups_[static_cast<size_t>(row)];
  if (group.Minimum) emit rowRequested(group.Minimum->Position);
}

}  // namespace velk
