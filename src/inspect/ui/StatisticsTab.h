#pragma once
// The "Статистика" tab: one line for the whole project and one per material with the figures of
// the statistics; double-clicking the thinnest reading asks for its row. The captions take two
// lines so the figures fit the window's first-start width; where they still do not (long material
// names, a narrow window), the group column stays put while the figures scroll under it.
#include <QWidget>
#include <vector>

#include "inspect/Statistics.h"

class QTableWidget;
class QTableView;

namespace velk {

class ReadingsCache;

class StatisticsTab : public QWidget {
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
  explicit StatisticsTab(ReadingsCache& cache, QWidget* parent = nullptr);
  ~StatisticsTab() override;

  // Computes and shows the statistics now.
  void Refresh();
  const std::vector<GroupStatistics>& Groups() const { return groups_; }

  // Every column lives in StatisticsGrid; it shows the figures, GroupView beside it the groups.
  QTableWidget* StatisticsGrid = nullptr;
  QTableView* GroupView = nullptr;

  // A caption broken into two lines at the blank nearest its middle (one word stays whole).
  static QString TwoLineCaption(const QString& caption);

 signals:
  // The row (0-based in the grid's order) the user asked to see.
  void rowRequested(int position);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void OnCellDoubleClicked(int row, int column);
  void FitColumns();
  int MeasureColumns(const QFont& font, bool apply);  // the figures' width
  void FitGroupColumn();

  ReadingsCache& cache_;
  std::vector<GroupStatistics> groups_;
  bool stale_ = true;
  int groupWidth_ = 0;
};

}  // namespace velk
