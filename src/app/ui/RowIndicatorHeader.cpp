#include "app/ui/RowIndicatorHeader.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTableView>

#include "project/MeasurementTableModel.h"

namespace velk {

namespace {
constexpr int kIndicatorWidth = 14;
// The grid model's vertical-header role that tells whether a row has a comment.
constexpr int kHasCommentRole = MeasurementTableModel::HasCommentRole;
}  // namespace

RowIndicatorHeader::RowIndicatorHeader(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {
  setSectionResizeMode(QHeaderView::Fixed);
  setSectionsClickable(false);
  setHighlightSections(false);
  setFixedWidth(kIndicatorWidth);
}

void RowIndicatorHeader::SetCurrentRow(int row) {
  if (row == current_) return;
  const int old = current_;
  current_ = row;
  if (old >= 0) updateSection(old);
  if (row >= 0) updateSection(row);
}

QSize RowIndicatorHeader::sectionSizeFromContents(int logicalIndex) const {
  QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
  size.setWidth(kIndicatorWidth);
  return size;
}

void RowIndicatorHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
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

namespace {

// The offset that starts the view with a whole row, when the scroll bar stands at its end; -1 otherwise.
int WholeTopRowOffset(const QTableView* grid) {
  const QHeaderView* header = grid->verticalHeader();
  const QScrollBar* bar = grid->verticalScrollBar();
  if (grid->verticalScrollMode() != QAbstractItemView::ScrollPerItem || bar->maximum() <= 0 ||
      bar->value() != bar->maximum())
    return -1;
  const int topRow = header->logicalIndex(bar->value());
  return topRow < 0 ? -1 : header->sectionPosition(topRow);
}

bool IsTopRowCut(const QTableView* grid) {
  const int wanted = WholeTopRowOffset(grid);
  return wanted >= 0 && grid->verticalHeader()->offset() != wanted;
}

void AlignTopRow(QTableView* grid) {
  if (!IsTopRowCut(grid)) return;
  grid->verticalHeader()->setOffset(WholeTopRowOffset(grid));
  grid->viewport()->update();
}

}  // namespace

// The view also puts its offset back on the last row when it lays itself out again (a resize, a reset of the
// rows) without the scroll bar moving: a paint that finds the top row cut asks for one more alignment.
class TopRowKeeper : public QObject {
 public:
  explicit TopRowKeeper(QTableView* grid) : QObject(grid), grid_(grid) { grid->viewport()->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !pending_ && IsTopRowCut(grid_)) {
      pending_ = true;
      QMetaObject::invokeMethod(
          this,
          [this] {
            pending_ = false;
            AlignTopRow(grid_);
          },
          Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QTableView* grid_;
  bool pending_ = false;
};

void KeepTopRowWhole(QTableView* grid) {
  grid->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  // After the view's own handling of the same change, which puts the offset on the last row.
  QObject::connect(grid->verticalScrollBar(), &QScrollBar::valueChanged, grid, [grid] { AlignTopRow(grid); });
  new TopRowKeeper(grid);
}

WholeTopRowTableView::WholeTopRowTableView(QWidget* parent) : QTableView(parent) {
  KeepTopRowWhole(this);
}

void WholeTopRowTableView::updateGeometries() {
  QTableView::updateGeometries();
  AlignTopRow(this);
}

void WholeTopRowTableView::scrollContentsBy(int dx, int dy) {
  QTableView::scrollContentsBy(dx, dy);
  AlignTopRow(this);
}

}  // namespace velk
