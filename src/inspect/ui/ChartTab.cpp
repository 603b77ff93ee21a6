/*
 * Shows the readings of a ReadingsCache as a thickness chart, drawn against row order or
 * date-time, and as a histogram, each with nominal and minimum limit lines drawn by
 * LimitLinesItem. ZoomChartView zooms horizontally on wheel turns and rubber bands, and turns
 * short left presses into clicks; the tab uses its signals for tooltips and for picking a row. Any
 * change to the bottom axis range posts a single deferred Redraw, which reduces the readings to
 * the plot's pixel width and refits the thickness axis; drawing_ suppresses these posts while the
 * tab sets ranges itself. A cache change only marks the tab stale while it is hidden, and
 * showEvent refreshes it later. Histogram zooms post one FitHistogramRange in the same way,
 * guarded by histogramFitting_ and histogramFitPosted_.
 */
#include "inspect/ui/ChartTab.h"

#include <QAreaSeries>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QDoubleSpinBox>
#include <QGraphicsItem>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScatterSeries>
#include <QSplitter>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWheelEvent>
#include <cmath>
#include <limits>
#include <set>

#include "inspect/ReadingsCache.h"

namespace velk {

namespace {

// Radius in pixels within which the pointer picks a reading (compared as a squared distance), and
// the half-size of the tooltip's rest rectangle.
constexpr int kPickPixels = 10;
// Zoom per wheel notch of 120 angle units: two notches zoom in by 1.25² = 1.5625, and negative
// steps zoom out by the same powers.
constexpr double kWheelFactor = 1.25;
const QColor kBelowMinimumColor(200, 0, 0);
const QColor kNominalColor(0, 128, 0);

// The day from which the gauge's day counts run: DaysToMs adds whole days to it, and MsToDays
// counts days from it.
const QDate& Epoch() {
  static const QDate epoch(1899, 12, 30);
  return epoch;
}

// The gauge's date-times are wall-clock times: they become local times on the date-time axis.
double DaysToMs(double days) {
  // The whole days give the date and the fraction the time. The clamp keeps a fraction that rounds
  // to a full day on the same date, below QTime's limit. Example: −0.25 splits into whole −1 and
  // fraction 0.75, which is 18:00 on the day before the epoch.
  const double whole = std::floor(days);
  const int ms = std::clamp(static_cast<int>(std::llround((days - whole) * 86400000.0)), 0, 86399999);
  const QDateTime at(Epoch().addDays(static_cast<qint64>(whole)), QTime::fromMSecsSinceStartOfDay(ms));
  return static_cast<double>(at.toMSecsSinceEpoch());
}

double MsToDays(double ms) {
  // The inverse of DaysToMs: the milliseconds are rounded to a whole one, then read back as a
  // local date and a time of day.
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(ms)));
  return static_cast<double>(Epoch().daysTo(at.date())) + at.time().msecsSinceStartOfDay() / 86400000.0;
}

// The number of ticks that RoundTickStep and RoundScale aim for on every axis of this tab.
constexpr int kAxisTicks = 5;
// The minimum line is darker than the red of the readings below it, and dashed: the legend tells
// them apart, and a mark on the line stays visible.
const QColor kMinimumColor(120, 0, 0);

// A step of whole readings on the order axis: 1, 2 or 5 times a power of ten, at least 1.
double RoundRowStep(double span) {
  // A span of only a few rows would give a fractional step; the floor of 1 keeps ticks from
  // falling between rows.
  return std::max(1.0, RoundTickStep(0, span, kAxisTicks));
}

QPen LimitPen(const QColor& color) {
  QPen pen(color);
  pen.setStyle(Qt::DashLine);
  pen.setWidth(2);
  return pen;
}

// As many decimals as the step has: 10, 12.5 or 0.02, never 10.0.
QString LabelFormat(double step) {
  // Example: a step of 0.02 gives −log10 = 1.699, which rounds up to "%.2f". The 1e-9 keeps 0.1 at
  // one place when its logarithm comes out just above 1. At most 6 places are used.
  const int places = step >= 1 ? 0 : std::min(6, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
  return QStringLiteral("%.%1f").arg(places);
}

void ApplyScale(QValueAxis* axis, const AxisScale& scale) {
  // The tick interval first: the axis lays out its ticks as soon as its range changes.
  axis->setTickInterval(scale.step);
  axis->setLabelFormat(LabelFormat(scale.step));
  axis->setRange(scale.min, scale.max);
}

// Only the legend markers change; the series stay in the chart. The limit series carry no points
// here, so their markers stand for the lines that LimitLinesItem draws.
void ShowInLegend(QChart* chart, QAbstractSeries* series, bool shown) {
  for (QLegendMarker* marker : chart->legend()->markers(series)) marker->setVisible(shown);
}

}  // namespace

