#pragma once
// The "Статистика" tab: one line for the whole project and one per material with the figures of
// the statistics; double-clicking the thinnest reading asks for its row.
#include <QWidget>
#include <vector>

#include "inspect/Statistics.h"

class QTableWidget;

namespace velk {

class TReadingsCache;

class TStatisticsTab : public QWidget {
  Q_OBJECT
 public:
  enum Column {
    cGroup = 0,
    cCount,
    cMinimum,
    cMinimumNumber,
    cMinimumDateTime,
    cMaximum,
    cMean,
    cDeviation,
    cBelowMinimum,
    cBelowMinimumShare,
    kColumnCount
  };

  // The cache must outlive the tab.
  explicit TStatisticsTab(TReadingsCache& cache, QWidget* parent = nullptr);

  // Computes and shows the statistics now.
  void Refresh();
  const std::vector<TGroupStatistics>& Groups() const { return groups_; }

  QTableWidget* StatisticsGrid = nullptr;

 signals:
  // The row (0-based in the grid's order) the user asked to see.
  void rowRequested(int position);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OnCellDoubleClicked(int row, int column);

  TReadingsCache& cache_;
  std::vector<TGroupStatistics> groups_;
  bool stale_ = true;
};

}  // namespace velk
