#include "inspect/ui/ChartTab.h"

#include <QAreaSeries>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QMouseEvent>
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

#include "inspect/ReadingsCache.h"

namespace velk {

namespace {

constexpr int kPickPixels = 10;
constexpr double kWheelFactor = 1.25;
const QColor kBelowMinimumColor(200, 0, 0);
const QColor kNominalColor(0, 128, 0);

const QDate& Epoch() {
  static const QDate epoch(1899, 12, 30);
  return epoch;
}

// The gauge's date-times are wall-clock times: they become local times on the date-time axis.
double DaysToMs(double days) {
  const double whole = std::floor(days);
  const int ms = std::clamp(static_cast<int>(std::llround((days - whole) * 86400000.0)), 0, 86399999);
  const QDateTime at(Epoch().addDays(static_cast<qint64>(whole)), QTime::fromMSecsSinceStartOfDay(ms));
  return static_cast<double>(at.toMSecsSinceEpoch());
}

double MsToDays(double ms) {
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(ms)));
  return static_cast<double>(Epoch().daysTo(at.date())) + at.time().msecsSinceStartOfDay() / 86400000.0;
}

// 1, 2 or 5 times a power of ten, at least 1 and not below the raw step.
double RoundStep(double raw) {
  if (!(raw > 1)) return 1;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double factor : {1.0, 2.0, 5.0})
    if (factor * power >= raw) return factor * power;
  return 10 * power;
}

QPen LimitPen(const QColor& color) {
  QPen pen(color);
  pen.setStyle(Qt::DashLine);
  pen.setWidth(2);
  return pen;
}

// The limits the lines show: the project's, or those of the only material when there is one.
TLimitPair ShownLimits(const TReadings& r) {
  return r.Materials.size() == 1 ? r.Limits.ForMaterial(r.Materials.front()) : r.Limits.Project;
}

}  // namespace

// --- Zooming view --------------------------------------------------------------------------------

TZoomChartView::TZoomChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {
  setRubberBand(QChartView::RectangleRubberBand);
  setMouseTracking(true);
  setRenderHint(QPainter::Antialiasing, false);
}

void TZoomChartView::wheelEvent(QWheelEvent* event) {
  const QRectF area = chart()->plotArea();
  const QPointF at = chart()->mapFromScene(mapToScene(event->position().toPoint()));
  const int steps = event->angleDelta().y() / 120;
  if (steps == 0 || !area.contains(at)) return QChartView::wheelEvent(event);
  const double factor = std::pow(kWheelFactor, steps);
  const double width = area.width() / factor;
  const double left = at.x() - (at.x() - area.left()) / factor;
  chart()->zoomIn(QRectF(left, area.top(), width, area.height()));
  event->accept();
}

void TZoomChartView::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->position().toPoint();
  pressedLeft_ = event->button() == Qt::LeftButton;
  QChartView::mousePressEvent(event);
}

void TZoomChartView::mouseMoveEvent(QMouseEvent* event) {
  emit pointerMoved(event->position().toPoint());
  QChartView::mouseMoveEvent(event);
}