// Lines in the values of a chart, drawn over its plot area: the limits, which run over parts of
// the axis only and so cannot be one line series each.
class LimitLinesItem : public QGraphicsItem {
 public:
  struct Line {
    QPointF from;  // in the values of the chart's axes
    QPointF to;    // a y of +infinity: up to the top of the plot
    // Picks the darker minimum pen; otherwise the line gets the nominal pen.
    bool minimum = false;
  };
  // Parented to the chart, so it lives in the chart's scene. The z value 10 draws it above the
  // series, and accepting no buttons leaves presses and rubber bands to the view. Points are
  // mapped through the axes of `reference`.
  LimitLinesItem(QChart* chart, QAbstractSeries* reference)
      : QGraphicsItem(chart), chart_(chart), reference_(reference) {
    setZValue(10);
    setAcceptedMouseButtons(Qt::NoButton);
  }
  // update() only schedules a repaint; the new lines are painted on the next paint.
  void SetLines(std::vector<Line> lines) {
    lines_ = std::move(lines);
    update();
  }
  const std::vector<Line>& Lines() const { return lines_; }
  // The bounding rect follows the plot area, so any change to that area must go through
  // PlotAreaChanged.
  QRectF boundingRect() const override { return chart_->plotArea(); }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
    painter->save();
    painter->setClipRect(chart_->plotArea());
    for (const Line& line : lines_) {
      painter->setPen(LimitPen(line.minimum ? kMinimumColor : kNominalColor));
      const QPointF from = chart_->mapToPosition(line.from, reference_);
      // For an infinite end, the point at the start's y is mapped to get the pixel x, and the y is
      // then replaced with the top of the plot.
      QPointF to = chart_->mapToPosition(QPointF(line.to.x(), std::isinf(line.to.y()) ? line.from.y() : line.to.y()),
                                         reference_);
      // A finite end keeps the dash pattern: a line out to a huge value would draw solid.
      if (std::isinf(line.to.y())) to.setY(chart_->plotArea().top());
      painter->drawLine(from, to);
    }
    painter->restore();
  }
  // Called on plotAreaChanged. prepareGeometryChange must come before the scene uses the new
  // bounding rect, otherwise the old area is not repainted.
  void PlotAreaChanged() {
    prepareGeometryChange();
    update();
  }

 private:
  QChart* chart_;
  QAbstractSeries* reference_;
  std::vector<Line> lines_;
};

// --- Zooming view --------------------------------------------------------------------------------

ZoomChartView::ZoomChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {
  // Mouse tracking sends moves without a pressed button, so pointerMoved feeds the hover tooltips.
  setRubberBand(QChartView::RectangleRubberBand);
  setMouseTracking(true);
  setRenderHint(QPainter::Antialiasing, false);
}

bool ZoomChartView::viewportEvent(QEvent* event) {
  // The tooltip event is consumed and passed on as a viewport position, so the tab decides what
  // the tooltip says.
  if (event->type() == QEvent::ToolTip) {
    emit toolTipRequested(static_cast<QHelpEvent*>(event)->pos());
    return true;
  }
  return QChartView::viewportEvent(event);
}

void ZoomChartView::wheelEvent(QWheelEvent* event) {
  const QRectF area = chart()->plotArea();
  const QPointF at = chart()->mapFromScene(mapToScene(event->position().toPoint()));
  // A notch is 120 units. Finer deltas, as from touchpads, give 0 steps and fall through to the
  // base class.
  const int steps = event->angleDelta().y() / 120;
  if (steps == 0 || !area.contains(at)) return QChartView::wheelEvent(event);
  const double factor = std::pow(kWheelFactor, steps);
  const double width = area.width() / factor;
  // Keeps the point under the pointer fixed. Example: with left 0, width 400, pointer at 100 and
  // one notch, the width becomes 320 and the left 100 − 100/1.25 = 20, so the pointer stays a
  // quarter of the way across.
  const double left = at.x() - (at.x() - area.left()) / factor;
  chart()->zoomIn(QRectF(left, area.top(), width, area.height()));
  event->accept();
}

void ZoomChartView::mousePressEvent(QMouseEvent* event) {
  // Remembered so the release can tell a click from a drag.
  pressed_ = event->position().toPoint();
  pressedLeft_ = event->button() == Qt::LeftButton;
  QChartView::mousePressEvent(event);
}

void ZoomChartView::mouseMoveEvent(QMouseEvent* event) {
  emit pointerMoved(event->position().toPoint());
  QChartView::mouseMoveEvent(event);
}

void ZoomChartView::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  // A click is a left press and release that moved less than 3 pixels in Manhattan distance.
  const bool click = pressedLeft_ && event->button() == Qt::LeftButton && (at - pressed_).manhattanLength() < 3;
  pressedLeft_ = false;
  if (click) {
    // A press and release in place is a click, not a rubber band to zoom to.
    if (rubberBand() != QChartView::NoRubberBand) {
      // With no rubber band, the base release still finishes the press without zooming to a tiny
      // band; the band is then put back.
      const RubberBands band = rubberBand();
      setRubberBand(QChartView::NoRubberBand);
      QChartView::mouseReleaseEvent(event);
      setRubberBand(band);
    }
    emit clickedAt(at);
    return;
  }
  QChartView::mouseReleaseEvent(event);
}

