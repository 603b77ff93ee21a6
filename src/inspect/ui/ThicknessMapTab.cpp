/*
 * Builds and paints the thickness grid and the tab that hosts it. ThicknessMapView holds one
 * ThicknessMap, sizes its cells from the texts it will show, and paints only the cells inside the
 * dirty rectangle. The view colours a cell by its thickness class, or by a remaining life when the
 * tab has handed it a lives vector in the same order as the map's cells. ThicknessMapTab rebuilds
 * the map from the readings cache, the store's point label column and the chosen material. It does
 * this at once while visible, otherwise on its next show, and then calls ApplyLives because SetMap
 * drops any earlier lives.
 */
#include "inspect/ui/ThicknessMapTab.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QSplitter>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "inspect/ReadingsCache.h"
#include "project/MainDataModule.h"

namespace velk {

namespace {

// Refresh shows this text whenever there is no grid, unless the map is too large, which has its
// own text.
QString NoGridText() {
  return QStringLiteral(
      "Метки точек не образуют сетку. Местом сетки считается метка вида «A1», «Б12», «AA-3» "
      "(буквы — строка, число — столбец) или «3.14», «12-4» (строка, столбец).");
}

// The grid's fills for readings below their minimum and below their nominal; the "Динамика" tab uses
// the same two for short and shortening remaining lives.
const QColor kRed = QColor::fromRgb(kBelowMinimumFill);
const QColor kYellow = QColor::fromRgb(kBelowNominalFill);
// A light grey shared by the column headings, the row headings and the top-left corner.
const QColor kHeading(236, 236, 236);

// Unrated gives an empty string, and ToolTipOf then leaves out the state line.
QString ClassText(ThicknessClass thicknessClass) {
  switch (thicknessClass) {
    case ThicknessClass::BelowMinimum:
      return QStringLiteral("ниже минимума");
    case ThicknessClass::BelowNominal:
      return QStringLiteral("ниже номинала");
    case ThicknessClass::Normal:
      return QStringLiteral("в допуске");
    case ThicknessClass::Unrated:
      break;
  }
  return {};
}

// MapValueText writes a point as the decimal mark, and this swaps in the system separator, so
// "4.25" shows as "4,25" where the comma is the decimal mark.
QString ShownValue(const MapCell& cell) {
  return MapValueText(cell).replace(QLatin1Char('.'), RegionalSeparators::System().decimal);
}

}  // namespace

// --- The painted grid ------------------------------------------------------------------------------

ThicknessMapView::ThicknessMapView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MapView"));
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  const QFontMetrics metrics(font());
  // These are starting sizes with 8 px of padding for a grid not yet set; SetMap measures the cell
  // width again from the real texts.
  cellWidth_ = metrics.horizontalAdvance(QStringLiteral("000,000")) + 8;
  cellHeight_ = metrics.height() + 6;
}

void ThicknessMapView::SetMap(ThicknessMap map) {
  map_ = std::move(map);
  // Lives are indexed by cell in map_.cells order, so an old vector must not outlive the map it
  // was made for; Refresh calls ApplyLives right after SetMap.
  lives_.clear();
  const QFontMetrics metrics(font());
  // The row heading is at least as wide as "00", widened to the longest row name, each with 8 px
  // of padding.
  rowHeadingWidth_ = metrics.horizontalAdvance(QStringLiteral("00")) + 8;
  for (const QString& row : map_.rows)
    rowHeadingWidth_ = std::max(rowHeadingWidth_, metrics.horizontalAdvance(row) + 8);
  // A cell is at least as wide as "00,00", and is widened for any column number or value text that
  // is longer.
  int widest = metrics.horizontalAdvance(QStringLiteral("00,00")) + 8;
  for (const int column : map_.columns)
    widest = std::max(widest, metrics.horizontalAdvance(QString::number(column)) + 8);
  // Digits are equally wide: the longest value text is the widest one, measured once.
  QString longest;
  for (const MapCell& cell : map_.cells) {
    if (cell.IsBlank()) continue;
    const QString text = ShownValue(cell);
    if (text.size() > longest.size()) longest = text;
  }
  widest = std::max(widest, metrics.horizontalAdvance(longest) + 8);
  cellWidth_ = widest;
  // The scroll area does not resize its widget, so the view sets its own size to the new sizeHint
  // for the scroll bars to follow.
  updateGeometry();
  resize(sizeHint());
  update();
}

