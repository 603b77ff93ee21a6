// The chart's data: reduction per pixel column, nearest reading, histogram.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "common/CaseNames.h"
#include "inspect/ChartData.h"

using namespace velk;

namespace {

// n readings of 10 mm, one a minute from day 41000, accuracy 2.
Readings Flat(int n) {
  // One material; every row is Normal, whatever its thickness.
  Readings r;
  r.materials = {QStringLiteral("Сталь")};
  for (int i = 0; i < n; ++i) {
    r.H.push_back(0.010);
    // DateTime counts days, so i/1440 adds one minute per row.
    r.DateTime.push_back(41000 + i / 1440.0);
    r.Number.push_back(i);
    r.Accuracy.push_back(2);
    r.material.push_back(0);
    r.thicknessClass.push_back(ThicknessClass::Normal);
  }
  return r;
}

}  // namespace

// A million readings reduced to 800 columns keep at most two points per column plus one neighbour
// each side; the one thin reading and the thick one after it both survive, on both axes, and the
// line stays in row order.
TEST(ChartReduction, AThinReadingAmongAMillionStays) {
  Readings r = Flat(1000000);
  r.H[654321] = 0.002;
  r.thicknessClass[654321] = ThicknessClass::BelowMinimum;
  r.H[654322] = 0.019;
  const int columns = 800;
  for (ChartAxis axis : {ChartAxis::Order, ChartAxis::DateTime}) {
    const auto [from, to] = ChartXRange(r, axis);
    const ReducedSeries s = ReduceForChart(r, axis, from, to, columns);
    EXPECT_LE(s.line.size(), static_cast<size_t>(2 * columns + 2));
    EXPECT_TRUE(std::any_of(s.line.begin(), s.line.end(), [](const ChartPoint& p) { return p.position == 654321; }));
    EXPECT_TRUE(std::any_of(s.line.begin(), s.line.end(), [](const ChartPoint& p) { return p.position == 654322; }));
    ASSERT_EQ(s.below.size(), 1u);
    // y is in mm: an H of 0.002 m shows as 2.0.
    EXPECT_EQ(s.below[0], (ChartPoint{ChartX(r, axis, 654321), 2.0, 654321}));
    EXPECT_TRUE(std::is_sorted(s.line.begin(), s.line.end(),
                               [](const ChartPoint& a, const ChartPoint& b) { return a.position < b.position; }));
  }
}

// On the order axis x is the row number, position + 1, so the range 41 to 50.5 covers positions 40
// to 49; position 39 has no thickness, so the left neighbour is 38, and the right one is 50.
TEST(ChartReduction, AZoomedRangeKeepsEveryReadingAndOneNeighbourEachSide) {
  Readings r = Flat(100);
  for (int i = 0; i < 100; ++i) r.H[static_cast<size_t>(i)] = (5 + i % 7) / 1000.0;
  r.H[39] = std::nan("");  // no thickness: skipped, the neighbour is the one before
  // Row numbers 41 to 50 are the positions 40 to 49.
  const ReducedSeries s = ReduceForChart(r, ChartAxis::Order, 41, 50.5, 1000);
  std::vector<int> positions;
  for (const ChartPoint& p : s.line) positions.push_back(p.position);
  std::vector<int> expected{38};
  for (int i = 40; i <= 49; ++i) expected.push_back(i);
  expected.push_back(50);
  EXPECT_EQ(positions, expected);
  // 40 % 7 = 5, so 5 + 5 = 10 mm.
  EXPECT_DOUBLE_EQ(s.line[1].y, (5 + 40 % 7));
}

