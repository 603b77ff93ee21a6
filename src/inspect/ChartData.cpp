/*
 * Turns the readings into what the thickness chart draws: for each pixel column the thinnest and
 * thickest reading, stretches of axis per set of limits, the thickness range a view needs, round
 * axis scales and histogram bins. PositionsIn finds the rows inside an X range, by row number or
 * by binary search over the date-times. The readings must therefore keep the grid's order: undated
 * rows first, dated ones ascending. NearestShown walks out from that range to the first reading
 * shown, which lets lines and limits run on to the view's edges. Any material below 0 shows every
 * material.
 */
#include "inspect/ChartData.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velk {

namespace {

// Returned for a row the axis cannot place, and used in LimitSegments for a side with no
// neighbour.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// At most this many automatic histogram bins over the spread of the readings.
constexpr double kMaxAutoBins = 200;

// H is scaled by 1000 to the millimetres on the chart's thickness axis.
double Millimetres(const Readings& r, int position) {
  return r.H[static_cast<size_t>(position)] * 1000.0;
}

// A negative material (kAllMaterials) admits every row that has a thickness.
bool IsShown(const Readings& r, int material, int position) {
  return r.HasThickness(position) && (material < 0 || r.material[static_cast<size_t>(position)] == material);
}

// Positions [first, last) whose X lies in [from, to]. X grows with the position on both axes: the
// grid is ordered by date-time, and rows without one come first.
std::pair<int, int> PositionsIn(const Readings& r, ChartAxis axis, double from, double to) {
  const int n = r.size();
  // X is position + 1 here, so from = 2.3 and to = 5.7 give first = ceil(1.3) = 2 and last =
  // floor(4.7) + 1 = 5: positions 2 to 4, at X 3, 4 and 5. Clamping last to at least first turns a
  // reversed range into an empty one.
  if (axis == ChartAxis::Order) {
    // Row numbers count from 1.
    const int first = std::clamp(static_cast<int>(std::ceil(from - 1)), 0, n);
    const int last = std::clamp(static_cast<int>(std::floor(to - 1)) + 1, first, n);
    return {first, last};
  }
  const auto begin = r.DateTime.begin();
  // Skips the leading rows without a date-time. lower_bound and upper_bound then need the rest in
  // ascending order.
  const auto dated = std::partition_point(begin, r.DateTime.end(), [](double t) { return std::isnan(t); });
  const auto first = std::lower_bound(dated, r.DateTime.end(), from);
  const auto last = std::upper_bound(first, r.DateTime.end(), to);
  return {static_cast<int>(first - begin), static_cast<int>(last - begin)};
}

// Thinnest and thickest reading of one pixel column, for one series.
struct Column {
  int low = -1;
  int high = -1;
  // Comparisons are strict, so on a tie the earliest position seen stays.
  void add(const Readings& r, int position) {
    const double h = r.H[static_cast<size_t>(position)];
    if (low < 0 || h < r.H[static_cast<size_t>(low)]) low = position;
    if (high < 0 || h > r.H[static_cast<size_t>(high)]) high = position;
  }
  // Emits the two in position order, so the line keeps the readings' own sequence; one point when
  // the same reading is both.
  void appendTo(const Readings& r, ChartAxis axis, std::vector<ChartPoint>& out) const {
    if (low < 0) return;
    const int a = std::min(low, high), b = std::max(low, high);
    out.push_back({ChartX(r, axis, a), Millimetres(r, a), a});
    if (b != a) out.push_back({ChartX(r, axis, b), Millimetres(r, b), b});
  }
};

// The nearest reading shown from `position` in steps of `step`; -1 when none.
int NearestShown(const Readings& r, ChartAxis axis, int material, int position, int step) {
  // A start outside the rows (first - 1 = -1, or last = size) returns -1 at once.
  for (int p = position; p >= 0 && p < r.size(); p += step) {
    if (IsShown(r, material, p) && !std::isnan(ChartX(r, axis, p))) return p;
  }
  return -1;
}

int ColumnOf(double x, double from, double span, int columns) {
  // A zero span (from == to) puts everything in column 0. X equal to `to` would give column
  // `columns`, so it is clamped into the last one. Example: x - from = 0.5, span 1, 10 columns
  // gives column 5.
  if (!(span > 0)) return 0;
  return std::clamp(static_cast<int>(std::floor((x - from) / span * columns)), 0, columns - 1);
}

// The limits that apply to each material's readings.
std::vector<LimitPair> LimitsPerMaterial(const Readings& r) {
  std::vector<LimitPair> pairs;
  pairs.reserve(r.materials.size());
  // Index i holds the limits of material i, which is how readings look them up through r.material.
  for (const QString& material : r.materials) pairs.push_back(r.limits.ForMaterial(material));
  return pairs;
}

bool HasAnyLimit(const LimitPair& pair) {
  return pair.nominal.has_value() || pair.minimum.has_value();
}

bool PairLess(const LimitPair& a, const LimitPair& b) {
  // A missing value sorts as -1, before any real limit.
  const auto key = [](const std::optional<double>& v) { return v ? *v : -1.0; };
  return std::pair(key(a.minimum), key(a.nominal)) < std::pair(key(b.minimum), key(b.nominal));
}

// The readings shown in [from, to] and the nearest shown one on each side outside it.
std::vector<int> ShownWithNeighbours(const Readings& r, ChartAxis axis, double from, double to, int material) {
  const auto [first, last] = PositionsIn(r, axis, from, to);
  std::vector<int> out;
  // The neighbours come first and last, so the output stays in position order.
  if (const int before = NearestShown(r, axis, material, first - 1, -1); before >= 0) out.push_back(before);
  for (int p = first; p < last; ++p)
    if (IsShown(r, material, p) && !std::isnan(ChartX(r, axis, p))) out.push_back(p);
  if (const int after = NearestShown(r, axis, material, last, 1); after >= 0) out.push_back(after);
  return out;
}

}  // namespace