void ThicknessMapView::SetLives(std::vector<double> lives, double redYears, double yellowYears) {
  lives_ = std::move(lives);
  redYears_ = redYears;
  yellowYears_ = yellowYears;
  update();
}

int ThicknessMapView::RowHeadingWidth() const {
  return rowHeadingWidth_;
}

QSize ThicknessMapView::sizeHint() const {
  // One extra pixel each way keeps the closing grid line inside the widget. The extra row is the
  // heading row. With a 30 px heading, 3 columns of 50 px and 2 rows of 20 px, this gives 181 ×
  // 61.
  return {RowHeadingWidth() + map_.ColumnCount() * cellWidth_ + 1, (map_.RowCount() + 1) * cellHeight_ + 1};
}

// Row 0 lies below the heading row, so its top is one cell height down.
QRect ThicknessMapView::CellRect(int row, int column) const {
  return {RowHeadingWidth() + column * cellWidth_, (row + 1) * cellHeight_, cellWidth_, cellHeight_};
}

std::optional<std::pair<int, int>> ThicknessMapView::PlaceAt(const QPoint& point) const {
  // Points left of or above the data cells are rejected first, so the integer divisions below
  // never truncate a negative offset into column or row 0.
  if (point.x() < RowHeadingWidth() || point.y() < cellHeight_) return std::nullopt;
  // Worked example with a 30 px heading and 50 × 20 cells: the point (95, 45) gives column (95 −
  // 30) / 50 = 1 and row 45 / 20 − 1 = 1.
  const int column = (point.x() - RowHeadingWidth()) / cellWidth_;
  const int row = point.y() / cellHeight_ - 1;
  // Points right of the last column or below the last row are outside every place.
  if (row >= map_.RowCount() || column >= map_.ColumnCount()) return std::nullopt;
  return std::pair{row, column};
}

QString ThicknessMapView::CellText(int row, int column) const {
  const MapCell& cell = map_.At(row, column);
  return cell.IsBlank() ? QString() : ShownValue(cell);
}

// A negative CellIndex gives NaN. Callers ask only while lives_ is not empty, and ApplyLives makes
// it the same size as map.cells.
double ThicknessMapView::LifeAt(int row, int column) const {
  const int index = map_.CellIndex(row, column);
  return index < 0 ? std::numeric_limits<double>::quiet_NaN() : lives_[static_cast<size_t>(index)];
}

QColor ThicknessMapView::CellFill(int row, int column) const {
  const MapCell& cell = map_.At(row, column);
  if (cell.IsBlank()) return palette().color(QPalette::Base);
  // Remaining-life colouring replaces the limits altogether. With red at 2 years and yellow at 5,
  // a life of 3.4 is yellow and 1.5 is red. A place with no life (NaN) gets the base fill even
  // when its reading is below its limits.
  if (!lives_.empty()) {
    const double life = LifeAt(row, column);
    if (!std::isnan(life) && life < redYears_) return kRed;
    if (!std::isnan(life) && life < yellowYears_) return kYellow;
    return palette().color(QPalette::Base);
  }
  // Without lives, the fill follows the cell's thickness class.
  switch (cell.thicknessClass) {
    case ThicknessClass::BelowMinimum:
      return kRed;
    case ThicknessClass::BelowNominal:
      return kYellow;
    default:
      return palette().color(QPalette::Base);
  }
}

QString ThicknessMapView::ToolTipOf(int row, int column) const {
  const MapCell& cell = map_.At(row, column);
  // The place is the row name followed by the column number, e.g. "Б" and 12 give "Б12".
  const QString place =
      map_.rows[static_cast<size_t>(row)] + QString::number(map_.columns[static_cast<size_t>(column)]);
  if (cell.IsBlank()) return QStringLiteral("%1: нет измерения").arg(place);
  QStringList lines{QStringLiteral("Точка %1").arg(cell.label),
                    QStringLiteral("Наименьшее из измерений (%1): %2 мм").arg(cell.readings).arg(ShownValue(cell))};
  lines
      << QStringLiteral("Материал: %1").arg(cell.material.isEmpty() ? QStringLiteral("(без названия)") : cell.material);
  if (const QString state = ClassText(cell.thicknessClass); !state.isEmpty()) lines << state;
  if (!lives_.empty()) {
    const double life = LifeAt(row, column);
    // A life is shown with one decimal and the system decimal separator; NaN adds no line.
    if (!std::isnan(life))
      lines << QStringLiteral("Остаточный ресурс: %1 лет")
                   .arg(QString::number(life, 'f', 1).replace(QLatin1Char('.'), RegionalSeparators::System().decimal));
  }
  return lines.join(QLatin1Char('\n'));
}