// Rows without a date-time are left out of the range and the series, so 10 − 2 = 8 points; nearest
// readings: 0.1 minute after row 5 is row 5, 0.9 minute after it is row 6, past the end is the
// last row, 4.2 on the order axis is position 3, and empty readings give −1.
TEST(ChartReduction, RowsWithoutADateTimeStayOffTheDateTimeAxis) {
  Readings r = Flat(10);
  r.DateTime[0] = r.DateTime[1] = std::nan("");  // they order first in the grid
  const auto [from, to] = ChartXRange(r, ChartAxis::DateTime);
  EXPECT_DOUBLE_EQ(from, r.DateTime[2]);
  EXPECT_DOUBLE_EQ(to, r.DateTime[9]);
  const ReducedSeries s = ReduceForChart(r, ChartAxis::DateTime, from, to, 100);
  EXPECT_EQ(s.line.size(), 8u);
  EXPECT_EQ(NearestReading(r, ChartAxis::DateTime, r.DateTime[5] + 0.1 / 1440), 5);
  EXPECT_EQ(NearestReading(r, ChartAxis::DateTime, r.DateTime[5] + 0.9 / 1440), 6);
  EXPECT_EQ(NearestReading(r, ChartAxis::Order, 100.0), 9);
  EXPECT_EQ(NearestReading(r, ChartAxis::Order, 4.2), 3);
  EXPECT_EQ(NearestReading(Readings{}, ChartAxis::Order, 1.0), -1);
}

// Thicknesses run from 8.00 to 11.99 mm with one missing, so every histogram counts 999; widths of
// 0.5 and 0.25 are kept, while 0.0001 (40 000 bins over 4 mm) comes back as 0.005; the start is a
// multiple of the width at or below 8, and the bins reach past 11.99.
TEST(Histogram, CountsEveryReadingOnceInAlignedBins) {
  Readings r = Flat(1000);
  for (int i = 0; i < 1000; ++i) r.H[static_cast<size_t>(i)] = (800 + (i * 37) % 400) / 100000.0;  // 8,00..11,99
  r.H[3] = std::nan("");
  struct Case {
    double width;
    double expectedWidth;
  };
  for (const Case c : {Case{0.5, 0.5}, Case{0.25, 0.25}, Case{0.0001, 0.005}}) {
    const Histogram h = ComputeHistogram(r, c.width, 1000);
    EXPECT_DOUBLE_EQ(h.width, c.expectedWidth) << c.width;
    EXPECT_EQ(std::accumulate(h.counts.begin(), h.counts.end(), 0), 999);
    EXPECT_LE(h.start, 8.0);
    EXPECT_GT(h.start + h.width * static_cast<double>(h.counts.size()), 11.99);
    EXPECT_NEAR(std::remainder(h.start, h.width), 0, 1e-9);
  }
  const double automatic = AutoBinWidth(r);
  // An even spread over 4 mm in √999 ≈ 32 bins: 0.126 mm, rounded down to 0.1.
  EXPECT_DOUBLE_EQ(automatic, 0.1);
  EXPECT_DOUBLE_EQ(ComputeHistogram(r, 0).width, automatic);
}

// Fifty readings of 10 mm: the finest width of 0.01, a single bin holding all 50; no readings give
// no bins.
TEST(Histogram, EqualReadingsGetTheFinestStep) {
  Readings r = Flat(50);
  EXPECT_DOUBLE_EQ(AutoBinWidth(r), 0.01);
  const Histogram h = ComputeHistogram(r, 0);
  ASSERT_EQ(h.counts.size(), 1u);
  EXPECT_EQ(h.counts[0], 50);
  EXPECT_TRUE(ComputeHistogram(Readings{}, 0).counts.empty());
}

// --- Charts that cannot mislead ------------------------------------------------------------------

