#pragma once
// The grid's row indicator: a narrow vertical header that marks the current row with an arrow.
#include <QHeaderView>

namespace velk {

class TRowIndicatorHeader : public QHeaderView {
  Q_OBJECT
 public:
  explicit TRowIndicatorHeader(QWidget* parent = nullptr);
  void SetCurrentRow(int row);
  int CurrentRow() const { return current_; }

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
  QSize sectionSizeFromContents(int logicalIndex) const override;

 private:
  int current_ = -1;
};

}  // namespace velk