void ThicknessMapView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QRect area = event->rect();
  painter.fillRect(area, palette().color(QPalette::Window));
  if (map_.IsEmpty()) return;
  // Only the cells that meet the dirty rectangle are painted. For example, with area.left() = 0
  // and a 30 px heading, (0 − 30) / 50 truncates to 0. Likewise area.top() = 0 gives row −1, which
  // std::max lifts to 0.
  const int firstColumn = std::max(0, (area.left() - RowHeadingWidth()) / cellWidth_);
  const int lastColumn = std::min(map_.ColumnCount() - 1, (area.right() - RowHeadingWidth()) / cellWidth_);
  const int firstRow = std::max(0, area.top() / cellHeight_ - 1);
  const int lastRow = std::min(map_.RowCount() - 1, area.bottom() / cellHeight_ - 1);
  const QColor lines = palette().color(QPalette::Mid);
  painter.setPen(palette().color(QPalette::Text));
  // Column numbers along the top, row names down the left.
  for (int column = firstColumn; column <= lastColumn; ++column) {
    const QRect heading(RowHeadingWidth() + column * cellWidth_, 0, cellWidth_, cellHeight_);
    painter.fillRect(heading, kHeading);
    painter.drawText(heading, Qt::AlignCenter, QString::number(map_.columns[static_cast<size_t>(column)]));
  }
  for (int row = firstRow; row <= lastRow; ++row) {
    const QRect heading(0, (row + 1) * cellHeight_, RowHeadingWidth(), cellHeight_);
    painter.fillRect(heading, kHeading);
    painter.drawText(heading, Qt::AlignCenter, map_.rows[static_cast<size_t>(row)]);
  }
  // The corner above the row headings is filled separately, since neither heading loop reaches it.
  painter.fillRect(QRect(0, 0, RowHeadingWidth(), cellHeight_), kHeading);
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int column = firstColumn; column <= lastColumn; ++column) {
      const QRect cell = CellRect(row, column);
      painter.fillRect(cell, CellFill(row, column));
      const QString text = CellText(row, column);
      // The text is right-aligned with a 4 px gap on the right and 2 px on the left.
      if (!text.isEmpty()) painter.drawText(cell.adjusted(2, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, text);
    }
  }
  painter.setPen(lines);
  // Grid lines reach only to the right edge of the last visible column and the bottom of the last
  // visible row. The loops run one past the last row and last column to draw the closing edges.
  const int right = RowHeadingWidth() + (lastColumn + 1) * cellWidth_;
  const int bottom = (lastRow + 2) * cellHeight_;
  for (int row = firstRow; row <= lastRow + 1; ++row)
    painter.drawLine(0, (row + 1) * cellHeight_, right, (row + 1) * cellHeight_);
  for (int column = firstColumn; column <= lastColumn + 1; ++column) {
    const int x = RowHeadingWidth() + column * cellWidth_;
    painter.drawLine(x, 0, x, bottom);
  }
}

bool ThicknessMapView::event(QEvent* event) {
  // Passing CellRect makes Qt hide the tooltip once the pointer leaves that cell. The event is
  // taken (true) in both branches, so the base class never shows a tooltip of its own over
  // headings.
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    if (const auto place = PlaceAt(help->pos())) {
      QToolTip::showText(help->globalPos(), ToolTipOf(place->first, place->second), this,
                         CellRect(place->first, place->second));
    } else {
      QToolTip::hideText();
      event->ignore();
    }
    return true;
  }
  return QWidget::event(event);
}

void ThicknessMapView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    if (const auto place = PlaceAt(event->position().toPoint())) {
      const MapCell& cell = map_.At(place->first, place->second);
      // Blank places emit nothing. A filled place emits the position its cell carries.
      if (!cell.IsBlank()) emit rowClicked(cell.position);
    }
  }
  QWidget::mouseReleaseEvent(event);
}

// --- The tab -----------------------------------------------------------------------------------------