void ZoomChartView::leaveEvent(QEvent* event) {
  // The tab hides the tooltip on this signal.
  emit pointerLeft();
  QChartView::leaveEvent(event);
}

// --- Tab -----------------------------------------------------------------------------------------

ChartTab::ChartTab(ReadingsCache& cache, QWidget* parent) : QWidget(parent), cache_(cache) {
  setObjectName(QStringLiteral("ChartTabSheet"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* tools = new QHBoxLayout;
  tools->addWidget(new QLabel(QStringLiteral("По оси X:"), this));
  // Index 0 is row order and index 1 is date-time, matching the lambda in the connect below.
  AxisComboBox = new QComboBox(this);
  AxisComboBox->setObjectName(QStringLiteral("AxisComboBox"));
  AxisComboBox->addItems({QStringLiteral("Порядок замеров"), QStringLiteral("Дата, время")});
  tools->addWidget(AxisComboBox);
  tools->addWidget(new QLabel(QStringLiteral("Материал:"), this));
  MaterialComboBox = new QComboBox(this);
  MaterialComboBox->setObjectName(QStringLiteral("MaterialComboBox"));
  MaterialComboBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // This first item has no data; index 0 means all materials. RefreshMaterials refills the list
  // with each material's index as data.
  MaterialComboBox->addItem(QStringLiteral("Все материалы"));
  tools->addWidget(MaterialComboBox);
  ResetZoomButton = new QPushButton(QStringLiteral("Сбросить масштаб"), this);
  ResetZoomButton->setObjectName(QStringLiteral("ResetZoomButton"));
  tools->addWidget(ResetZoomButton);
  tools->addStretch();
  layout->addLayout(tools);

  // The histogram's interval sits on the histogram: on the row above the charts it would squeeze
  // that row's boxes below their texts at the window's first-start width.
  auto* histogramTools = new QHBoxLayout;
  auto* binLabel = new QLabel(QStringLiteral("Интервал:"));
  binLabel->setToolTip(QStringLiteral("Интервал гистограммы"));
  histogramTools->addWidget(binLabel);
  // The value 0 shows the special text and is passed to ComputeHistogram as the bin width.
  BinWidthSpinBox = new QDoubleSpinBox;
  BinWidthSpinBox->setObjectName(QStringLiteral("BinWidthSpinBox"));
  BinWidthSpinBox->setDecimals(3);
  BinWidthSpinBox->setRange(0, 1000);
  BinWidthSpinBox->setSingleStep(0.05);
  BinWidthSpinBox->setSpecialValueText(QStringLiteral("авто"));
  BinWidthSpinBox->setSuffix(QStringLiteral(" мм"));
  BinWidthSpinBox->setToolTip(QStringLiteral("Интервал гистограммы; «авто» — по числу и разбросу замеров"));
  histogramTools->addWidget(BinWidthSpinBox);

  BuildThicknessChart();
  BuildHistogramChart();
  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->addWidget(ThicknessChartView);
  splitter->addWidget(HistogramChartView);
  // In the histogram's top left corner, beside its centred legend: no height is taken from the charts.
  auto* histogramBox = new QWidget(HistogramChartView);
  histogramTools->setContentsMargins(6, 4, 0, 0);
  histogramBox->setLayout(histogramTools);
  histogramBox->adjustSize();
  // The thickness chart gets 3 parts of the height and the histogram 2.
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 2);
  layout->addWidget(splitter);

  connect(AxisComboBox, &QComboBox::currentIndexChanged, this,
          [this](int index) { SetAxis(index == 1 ? ChartAxis::DateTime : ChartAxis::Order); });
  connect(MaterialComboBox, &QComboBox::currentIndexChanged, this, [this](int index) {
    // Index −1 comes from clearing the list and is ignored. Other indexes map to the material
    // index stored as item data.
    if (index >= 0) SetMaterial(index == 0 ? kAllMaterials : MaterialComboBox->itemData(index).toInt());
  });
  connect(ResetZoomButton, &QPushButton::clicked, this, &ChartTab::ResetZoom);
  connect(BinWidthSpinBox, &QDoubleSpinBox::valueChanged, this, [this] { RefreshHistogram(); });
  connect(&cache_, &ReadingsCache::changed, this, [this] {
    // While hidden, the tab is only marked stale, and showEvent refreshes it when it is shown.
    stale_ = true;
    if (isVisible()) Refresh();
  });
}

void ChartTab::BuildThicknessChart() {
  auto* chart = new QChart;
  chart->setMargins(QMargins(4, 4, 4, 4));
  chart->setLocalizeNumbers(true);
  // Only the readings line and the below-minimum scatter get points. The two limit series serve as
  // legend entries for the drawn limit lines.
  ReadingsSeries = new QLineSeries(chart);
  ReadingsSeries->setName(QStringLiteral("Толщина"));
  BelowMinimumSeries = new QScatterSeries(chart);
  BelowMinimumSeries->setName(QStringLiteral("Ниже минимума"));
  BelowMinimumSeries->setColor(kBelowMinimumColor);
  BelowMinimumSeries->setBorderColor(kBelowMinimumColor);
  BelowMinimumSeries->setMarkerSize(7);
  NominalSeries = new QLineSeries(chart);
  NominalSeries->setName(QStringLiteral("Номинальная"));
  NominalSeries->setPen(LimitPen(kNominalColor));
  MinimumSeries = new QLineSeries(chart);
  MinimumSeries->setName(QStringLiteral("Минимально допустимая"));
  MinimumSeries->setPen(LimitPen(kMinimumColor));
  for (QXYSeries* s :
       std::initializer_list<QXYSeries*>{ReadingsSeries, BelowMinimumSeries, NominalSeries, MinimumSeries})
    chart->addSeries(s);

  orderAxis_ = new QValueAxis(chart);
  orderAxis_->setTitleText(QStringLiteral("Номер строки"));
  orderAxis_->setLabelFormat(QStringLiteral("%.0f"));
  // Ticks on round numbers of rows whatever the zoom.
  orderAxis_->setTickType(QValueAxis::TicksDynamic);
  orderAxis_->setTickAnchor(0);
  orderAxis_->setTickInterval(1);
  // Not added to the chart here; SetAxis swaps it with orderAxis_ as the bottom axis.
  timeAxis_ = new QDateTimeAxis(chart);
  timeAxis_->setTitleText(QStringLiteral("Дата, время"));
  timeAxis_->setFormat(QStringLiteral("dd.MM.yyyy hh:mm"));
  thicknessAxis_ = new QValueAxis(chart);
  thicknessAxis_->setTitleText(QStringLiteral("H, мм"));
  thicknessAxis_->setTickType(QValueAxis::TicksDynamic);
  thicknessAxis_->setTickAnchor(0);
  chart->addAxis(orderAxis_, Qt::AlignBottom);
  chart->addAxis(thicknessAxis_, Qt::AlignLeft);
  // Every series shares both axes, so mapToPosition through ReadingsSeries is valid for all of
  // them.
  for (QAbstractSeries* s : chart->series()) {
    s->attachAxis(orderAxis_);
    s->attachAxis(thicknessAxis_);
  }
  chart->legend()->setAlignment(Qt::AlignTop);
  // A dot for the readings, a dashed stroke for the lines.
  chart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
  // Limit lines are mapped through the readings series' axes.
  limitLines_ = new LimitLinesItem(chart, ReadingsSeries);
  connect(chart, &QChart::plotAreaChanged, this, [this] { limitLines_->PlotAreaChanged(); });
  // Any range change, whether from the wheel, a rubber band or SetVisibleRange, resets the tick
  // step for the new span and posts a redraw.
  connect(orderAxis_, &QValueAxis::rangeChanged, this, [this](qreal min, qreal max) {
    orderAxis_->setTickInterval(RoundRowStep(max - min));
    ScheduleRedraw();
  });
  connect(timeAxis_, &QDateTimeAxis::rangeChanged, this, [this] { ScheduleRedraw(); });

  ThicknessChartView = new ZoomChartView(chart, this);
  ThicknessChartView->setObjectName(QStringLiteral("ThicknessChartView"));
  // The bottom axis alone: the thickness axis follows the readings of the range.
  ThicknessChartView->setRubberBand(QChartView::HorizontalRubberBand);
  connect(ThicknessChartView, &ZoomChartView::pointerMoved, this, &ChartTab::OnPointerMoved);
  connect(ThicknessChartView, &ZoomChartView::toolTipRequested, this, &ChartTab::ShowToolTip);
  connect(ThicknessChartView, &ZoomChartView::pointerLeft, this, [] { QToolTip::hideText(); });
  connect(ThicknessChartView, &ZoomChartView::clickedAt, this, [this](const QPoint& at) {
    // The nearest reading within kPickPixels; its 0-based row position is emitted.
    const int position = ReadingAt(at);
    if (position >= 0) emit rowClicked(position);
  });
}

void ChartTab::BuildHistogramChart() {
  auto* chart = new QChart;
  chart->setMargins(QMargins(4, 4, 4, 4));
  chart->setLocalizeNumbers(true);
  // The upper boundary of the area series; RefreshHistogram fills it with the bins' stepped
  // outline.
  histogramUpper_ = new QLineSeries(chart);
  HistogramSeries = new QAreaSeries(histogramUpper_);
  HistogramSeries->setName(QStringLiteral("Число замеров"));
  HistogramSeries->setBrush(QColor(70, 130, 180, 170));
  HistogramSeries->setPen(QPen(QColor(40, 80, 120)));
  HistogramNominalSeries = new QLineSeries(chart);
  HistogramNominalSeries->setName(QStringLiteral("Номинальная"));
  HistogramNominalSeries->setPen(LimitPen(kNominalColor));
  HistogramMinimumSeries = new QLineSeries(chart);
  HistogramMinimumSeries->setName(QStringLiteral("Минимально допустимая"));
  HistogramMinimumSeries->setPen(LimitPen(kMinimumColor));
  chart->addSeries(HistogramSeries);
  chart->addSeries(HistogramNominalSeries);
  chart->addSeries(HistogramMinimumSeries);
  histogramX_ = new QValueAxis(chart);
  histogramX_->setTitleText(QStringLiteral("H, мм"));
  histogramX_->setTickType(QValueAxis::TicksDynamic);
  histogramX_->setTickAnchor(0);
  histogramY_ = new QValueAxis(chart);
  histogramY_->setTitleText(QStringLiteral("Кол-во"));  // the legend names it in full; the plot is low
  histogramY_->setLabelFormat(QStringLiteral("%.0f"));
  histogramY_->setTickType(QValueAxis::TicksDynamic);
  histogramY_->setTickAnchor(0);
  chart->addAxis(histogramX_, Qt::AlignBottom);
  chart->addAxis(histogramY_, Qt::AlignLeft);
  for (QAbstractSeries* s : chart->series()) {
    s->attachAxis(histogramX_);
    s->attachAxis(histogramY_);
  }
  chart->legend()->setAlignment(Qt::AlignTop);
  chart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
  histogramLines_ = new LimitLinesItem(chart, HistogramSeries);
  connect(chart, &QChart::plotAreaChanged, this, [this] { histogramLines_->PlotAreaChanged(); });
  // The post is deferred so that a rubber band finishes setting both axes first. The flag folds
  // several range changes into one fit.
  connect(histogramX_, &QValueAxis::rangeChanged, this, [this] {
    // After the zoom has set both axes: it would put back the count axis it found.
    if (histogramFitting_ || histogramFitPosted_) return;
    histogramFitPosted_ = true;
    QTimer::singleShot(0, this, [this] {
      histogramFitPosted_ = false;
      FitHistogramRange(histogramX_->min(), histogramX_->max());
    });
  });
  HistogramChartView = new ZoomChartView(chart, this);
  HistogramChartView->setObjectName(QStringLiteral("HistogramChartView"));
  HistogramChartView->setRubberBand(QChartView::HorizontalRubberBand);
}

void ChartTab::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Refreshes only if the cache changed while the tab was hidden.
  if (stale_) Refresh();
}