double ChartX(const Readings& r, ChartAxis axis, int position) {
  if (!r.HasThickness(position)) return kNaN;
  // Rows count from 1 on the Order axis.
  return axis == ChartAxis::Order ? position + 1.0 : r.DateTime[static_cast<size_t>(position)];
}

std::pair<double, double> ChartXRange(const Readings& r, ChartAxis axis, int material) {
  const int first = NearestShown(r, axis, material, 0, 1);
  const int last = NearestShown(r, axis, material, r.size() - 1, -1);
  // first < 0 means no reading is shown at all, so last is -1 too and must not be read.
  if (first < 0) return {0, 0};
  return {ChartX(r, axis, first), ChartX(r, axis, last)};
}

ReducedSeries ReduceForChart(const Readings& r, ChartAxis axis, double from, double to, int columns, int material) {
  ReducedSeries out;
  // !(to >= from) also refuses a NaN bound.
  if (r.size() == 0 || !(to >= from) || columns < 1) return out;
  const auto [first, last] = PositionsIn(r, axis, from, to);
  const double span = to - from;
  std::vector<Column> line(static_cast<size_t>(columns)), below(static_cast<size_t>(columns));
  for (int p = first; p < last; ++p) {
    // No NaN check is needed here: on the DateTime axis PositionsIn returns dated positions only,
    // and on Order every shown row has an X.
    if (!IsShown(r, material, p)) continue;
    const int c = ColumnOf(ChartX(r, axis, p), from, span, columns);
    line[static_cast<size_t>(c)].add(r, p);
    if (r.thicknessClass[static_cast<size_t>(p)] == ThicknessClass::BelowMinimum) below[static_cast<size_t>(c)].add(r, p);
  }
  // Two points per column plus a neighbour on each side.
  out.line.reserve(static_cast<size_t>(columns) * 2 + 2);
  if (const int before = NearestShown(r, axis, material, first - 1, -1); before >= 0)
    out.line.push_back({ChartX(r, axis, before), Millimetres(r, before), before});
  for (const Column& c : line) c.appendTo(r, axis, out.line);
  if (const int after = NearestShown(r, axis, material, last, 1); after >= 0)
    out.line.push_back({ChartX(r, axis, after), Millimetres(r, after), after});
  // The below series gets no neighbours, so it does not run to the edges.
  for (const Column& c : below) c.appendTo(r, axis, out.below);
  return out;
}