ThicknessMapTab::ThicknessMapTab(ReadingsCache& cache, TMainDataModule& store, QWidget* parent)
    : QWidget(parent), cache_(cache), store_(store) {
  setObjectName(QStringLiteral("ThicknessMapTabSheet"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* tools = new QHBoxLayout;
  tools->addWidget(new QLabel(QStringLiteral("Материал:"), this));
  MaterialComboBox = new QComboBox(this);
  MaterialComboBox->setObjectName(QStringLiteral("MapMaterialComboBox"));
  MaterialComboBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  MaterialComboBox->addItem(QStringLiteral("Все материалы"));
  tools->addWidget(MaterialComboBox);
  tools->addWidget(new QLabel(QStringLiteral("Цвет:"), this));
  ColouringComboBox = new QComboBox(this);
  ColouringComboBox->setObjectName(QStringLiteral("MapColouringComboBox"));
  ColouringComboBox->addItems({QStringLiteral("по допускам"), QStringLiteral("по остаточному ресурсу")});
  ColouringComboBox->setToolTip(QStringLiteral("Остаточный ресурс — по активному сравнению с обследованиями"));
  // Colouring by remaining life stays unavailable until ComparisonChanged(true).
  ColouringComboBox->setEnabled(false);
  tools->addWidget(ColouringComboBox);
  tools->addStretch();
  layout->addLayout(tools);

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  auto* mapPane = new QWidget(splitter);
  auto* mapLayout = new QVBoxLayout(mapPane);
  mapLayout->setContentsMargins(0, 0, 0, 0);
  emptyLabel_ = new QLabel(NoGridText(), mapPane);
  emptyLabel_->setWordWrap(true);
  emptyLabel_->setTextFormat(Qt::PlainText);
  emptyLabel_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  emptyLabel_->setMargin(8);
  mapLayout->addWidget(emptyLabel_);
  scrollArea_ = new QScrollArea(mapPane);
  // The view keeps its own sizeHint-based size inside a non-resizable scroll area, so large grids
  // scroll instead of being squeezed.
  MapView = new ThicknessMapView(scrollArea_);
  scrollArea_->setWidget(MapView);
  scrollArea_->setWidgetResizable(false);
  mapLayout->addWidget(scrollArea_, 1);
  auto* otherPane = new QWidget(splitter);
  auto* otherLayout = new QVBoxLayout(otherPane);
  otherLayout->setContentsMargins(0, 0, 0, 0);
  otherLayout->addWidget(new QLabel(QStringLiteral("Метки вне сетки:"), otherPane));
  OtherLabelsList = new QListWidget(otherPane);
  OtherLabelsList->setObjectName(QStringLiteral("OtherLabelsList"));
  otherLayout->addWidget(OtherLabelsList, 1);
  splitter->addWidget(mapPane);
  splitter->addWidget(otherPane);
  // The map pane takes four parts of the extra width for each part the label list takes.
  splitter->setStretchFactor(0, 4);
  splitter->setStretchFactor(1, 1);
  layout->addWidget(splitter, 1);

  // Index −1 arrives while the box is cleared. Index 0 is "all materials". Other items carry the
  // material as item data, which may be an empty string for an unnamed material.
  connect(MaterialComboBox, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index < 0) return;
    SetMaterial(index == 0 ? std::nullopt : std::optional<QString>(MaterialComboBox->itemData(index).toString()));
  });
  connect(ColouringComboBox, &QComboBox::currentIndexChanged, this,
          [this](int index) { SetColouring(index == 1 ? MapColouring::RemainingLife : MapColouring::Limits); });
  connect(MapView, &ThicknessMapView::rowClicked, this, &ThicknessMapTab::rowClicked);
  // A change only marks the map stale; it is rebuilt at once when visible, otherwise in showEvent.
  connect(&cache_, &ReadingsCache::changed, this, [this] {
    stale_ = true;
    if (isVisible()) Refresh();
  });
  labelsListener_ = store_.Details().AddPointLabelsListener([this] {
    stale_ = true;
    if (isVisible()) Refresh();
  });
}

void ThicknessMapTab::showEvent(QShowEvent* event) {
  if (stale_) Refresh();
  QWidget::showEvent(event);
}