namespace {

// Readings of three materials; the row's material and thickness come from the functions.
template <typename MaterialOf, typename MmOf>
Readings Mixed(int n, MaterialOf materialOf, MmOf mmOf, const ThicknessLimits& limits) {
  // Each row's class comes from the limits lookup by material name, accuracy 2 and H in metres, so
  // the below-minimum marks follow the given limits.
  Readings r;
  r.materials = {QStringLiteral("Сталь"), QStringLiteral("Чугун"), QStringLiteral("Медь")};
  r.limits = limits;
  const LimitsLookup lookup(limits);
  for (int i = 0; i < n; ++i) {
    const int material = materialOf(i);
    r.H.push_back(mmOf(i) / 1000.0);
    r.DateTime.push_back(41000 + i / 1440.0);
    r.Number.push_back(i + 1);
    r.Accuracy.push_back(2);
    r.material.push_back(material);
    r.thicknessClass.push_back(lookup.Classify(r.materials[static_cast<size_t>(material)], 2, r.H.back()));
  }
  return r;
}

// Project minimum 10,5; cast iron 15 (above the project's), copper without a minimum of its own.
ThicknessLimits CastIronLimits() {
  ThicknessLimits limits;
  limits.project = {12.0, 10.5};
  // Cast iron has its own pair, whose second value 15 is its minimum.
  limits.materials = {{QStringLiteral("Чугун"), {20.0, 15.0}}};
  return limits;
}

// One chart view: axis, material shown, visible part of the whole range, and pixel columns.
struct SegmentCase {
  const char* label;
  ChartAxis axis;
  int material;     // kAllMaterials or an index
  double fromPart;  // the visible range as parts of the whole
  double toPart;
  int columns;
};

void PrintTo(const SegmentCase& c, std::ostream* os) {
  *os << c.label;
}

class BelowMinimumMarks : public ::testing::TestWithParam<SegmentCase> {};

}  // namespace

// Every red mark lies under a drawn minimum line of its own material, however the materials
// alternate and whatever the zoom, axis or material chosen.
TEST_P(BelowMinimumMarks, LieUnderADrawnMinimumOfTheirMaterial) {
  // 5000 rows whose material changes in irregular runs (rows 0 to 4 get 0, 2, 1, 1, 0) and whose
  // thickness spans 9.00 to 17.99 mm, so steel rows fall below 10.5 mm, cast iron rows below 15
  // and copper rows use the project's minimum.
  const SegmentCase& c = GetParam();
  const int n = 5000;
  const Readings r = Mixed(
      n, [](int i) { return (i * 7 / 3) % 3; }, [](int i) { return 9.0 + (i * 37 % 900) / 100.0; }, CastIronLimits());
  const auto [first, last] = ChartXRange(r, c.axis, c.material);
  const double from = first + (last - first) * c.fromPart, to = first + (last - first) * c.toPart;
  const ReducedSeries series = ReduceForChart(r, c.axis, from, to, c.columns, c.material);
  const std::vector<LimitSegment> segments = LimitSegments(r, c.axis, from, to, c.columns, c.material);
  ASSERT_FALSE(series.below.empty());
  for (const ChartPoint& p : series.below) {
    // Neighbour points outside the visible range are not required to be covered.
    if (p.x < from || p.x > to) continue;
    const LimitPair own =
        r.limits.ForMaterial(r.materials[static_cast<size_t>(r.material[static_cast<size_t>(p.position)])]);
    const bool covered = std::any_of(segments.begin(), segments.end(), [&](const LimitSegment& s) {
      // Covered means a segment spans the mark's x, carries exactly its material's limits, and has
      // a minimum above the mark.
      return s.from <= p.x && p.x <= s.to && s.limits == own && s.limits.minimum && p.y < *s.limits.minimum;
    });
    EXPECT_TRUE(covered) << "row " << p.position + 1 << " at " << p.y << " mm";
  }
  for (const LimitSegment& s : segments) {
    EXPECT_LE(s.from, s.to);
    EXPECT_GE(s.from, from);
    EXPECT_LE(s.to, to);
    // With one material chosen, its lines only.
    if (c.material != kAllMaterials)
      EXPECT_EQ(s.limits, r.limits.ForMaterial(r.materials[static_cast<size_t>(c.material)]));
  }
  // At most three segments per pixel column.
  EXPECT_LE(segments.size(), static_cast<size_t>(3 * c.columns));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BelowMinimumMarks,
    ::testing::Values(SegmentCase{"whole range by order", ChartAxis::Order, kAllMaterials, 0, 1, 800},
                      SegmentCase{"zoomed to a few rows", ChartAxis::Order, kAllMaterials, 0.3, 0.304, 800},
                      SegmentCase{"one row per column", ChartAxis::Order, kAllMaterials, 0.5, 0.66, 800},
                      SegmentCase{"whole range by date", ChartAxis::DateTime, kAllMaterials, 0, 1, 600},
                      SegmentCase{"zoomed by date", ChartAxis::DateTime, kAllMaterials, 0.71, 0.714, 600},
                      SegmentCase{"cast iron alone", ChartAxis::Order, 1, 0, 1, 800},
                      SegmentCase{"steel alone zoomed", ChartAxis::Order, 0, 0.2, 0.21, 800}),
    velk::testing::NameFromLabel<&SegmentCase::label>());

