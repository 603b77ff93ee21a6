#include "inspect/ui/StatisticsTab.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include "inspect/ReadingsCache.h"
#include "inspect/StatisticsTable.h"

namespace velk {

TStatisticsTab::TStatisticsTab(TReadingsCache& cache, QWidget* parent) : QWidget(parent), cache_(cache) {
  setObjectName(QStringLiteral("StatisticsTabSheet"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  StatisticsGrid = new QTableWidget(0, kColumnCount, this);
  StatisticsGrid->setObjectName(QStringLiteral("StatisticsGrid"));
  StatisticsGrid->setHorizontalHeaderLabels(StatisticsTitles());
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
    const QStringList cells = StatisticsCells(group, sep);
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