void TZoomChartView::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const bool click = pressedLeft_ && event->button() == Qt::LeftButton && (at - pressed_).manhattanLength() < 3;
  pressedLeft_ = false;
  if (click) {
    // A press and release in place is a click, not a rubber band to zoom to.
    if (rubberBand() != QChartView::NoRubberBand) {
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

void TZoomChartView::leaveEvent(QEvent* event) {
  emit pointerLeft();
  QChartView::leaveEvent(event);
}

// --- Tab -----------------------------------------------------------------------------------------

TChartTab::TChartTab(TReadingsCache& cache, QWidget* parent) : QWidget(parent), cache_(cache) {
  setObjectName(QStringLiteral("ChartTabSheet"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* tools = new QHBoxLayout;
  tools->addWidget(new QLabel(QStringLiteral("По оси X:"), this));
  AxisComboBox = new QComboBox(this);
  AxisComboBox->setObjectName(QStringLiteral("AxisComboBox"));
  AxisComboBox->addItems({QStringLiteral("Порядок замеров"), QStringLiteral("Дата, время")});
  tools->addWidget(AxisComboBox);
  ResetZoomButton = new QPushButton(QStringLiteral("Сбросить масштаб"), this);
  ResetZoomButton->setObjectName(QStringLiteral("ResetZoomButton"));
  tools->addWidget(ResetZoomButton);
  tools->addSpacing(16);
  tools->addWidget(new QLabel(QStringLiteral("Интервал гистограммы:"), this));
  BinWidthSpinBox = new QDoubleSpinBox(this);
  BinWidthSpinBox->setObjectName(QStringLiteral("BinWidthSpinBox"));
  BinWidthSpinBox->setDecimals(3);
  BinWidthSpinBox->setRange(0, 1000);
  BinWidthSpinBox->setSingleStep(0.05);
  BinWidthSpinBox->setSpecialValueText(QStringLiteral("авто"));
  BinWidthSpinBox->setSuffix(QStringLiteral(" мм"));
  tools->addWidget(BinWidthSpinBox);
  tools->addStretch();
  layout->addLayout(tools);

  BuildThicknessChart();
  BuildHistogramChart();
  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->addWidget(ThicknessChartView);
  splitter->addWidget(HistogramChartView);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 2);
  layout->addWidget(splitter);

  connect(AxisComboBox, &QComboBox::currentIndexChanged, this,
          [this](int index) { SetAxis(index == 1 ? TChartAxis::DateTime : TChartAxis::Order); });
  connect(ResetZoomButton, &QPushButton::clicked, this, &TChartTab::ResetZoom);
  connect(BinWidthSpinBox, &QDoubleSpinBox::valueChanged, this, [this] { RefreshHistogram(); });
  connect(&cache_, &TReadingsCache::changed, this, [this] {
    stale_ = true;
    if (isVisible()) Refresh();
  });
}

void TChartTab::BuildThicknessChart() {
  auto* chart = new QChart;
  chart->setMargins(QMargins(4, 4, 4, 4));
  chart->setLocalizeNumbers(true);
  ReadingsSeries = new QLineSeries(chart);
  ReadingsSeries->setName(QStringLiteral("Толщина"));
  BelowMinimumSeries = new QScatterSeries(chart);
  BelowMinimumSeries->setName(QStringLiteral("Ниже минимума"));
  BelowMinimumSeries->setColor(kBelowMinimumColor);
  BelowMinimumSeries->setBorderColor(kBelowMinimumColor);
  BelowMinimumSeries->setMarkerSize(6);
  NominalSeries = new QLineSeries(chart);
  NominalSeries->setName(QStringLiteral("Номинальная"));
  NominalSeries->setPen(LimitPen(kNominalColor));
  MinimumSeries = new QLineSeries(chart);
  MinimumSeries->setName(QStringLiteral("Минимально допустимая"));
  MinimumSeries->setPen(LimitPen(kBelowMinimumColor));
  for (QXYSeries* s :
       std::initializer_list<QXYSeries*>{ReadingsSeries, BelowMinimumSeries, NominalSeries, MinimumSeries})
    chart->addSeries(s);

  orderAxis_ = new QValueAxis(chart);
  orderAxis_->setTitleText(QStringLiteral("Порядковый номер замера"));
  orderAxis_->setLabelFormat(QStringLiteral("%.0f"));
  // Ticks on round numbers of readings whatever the zoom.
  orderAxis_->setTickType(QValueAxis::TicksDynamic);
  orderAxis_->setTickAnchor(0);
  orderAxis_->setTickInterval(1);
  timeAxis_ = new QDateTimeAxis(chart);
  timeAxis_->setTitleText(QStringLiteral("Дата, время"));
  timeAxis_->setFormat(QStringLiteral("dd.MM.yyyy hh:mm"));
  thicknessAxis_ = new QValueAxis(chart);
  thicknessAxis_->setTitleText(QStringLiteral("H, мм"));
  chart->addAxis(orderAxis_, Qt::AlignBottom);
  chart->addAxis(thicknessAxis_, Qt::AlignLeft);
  for (QAbstractSeries* s : chart->series()) {
    s->attachAxis(orderAxis_);
    s->attachAxis(thicknessAxis_);
  }
  chart->legend()->setAlignment(Qt::AlignTop);
  connect(orderAxis_, &QValueAxis::rangeChanged, this, [this](qreal min, qreal max) {
    orderAxis_->setTickInterval(RoundStep((max - min) / 5));
    ScheduleRedraw();
  });
  connect(timeAxis_, &QDateTimeAxis::rangeChanged, this, [this] { ScheduleRedraw(); });

  ThicknessChartView = new TZoomChartView(chart, this);
  ThicknessChartView->setObjectName(QStringLiteral("ThicknessChartView"));
  connect(ThicknessChartView, &TZoomChartView::pointerMoved, this, &TChartTab::OnPointerMoved);
  connect(ThicknessChartView, &TZoomChartView::pointerLeft, this, [] { QToolTip::hideText(); });
  connect(ThicknessChartView, &TZoomChartView::clickedAt, this, [this](const QPoint& at) {
    const int position = ReadingAt(at);
    if (position >= 0) emit rowClicked(position);
  });
}

void TChartTab::BuildHistogramChart() {
  auto* chart = new QChart;
  chart->setMargins(QMargins(4, 4, 4, 4));
  chart->setLocalizeNumbers(true);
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
  HistogramMinimumSeries->setPen(LimitPen(kBelowMinimumColor));
  chart->addSeries(HistogramSeries);
  chart->addSeries(HistogramNominalSeries);
  chart->addSeries(HistogramMinimumSeries);
  histogramX_ = new QValueAxis(chart);
  histogramX_->setTitleText(QStringLiteral("H, мм"));
  histogramY_ = new QValueAxis(chart);
  histogramY_->setTitleText(QStringLiteral("Кол-во"));  // the legend names it in full; the plot is low
  histogramY_->setLabelFormat(QStringLiteral("%.0f"));
  chart->addAxis(histogramX_, Qt::AlignBottom);
  chart->addAxis(histogramY_, Qt::AlignLeft);
  for (QAbstractSeries* s : chart->series()) {
    s->attachAxis(histogramX_);
    s->attachAxis(histogramY_);
  }
  chart->legend()->setAlignment(Qt::AlignTop);
  HistogramChartView = new TZoomChartView(chart, this);
  HistogramChartView->setObjectName(QStringLiteral("HistogramChartView"));
  HistogramChartView->setRubberBand(QChartView::HorizontalRubberBand);
}

void TChartTab::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (stale_) Refresh();
}

QAbstractAxis* TChartTab::BottomAxis() const {
  return axis_ == TChartAxis::Order ? static_cast<QAbstractAxis*>(orderAxis_) : timeAxis_;
}

double TChartTab::ToAxis(double x) const {
  return axis_ == TChartAxis::Order ? x : DaysToMs(x);
}

double TChartTab::FromAxis(double v) const {
  return axis_ == TChartAxis::Order ? v : MsToDays(v);
}

std::pair<double, double> TChartTab::VisibleRange() const {
  if (axis_ == TChartAxis::Order) return {orderAxis_->min(), orderAxis_->max()};
  return {FromAxis(static_cast<double>(timeAxis_->min().toMSecsSinceEpoch())),
          FromAxis(static_cast<double>(timeAxis_->max().toMSecsSinceEpoch()))};
}

void TChartTab::SetVisibleRange(double from, double to) {
  if (axis_ == TChartAxis::Order) {
    // The tick interval first: the axis lays out its ticks as soon as its range changes.
    orderAxis_->setTickInterval(RoundStep((to - from) / 5));
    orderAxis_->setRange(from, to);
  } else {
    timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(DaysToMs(from))),
                        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(DaysToMs(to))));
  }
}