// Every row is 12.5 mm; the lines change at the half-row boundaries 10.5 and 20.5 between
// materials.
TEST(LimitLines, RunOverTheirOwnReadingsOnly) {
  // Rows 1–10 steel, 11–20 cast iron, 21–30 steel.
  const Readings r = Mixed(
      30, [](int i) { return i >= 10 && i < 20 ? 1 : 0; }, [](int) { return 12.5; }, CastIronLimits());
  const std::vector<LimitSegment> segments = LimitSegments(r, ChartAxis::Order, 1, 30, 1000);
  const LimitPair steel = CastIronLimits().project, iron{20.0, 15.0};
  const std::vector<LimitSegment> expected = {{1, 10.5, steel}, {10.5, 20.5, iron}, {20.5, 30, steel}};
  EXPECT_EQ(segments, expected);
  // Cast iron chosen: its line over its rows, none over the steel's.
  EXPECT_EQ(LimitSegments(r, ChartAxis::Order, 1, 30, 1000, 1), (std::vector<LimitSegment>{{10.5, 20.5, iron}}));
  // Without limits nothing is drawn.
  Readings bare = r;
  bare.limits = {};
  EXPECT_TRUE(LimitSegments(bare, ChartAxis::Order, 1, 30, 1000).empty());
}

// Positions 0 to 249 lie at x 1 to 250; zoomed to the single row 49, the series holds it and one
// neighbour on each side.
TEST(OrderAxis, CountsRowsFromOne) {
  const Readings r = Flat(250);
  EXPECT_EQ(ChartXRange(r, ChartAxis::Order), (std::pair<double, double>(1, 250)));
  EXPECT_DOUBLE_EQ(ChartX(r, ChartAxis::Order, 48), 49);  // the row numbered 49 in the grid
  const ReducedSeries s = ReduceForChart(r, ChartAxis::Order, 49, 49, 100);
  ASSERT_EQ(s.line.size(), 3u);
  EXPECT_EQ(s.line[1], (ChartPoint{49, 10, 48}));
}

namespace {

struct ScaleCase {
  const char* label;
  double low;
  double high;
  AxisScale expected;
};

void PrintTo(const ScaleCase& c, std::ostream* os) {
  *os << c.label;
}

class RoundScales : public ::testing::TestWithParam<ScaleCase> {};

// A step is round when it is 1, 2 or 5 times a power of ten, e.g. 0.2 = 2 × 10⁻¹; the 1e-9 nudge
// keeps an exact power such as 0.1 from flooring one decade too low.
bool IsRoundStep(double step) {
  const double power = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
  const double factor = step / power;
  return std::fabs(factor - 1) < 1e-9 || std::fabs(factor - 2) < 1e-9 || std::fabs(factor - 5) < 1e-9;
}

}  // namespace

