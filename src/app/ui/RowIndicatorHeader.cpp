#include "app/ui/RowIndicatorHeader.h"

#include <QPainter>
#include <QPainterPath>

#include "project/MeasurementTableModel.h"

namespace velk {

namespace {
constexpr int kIndicatorWidth = 14;
// The grid model's vertical-header role that tells whether a row has a comment.
constexpr int kHasCommentRole = MeasurementTableModel::HasCommentRole;
}  // namespace

TRowIndicatorHeader::TRowIndicatorHeader(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {
  setSectionResizeMode(QHeaderView::Fixed);
  setSectionsClickable(false);
  setHighlightSections(false);
  setFixedWidth(kIndicatorWidth);
}

void TRowIndicatorHeader::SetCurrentRow(int row) {
  if (row == current_) return;
  const int old = current_;
  current_ = row;
  if (old >= 0) updateSection(old);
  if (row >= 0) updateSection(row);
}

QSize TRowIndicatorHeader::sectionSizeFromContents(int logicalIndex) const {
  QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
  size.setWidth(kIndicatorWidth);
  return size;
}

void TRowIndicatorHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  // The header's own frame, without the row number.
  QStyleOptionHeader option;
  initStyleOption(&option);
  option.rect = rect;
  option.section = logicalIndex;
  painter->save();
  style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);
  if (logicalIndex == current_) {
    const QPointF c = QRectF(rect).center();
    const qreal h = qMin<qreal>(rect.height() - 6, 8);
    QPainterPath arrow;
    arrow.moveTo(c.x() - h / 4, c.y() - h / 2);
    arrow.lineTo(c.x() + h / 4 + 1, c.y());
    arrow.lineTo(c.x() - h / 4, c.y() + h / 2);
    arrow.closeSubpath();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(arrow, palette().color(QPalette::WindowText));
  }
  // A row with a comment: a small folded-corner mark at the top right of its header.
  if (model() && model()->headerData(logicalIndex, Qt::Vertical, kHasCommentRole).toBool()) {
    const qreal side = qMin<qreal>(6, rect.height() / 2.0);
    QPainterPath corner;
    corner.moveTo(rect.right() - side, rect.top() + 1);
    corner.lineTo(rect.right(), rect.top() + 1);
    corner.lineTo(rect.right(), rect.top() + 1 + side);
    corner.closeSubpath();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(corner, QColor(0, 90, 200));
  }
  painter->restore();
}

}  // namespace velk