int NearestReading(const Readings& r, ChartAxis axis, double x, int material) {
  if (r.size() == 0 || std::isnan(x)) return -1;
  // With an infinite upper bound, first is the first position whose X is at least x.
  const auto [first, last] = PositionsIn(r, axis, x, std::numeric_limits<double>::infinity());
  (void)last;
  const int right = NearestShown(r, axis, material, first, 1);
  const int left = NearestShown(r, axis, material, first - 1, -1);
  if (left < 0) return right;
  if (right < 0) return left;
  // Strictly nearer wins, so an equal distance picks the left, lower position. Example: on Order,
  // x = 5 gives first = 4 (X 5); right is 4, at distance 0, so it wins over left 3.
  return std::fabs(ChartX(r, axis, right) - x) < std::fabs(x - ChartX(r, axis, left)) ? right : left;
}

std::vector<LimitSegment> LimitSegments(const Readings& r, ChartAxis axis, double from, double to, int columns,
                                         int material) {
  std::vector<LimitSegment> out;
  if (r.limits.IsEmpty() || r.size() == 0 || !(to >= from) || columns < 1) return out;
  const std::vector<LimitPair> pairs = LimitsPerMaterial(r);
  const std::vector<int> shown = ShownWithNeighbours(r, axis, from, to, material);
  const double span = to - from;
  // The segment still growing for each pair, and the last column it reached.
  struct Open {
    LimitSegment segment;
    int lastColumn = 0;
  };
  std::vector<Open> open;
  // A day is the DateTime unit, so half a minute is 0.5/1440.
  const double lone = axis == ChartAxis::Order ? 0.5 : 0.5 / 1440;  // half a row, or half a minute
  for (size_t i = 0; i < shown.size(); ++i) {
    const int p = shown[i];
    const LimitPair& pair = pairs[static_cast<size_t>(r.material[static_cast<size_t>(p)])];
    if (!HasAnyLimit(pair)) continue;
    // The reading's place: half the way to the neighbour on each side.
    const double x = ChartX(r, axis, p);
    const double left = i > 0 ? (x - ChartX(r, axis, shown[i - 1])) / 2 : kNaN;
    const double right = i + 1 < shown.size() ? (ChartX(r, axis, shown[i + 1]) - x) / 2 : kNaN;
    // Readings at X 3, 5 and 9 give the one at 5 the place [4, 7]. The first or last reading
    // mirrors its one neighbour's half-gap, and a reading alone takes lone on each side.
    const double a = std::max(from, x - (std::isnan(left) ? (std::isnan(right) ? lone : right) : left));
    const double b = std::min(to, x + (std::isnan(right) ? (std::isnan(left) ? lone : left) : right));
    if (a > b) continue;  // a neighbour whose place lies wholly outside the range
    const int ca = ColumnOf(a, from, span, columns), cb = ColumnOf(b, from, span, columns);
    // Each distinct pair has at most one open segment; it is found by LimitPair equality.
    auto it = std::find_if(open.begin(), open.end(), [&](const Open& o) { return o.segment.limits == pair; });
    // A gap of one column joins: it is narrower than the line is thick.
    if (it != open.end() && it->lastColumn >= ca - 2) {
      // A join only extends, since a reading's place can end before the segment already does.
      it->segment.to = std::max(it->segment.to, b);
      it->lastColumn = std::max(it->lastColumn, cb);
      continue;
    }
    if (it != open.end()) {
      // The gap is too wide: the old segment is finished and the pair starts anew from this
      // reading.
      out.push_back(it->segment);
      *it = Open{{a, b, pair}, cb};
    } else {
      open.push_back(Open{{a, b, pair}, cb});
    }
  }
  for (const Open& o : open) out.push_back(o.segment);
  std::sort(out.begin(), out.end(), [](const LimitSegment& x, const LimitSegment& y) {
    if (x.from != y.from) return x.from < y.from;
    return PairLess(x.limits, y.limits);
  });
  return out;
}