void TChartTab::SetAxis(TChartAxis axis) {
  if (axis == axis_) return;
  QChart* chart = ThicknessChartView->chart();
  chart->removeAxis(BottomAxis());
  axis_ = axis;
  QAbstractAxis* bottom = BottomAxis();
  chart->addAxis(bottom, Qt::AlignBottom);
  for (QAbstractSeries* s : chart->series()) s->attachAxis(bottom);
  const QSignalBlocker block(AxisComboBox);
  AxisComboBox->setCurrentIndex(axis == TChartAxis::DateTime ? 1 : 0);
  ApplyFullRange();
  Redraw();
}

void TChartTab::Refresh() {
  stale_ = false;
  ApplyFullRange();
  Redraw();
  RefreshHistogram();
}

void TChartTab::ResetZoom() {
  ApplyFullRange();
  Redraw();
}

// The whole range of the readings on both axes, the limits included.
void TChartTab::ApplyFullRange() {
  const TReadings& r = cache_.Current();
  auto [from, to] = ChartXRange(r, axis_);
  if (!(to > from)) {
    // One reading (or none): a range around it keeps the axis drawable.
    const double pad = axis_ == TChartAxis::Order ? 1.0 : 1.0 / 24;
    from -= pad;
    to += pad;
  }
  double low = std::numeric_limits<double>::infinity(), high = -low;
  for (int p = 0; p < r.size(); ++p) {
    if (!r.HasThickness(p)) continue;
    low = std::min(low, r.H[static_cast<size_t>(p)] * 1000);
    high = std::max(high, r.H[static_cast<size_t>(p)] * 1000);
  }
  const TLimitPair limits = ShownLimits(r);
  for (const std::optional<double>& v : {limits.Nominal, limits.Minimum}) {
    if (!v) continue;
    low = std::min(low, *v);
    high = std::max(high, *v);
  }
  if (!(low <= high)) low = 0, high = 1;
  const double margin = std::max((high - low) * 0.05, 0.05);
  drawing_ = true;
  SetVisibleRange(from, to);
  thicknessAxis_->setRange(std::max(0.0, low - margin), high + margin);
  thicknessAxis_->applyNiceNumbers();  // round millimetres at the ticks
  drawing_ = false;
  // The limit lines run over the whole range; zooming only cuts them.
  const auto line = [&](QLineSeries* series, const std::optional<double>& value) {
    series->clear();
    if (value) series->replace(QList<QPointF>{{ToAxis(from), *value}, {ToAxis(to), *value}});
    series->setVisible(value.has_value());
  };
  line(NominalSeries, limits.Nominal);
  line(MinimumSeries, limits.Minimum);
}

