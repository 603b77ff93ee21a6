#pragma once
// The grid's row indicator: a narrow vertical header that marks the current row with an arrow.
#include <QHeaderView>

class QTableView;

namespace velk {

// Keeps the grid's top row whole under the column titles. Scrolled to its end, a table view lines its last
// row up with the bottom edge and lets the top row slip half under the titles; this grid shows whole rows
// from the top instead (the last one stays whole too, with room to spare below it).
void KeepTopRowWhole(QTableView* grid);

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