QAbstractAxis* ChartTab::BottomAxis() const {
  return axis_ == ChartAxis::Order ? static_cast<QAbstractAxis*>(orderAxis_) : timeAxis_;
}

double ChartTab::ToAxis(double x) const {
  // X values are row order in order mode and gauge day counts in date-time mode; the date-time
  // axis works in milliseconds since the epoch.
  return axis_ == ChartAxis::Order ? x : DaysToMs(x);
}

double ChartTab::FromAxis(double v) const {
  return axis_ == ChartAxis::Order ? v : MsToDays(v);
}

std::pair<double, double> ChartTab::VisibleRange() const {
  if (axis_ == ChartAxis::Order) return {orderAxis_->min(), orderAxis_->max()};
  // The date-time range is turned back into day counts, so callers always work in chart x values.
  return {FromAxis(static_cast<double>(timeAxis_->min().toMSecsSinceEpoch())),
          FromAxis(static_cast<double>(timeAxis_->max().toMSecsSinceEpoch()))};
}

void ChartTab::SetVisibleRange(double from, double to) {
  if (axis_ == ChartAxis::Order) {
    // The tick interval first: the axis lays out its ticks as soon as its range changes.
    orderAxis_->setTickInterval(RoundRowStep(to - from));
    orderAxis_->setRange(from, to);
  } else {
    // The milliseconds are truncated to qint64.
    timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(DaysToMs(from))),
                        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(DaysToMs(to))));
  }
}