void TChartTab::ScheduleRedraw() {
  if (drawing_ || redrawPosted_) return;
  redrawPosted_ = true;
  QTimer::singleShot(0, this, [this] {
    redrawPosted_ = false;
    Redraw();
  });
}

void TChartTab::Redraw() {
  const TReadings& r = cache_.Current();
  const auto [from, to] = VisibleRange();
  const int columns = std::max(100, static_cast<int>(ThicknessChartView->chart()->plotArea().width()));
  shown_ = ReduceForChart(r, axis_, from, to, columns);
  const auto points = [this](const std::vector<TChartPoint>& in) {
    QList<QPointF> out;
    out.reserve(static_cast<qsizetype>(in.size()));
    for (const TChartPoint& p : in) out.append(QPointF(ToAxis(p.X), p.Y));
    return out;
  };
  ReadingsSeries->replace(points(shown_.Line));
  BelowMinimumSeries->replace(points(shown_.Below));
}

void TChartTab::RefreshHistogram() {
  const TReadings& r = cache_.Current();
  histogram_ = ComputeHistogram(r, BinWidthSpinBox->value());
  QList<QPointF> upper;
  int most = 0;
  if (!histogram_.Counts.empty()) {
    upper.append(QPointF(histogram_.Start, 0));
    for (size_t i = 0; i < histogram_.Counts.size(); ++i) {
      const double left = histogram_.Start + static_cast<double>(i) * histogram_.Width;
      upper.append(QPointF(left, histogram_.Counts[i]));
      upper.append(QPointF(left + histogram_.Width, histogram_.Counts[i]));
      most = std::max(most, histogram_.Counts[i]);
    }
    upper.append(QPointF(upper.back().x(), 0));
  }
  histogramUpper_->replace(upper);
  double low = histogram_.Start;
  double high =
      histogram_.Start + histogram_.Width * static_cast<double>(std::max<size_t>(histogram_.Counts.size(), 1));
  const TLimitPair limits = ShownLimits(r);
  const double top = std::max(1, most) * 1.08;
  const auto line = [&](QLineSeries* series, const std::optional<double>& value) {
    series->clear();
    if (value) {
      series->replace(QList<QPointF>{{*value, 0}, {*value, top}});
      low = std::min(low, *value);
      high = std::max(high, *value);
    }
    series->setVisible(value.has_value());
  };
  line(HistogramNominalSeries, limits.Nominal);
  line(HistogramMinimumSeries, limits.Minimum);
  const double margin = (high - low) * 0.03 + 1e-9;
  histogramX_->setRange(low - margin, high + margin);
  histogramY_->setRange(0, top);
  histogramY_->applyNiceNumbers();
}