// The scale must run from a multiple of its step below the low value, or from zero, to a value
// above the high one.
TEST_P(RoundScales, StartAtZeroOrARoundValueBelowTheThinnest) {
  const ScaleCase& c = GetParam();
  const AxisScale scale = RoundScale(c.low, c.high);
  EXPECT_NEAR(scale.min, c.expected.min, 1e-12);
  EXPECT_NEAR(scale.max, c.expected.max, 1e-12);
  EXPECT_NEAR(scale.step, c.expected.step, 1e-12);
  EXPECT_TRUE(IsRoundStep(scale.step));
  EXPECT_NEAR(std::remainder(scale.min, scale.step), 0, 1e-9);
  EXPECT_TRUE(scale.min < c.low || scale.min == 0);
  EXPECT_GT(scale.max, c.high);
}

// Worked cases: 8.5 to 12.49 mm gives 8 to 13 in steps of 1; a single value of 10 gives 9.4 to
// 10.6 in steps of 0.2; 0.12 to 0.19 gives 0.1 to 0.2 in steps of 0.02.
INSTANTIATE_TEST_SUITE_P(Cases, RoundScales,
                         ::testing::Values(ScaleCase{"spread 2 to 40 mm", 2, 40, {0, 50, 10}},
                                           ScaleCase{"bins from 2 to 42 mm", 2, 42, {0, 50, 10}},
                                           ScaleCase{"pipe 8.5 to 12.49 mm", 8.5, 12.49, {8, 13, 1}},
                                           ScaleCase{"one value", 10, 10, {9.4, 10.6, 0.2}},
                                           ScaleCase{"on a round value", 10, 20, {8, 22, 2}},
                                           ScaleCase{"thin foil", 0.12, 0.19, {0.1, 0.2, 0.02}},
                                           ScaleCase{"from zero", 0, 3, {0, 4, 1}}),
                         velk::testing::NameFromLabel<&ScaleCase::label>());

TEST(RoundScales, TicksOfAnyZoomAreRound) {
  // Whatever range a zoom leaves, the tick step is 1, 2 or 5 × 10ⁿ: anchored at 0, the ticks fall
  // on multiples of it.
  for (const auto& [min, max] : std::vector<std::pair<double, double>>{{4.83, 21.2}, {-1.2, 41.2}, {9.99, 10.02}}) {
    // Each range must hold between 2 and 10 steps.
    const double step = RoundTickStep(min, max);
    EXPECT_TRUE(IsRoundStep(step)) << min << ".." << max;
    EXPECT_LE((max - min) / step, 10) << min << ".." << max;
    EXPECT_GE((max - min) / step, 2) << min << ".." << max;
  }
}

// The thickness axis of any zoom shows every reading of the zoomed range, the thinnest first of all,
// and the limits drawn there.
TEST(ZoomedThicknessAxis, NeverHidesAReadingOfItsRange) {
  // 3000 rows of three materials spanning 2.00 to 39.99 mm; for every zoom the scale built from
  // ChartYRange must hold each visible reading strictly inside, and the range must start no higher
  // than the thinnest of them.
  const Readings r = Mixed(
      3000, [](int i) { return i % 3; }, [](int i) { return 2.0 + (i * 7919 % 3800) / 100.0; }, CastIronLimits());
  for (ChartAxis axis : {ChartAxis::Order, ChartAxis::DateTime}) {
    const auto [first, last] = ChartXRange(r, axis);
    for (const auto& [a, b] : std::vector<std::pair<double, double>>{{0, 1}, {0.1, 0.13}, {0.5, 0.5004}, {0.9, 1}}) {
      const double from = first + (last - first) * a, to = first + (last - first) * b;
      const auto range = ChartYRange(r, axis, from, to);
      ASSERT_TRUE(range.has_value());
      const AxisScale scale = RoundScale(range->first, range->second);
      double thinnest = 1e9;
      for (int p = 0; p < r.size(); ++p) {
        const double x = ChartX(r, axis, p);
        if (x < from || x > to) continue;
        thinnest = std::min(thinnest, r.H[static_cast<size_t>(p)] * 1000);
        EXPECT_LT(scale.min, r.H[static_cast<size_t>(p)] * 1000);
        EXPECT_GT(scale.max, r.H[static_cast<size_t>(p)] * 1000);
      }
      EXPECT_LE(range->first, thinnest);
    }
  }
}