void ChartTab::SetAxis(ChartAxis axis) {
  // The same mode would remove and re-add the axis for nothing.
  if (axis == axis_) return;
  QChart* chart = ThicknessChartView->chart();
  // The axis objects are kept in members and re-added when the user switches back.
  chart->removeAxis(BottomAxis());
  axis_ = axis;
  QAbstractAxis* bottom = BottomAxis();
  chart->addAxis(bottom, Qt::AlignBottom);
  for (QAbstractSeries* s : chart->series()) s->attachAxis(bottom);
  // Blocks the combo's signal so that syncing it does not call SetAxis again.
  const QSignalBlocker block(AxisComboBox);
  AxisComboBox->setCurrentIndex(axis == ChartAxis::DateTime ? 1 : 0);
  ApplyFullRange();
  Redraw();
}

void ChartTab::SetMaterial(int material) {
  const Readings& r = cache_.Current();
  // An index outside the current materials falls back to all materials.
  if (material < 0 || material >= static_cast<int>(r.materials.size())) material = kAllMaterials;
  const int index = MaterialComboBox->findData(material);
  {
    const QSignalBlocker block(MaterialComboBox);
    // The combo is synced even when the material has not changed, before the early return below.
    MaterialComboBox->setCurrentIndex(material == kAllMaterials || index < 0 ? 0 : index);
  }
  if (material == material_) return;
  material_ = material;
  ApplyFullRange();
  Redraw();
  RefreshHistogram();
}