// Blocking signals keeps the rebuild from reaching SetMaterial and calling Refresh again. A chosen
// material that no longer occurs is dropped, which falls back to index 0.
void ThicknessMapTab::FillMaterials() {
  const Readings& readings = cache_.Current();
  const QSignalBlocker block(MaterialComboBox);
  MaterialComboBox->clear();
  MaterialComboBox->addItem(QStringLiteral("Все материалы"));
  for (const QString& material : readings.materials)
    MaterialComboBox->addItem(material.isEmpty() ? QStringLiteral("(без названия)") : material, material);
  const int index = material_ ? MaterialComboBox->findData(*material_) : 0;
  if (index < 0) material_.reset();
  MaterialComboBox->setCurrentIndex(std::max(index, 0));
}

// The stale flag is cleared first. FillMaterials runs before the map is built, so material_ is
// already reset if its material vanished.
void ThicknessMapTab::Refresh() {
  stale_ = false;
  FillMaterials();
  ThicknessMap map = BuildThicknessMap(cache_.Current(), store_.Details().PointLabelColumn(), material_);
  OtherLabelsList->clear();
  OtherLabelsList->addItems(map.otherLabels);
  const bool shown = !map.IsEmpty() && !map.TooLarge();
  emptyLabel_->setText(map.TooLarge() ? ThicknessMapTooLargeText(map) : NoGridText());
  emptyLabel_->setVisible(!shown);
  scrollArea_->setVisible(shown);
  // A map too large to show is not handed to the view, which would lay out every place.
  MapView->SetMap(shown ? std::move(map) : ThicknessMap());
  // SetMap cleared the lives, so they are mapped again onto the new cells.
  ApplyLives();
}

void ThicknessMapTab::SetMaterial(const std::optional<QString>& material) {
  // Choosing the same material again does nothing, unless the map is stale.
  if (material == material_ && !stale_) return;
  material_ = material;
  Refresh();
}

void ThicknessMapTab::SetComparisonSource(ComparisonSource source, double redYears, double yellowYears) {
  comparison_ = std::move(source);
  redYears_ = redYears;
  yellowYears_ = yellowYears;
  ApplyLives();
}

// Stopping a comparison returns the box to limits without firing SetColouring; ApplyLives then
// runs once with the new state.
void ThicknessMapTab::ComparisonChanged(bool active) {
  comparisonActive_ = active;
  ColouringComboBox->setEnabled(active);
  if (!active) {
    const QSignalBlocker block(ColouringComboBox);
    ColouringComboBox->setCurrentIndex(0);
    colouring_ = MapColouring::Limits;
  }
  ApplyLives();
}

// The box is set here too because callers outside the box use this method; the blocker keeps the
// box's own handler from re-entering.
void ThicknessMapTab::SetColouring(MapColouring colouring) {
  colouring_ = colouring;
  {
    const QSignalBlocker block(ColouringComboBox);
    ColouringComboBox->setCurrentIndex(colouring == MapColouring::RemainingLife ? 1 : 0);
  }
  ApplyLives();
}

// Each place's point in the comparison is the one of its least reading's label and material.
void ThicknessMapTab::ApplyLives() {
  const ThicknessMap& map = MapView->Map();
  // The source is asked only when colouring by life is chosen, a comparison is active and a source
  // was given.
  const ComparedSurveys* compared =
      colouring_ == MapColouring::RemainingLife && comparisonActive_ && comparison_ ? comparison_() : nullptr;
  if (!compared || map.IsEmpty()) {
    MapView->SetLives({}, redYears_, yellowYears_);
    return;
  }
  // A point's label as the comparison found it may be typed in the other keyboard layout than the place's.
  QHash<QPair<QString, QString>, double> lives;
  // Keys are (label identity, material); a point without a remaining life stores NaN.
  // QHash::insert replaces an existing key, so of two points with the same key the last one wins.
  for (const CorrosionPoint& point : compared->comparison.points) {
    lives.insert({PointLabelIdentity(point.label), point.material},
                 point.remainingLife.value_or(std::numeric_limits<double>::quiet_NaN()));
  }
  // The vector has the same size and order as map.cells. Blank cells and cells whose key the
  // comparison lacks stay NaN.
  std::vector<double> placeLives(map.cells.size(), std::numeric_limits<double>::quiet_NaN());
  for (size_t i = 0; i < map.cells.size(); ++i) {
    const MapCell& cell = map.cells[i];
    if (!cell.IsBlank())
      placeLives[i] =
          lives.value({PointLabelIdentity(cell.label), cell.material}, std::numeric_limits<double>::quiet_NaN());
  }
  MapView->SetLives(std::move(placeLives), redYears_, yellowYears_);
}

}  // namespace velk