QString TChartTab::ReadingText(int position) const {
  const TReadings& r = cache_.Current();
  if (position < 0 || position >= r.size()) return {};
  const auto i = static_cast<size_t>(position);
  const RegionalSeparators sep = RegionalSeparators::System();
  QString when;
  if (!std::isnan(r.DateTime[i]))
    when = TMainDataModule::DateText(r.DateTime[i]) + QLatin1Char(' ') + TMainDataModule::TimeText(r.DateTime[i], sep);
  const QString material = r.Materials[static_cast<size_t>(r.Material[i])];
  return QStringLiteral("%1\n№ %2\nH = %3 мм\n%4")
      .arg(when, TMainDataModule::NumberText(r.Number[i]),
           TMainDataModule::ThicknessText(r.Accuracy[i], r.H[i], sep).trimmed(), material);
}

QPoint TChartTab::PixelOf(int position) const {
  const TReadings& r = cache_.Current();
  if (position < 0 || position >= r.size() || !r.HasThickness(position)) return {-1, -1};
  QChart* chart = ThicknessChartView->chart();
  const QPointF value(ToAxis(ChartX(r, axis_, position)), r.H[static_cast<size_t>(position)] * 1000);
  return ThicknessChartView->mapFromScene(chart->mapToScene(chart->mapToPosition(value, ReadingsSeries)));
}

int TChartTab::ReadingAt(const QPoint& viewPos) const {
  QChart* chart = ThicknessChartView->chart();
  const QPointF at = chart->mapFromScene(ThicknessChartView->mapToScene(viewPos));
  if (!chart->plotArea().adjusted(-kPickPixels, -kPickPixels, kPickPixels, kPickPixels).contains(at)) return -1;
  int best = -1;
  double bestDistance = kPickPixels * kPickPixels;
  for (const std::vector<TChartPoint>* points : {&shown_.Below, &shown_.Line}) {
    for (const TChartPoint& p : *points) {
      const QPointF pixel = chart->mapToPosition(QPointF(ToAxis(p.X), p.Y), ReadingsSeries);
      const QPointF d = pixel - at;
      const double distance = d.x() * d.x() + d.y() * d.y();
      if (distance <= bestDistance) {
        bestDistance = distance;
        best = p.Position;
      }
    }
  }
  return best;
}

int TChartTab::DrawnPointCount() const {
  return static_cast<int>(shown_.Line.size() + shown_.Below.size());
}

void TChartTab::OnPointerMoved(const QPoint& viewPos) {
  const int position = ReadingAt(viewPos);
  if (position < 0) {
    QToolTip::hideText();
    return;
  }
  QToolTip::showText(ThicknessChartView->mapToGlobal(viewPos), ReadingText(position), ThicknessChartView);
}

}  // namespace velk
