#pragma once
// What the thickness chart draws, computed without widgets: the readings of the visible range
// reduced to a few points per pixel column, and the histogram of the thickness.
//
// The reduction keeps, per pixel column, the thinnest and the thickest reading in their order, so
// a single thin reading among a million still shows; readings below their minimum are reduced the
// same way into a series of their own.
#include <vector>

#include "inspect/Readings.h"

namespace velk {

// The bottom axis: the reading's position in the grid's order, or its date-time (days since
// 30 December 1899).
enum class TChartAxis { Order, DateTime };

struct TChartPoint {
  double X = 0;       // position or date-time, by the axis
  double Y = 0;       // millimetres
  int Position = -1;  // the row, 0-based in the grid's order
  bool operator==(const TChartPoint&) const = default;
};

struct TReducedSeries {
  std::vector<TChartPoint> Line;   // every reading, reduced
  std::vector<TChartPoint> Below;  // readings below their minimum, reduced
};

// X of a row on the axis; NaN for a row the axis cannot place (no date-time) or without thickness.
double ChartX(const TReadings& readings, TChartAxis axis, int position);
// The range of X over the readings with a thickness; {0, 0} without any.
std::pair<double, double> ChartXRange(const TReadings& readings, TChartAxis axis);

// The readings with from <= X <= to, at most two per column and series, plus the nearest reading on
// each side outside the range so that the line runs to the edges.
TReducedSeries ReduceForChart(const TReadings& readings, TChartAxis axis, double from, double to, int columns);

// The row nearest to X (by X, then by position); -1 when no reading has a thickness.
int NearestReading(const TReadings& readings, TChartAxis axis, double x);

struct THistogram {
  double Start = 0;         // millimetres, left edge of the first bin
  double Width = 0;         // millimetres
  std::vector<int> Counts;  // readings per bin; a reading on an edge belongs to the bin on its right
};

// Bin width from the data: the Freedman–Diaconis width (2 IQR / n^(1/3)), never finer than the
// finest step the readings show, rounded up to 1, 2 or 5 times a power of ten.
double AutoBinWidth(const TReadings& readings);
// The smallest of 1, 2, 5 × 10ⁿ not below `raw`: the step of round axis ticks and bin widths (1 for a
// step that is not a positive number).
double NiceStep(double raw);
// widthMm <= 0 chooses the width from the data. A width that would make more than maxBins bins
// is widened to fit.
THistogram ComputeHistogram(const TReadings& readings, double widthMm, int maxBins = 2000);

}  // namespace velk
