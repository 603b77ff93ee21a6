#include "inspect/ChartData.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velk {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double Millimetres(const TReadings& r, int position) {
  return r.H[static_cast<size_t>(position)] * 1000.0;
}

// Positions [first, last) whose X lies in [from, to]. X grows with the position on both axes: the
// grid is ordered by date-time, and rows without one come first.
std::pair<int, int> PositionsIn(const TReadings& r, TChartAxis axis, double from, double to) {
  const int n = r.size();
  if (axis == TChartAxis::Order) {
    const int first = std::clamp(static_cast<int>(std::ceil(from)), 0, n);
    const int last = std::clamp(static_cast<int>(std::floor(to)) + 1, first, n);
    return {first, last};
  }
  const auto begin = r.DateTime.begin();
  const auto dated = std::partition_point(begin, r.DateTime.end(), [](double t) { return std::isnan(t); });
  const auto first = std::lower_bound(dated, r.DateTime.end(), from);
  const auto last = std::upper_bound(first, r.DateTime.end(), to);
  return {static_cast<int>(first - begin), static_cast<int>(last - begin)};
}

// Thinnest and thickest reading of one pixel column, for one series.
struct Column {
  int low = -1;
  int high = -1;
  void add(const TReadings& r, int position) {
    const double h = r.H[static_cast<size_t>(position)];
    if (low < 0 || h < r.H[static_cast<size_t>(low)]) low = position;
    if (high < 0 || h > r.H[static_cast<size_t>(high)]) high = position;
  }
  void appendTo(const TReadings& r, TChartAxis axis, std::vector<TChartPoint>& out) const {
    if (low < 0) return;
    const int a = std::min(low, high), b = std::max(low, high);
    out.push_back({ChartX(r, axis, a), Millimetres(r, a), a});
    if (b != a) out.push_back({ChartX(r, axis, b), Millimetres(r, b), b});
  }
};

// The nearest reading with a thickness from `position` in steps of `step`; -1 when none.
int NearestWithThickness(const TReadings& r, TChartAxis axis, int position, int step) {
  for (int p = position; p >= 0 && p < r.size(); p += step) {
    if (r.HasThickness(p) && !std::isnan(ChartX(r, axis, p))) return p;
  }
  return -1;
}

}  // namespace

double ChartX(const TReadings& r, TChartAxis axis, int position) {
  if (!r.HasThickness(position)) return kNaN;
  return axis == TChartAxis::Order ? position : r.DateTime[static_cast<size_t>(position)];
}

std::pair<double, double> ChartXRange(const TReadings& r, TChartAxis axis) {
  const int first = NearestWithThickness(r, axis, 0, 1);
  const int last = NearestWithThickness(r, axis, r.size() - 1, -1);
  if (first < 0) return {0, 0};
  return {ChartX(r, axis, first), ChartX(r, axis, last)};
}

TReducedSeries ReduceForChart(const TReadings& r, TChartAxis axis, double from, double to, int columns) {
  TReducedSeries out;
  if (r.size() == 0 || !(to >= from) || columns < 1) return out;
  const auto [first, last] = PositionsIn(r, axis, from, to);
  const double span = to - from;
  std::vector<Column> line(static_cast<size_t>(columns)), below(static_cast<size_t>(columns));
  for (int p = first; p < last; ++p) {
    if (!r.HasThickness(p)) continue;
    const double x = ChartX(r, axis, p);
    const int c = span > 0 ? std::min(columns - 1, static_cast<int>((x - from) / span * columns)) : 0;
    line[static_cast<size_t>(c)].add(r, p);
    if (r.Class[static_cast<size_t>(p)] == TThicknessClass::BelowMinimum) below[static_cast<size_t>(c)].add(r, p);
  }
  out.Line.reserve(static_cast<size_t>(columns) * 2 + 2);
  if (const int before = NearestWithThickness(r, axis, first - 1, -1); before >= 0)
    out.Line.push_back({ChartX(r, axis, before), Millimetres(r, before), before});
  for (const Column& c : line) c.appendTo(r, axis, out.Line);
  if (const int after = NearestWithThickness(r, axis, last, 1); after >= 0)
    out.Line.push_back({ChartX(r, axis, after), Millimetres(r, after), after});
  for (const Column& c : below) c.appendTo(r, axis, out.Below);
  return out;
}

int NearestReading(const TReadings& r, TChartAxis axis, double x) {
  if (r.size() == 0 || std::isnan(x)) return -1;
  const auto [first, last] = PositionsIn(r, axis, x, std::numeric_limits<double>::infinity());
  (void)last;
  const int right = NearestWithThickness(r, axis, first, 1);
  const int left = NearestWithThickness(r, axis, first - 1, -1);
  if (left < 0) return right;
  if (right < 0) return left;
  return std::fabs(ChartX(r, axis, right) - x) < std::fabs(x - ChartX(r, axis, left)) ? right : left;
}

double AutoBinWidth(const TReadings& r) {
  std::vector<double> mm;
  mm.reserve(r.H.size());
  int places = 0;
  for (int p = 0; p < r.size(); ++p) {
    if (!r.HasThickness(p)) continue;
    mm.push_back(Millimetres(r, p));
    places = std::max(places, ThicknessPlaces(r.Accuracy[static_cast<size_t>(p)]));
  }
  const double finest = std::pow(10.0, -std::min(places, 12));
  if (mm.size() < 2) return NiceStep(std::max(finest, 1.0));
  const auto quartile = [&](double q) {
    const auto at = mm.begin() + static_cast<std::ptrdiff_t>(q * static_cast<double>(mm.size() - 1));
    std::nth_element(mm.begin(), at, mm.end());
    return *at;
  };
  const double iqr = quartile(0.75) - quartile(0.25);
  double width = 2 * iqr / std::cbrt(static_cast<double>(mm.size()));
  if (!(width > 0)) {
    // Readings nearly all equal: split the whole spread into a few bins instead.
    const auto [lo, hi] = std::minmax_element(mm.begin(), mm.end());
    width = (*hi - *lo) / 10;
  }
  return NiceStep(std::max(width, finest));
}

THistogram ComputeHistogram(const TReadings& r, double widthMm, int maxBins) {
  THistogram h;
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (int p = 0; p < r.size(); ++p) {
    if (!r.HasThickness(p)) continue;
    lo = std::min(lo, Millimetres(r, p));
    hi = std::max(hi, Millimetres(r, p));
  }
  h.Width = widthMm > 0 && std::isfinite(widthMm) ? widthMm : AutoBinWidth(r);
  if (!(lo <= hi)) return h;
  maxBins = std::max(maxBins, 1);
  while ((hi - std::floor(lo / h.Width) * h.Width) / h.Width >= maxBins) h.Width = NiceStep(h.Width * 1.5);
  h.Start = std::floor(lo / h.Width) * h.Width;
  const int bins = static_cast<int>(std::floor((hi - h.Start) / h.Width)) + 1;
  h.Counts.assign(static_cast<size_t>(bins), 0);
  for (int p = 0; p < r.size(); ++p) {
    if (!r.HasThickness(p)) continue;
    const int bin = std::clamp(static_cast<int>(std::floor((Millimetres(r, p) - h.Start) / h.Width)), 0, bins - 1);
    ++h.Counts[static_cast<size_t>(bin)];
  }
  return h;
}

double NiceStep(double raw) {
  if (!(raw > 0) || !std::isfinite(raw)) return 1;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double factor : {1.0, 2.0, 5.0, 10.0}) {
    if (factor * power >= raw * (1 - 1e-12)) return factor * power;
  }
  return 10 * power;
}

}  // namespace velk