std::optional<std::pair<double, double>> ChartYRange(const Readings& r, ChartAxis axis, double from, double to,
                                                     int material) {
  double low = std::numeric_limits<double>::infinity(), high = -low;
  const auto take = [&](double v) {
    low = std::min(low, v);
    high = std::max(high, v);
  };
  const auto [first, last] = PositionsIn(r, axis, from, to);
  // Limits are taken only for materials whose readings are in view, so another material's limits
  // do not stretch the axis.
  std::vector<bool> present(r.materials.size(), false);
  bool any = false;
  for (int p = first; p < last; ++p) {
    if (!IsShown(r, material, p) || std::isnan(ChartX(r, axis, p))) continue;
    take(Millimetres(r, p));
    present[static_cast<size_t>(r.material[static_cast<size_t>(p)])] = true;
    any = true;
  }
  if (!any) {
    // Nothing inside: the readings the line runs to from each side.
    for (const int p : {NearestShown(r, axis, material, first - 1, -1), NearestShown(r, axis, material, last, 1)}) {
      if (p < 0) continue;
      take(Millimetres(r, p));
      present[static_cast<size_t>(r.material[static_cast<size_t>(p)])] = true;
    }
  }
  if (!r.limits.IsEmpty()) {
    const std::vector<LimitPair> pairs = LimitsPerMaterial(r);
    for (size_t m = 0; m < pairs.size(); ++m) {
      if (!present[m]) continue;
      if (pairs[m].nominal) take(*pairs[m].nominal);
      if (pairs[m].minimum) take(*pairs[m].minimum);
    }
  }
  // Still infinity over -infinity when nothing was taken.
  if (!(low <= high)) return std::nullopt;
  return std::pair(low, high);
}

double RoundTickStep(double min, double max, int ticks) {
  return NiceStep((max - min) / std::max(ticks, 1));
}

AxisScale RoundScale(double low, double high, int ticks) {
  if (!std::isfinite(low) || !std::isfinite(high) || low > high) return {};
  // Example: a single value of 3 gets a pad of 0.15, giving 2.85 to 3.15. A value of 0 gets the
  // floor of 0.05.
  if (high - low < 1e-9 * std::max(1.0, std::fabs(high))) {
    // One value: a little room on each side.
    const double pad = std::max(std::fabs(high) * 0.05, 0.05);
    low -= pad;
    high += pad;
  }
  const bool notNegative = low >= 0;
  AxisScale scale;
  // Example: 2.3 to 7.8 with 5 ticks gives NiceStep(1.1) = 2, so a scale of 2 to 8. Values of 2 to
  // 8 instead sit on the frame and are pushed out to 0 to 10.
  scale.step = RoundTickStep(low, high, ticks);
  const double eps = scale.step * 1e-9;
  // Strictly outside the values: a reading on the frame would hide in it.
  scale.min = std::floor(low / scale.step) * scale.step;
  if (scale.min > low - eps) scale.min -= scale.step;
  scale.max = std::ceil(high / scale.step) * scale.step;
  if (scale.max < high + eps) scale.max += scale.step;
  // A min pushed below 0 for values that are not negative is pulled back to 0.
  if (notNegative && scale.min < 0) scale.min = 0;
  // Multiples of the step without the binary dust of the multiplication.
  scale.min = std::round(scale.min / scale.step) * scale.step;
  scale.max = std::round(scale.max / scale.step) * scale.step;
  return scale;
}

