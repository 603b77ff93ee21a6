#pragma once
// The "График" tab: the thickness against the row number (or the date-time) of all materials or of
// the one chosen, each material's nominal and minimum drawn as lines over its own readings, the
// readings below their minimum in red, and the histogram of the thickness with the limits marked.
// The wheel and a rubber band zoom the bottom axis, a button resets; the thickness axis always
// takes in every reading of the visible range, on round ticks. Hovering names the reading, clicking
// it asks for its row.
//
// Only the readings of the visible range are drawn, reduced to two per pixel column, so a million
// rows draw as fast as a thousand.
#include <QChartView>
#include <QWidget>

#include "inspect/ChartData.h"

class QComboBox;
class QDoubleSpinBox;
class QPushButton;
class QLineSeries;
class QScatterSeries;
class QAreaSeries;
class QValueAxis;
class QDateTimeAxis;
class QAbstractAxis;

namespace velk {

class ReadingsCache;
class LimitLinesItem;

// A chart view that zooms its bottom axis with the wheel around the pointer, zooms to a rubber
// band, and tells where the pointer rests and where it was clicked (a press and release in place).
class ZoomChartView : public QChartView {
  Q_OBJECT
 public:
  explicit ZoomChartView(QChart* chart, QWidget* parent = nullptr);

 signals:
  void pointerMoved(const QPoint& viewPos);
  void pointerLeft();
  void clickedAt(const QPoint& viewPos);
  // The pointer rested: the place for a tooltip (the scene would hide any tooltip it has none for).
  void toolTipRequested(const QPoint& viewPos);

 protected:
  bool viewportEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QPoint pressed_;
  bool pressedLeft_ = false;
};

class ChartTab : public QWidget {
  Q_OBJECT
 public:
  // The cache must outlive the tab.
  explicit ChartTab(ReadingsCache& cache, QWidget* parent = nullptr);

  // Reads the readings again and draws them over their whole range.
  void Refresh();
  // Draws the visible range again (after a zoom).
  void Redraw();
  void ResetZoom();
  void SetAxis(ChartAxis axis);
  ChartAxis Axis() const { return axis_; }
  // kAllMaterials or an index into the readings' materials.
  void SetMaterial(int material);
  int Material() const { return material_; }
  // The visible range of the bottom axis in its own units (position, or days since 30.12.1899).
  std::pair<double, double> VisibleRange() const;
  void SetVisibleRange(double from, double to);
  // The text shown when the pointer rests on a reading.
  QString ReadingText(int position) const;
  // The reading drawn nearest to a point of the thickness chart's view, within a few pixels; -1
  // when none is that near. PixelOf is where a drawn reading is.
  int ReadingAt(const QPoint& viewPos) const;
  QPoint PixelOf(int position) const;
  int DrawnPointCount() const;
  // The limit lines drawn over the visible range, and the pixel rows of the thickness chart's view at
  // which a minimum line is drawn in the pixel column of a reading.
  const std::vector<LimitSegment>& LimitSegmentsShown() const { return segments_; }
  std::vector<int> MinimumLineRowsAt(int position) const;
  QValueAxis* ThicknessAxis() const { return thicknessAxis_; }
  QValueAxis* OrderAxis() const { return orderAxis_; }
  QValueAxis* HistogramAxis() const { return histogramX_; }

  ZoomChartView* ThicknessChartView = nullptr;
  ZoomChartView* HistogramChartView = nullptr;
  QComboBox* AxisComboBox = nullptr;
  QComboBox* MaterialComboBox = nullptr;
  QPushButton* ResetZoomButton = nullptr;
  QDoubleSpinBox* BinWidthSpinBox = nullptr;
  QLineSeries* ReadingsSeries = nullptr;
  QScatterSeries* BelowMinimumSeries = nullptr;
  // The limit lines are drawn over the plot by their own item; these series hold no points and
  // give the legend its marks, shown while such a line is drawn.
  QLineSeries* NominalSeries = nullptr;
  QLineSeries* MinimumSeries = nullptr;
  QAreaSeries* HistogramSeries = nullptr;
  QLineSeries* HistogramNominalSeries = nullptr;
  QLineSeries* HistogramMinimumSeries = nullptr;
  double HistogramWidth() const { return histogram_.width; }

 signals:
  void rowClicked(int position);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildThicknessChart();
  void BuildHistogramChart();
  void RefreshHistogram();
  void RefreshMaterials();
  // step 0: the round step of the range.
  void FitHistogramRange(double from, double to, double step = 0);
  void FitThicknessAxis(double from, double to);
  void ScheduleRedraw();
  void OnPointerMoved(const QPoint& viewPos);
  void ShowToolTip(const QPoint& viewPos);
  void ApplyFullRange();
  double ToAxis(double x) const;    // position or days -> chart value (ms for date-time)
  double FromAxis(double v) const;  // chart value -> position or days
  QAbstractAxis* BottomAxis() const;

  ReadingsCache& cache_;
  ChartAxis axis_ = ChartAxis::Order;
  int material_ = kAllMaterials;
  QValueAxis* orderAxis_ = nullptr;
  QDateTimeAxis* timeAxis_ = nullptr;
  QValueAxis* thicknessAxis_ = nullptr;
  QValueAxis* histogramX_ = nullptr;
  QValueAxis* histogramY_ = nullptr;
  QLineSeries* histogramUpper_ = nullptr;
  LimitLinesItem* limitLines_ = nullptr;
  LimitLinesItem* histogramLines_ = nullptr;
  Histogram histogram_;
  ReducedSeries shown_;
  std::vector<LimitSegment> segments_;
  bool histogramFitting_ = false;
  bool histogramFitPosted_ = false;
  bool stale_ = true;
  bool redrawPosted_ = false;
  bool drawing_ = false;
};

}  // namespace velk
