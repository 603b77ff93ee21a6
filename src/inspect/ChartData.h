#pragma once
// What the thickness chart draws, computed without widgets: the readings of the visible range
// reduced to a few points per pixel column, and the histogram of the thickness.
//
// The reduction keeps, per pixel column, the thinnest and the thickest reading in their order, so
// a single thin reading among a million still shows; readings below their minimum are reduced the
// same way into a series of their own.
#include <optional>
#include <utility>
#include <vector>

#include "inspect/Readings.h"

namespace velk {

// The bottom axis: the reading's row number in the grid's order (from 1), or its date-time (days
// since 30 December 1899).
enum class ChartAxis { Order, DateTime };

// Which readings a chart shows: all, or those of one material (an index into Readings::Materials).
inline constexpr int kAllMaterials = -1;

struct ChartPoint {
  double x = 0;       // row number or date-time, by the axis
  double y = 0;       // millimetres
  int position = -1;  // the row, 0-based in the grid's order
  bool operator==(const ChartPoint&) const = default;
};

struct ReducedSeries {
  std::vector<ChartPoint> line;   // every reading, reduced
  std::vector<ChartPoint> below;  // readings below their minimum, reduced
};

// X of a row on the axis; NaN for a row the axis cannot place (no date-time) or without thickness.
double ChartX(const Readings& readings, ChartAxis axis, int position);
// The range of X over the readings shown; {0, 0} without any.
std::pair<double, double> ChartXRange(const Readings& readings, ChartAxis axis, int material = kAllMaterials);

// The readings shown with from <= X <= to, at most two per column and series, plus the nearest
// reading on each side outside the range so that the line runs to the edges.
ReducedSeries ReduceForChart(const Readings& readings, ChartAxis axis, double from, double to, int columns,
                              int material = kAllMaterials);

// The row shown nearest to X (by X, then by position); -1 when no reading shown has a thickness.
int NearestReading(const Readings& readings, ChartAxis axis, double x, int material = kAllMaterials);

// A stretch of the bottom axis over which one set of limits applies to the readings drawn there.
// Each material's lines run over its own readings only, so a reading below its minimum always
// lies under a drawn minimum line of its material, wherever the materials alternate.
struct LimitSegment {
  double from = 0;  // X, by the axis
  double to = 0;
  LimitPair limits;  // those of the material(s) of the readings there
  bool operator==(const LimitSegment&) const = default;
};

// The limit segments over [from, to]: the readings are split into columns as for the reduction; in
// each column, each distinct pair of limits its readings have spans the column, and neighbouring
// columns with the same pair join. A lone reading's column is widened to half the way to its
// neighbours, so a zoom on a few readings draws each reading's limits across its own place.
// Readings without any limit give no segment. Segments come ordered by From, then by the pair.
std::vector<LimitSegment> LimitSegments(const Readings& readings, ChartAxis axis, double from, double to,
                                         int columns, int material = kAllMaterials);

// The range of the thickness axis that a view of [from, to] needs: the thinnest and thickest reading
// shown there and the limits drawn there; nothing when there is neither. A zoom takes it again, so
// no reading of the zoomed range is cut off.
std::optional<std::pair<double, double>> ChartYRange(const Readings& readings, ChartAxis axis, double from, double to,
                                                     int material = kAllMaterials);

// An axis with round ticks: Min and Max are multiples of Step, Step is 1, 2 or 5 × 10ⁿ; Min is 0
// when the values are not negative and the step would reach 0 anyway.
struct AxisScale {
  double min = 0;
  double max = 1;
  double step = 1;
  bool operator==(const AxisScale&) const = default;
};
// A scale over [low, high] with about `ticks` intervals; a scale never starts below 0 for values
// that are not negative. low > high or a non-finite value gives the scale 0..1.
AxisScale RoundScale(double low, double high, int ticks = 5);
// The tick step of an axis showing [min, max] with about `ticks` intervals.
double RoundTickStep(double min, double max, int ticks = 5);

struct Histogram {
  double start = 0;         // millimetres, left edge of the first bin
  double width = 0;         // millimetres
  std::vector<int> counts;  // readings per bin; a reading on an edge belongs to the bin on its right
};

// Bin width from the data (readings of `material`, or all): the finer of the Freedman–Diaconis width
// (2 IQR / n^(1/3)) and the spread over √n bins, but no more than 200 bins over the spread, rounded
// down to 1, 2 or 5 times a power of ten and never finer than the last decimal the readings show.
// 250 readings spread evenly over 2–40 mm get 2 mm bins.
double AutoBinWidth(const Readings& readings, int material = kAllMaterials);
// The smallest of 1, 2, 5 × 10ⁿ not below `raw`: the step of round axis ticks and bin widths (1 for a
// step that is not a positive number).
double NiceStep(double raw);
// The largest of 1, 2, 5 × 10ⁿ not above `raw` (1 for a step that is not a positive number).
double NiceStepBelow(double raw);
// widthMm <= 0 chooses the width from the data. A width that would make more than maxBins bins
// is widened to fit.
Histogram ComputeHistogram(const Readings& readings, double widthMm, int maxBins = 2000,
                            int material = kAllMaterials);

}  // namespace velk
