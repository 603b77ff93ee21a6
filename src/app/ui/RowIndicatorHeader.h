#pragma once
// The grid's row indicator: a narrow vertical header that marks the current row with an arrow.
#include <QHeaderView>
#include <QTableView>

namespace velk {

// Keeps the grid's top row whole under the column titles. Scrolled to its end, a table view lines its last
// row up with the bottom edge and lets the top row slip half under the titles; this grid shows whole rows
// from the top instead (the last one stays whole too, with room to spare below it).
void KeepTopRowWhole(QTableView* grid);

// The measurement grid: a table view that keeps its top row whole (KeepTopRowWhole) in the same call in which it
// lays its rows out. Its own layout (after a row's data or header changed, a resize, a scroll) puts the offset back
// on the last row; were the whole top row restored only later, the rows would move under the pointer between what
// the user saw and the press, or between a press and its release, and a click would land on the row above.
class WholeTopRowTableView : public QTableView {
  Q_OBJECT
 public:
  explicit WholeTopRowTableView(QWidget* parent = nullptr);

 protected:
  void updateGeometries() override;
  void scrollContentsBy(int dx, int dy) override;
};

class RowIndicatorHeader : public QHeaderView {
  Q_OBJECT
 public:
  explicit RowIndicatorHeader(QWidget* parent = nullptr);
  void SetCurrentRow(int row);
  int CurrentRow() const { return current_; }

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
  QSize sectionSizeFromContents(int logicalIndex) const override;

 private:
  int current_ = -1;
};

}  // namespace velk