double AutoBinWidth(const Readings& r, int material) {
  std::vector<double> mm;
  mm.reserve(r.H.size());
  int places = 0;
  for (int p = 0; p < r.size(); ++p) {
    if (!IsShown(r, material, p)) continue;
    mm.push_back(Millimetres(r, p));
    places = std::max(places, ThicknessPlaces(r.Accuracy[static_cast<size_t>(p)]));
  }
  // Capped at 12 places, so the power cannot underflow.
  const double finest = std::pow(10.0, -std::min(places, 12));
  // With fewer than two readings there is no spread: a round width of at least 1 mm.
  if (mm.size() < 2) return NiceStep(std::max(finest, 1.0));
  const auto [lo, hi] = std::minmax_element(mm.begin(), mm.end());
  const double spread = *hi - *lo;
  if (!(spread > 0)) return finest;  // all alike: one bin of the readings' own step
  const auto quartile = [&](double q) {
    // Each call reruns nth_element on the whole vector. The order in which the two quartiles are
    // evaluated therefore does not matter, and min and max were taken before the reordering.
    const auto at = mm.begin() + static_cast<std::ptrdiff_t>(q * static_cast<double>(mm.size() - 1));
    std::nth_element(mm.begin(), at, mm.end());
    return *at;
  };
  const double n = static_cast<double>(mm.size());
  const double iqr = quartile(0.75) - quartile(0.25);
  double width = spread / std::sqrt(n);
  if (iqr > 0) width = std::min(width, 2 * iqr / std::cbrt(n));
  // Example: 100 readings evenly over 10–20 mm give 10/√100 = 1.0, against 2·5/∛100 ≈ 2.15 by the
  // IQR. The result is 1.0, above 10/200 = 0.05, so 1 mm.
  width = std::max(width, spread / kMaxAutoBins);
  return std::max(NiceStepBelow(width), finest);
}

Histogram ComputeHistogram(const Readings& r, double widthMm, int maxBins, int material) {
  Histogram h;
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (int p = 0; p < r.size(); ++p) {
    if (!IsShown(r, material, p)) continue;
    lo = std::min(lo, Millimetres(r, p));
    hi = std::max(hi, Millimetres(r, p));
  }
  // The width is set before the empty check, so an empty histogram still reports the width it
  // would use.
  h.width = widthMm > 0 && std::isfinite(widthMm) ? widthMm : AutoBinWidth(r, material);
  if (!(lo <= hi)) return h;
  maxBins = std::max(maxBins, 1);
  while ((hi - std::floor(lo / h.width) * h.width) / h.width >= maxBins) h.width = NiceStep(h.width * 1.5);
  h.start = std::floor(lo / h.width) * h.width;
  const int bins = static_cast<int>(std::floor((hi - h.start) / h.width)) + 1;
  h.counts.assign(static_cast<size_t>(bins), 0);
  for (int p = 0; p < r.size(); ++p) {
    if (!IsShown(r, material, p)) continue;
    // floor puts a reading on an edge into the bin on its right. The clamp keeps hi in the last
    // bin despite rounding.
    const int bin = std::clamp(static_cast<int>(std::floor((Millimetres(r, p) - h.start) / h.width)), 0, bins - 1);
    ++h.counts[static_cast<size_t>(bin)];
  }
  return h;
}

double NiceStepBelow(double raw) {
  if (!(raw > 0) || !std::isfinite(raw)) return 1;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double factor : {5.0, 2.0, 1.0}) {
    // The tolerance accepts a raw value a binary hair below an exact round step. Example: 0.37 has
    // power 0.1; 0.5 is too big, so the result is 0.2.
    if (factor * power <= raw * (1 + 1e-12)) return factor * power;
  }
  return power;
}

double NiceStep(double raw) {
  if (!(raw > 0) || !std::isfinite(raw)) return 1;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  // Example: 1.1 has power 1 and gives 2; 0.3 has power 0.1 and gives 0.5. The tolerance lets
  // 1.0000000000001 stay at 1.
  for (double factor : {1.0, 2.0, 5.0, 10.0}) {
    if (factor * power >= raw * (1 - 1e-12)) return factor * power;
  }
  return 10 * power;
}

}  // namespace velk