namespace {

// How many readings to spread evenly over a span of millimetres, and the width AutoBinWidth must
// pick.
struct BinCase {
  const char* label;
  int count;
  double fromMm;
  double toMm;
  double expected;
};

void PrintTo(const BinCase& c, std::ostream* os) {
  *os << c.label;
}

class AutomaticBins : public ::testing::TestWithParam<BinCase> {};

}  // namespace

TEST_P(AutomaticBins, FollowTheSquareRootRule) {
  const BinCase& c = GetParam();
  Readings r = Flat(c.count);
  for (int i = 0; i < c.count; ++i) {
    // The product is taken in int64_t because i × 7919 exceeds the int range for a million rows
    // (1e6 × 7919 ≈ 7.9e9).
    const double mm = c.fromMm + (c.toMm - c.fromMm) * double((int64_t(i) * 7919) % c.count) / std::max(1, c.count - 1);
    // Rounded to 0.01 mm, then stored in metres.
    r.H[static_cast<size_t>(i)] = std::round(mm * 100) / 100000.0;
  }
  EXPECT_DOUBLE_EQ(AutoBinWidth(r), c.expected);
  const Histogram h = ComputeHistogram(r, 0);
  EXPECT_EQ(std::accumulate(h.counts.begin(), h.counts.end(), 0), c.count);
  // Rounded down, the width makes at most 2,5 times the 200 bins.
  EXPECT_LE(h.counts.size(), 501u);
}

// Worked widths: 250 readings over 38 mm make √250 ≈ 15.8 bins of 2.4 mm, rounded down to 2; 20
// over 1 mm make 4.47 bins of 0.22, rounded down to 0.2; a million over 38 mm, held to 200 bins,
// gives 0.19, rounded down to 0.1.
INSTANTIATE_TEST_SUITE_P(Cases, AutomaticBins,
                         ::testing::Values(BinCase{"250 over 2 to 40 mm", 250, 2, 40, 2},
                                           BinCase{"1000 over 8 to 12 mm", 1000, 8, 12, 0.1},
                                           BinCase{"20 over 10 to 11 mm", 20, 10, 11, 0.2},
                                           BinCase{"a million over 2 to 40 mm", 1000000, 2, 40, 0.1},
                                           BinCase{"equal readings", 50, 12.34, 12.34, 0.01}),
                         velk::testing::NameFromLabel<&BinCase::label>());

// Rows with i % 3 == 1 are the cast iron, all 15 mm; with it chosen, the series holds only its
// rows; copper's first row is position 2, so its range starts at x 3 and ends at 300, and its
// reading nearest x 1 is position 2; the cast iron histogram counts its 100 readings in 1 mm bins
// starting between 13.5 and 15.
TEST(MaterialChoice, ShowsThatMaterialAlone) {
  const Readings r = Mixed(
      300, [](int i) { return i % 3; }, [](int i) { return 5.0 + i % 3 * 10.0; }, CastIronLimits());
  const ReducedSeries iron = ReduceForChart(r, ChartAxis::Order, 1, 300, 1000, 1);
  ASSERT_FALSE(iron.line.empty());
  for (const ChartPoint& p : iron.line) EXPECT_EQ(r.material[static_cast<size_t>(p.position)], 1);
  EXPECT_EQ(ChartXRange(r, ChartAxis::Order, 2), (std::pair<double, double>(3, 300)));
  EXPECT_EQ(NearestReading(r, ChartAxis::Order, 1, 2), 2);
  const Histogram h = ComputeHistogram(r, 1, 2000, 1);
  EXPECT_EQ(std::accumulate(h.counts.begin(), h.counts.end(), 0), 100);
  EXPECT_LE(h.start, 15);
  EXPECT_GT(h.start, 13.5);
}