// The choice lists the materials in the order of their first row; a chosen material stays chosen
// by its name while the rows change.
void ChartTab::RefreshMaterials() {
  // The choice is matched by its displayed name, so "(без названия)" matches an unnamed material
  // again. If two names are equal, the last one wins. With no match, material_ stays on all
  // materials.
  const Readings& r = cache_.Current();
  const QString chosen = material_ == kAllMaterials ? QString() : MaterialComboBox->currentText();
  const bool wasAll = material_ == kAllMaterials;
  // Blocks SetMaterial while the list is cleared and refilled.
  const QSignalBlocker block(MaterialComboBox);
  MaterialComboBox->clear();
  MaterialComboBox->addItem(QStringLiteral("Все материалы"), kAllMaterials);
  material_ = kAllMaterials;
  for (size_t m = 0; m < r.materials.size(); ++m) {
    const QString name = r.materials[m].isEmpty() ? QStringLiteral("(без названия)") : r.materials[m];
    MaterialComboBox->addItem(name, static_cast<int>(m));
    if (!wasAll && name == chosen) {
      MaterialComboBox->setCurrentIndex(MaterialComboBox->count() - 1);
      material_ = static_cast<int>(m);
    }
  }
}

void ChartTab::Refresh() {
  stale_ = false;
  // Materials come first: the range, the chart and the histogram all read material_.
  RefreshMaterials();
  ApplyFullRange();
  Redraw();
  RefreshHistogram();
}

void ChartTab::ResetZoom() {
  ApplyFullRange();
  Redraw();
  RefreshHistogram();
}

// The whole range of the readings shown.
void ChartTab::ApplyFullRange() {
  const Readings& r = cache_.Current();
  auto [from, to] = ChartXRange(r, axis_, material_);
  // The negation also catches NaN. Example: a single reading at order 5 gives from = to = 5, and
  // the axis becomes 5 to 6. In date-time mode the range is widened by an hour on each side.
  if (!(to > from)) {
    // One reading (or none): a range around it keeps the axis drawable.
    const double pad = axis_ == ChartAxis::Order ? 1.0 : 1.0 / 24;
    to += pad;
    if (axis_ == ChartAxis::DateTime) from -= pad;
  }
  // Suppresses the redraw posted by rangeChanged; callers redraw themselves.
  drawing_ = true;
  SetVisibleRange(from, to);
  drawing_ = false;
}

// The thickness axis of the range [from, to]: every reading shown there and the limits drawn
// there, on round ticks.
void ChartTab::FitThicknessAxis(double from, double to) {
  const std::optional<std::pair<double, double>> range = ChartYRange(cache_.Current(), axis_, from, to, material_);
  // With nothing to show, the axis gets a default AxisScale.
  ApplyScale(thicknessAxis_, range ? RoundScale(range->first, range->second, kAxisTicks) : AxisScale{});
}

void ChartTab::ScheduleRedraw() {
  // Only one redraw is posted at a time. While drawing_ is set, the range change came from the tab
  // itself, which redraws on its own.
  if (drawing_ || redrawPosted_) return;
  redrawPosted_ = true;
  QTimer::singleShot(0, this, [this] {
    redrawPosted_ = false;
    Redraw();
  });
}

void ChartTab::Redraw() {
  const Readings& r = cache_.Current();
  const auto [from, to] = VisibleRange();
  // The reduction and the limit segments get the plot's width in pixels as their column count, at
  // least 100.
  const int columns = std::max(100, static_cast<int>(ThicknessChartView->chart()->plotArea().width()));
  shown_ = ReduceForChart(r, axis_, from, to, columns, material_);
  segments_ = LimitSegments(r, axis_, from, to, columns, material_);
  const auto points = [this](const std::vector<ChartPoint>& in) {
    QList<QPointF> out;
    out.reserve(static_cast<qsizetype>(in.size()));
    // Converts x values to the bottom axis units: unchanged for row order, milliseconds for
    // date-time.
    for (const ChartPoint& p : in) out.append(QPointF(ToAxis(p.x), p.y));
    return out;
  };
  drawing_ = true;
  FitThicknessAxis(from, to);
  drawing_ = false;
  ReadingsSeries->replace(points(shown_.line));
  BelowMinimumSeries->replace(points(shown_.below));
  std::vector<LimitLinesItem::Line> lines;
  bool anyNominal = false, anyMinimum = false;
  for (const LimitSegment& segment : segments_) {
    const auto add = [&](const std::optional<double>& value, bool minimum) {
      if (!value) return;
      lines.push_back({QPointF(ToAxis(segment.from), *value), QPointF(ToAxis(segment.to), *value), minimum});
      (minimum ? anyMinimum : anyNominal) = true;
    };
    add(segment.limits.nominal, false);
    add(segment.limits.minimum, true);
  }
  limitLines_->SetLines(std::move(lines));
  QChart* chart = ThicknessChartView->chart();
  ShowInLegend(chart, NominalSeries, anyNominal);
  ShowInLegend(chart, MinimumSeries, anyMinimum);
  // The below-minimum marker depends on whether any minimum is set at all, not on the visible
  // range.
  ShowInLegend(chart, BelowMinimumSeries, r.limits.HasAnyMinimum());
}

