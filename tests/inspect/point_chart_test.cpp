// What the point chart of the "Динамика" tab draws for one point: the line carried on to the minimum and the
// date it reaches it, where the time axis ends, its date labels, and round thickness ticks.
#include <gtest/gtest.h>

#include <cmath>

#include "inspect/Corrosion.h"
#include "inspect/PointChart.h"
#include "project/MainDataModule.h"

using namespace velk;

namespace {

constexpr TDateTime kFirst = 46000;  // 9.12.2025

// Point A of two or more surveys, with the minimum of the latest survey.
CorrosionPoint PointOf(const std::vector<std::pair<TDateTime, double>>& readings, std::optional<double> minimum) {
  std::vector<Survey> surveys;
  for (const auto& [when, mm] : readings) {
    Survey survey{
        TMainDataModule::DateText(when), {SurveyRow{QStringLiteral("A"), QStringLiteral("Сталь"), when, mm, 2}}, {}};
    surveys.push_back(survey);
  }
  surveys.back().limits.project.minimum = minimum;
  const CorrosionComparison comparison = CompareSurveys(surveys);
  EXPECT_EQ(comparison.points.size(), 1u);
  return comparison.points.empty() ? CorrosionPoint{} : comparison.points.front();
}

QStringList TickTexts(const PointChartLayout& layout) {
  QStringList texts;
  for (const PointChartTick& tick : layout.ticks) texts << tick.text;
  return texts;
}

bool IsRoundStep(double step) {
  const double mantissa = step / std::pow(10.0, std::floor(std::log10(step)));
  return std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 || std::abs(mantissa - 5) < 1e-9;
}

void ExpectRoundScaleAround(const PointChartLayout& layout, double low, double high) {
  const AxisScale& s = layout.thickness;
  EXPECT_TRUE(IsRoundStep(s.step)) << s.step;
  EXPECT_NEAR(s.min / s.step, std::round(s.min / s.step), 1e-9) << s.min;
  EXPECT_NEAR(s.max / s.step, std::round(s.max / s.step), 1e-9) << s.max;
  EXPECT_LT(s.min, low);
  EXPECT_GT(s.max, high);
  EXPECT_LE((s.max - s.min) / s.step, 12) << "a handful of ticks, not one per reading";
}

}  // namespace

TEST(PointChart, TheLineReachesTheMinimumAtTheLongTermRateAndTheAxisEndsThere) {
  // 9.05 → 8.73 → 8.40 over two years against a minimum of 8: long-term rate 0.325 mm/year.
  const CorrosionPoint point = PointOf({{kFirst, 9.05}, {kFirst + 365.25, 8.73}, {kFirst + 730.5, 8.40}}, 8.0);
  const PointChartLayout layout = LayOutPointChart(point, 0.1);
  ASSERT_TRUE(point.longTermRate);
  EXPECT_NEAR(*point.longTermRate, 0.325, 1e-9);
  ASSERT_TRUE(layout.minimumReached);
  const TDateTime reached = kFirst + 730.5 + 0.40 / 0.325 * 365.25;
  EXPECT_NEAR(*layout.minimumReached, reached, 1e-6);
  ASSERT_EQ(layout.projection.size(), 2u);
  EXPECT_DOUBLE_EQ(layout.projection[0].x(), kFirst + 730.5);
  EXPECT_DOUBLE_EQ(layout.projection[0].y(), 8.40);
  EXPECT_NEAR(layout.projection[1].x(), reached, 1e-6);
  EXPECT_DOUBLE_EQ(layout.projection[1].y(), 8.0);

  // The axis holds the first reading and the date the minimum is reached, with a little room and no more:
  // no empty year after it.
  EXPECT_LT(layout.from, kFirst);
  EXPECT_GT(layout.to, reached);
  const double span = reached - kFirst;
  EXPECT_LT(layout.to - reached, 0.05 * span);
  EXPECT_GT(layout.from, kFirst - 0.05 * span);

  // The labels are the surveys' dates and the date of the minimum.
  EXPECT_EQ(TickTexts(layout),
            (QStringList{TMainDataModule::DateText(kFirst), TMainDataModule::DateText(kFirst + 365.25),
                         TMainDataModule::DateText(kFirst + 730.5), TMainDataModule::DateText(reached)}));
  EXPECT_DOUBLE_EQ(layout.ticks[0].day, kFirst);
  ExpectRoundScaleAround(layout, 8.0, 9.05);
}

