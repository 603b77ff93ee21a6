// Statistics of the wall thickness against an independent computation on a generated project.
#include "inspect/Statistics.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <map>
#include <random>

using namespace velk;

// Lets gtest print QString values as quoted text in failure messages. It sits in Qt's namespace so
// argument-dependent lookup finds it.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// One generated row: thickness in hundredths of a millimetre (exact decimals), or none.
struct Row {
  double when;
  int32_t number;
  QString material;
  int32_t accuracy;
  // Hundredths keep every thickness an exact decimal. Empty means the row is stored with no
  // thickness.
  std::optional<int> hundredths;
};

const QString kSteel = QStringLiteral("Сталь 20");
const QString kTank = QStringLiteral("Ёмкость №1");  // a single row
const QString kAlu = QStringLiteral("Алюминий");     // rows without a thickness only
const QString kNoName;                               // rows whose material has no name

std::vector<Row> GeneratedRows() {
  // A fixed seed gives the same rows on every run.
  std::mt19937 rng(2024);
  std::vector<Row> rows;
  for (int i = 0; i < 400; ++i) {
    // Dates fall between 41000 and about 41050 in steps of 0.01 day. Thicknesses run from 700 to
    // 1299 hundredths, that is 7.00 to 12.99 mm.
    Row r{41000.0 + (rng() % 5000) / 100.0, static_cast<int32_t>(i), kSteel, 2, 700 + static_cast<int>(rng() % 600)};
    // Rows 5, 42, 79, and so on lose their thickness. Rows 3, 14, 25, and so on get the unnamed
    // material.
    if (i % 37 == 5) r.hundredths.reset();
    if (i % 11 == 3) r.material = kNoName;
    rows.push_back(r);
  }
  rows.push_back({41010.5, 1000, kTank, 3, 450});
  rows.push_back({41001.25, 1001, kAlu, 1, std::nullopt});
  rows.push_back({41049.75, 1002, kAlu, 1, std::nullopt});
  return rows;
}

ThicknessLimits Limits() {
  ThicknessLimits limits;
  limits.project = {12.0, 10.0};
  limits.materials = {{kTank, {std::nullopt, 5.0}}, {kNoName, {std::nullopt, std::nullopt}}};
  return limits;
}

class StatisticsTest : public ::testing::Test {
 protected:
  // Each test starts from a new project file in its own temporary directory.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("stats.cdsm"));
    ASSERT_TRUE(store.CreateProject(path));
    ASSERT_TRUE(store.OpenProject(path));
  }
  // H is hundredths divided by 100000: 1000 hundredths become 0.01, which reads as 10 mm.
  void Fill(const std::vector<Row>& rows) {
    for (const Row& r : rows) {
      TMeasurement m;
      m.DateTime = r.when;
      m.Number = r.number;
      m.Accuracy = r.accuracy;
      m.StuffName = r.material;
      m.H = r.hundredths ? *r.hundredths / 100000.0 : 0;
      ASSERT_TRUE(store.AddMeasurement(m));
      // A row with no thickness is added with 0 and then cleared to empty. The clear edits the
      // current record, which is expected to be the one just added.
      if (!r.hundredths) {
        store.cdsVELK().Edit();
        store.cdsVELK().SetValue(cdsVELKH, std::monostate{});
        store.cdsVELK().Post();
      }
    }
  }
  QTemporaryDir dir;
  TMainDataModule store;
};

// The expected figures of one group, computed the plain way from the generated rows.
struct Expected {
  int rows = 0;
  std::vector<std::pair<int, int>> readings;  // (hundredths, position in the grid's order)
  // Stays -1 when the group has no readings; otherwise it is the largest accuracy among rows that
  // have a thickness.
  int places = -1;
};

}  // namespace

