// The chart's data: reduction per pixel column, nearest reading, histogram.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "inspect/ChartData.h"

using namespace velk;

namespace {

// n readings of 10 mm, one a minute from day 41000, accuracy 2.
TReadings Flat(int n) {
  TReadings r;
  r.Materials = {QStringLiteral("Сталь")};
  for (int i = 0; i < n; ++i) {
    r.H.push_back(0.010);
    r.DateTime.push_back(41000 + i / 1440.0);
    r.Number.push_back(i);
    r.Accuracy.push_back(2);
    r.Material.push_back(0);
    r.Class.push_back(TThicknessClass::Normal);
  }
  return r;
}

}  // namespace

TEST(ChartReduction, AThinReadingAmongAMillionStays) {
  TReadings r = Flat(1000000);
  r.H[654321] = 0.002;
  r.Class[654321] = TThicknessClass::BelowMinimum;
  r.H[654322] = 0.019;
  const int columns = 800;
  for (TChartAxis axis : {TChartAxis::Order, TChartAxis::DateTime}) {
    const auto [from, to] = ChartXRange(r, axis);
    const TReducedSeries s = ReduceForChart(r, axis, from, to, columns);
    EXPECT_LE(s.Line.size(), static_cast<size_t>(2 * columns + 2));
    EXPECT_TRUE(std::any_of(s.Line.begin(), s.Line.end(), [](const TChartPoint& p) { return p.Position == 654321; }));
    EXPECT_TRUE(std::any_of(s.Line.begin(), s.Line.end(), [](const TChartPoint& p) { return p.Position == 654322; }));
    ASSERT_EQ(s.Below.size(), 1u);
    EXPECT_EQ(s.Below[0], (TChartPoint{ChartX(r, axis, 654321), 2.0, 654321}));
    EXPECT_TRUE(std::is_sorted(s.Line.begin(), s.Line.end(),
                               [](const TChartPoint& a, const TChartPoint& b) { return a.Position < b.Position; }));
  }
}

TEST(ChartReduction, AZoomedRangeKeepsEveryReadingAndOneNeighbourEachSide) {
  TReadings r = Flat(100);
  for (int i = 0; i < 100; ++i) r.H[static_cast<size_t>(i)] = (5 + i % 7) / 1000.0;
  r.H[39] = std::nan("");  // no thickness: skipped, the neighbour is the one before
  const TReducedSeries s = ReduceForChart(r, TChartAxis::Order, 40, 49.5, 1000);
  std::vector<int> positions;
  for (const TChartPoint& p : s.Line) positions.push_back(p.Position);
  std::vector<int> expected{38};
  for (int i = 40; i <= 49; ++i) expected.push_back(i);
  expected.push_back(50);
  EXPECT_EQ(positions, expected);
  EXPECT_DOUBLE_EQ(s.Line[1].Y, (5 + 40 % 7));
}

TEST(ChartReduction, RowsWithoutADateTimeStayOffTheDateTimeAxis) {
  TReadings r = Flat(10);
  r.DateTime[0] = r.DateTime[1] = std::nan("");  // they order first in the grid
  const auto [from, to] = ChartXRange(r, TChartAxis::DateTime);
  EXPECT_DOUBLE_EQ(from, r.DateTime[2]);
  EXPECT_DOUBLE_EQ(to, r.DateTime[9]);
  const TReducedSeries s = ReduceForChart(r, TChartAxis::DateTime, from, to, 100);
  EXPECT_EQ(s.Line.size(), 8u);
  EXPECT_EQ(NearestReading(r, TChartAxis::DateTime, r.DateTime[5] + 0.1 / 1440), 5);
  EXPECT_EQ(NearestReading(r, TChartAxis::DateTime, r.DateTime[5] + 0.9 / 1440), 6);
  EXPECT_EQ(NearestReading(r, TChartAxis::Order, 100.0), 9);
  EXPECT_EQ(NearestReading(TReadings{}, TChartAxis::Order, 1.0), -1);
}

TEST(Histogram, CountsEveryReadingOnceInAlignedBins) {
  TReadings r = Flat(1000);
  for (int i = 0; i < 1000; ++i) r.H[static_cast<size_t>(i)] = (800 + (i * 37) % 400) / 100000.0;  // 8,00..11,99
  r.H[3] = std::nan("");
  struct Case {
    double width;
    double expectedWidth;
  };
  for (const Case c : {Case{0.5, 0.5}, Case{0.25, 0.25}, Case{0.0001, 0.005}}) {
    const THistogram h = ComputeHistogram(r, c.width, 1000);
    EXPECT_DOUBLE_EQ(h.Width, c.expectedWidth) << c.width;
    EXPECT_EQ(std::accumulate(h.Counts.begin(), h.Counts.end(), 0), 999);
    EXPECT_LE(h.Start, 8.0);
    EXPECT_GT(h.Start + h.Width * static_cast<double>(h.Counts.size()), 11.99);
    EXPECT_NEAR(std::remainder(h.Start, h.Width), 0, 1e-9);
  }
  const double automatic = AutoBinWidth(r);
  // Freedman–Diaconis of an even spread over 4 mm: 2 × 2 / 999^(1/3) ≈ 0.4, rounded up to 0.5.
  EXPECT_DOUBLE_EQ(automatic, 0.5);
  EXPECT_DOUBLE_EQ(ComputeHistogram(r, 0).Width, automatic);
}

TEST(Histogram, EqualReadingsGetTheFinestStep) {
  TReadings r = Flat(50);
  EXPECT_DOUBLE_EQ(AutoBinWidth(r), 0.01);
  const THistogram h = ComputeHistogram(r, 0);
  ASSERT_EQ(h.Counts.size(), 1u);
  EXPECT_EQ(h.Counts[0], 50);
  EXPECT_TRUE(ComputeHistogram(TReadings{}, 0).Counts.empty());
}