TEST(PointChart, AMinimumFarAwayEndsTheAxisAtTheNextInspection) {
  // 12.0 → 11.8 in two years against 8 mm: the minimum is 38 years away; the next inspection is at the
  // longest interval, 10 years on.
  const CorrosionPoint point = PointOf({{kFirst, 12.0}, {kFirst + 730.5, 11.8}}, 8.0);
  ASSERT_TRUE(point.nextInspection);
  const PointChartLayout layout = LayOutPointChart(point, 0.1, 30);
  ASSERT_TRUE(layout.minimumReached);
  EXPECT_NEAR(*layout.minimumReached, kFirst + 730.5 + 38 * 365.25, 1e-6);
  EXPECT_GT(layout.to, *point.nextInspection);
  EXPECT_LT(layout.to - *point.nextInspection, 365);
  // The line runs at the same rate up to the axis end.
  ASSERT_EQ(layout.projection.size(), 2u);
  EXPECT_NEAR(layout.projection[1].x(), *point.nextInspection, 1e-6);
  EXPECT_NEAR(layout.projection[1].y(), 11.8 - 0.1 * (*point.nextInspection - (kFirst + 730.5)) / 365.25, 1e-9);
  EXPECT_EQ(TickTexts(layout).back(), TMainDataModule::DateText(*point.nextInspection));
}

TEST(PointChart, WithoutAMinimumOrAThinningThereIsNoLine) {
  const CorrosionPoint noMinimum = PointOf({{kFirst, 10.0}, {kFirst + 730.5, 9.0}}, std::nullopt);
  const PointChartLayout a = LayOutPointChart(noMinimum);
  EXPECT_TRUE(a.projection.empty());
  EXPECT_FALSE(a.minimumReached);
  EXPECT_FALSE(a.minimum);
  // The axis ends at the latest survey.
  EXPECT_LT(a.to - (kFirst + 730.5), 0.05 * 730.5);
  EXPECT_EQ(TickTexts(a), (QStringList{TMainDataModule::DateText(kFirst), TMainDataModule::DateText(kFirst + 730.5)}));

  // A wall that grew has no rate: the axis ends at the next inspection, at the longest interval.
  const CorrosionPoint growing = PointOf({{kFirst, 9.0}, {kFirst + 730.5, 9.2}}, 8.0);
  const PointChartLayout b = LayOutPointChart(growing);
  EXPECT_TRUE(b.projection.empty());
  ASSERT_TRUE(growing.nextInspection);
  EXPECT_GT(b.to, *growing.nextInspection);

  // Under the minimum already: nothing to carry on.
  const CorrosionPoint under = PointOf({{kFirst, 9.0}, {kFirst + 730.5, 7.5}}, 8.0);
  EXPECT_TRUE(LayOutPointChart(under).projection.empty());
}

TEST(PointChart, DatesTooCloseForTheirLabelsKeepTheLatest) {
  // Surveys nine days apart on an axis of about two years: their labels would overlap.
  const CorrosionPoint point = PointOf({{kFirst, 10.0}, {kFirst + 720, 9.6}, {kFirst + 729, 9.55}}, std::nullopt);
  const PointChartLayout layout = LayOutPointChart(point, 0.15);
  EXPECT_EQ(TickTexts(layout),
            (QStringList{TMainDataModule::DateText(kFirst), TMainDataModule::DateText(kFirst + 729)}));
  // With room for every label, every survey is named.
  EXPECT_EQ(LayOutPointChart(point, 0.001).ticks.size(), 3u);
}