void ChartTab::RefreshHistogram() {
  const Readings& r = cache_.Current();
  histogram_ = ComputeHistogram(r, BinWidthSpinBox->value(), 2000, material_);
  QList<QPointF> upper;
  // A stepped outline. Example: with start 9, width 0.5 and counts {2, 3}, the points are (9,0),
  // (9,2), (9.5,2), (9.5,3), (10,3), (10,0).
  if (!histogram_.counts.empty()) {
    upper.append(QPointF(histogram_.start, 0));
    for (size_t i = 0; i < histogram_.counts.size(); ++i) {
      const double left = histogram_.start + static_cast<double>(i) * histogram_.width;
      upper.append(QPointF(left, histogram_.counts[i]));
      upper.append(QPointF(left + histogram_.width, histogram_.counts[i]));
    }
    upper.append(QPointF(upper.back().x(), 0));
  }
  histogramUpper_->replace(upper);
  // With no bins, the range is still one bin width wide.
  double low = histogram_.start;
  double high =
      histogram_.start + histogram_.width * static_cast<double>(std::max<size_t>(histogram_.counts.size(), 1));
  // The limits of the materials shown, each value once.
  std::set<double> nominals, minima;
  for (size_t m = 0; m < r.materials.size(); ++m) {
    if (material_ != kAllMaterials && static_cast<int>(m) != material_) continue;
    const LimitPair pair = r.limits.ForMaterial(r.materials[m]);
    if (pair.nominal) nominals.insert(*pair.nominal);
    if (pair.minimum) minima.insert(*pair.minimum);
  }
  std::vector<LimitLinesItem::Line> lines;
  // Each limit line is vertical at its value. The x range is stretched to include every limit
  // value, so no limit line falls outside the axis.
  for (const auto& [values, minimum] : {std::pair(&nominals, false), std::pair(&minima, true)}) {
    for (double v : *values) {
      // Up to the top of any zoom's counts: the item clips to the plot.
      lines.push_back({QPointF(v, 0), QPointF(v, std::numeric_limits<double>::infinity()), minimum});
      low = std::min(low, v);
      high = std::max(high, v);
    }
  }
  histogramLines_->SetLines(std::move(lines));
  QChart* chart = HistogramChartView->chart();
  ShowInLegend(chart, HistogramNominalSeries, !nominals.empty());
  ShowInLegend(chart, HistogramMinimumSeries, !minima.empty());
  const AxisScale scale = RoundScale(low, high, kAxisTicks);
  // Keeps the rangeChanged handler from posting a second fit for this range change.
  histogramFitting_ = true;
  ApplyScale(histogramX_, scale);
  histogramFitting_ = false;
  FitHistogramRange(scale.min, scale.max, scale.step);
}

// After a zoom: the bins the range cuts are shown whole, so the thinnest readings of the range are
// not cut off; the ticks stay round, and the count axis fits the bins shown.
void ChartTab::FitHistogramRange(double from, double to, double step) {
  histogramFitting_ = true;
  // Widens the range out to whole bins. Example: with start 9, width 0.5 and the range 9.2 to 9.9,
  // first is 9 + floor(0.4)·0.5 = 9 and last is 9 + ceil(1.8)·0.5 = 10. The epsilons keep a bound
  // that already lies on an edge where it is.
  if (!histogram_.counts.empty() && histogram_.width > 0 && to > from) {
    const double w = histogram_.width;
    const double first = histogram_.start + std::floor((from - histogram_.start) / w + 1e-9) * w;
    const double last = histogram_.start + std::ceil((to - histogram_.start) / w - 1e-9) * w;
    if (first < from - 1e-12 || last > to + 1e-12) {
      from = std::min(from, first);
      to = std::max(to, last);
      histogramX_->setRange(from, to);
    }
  }
  // Without a positive step, the tick is chosen from the range.
  const double tick = step > 0 ? step : RoundTickStep(from, to, kAxisTicks);
  histogramX_->setTickInterval(tick);
  histogramX_->setLabelFormat(LabelFormat(tick));
  int most = 0;
  for (size_t i = 0; i < histogram_.counts.size(); ++i) {
    const double left = histogram_.start + static_cast<double>(i) * histogram_.width;
    // Counts only the bins that overlap the range, so the count axis fits the zoom.
    if (left + histogram_.width > from && left < to) most = std::max(most, histogram_.counts[i]);
  }
  // At least 1 on top, whole counts per tick, and a top that is a multiple of the step.
  AxisScale counts = RoundScale(0, std::max(1, most), kAxisTicks);
  counts.step = std::max(1.0, counts.step);
  counts.max = std::ceil(counts.max / counts.step) * counts.step;
  ApplyScale(histogramY_, counts);
  histogramFitting_ = false;
}