TEST_F(StatisticsTest, AgreesWithAPlainComputation) {
  std::vector<Row> rows = GeneratedRows();
  Fill(rows);
  store.Details().SetLimits(Limits());
  // Date, then number: the order the grid shows. Positions in the expectations refer to this
  // order.
  std::sort(rows.begin(), rows.end(),
            [](const Row& a, const Row& b) { return a.when != b.when ? a.when < b.when : a.number < b.number; });

  std::vector<QString> order;  // materials by first appearance in the grid's order
  std::map<QString, Expected> byMaterial;
  Expected whole;
  for (int p = 0; p < static_cast<int>(rows.size()); ++p) {
    const Row& r = rows[static_cast<size_t>(p)];
    if (!byMaterial.count(r.material)) order.push_back(r.material);
    // Every row counts in its material's group and in the whole project. Only rows with a
    // thickness add readings and decimal places.
    for (Expected* e : {&byMaterial[r.material], &whole}) {
      ++e->rows;
      if (!r.hundredths) continue;
      e->readings.emplace_back(*r.hundredths, p);
      e->places = std::max(e->places, r.accuracy);
    }
  }

  const Readings readings = ReadReadings(store);
  EXPECT_EQ(readings.materials, order);
  const std::vector<GroupStatistics> groups = ComputeStatistics(readings);
  // Group 0 is the whole project, followed by one group per material in first-appearance order.
  ASSERT_EQ(groups.size(), order.size() + 1);
  EXPECT_TRUE(groups[0].wholeProject);

  const auto check = [&](const GroupStatistics& g, const Expected& e, std::optional<double> minimumMm,
                         bool oneLimit = true) {
    SCOPED_TRACE(g.material.toStdString());
    EXPECT_EQ(g.rows, e.rows);
    EXPECT_EQ(g.count, static_cast<int>(e.readings.size()));
    EXPECT_EQ(g.finestPlaces, e.places);
    if (e.readings.empty()) {
      EXPECT_FALSE(g.minimum || g.maximum || g.mean || g.standardDeviation);
      return;
    }
    // Both min_element and the find_if below take the first of equal values, so the expected
    // position is the earliest row holding that thickness.
    const auto lowest =
        std::min_element(e.readings.begin(), e.readings.end(), [](auto a, auto b) { return a.first < b.first; });
    const auto highest =
        std::max_element(e.readings.begin(), e.readings.end(), [](auto a, auto b) { return a.first < b.first; });
    ASSERT_TRUE(g.minimum && g.maximum);
    EXPECT_EQ(g.minimum->position, lowest->second);
    EXPECT_EQ(g.minimum->Number, rows[static_cast<size_t>(lowest->second)].number);
    EXPECT_EQ(g.minimum->DateTime, rows[static_cast<size_t>(lowest->second)].when);
    EXPECT_DOUBLE_EQ(g.minimum->H * 1e5, lowest->first);
    EXPECT_EQ(g.maximum->position, std::find_if(e.readings.begin(), e.readings.end(), [&](auto a) {
                                     return a.first == highest->first;
                                   })->second);
    long double sum = 0;
    for (auto [h, p] : e.readings) sum += h;
    const long double mean = sum / e.readings.size();
    // Figures are compared in hundredths, so H is scaled by 1e5.
    EXPECT_NEAR(*g.mean * 1e5, static_cast<double>(mean), 1e-7);
    if (e.readings.size() == 1) {
      EXPECT_FALSE(g.standardDeviation.has_value());
    } else {
      long double squares = 0;
      for (auto [h, p] : e.readings) squares += (h - mean) * (h - mean);
      // Sample deviation, dividing by n - 1. That is why a single reading has no deviation above.
      EXPECT_NEAR(*g.standardDeviation * 1e5, std::sqrt(static_cast<double>(squares / (e.readings.size() - 1))), 1e-7);
    }
    if (!oneLimit) return;
    // Strictly below: against a minimum of 10.0 mm, a reading of exactly 1000 hundredths is not
    // counted.
    if (minimumMm) {
      const int below = static_cast<int>(
          std::count_if(e.readings.begin(), e.readings.end(), [&](auto a) { return a.first < *minimumMm * 100; }));
      EXPECT_EQ(g.belowMinimum, below);
      EXPECT_EQ(g.rated, g.count);
    } else {
      EXPECT_EQ(g.rated, 0);
      EXPECT_EQ(g.belowMinimum, 0);
      EXPECT_FALSE(g.BelowMinimumShare().has_value());
    }
  };

  for (size_t m = 0; m < order.size(); ++m)
    check(groups[m + 1], byMaterial[order[m]], Limits().ForMaterial(order[m]).minimum);
  // The whole project: the figures of all readings; below-minimum counts only where a minimum applies.
  check(groups[0], whole, std::nullopt, false);
  int rated = 0, below = 0;
  for (size_t m = 1; m < groups.size(); ++m) {
    rated += groups[m].rated;
    below += groups[m].belowMinimum;
  }
  // The tank's 4.50 mm reading alone guarantees at least one.
  EXPECT_GT(below, 0);
  EXPECT_EQ(groups[0].rated, rated);
  EXPECT_EQ(groups[0].belowMinimum, below);
}

TEST_F(StatisticsTest, EmptyProjectHasOnlyTheEmptyWholeGroup) {
  const std::vector<GroupStatistics> groups = ComputeStatistics(ReadReadings(store));
  ASSERT_EQ(groups.size(), 1u);
  const GroupStatisticsTexts t = GroupTexts(groups[0], RegionalSeparators{});
  EXPECT_EQ(t.group, QStringLiteral("*"));
  EXPECT_EQ(t.count, QStringLiteral("0"));
  EXPECT_TRUE(t.minimum.isEmpty() && t.minimumNumber.isEmpty() && t.mean.isEmpty() && t.belowMinimum.isEmpty());
  // A store with no project open also yields no materials.
  EXPECT_TRUE(ReadReadings(TMainDataModule()).materials.empty());
}

TEST_F(StatisticsTest, TextsFollowTheRowsWithTwoDecimalsForMeanAndDeviation) {
  // Each value is shown with its own row's accuracy, so minimum, maximum and per-group texts
  // differ in decimals, while mean and deviation always get two.
  Fill({{41275 + 8 / 24.0, 7, kSteel, 2, 1000},  // 1 January 2013 08:00:00, 10,00
        {41276, 8, kSteel, 1, 1100},             // 11,0
        {41277, 9, kTank, 1, 950}});             // 9,5
  ThicknessLimits limits;
  limits.project = {std::nullopt, 10.5};
  store.Details().SetLimits(limits);
  const std::vector<GroupStatistics> groups = ComputeStatistics(ReadReadings(store));
  ASSERT_EQ(groups.size(), 3u);
  const RegionalSeparators sep{QLatin1Char(','), QStringLiteral(":")};
  const GroupStatisticsTexts whole = GroupTexts(groups[0], sep);
  EXPECT_EQ(whole.minimum, QStringLiteral("9,5"));
  EXPECT_EQ(whole.minimumNumber, QStringLiteral("9"));
  EXPECT_EQ(whole.maximum, QStringLiteral("11,0"));
  // (10.00 + 11.0 + 9.5) / 3 = 10.1667. The sample deviation is sqrt(1.1667 / 2) = 0.764, shown as
  // 0,76.
  EXPECT_EQ(whole.mean, QStringLiteral("10,17"));
  EXPECT_EQ(whole.standardDeviation, QStringLiteral("0,76"));
  EXPECT_EQ(whole.belowMinimum, QStringLiteral("2"));  // 10,00 and 9,5; 11,0 is not below
  // 2 of 3 readings are below the minimum, which gives 66.7.
  EXPECT_EQ(whole.belowMinimumShare, QStringLiteral("66,7"));
  const GroupStatisticsTexts steel = GroupTexts(groups[1], sep);
  EXPECT_EQ(steel.group, kSteel);
  EXPECT_EQ(steel.minimum, QStringLiteral("10,00"));
  EXPECT_EQ(steel.minimumDateTime, QStringLiteral("1.01.2013      8:00:00"));
  EXPECT_EQ(steel.mean, QStringLiteral("10,50"));
  // For 10.00 and 11.0, the mean is 10.5 and the deviation is sqrt(0.5) = 0.707, shown as 0,71.
  EXPECT_EQ(steel.standardDeviation, QStringLiteral("0,71"));
  const GroupStatisticsTexts tank = GroupTexts(groups[2], sep);
  EXPECT_EQ(tank.count, QStringLiteral("1"));
  EXPECT_EQ(tank.mean, QStringLiteral("9,50"));
  EXPECT_TRUE(tank.standardDeviation.isEmpty());
}

// The value is multiplied by 1000 and shown with fixed decimals. A tiny negative value rounds to
// plain zero, zero places drops the separator, and a request for 25 places is expected to give 18.
TEST(MillimetreTexts, FixedDecimalsWithoutANegativeZero) {
  const RegionalSeparators sep{QLatin1Char(','), QStringLiteral(":")};
  EXPECT_EQ(MillimetreText(0.0123456, 4, sep), QStringLiteral("12,3456"));
  EXPECT_EQ(MillimetreText(-0.0000001, 2, sep), QStringLiteral("0,00"));
  EXPECT_EQ(MillimetreText(0.012, 0, sep), QStringLiteral("12"));
  EXPECT_EQ(MillimetreText(0.012, 25, sep), QStringLiteral("12,000000000000000000"));
}