QString ChartTab::ReadingText(int position) const {
  const Readings& r = cache_.Current();
  // An empty text for a position outside the rows.
  if (position < 0 || position >= r.size()) return {};
  const auto i = static_cast<size_t>(position);
  const RegionalSeparators sep = RegionalSeparators::System();
  QString when;
  // A reading with a NaN date-time shows no date or time.
  if (!std::isnan(r.DateTime[i]))
    when = TMainDataModule::DateText(r.DateTime[i]) + QLatin1Char(' ') + TMainDataModule::TimeText(r.DateTime[i], sep);
  const QString material = r.materials[static_cast<size_t>(r.material[i])];
  // Rows are shown 1-based. The reading's material is looked up by its index in materials.
  return QStringLiteral("Строка %1: %2\n№ %3\nH = %4 мм\n%5")
      .arg(QString::number(position + 1), when, TMainDataModule::NumberText(r.Number[i]),
           TMainDataModule::ThicknessText(r.Accuracy[i], r.H[i], sep).trimmed(), material);
}

QPoint ChartTab::PixelOf(int position) const {
  const Readings& r = cache_.Current();
  // Returns (−1, −1) for a position that is out of range or has no thickness.
  if (position < 0 || position >= r.size() || !r.HasThickness(position)) return {-1, -1};
  QChart* chart = ThicknessChartView->chart();
  // H is scaled by 1000 to the chart's y values. The result is in the view's viewport coordinates.
  const QPointF value(ToAxis(ChartX(r, axis_, position)), r.H[static_cast<size_t>(position)] * 1000);
  return ThicknessChartView->mapFromScene(chart->mapToScene(chart->mapToPosition(value, ReadingsSeries)));
}

// The pixel rows of the minimum lines whose x span covers the reading's pixel column.
std::vector<int> ChartTab::MinimumLineRowsAt(int position) const {
  const Readings& r = cache_.Current();
  std::vector<int> rows;
  if (position < 0 || position >= r.size() || !r.HasThickness(position)) return rows;
  QChart* chart = ThicknessChartView->chart();
  const int column = PixelOf(position).x();
  for (const LimitLinesItem::Line& line : limitLines_->Lines()) {
    if (!line.minimum) continue;
    const QPoint a =
        ThicknessChartView->mapFromScene(chart->mapToScene(chart->mapToPosition(line.from, ReadingsSeries)));
    const QPoint b = ThicknessChartView->mapFromScene(chart->mapToScene(chart->mapToPosition(line.to, ReadingsSeries)));
    if (a.x() <= column && column <= b.x()) rows.push_back(a.y());
  }
  return rows;
}

int ChartTab::ReadingAt(const QPoint& viewPos) const {
  QChart* chart = ThicknessChartView->chart();
  const QPointF at = chart->mapFromScene(ThicknessChartView->mapToScene(viewPos));
  // The plot area is widened by the pick radius, so readings on its edges can still be picked.
  if (!chart->plotArea().adjusted(-kPickPixels, -kPickPixels, kPickPixels, kPickPixels).contains(at)) return -1;
  int best = -1;
  double bestDistance = kPickPixels * kPickPixels;
  for (const std::vector<ChartPoint>* points : {&shown_.below, &shown_.line}) {
    for (const ChartPoint& p : *points) {
      const QPointF pixel = chart->mapToPosition(QPointF(ToAxis(p.x), p.y), ReadingsSeries);
      const QPointF d = pixel - at;
      const double distance = d.x() * d.x() + d.y() * d.y();
      // Because of <= and the order of the loops, a line point at the same distance as a
      // below-minimum point wins.
      if (distance <= bestDistance) {
        bestDistance = distance;
        best = p.position;
      }
    }
  }
  return best;
}

int ChartTab::DrawnPointCount() const {
  // Counts the points left after the reduction, not all readings.
  return static_cast<int>(shown_.line.size() + shown_.below.size());
}

void ChartTab::OnPointerMoved(const QPoint& viewPos) {
  // Moving off every reading hides the tooltip.
  if (ReadingAt(viewPos) < 0) {
    QToolTip::hideText();
    return;
  }
  ShowToolTip(viewPos);
}

// The tooltip stays while the pointer rests near the reading.
void ChartTab::ShowToolTip(const QPoint& viewPos) {
  const int position = ReadingAt(viewPos);
  if (position < 0) return QToolTip::hideText();
  // Positions of the view's events and of PixelOf are those of its viewport.
  QWidget* viewport = ThicknessChartView->viewport();
  const QPoint pixel = PixelOf(position);
  // The tooltip stays for up to 60000 ms while the pointer remains within kPickPixels of the
  // reading's pixel.
  const QRect rest(pixel - QPoint(kPickPixels, kPickPixels), QSize(2 * kPickPixels + 1, 2 * kPickPixels + 1));
  QToolTip::showText(viewport->mapToGlobal(viewPos), ReadingText(position), viewport, rest, 60000);
}

}  // namespace velk
