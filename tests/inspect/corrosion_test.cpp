// Corrosion rate and remaining life: matching of survey rows and the figures of each point, worked
// out by hand for small surveys.
#include "inspect/Corrosion.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>
#include <random>

#include "common/CaseNames.h"
#include "common/ProjectSupport.h"
#include "project/MainDataModule.h"
#include "project/ProjectLock.h"

using namespace velk;

// Lets GoogleTest print a QString as quoted UTF-8 text in failure messages. It sits in Qt's
// namespace so that argument-dependent lookup finds it for QString arguments.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// Materials are compared as text. Rows with the same label but different materials become separate
// points, as the per-material case shows.
const QString kSteel = QStringLiteral("Сталь");
const QString kCopper = QStringLiteral("Медь");
// A thickness with no number. As a reading it gives the NoReading reason; as a setting it must be
// rejected.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// 15 March 2023, and the same day one, two and three years of 365.25 days later.
constexpr TDateTime kDay0 = 45000;
// TDateTime counts days. The tests take a year as 365.25 days, so kYear1 − kDay0 is exactly one
// year in every expected rate. Expected next inspections are written as a date plus n × 365.25 for
// the same reason.
constexpr TDateTime kYear1 = kDay0 + 365.25;
constexpr TDateTime kYear2 = kDay0 + 730.5;
constexpr TDateTime kYear3 = kDay0 + 1095.75;

// Builds one survey row from a label, a material, a moment and a thickness in millimetres. The
// fifth field is always 2 here.
SurveyRow Row(QString label, QString material, TDateTime when, double mm) {
  return SurveyRow{std::move(label), std::move(material), when, mm, 2};
}

ThicknessLimits Minimum(std::optional<double> project, std::vector<MaterialLimits> materials = {}) {
  ThicknessLimits limits;
  limits.project.minimum = project;
  limits.materials = std::move(materials);
  return limits;
}

// One expected point. The optionals are filled positionally in the order listed, and an empty one
// means the comparison must give no value for that figure.
struct ExpectedPoint {
  QString point;  // PointText
  QString material;
  std::vector<double> readings;  // mm, in date-time order
  std::optional<double> lossSincePrevious, lossSinceFirst, longTerm, shortTerm, remainingLife;
  std::optional<TDateTime> nextInspection;
  PointNote note = PointNote::None;
};

// Identifies a row put aside. The survey is a 0-based index into the case's surveys and the row is
// 1-based: the second row of survey 0 is {0, 2}.
struct ExpectedUnmatched {
  int survey;
  int row;
  UnmatchedReason reason;
};

// Cases fill the trailing settings positionally. For example, a trailing `{}, 4` replaces only
// maxInterval and keeps the 0.1 defaults for minRate and gaugeError.
struct CorrosionCase {
  std::string label;
  std::vector<Survey> surveys;
  std::vector<ExpectedPoint> points;  // in the comparison's order
  std::vector<ExpectedUnmatched> unmatched = {};
  double maxInterval = 10;
  double minRate = 0.1;
  double gaugeError = 0.1;
};

// Keeps GoogleTest's dump of a parameter short: the label and the number of surveys, not the rows.
void PrintTo(const CorrosionCase& c, std::ostream* os) {
  *os << c.label << " (" << c.surveys.size() << " surveys)";
}

// The hand rules behind every expected number are these. Loss equals the earlier reading minus the
// later one. Long-term rate is the loss since the first reading per year; short-term rate is the
// loss since the previous reading per year. The rate used is the largest of the two and minRate.
// Remaining life is (current − minimum) / rate, floored at 0. Next inspection is the current date
// plus min(life / 2, maxInterval) years. A loss of magnitude below twice gaugeError is noted as
// WithinGaugeError. Points come shortest life first.
std::vector<CorrosionCase> Cases() {
  // Marks a figure that must be absent. It is used in the optional slots of ExpectedPoint.
  const auto none = std::nullopt;
  return {
      {"two surveys by label",
       {{"a", {Row("T1", kSteel, kDay0, 10.0)}, {}}, {"b", {Row("T1", kSteel, kYear1, 9.5)}, Minimum(8.0)}},
       // Rates 0.5 mm/year; (9.5 − 8) / 0.5 = 3 years; next at half of it.
       {{"T1", kSteel, {10.0, 9.5}, 0.5, 0.5, 0.5, 0.5, 3.0, kYear1 + 1.5 * 365.25}}},
      {"three surveys long and short term",
       {{"a", {Row("T1", kSteel, kDay0, 10.0)}, {}},
        {"b", {Row("T1", kSteel, kYear2, 9.8)}, {}},
        {"c", {Row("T1", kSteel, kYear3, 9.2)}, Minimum(8.0)}},
       // LT = 0.8 / 3; ST = 0.6 / 1 is the larger: (9.2 − 8) / 0.6 = 2 years.
       {{"T1", kSteel, {10.0, 9.8, 9.2}, 0.6, 0.8, 0.8 / 3, 0.6, 2.0, kYear3 + 365.25}}},
      {"surveys given out of date order",
       {{"c", {Row("T1", kSteel, kYear3, 9.2)}, Minimum(8.0)},
        {"a", {Row("T1", kSteel, kDay0, 10.0)}, Minimum(9.9)},
        {"b", {Row("T1", kSteel, kYear2, 9.8)}, Minimum(9.9)}},
       // The minimum is the one of the survey that holds the current reading.
       {{"T1", kSteel, {10.0, 9.8, 9.2}, 0.6, 0.8, 0.8 / 3, 0.6, 2.0, kYear3 + 365.25}}},
      {"unlabelled rows by position within their material",
       {{"a", {Row("", kSteel, kDay0, 10.0), Row("", kCopper, kDay0, 5.0), Row("", kSteel, kDay0, 12.0)}, Minimum(4.0)},
        {"b",
         {Row("", kCopper, kYear2, 4.8), Row("", kSteel, kYear2, 9.0), Row("", kSteel, kYear2, 11.5)},
         Minimum(4.0)}},
       // Rates 0.5, 0.1 and 0.25 mm/year over two years; lives 10, 8 and 30 years (the last capped at 10).
       {{"поз. 1", kCopper, {5.0, 4.8}, 0.2, 0.2, 0.1, 0.1, 8.0, kYear2 + 4 * 365.25},
        {"поз. 1", kSteel, {10.0, 9.0}, 1.0, 1.0, 0.5, 0.5, 10.0, kYear2 + 5 * 365.25},
        {"поз. 2", kSteel, {12.0, 11.5}, 0.5, 0.5, 0.25, 0.25, 30.0, kYear2 + 10 * 365.25}}},
      {"labels override positions",
       {{"a", {Row("", kSteel, kDay0, 10.0), Row("X", kSteel, kDay0, 12.0)}, Minimum(9.0)},
        {"b", {Row("X", kSteel, kYear1, 11.0), Row("", kSteel, kYear1, 9.9)}, Minimum(9.0)}},
       {{"X", kSteel, {12.0, 11.0}, 1.0, 1.0, 1.0, 1.0, 2.0, kYear1 + 365.25},
        {"поз. 1", kSteel, {10.0, 9.9}, 0.1, 0.1, 0.1, 0.1, 9.0, kYear1 + 4.5 * 365.25, PointNote::WithinGaugeError}}},
      {"a point at the minimum",
       {{"a", {Row("T1", kSteel, kDay0, 8.4)}, {}}, {"b", {Row("T1", kSteel, kYear2, 8.0)}, Minimum(8.0)}},
       {{"T1", kSteel, {8.4, 8.0}, 0.4, 0.4, 0.2, 0.2, 0.0, kYear2}}},
      {"a point below the minimum that thickened",
       {{"a", {Row("T1", kSteel, kDay0, 7.0)}, {}}, {"b", {Row("T1", kSteel, kYear1, 7.5)}, Minimum(8.0)}},
       {{"T1", kSteel, {7.0, 7.5}, -0.5, -0.5, -0.5, -0.5, 0.0, kYear1}}},
      {"a thickening point",
       {{"a", {Row("T1", kSteel, kDay0, 9.0)}, {}}, {"b", {Row("T1", kSteel, kYear2, 9.2)}, Minimum(8.0)}},
       // The negative rates count as 0: the assumed 0.1 mm/year gives (9.2 − 8) / 0.1 = 12 years, capped at 4.
       // A growth of exactly twice the error is no longer within it.
       {{"T1", kSteel, {9.0, 9.2}, -0.2, -0.2, -0.1, -0.1, 12.0, kYear2 + 4 * 365.25}},
       {},
       4},
      {"a thickening point without an assumed rate",
       {{"a", {Row("T1", kSteel, kDay0, 9.0)}, {}}, {"b", {Row("T1", kSteel, kYear2, 9.2)}, Minimum(8.0)}},
       // No positive rate: no remaining life, next inspection after the maximum interval.
       {{"T1", kSteel, {9.0, 9.2}, -0.2, -0.2, -0.1, -0.1, none, kYear2 + 4 * 365.25}},
       {},
       4,
       0.0},
      {"a loss within the gauge's error takes the assumed rate",
       {{"a", {Row("T1", kSteel, kDay0, 10.0)}, {}}, {"b", {Row("T1", kSteel, kYear1, 9.94)}, Minimum(8.56)}},
       // Measured 0.06 mm/year would promise 23 years; at the assumed 0.1 the wall has (9.94 − 8.56) / 0.1.
       {{"T1",
         kSteel,
         {10.0, 9.94},
         0.06,
         0.06,
         0.06,
         0.06,
         13.8,
         kYear1 + 6.9 * 365.25,
         PointNote::WithinGaugeError}}},
      {"a reading that grew within the error",
       {{"a", {Row("T1", kSteel, kDay0, 9.0)}, {}}, {"b", {Row("T1", kSteel, kYear1, 9.15)}, Minimum(8.0)}},
       {{"T1",
         kSteel,
         {9.0, 9.15},
         -0.15,
         -0.15,
         -0.15,
         -0.15,
         11.5,
         kYear1 + 5.75 * 365.25,
         PointNote::WithinGaugeError}}},
      {"a measured rate above the assumed one",
       {{"a", {Row("T1", kSteel, kDay0, 10.0)}, {}}, {"b", {Row("T1", kSteel, kYear1, 9.7)}, Minimum(8.0)}},
       // 0.3 mm/year over the assumed 0.25: (9.7 − 8) / 0.3; a loss of 0.3 is beyond twice an error of 0.1.
       {{"T1", kSteel, {10.0, 9.7}, 0.3, 0.3, 0.3, 0.3, 1.7 / 0.3, kYear1 + 1.7 / 0.6 * 365.25}},
       {},
       10,
       0.25},
      {"the assumed rate above the measured one",
       {{"a", {Row("T1", kSteel, kDay0, 10.0)}, {}}, {"b", {Row("T1", kSteel, kYear1, 9.7)}, Minimum(8.0)}},
       // With an error of 0.2 mm per reading, a loss of 0.3 is within twice it.
       {{"T1", kSteel, {10.0, 9.7}, 0.3, 0.3, 0.3, 0.3, 1.7 / 0.5, kYear1 + 1.7 * 365.25, PointNote::WithinGaugeError}},
       {},
       10,
       0.5,
       0.2},
      {"an error of zero notes no loss",
       {{"a", {Row("T1", kSteel, kDay0, 10.0)}, {}}, {"b", {Row("T1", kSteel, kYear1, 10.0)}, Minimum(8.0)}},
       {{"T1", kSteel, {10.0, 10.0}, 0.0, 0.0, 0.0, 0.0, 20.0, kYear1 + 10 * 365.25}},
       {},
       10,
       0.1,
       0.0},
      {"no minimum",
       {{"a", {Row("T1", kSteel, kDay0, 10.0)}, Minimum(8.0)}, {"b", {Row("T1", kSteel, kYear1, 9.5)}, {}}},
       {{"T1", kSteel, {10.0, 9.5}, 0.5, 0.5, 0.5, 0.5, none, none}}},
      {"per material minimum over the project's",
       {{"a", {Row("T1", kSteel, kDay0, 10.0), Row("T1", kCopper, kDay0, 10.0)}, {}},
        {"b",
         {Row("T1", kSteel, kYear1, 9.0), Row("T1", kCopper, kYear1, 9.0)},
         Minimum(5.0, {{kSteel, {std::nullopt, 8.0}}})}},
       // Same label, different materials: two points. Steel (9 − 8) / 1 = 1 year; copper (9 − 5) / 1 = 4.
       {{"T1", kSteel, {10.0, 9.0}, 1.0, 1.0, 1.0, 1.0, 1.0, kYear1 + 0.5 * 365.25},
        {"T1", kCopper, {10.0, 9.0}, 1.0, 1.0, 1.0, 1.0, 4.0, kYear1 + 2 * 365.25}}},
      {"readings at the same moment have no rate",
       {{"a", {Row("T1", kSteel, kDay0, 10.0)}, {}}, {"b", {Row("T1", kSteel, kDay0, 9.9)}, Minimum(8.0)}},
       {{"T1", kSteel, {10.0, 9.9}, 0.1, 0.1, none, none, none, none, PointNote::SameDateTime}}},
      {"a wall gone at the same moment gives no next inspection",
       {{"a", {Row("T1", kSteel, kDay0, 10.0)}, {}}, {"b", {Row("T1", kSteel, kDay0, 4.0)}, Minimum(3.0)}},
       // Ten years at most would be promised from no rate at all.
       {{"T1", kSteel, {10.0, 4.0}, 6.0, 6.0, none, none, none, none, PointNote::SameDateTime}}},
      {"a wall below its minimum at the same moment is due at once",
       {{"a", {Row("T1", kSteel, kDay0, 10.0)}, {}}, {"b", {Row("T1", kSteel, kDay0, 2.5)}, Minimum(3.0)}},
       {{"T1", kSteel, {10.0, 2.5}, 7.5, 7.5, none, none, 0.0, kDay0, PointNote::SameDateTime}}},
      {"a latest survey on the previous one's date-time",
       {{"a", {Row("T1", kSteel, kDay0, 10.0)}, {}},
        {"b", {Row("T1", kSteel, kYear1, 9.5)}, {}},
        {"c", {Row("T1", kSteel, kYear1, 6.0)}, Minimum(5.0)}},
       // The long-term rate is there, but the latest loss of 3.5 mm took no time: no life is promised from it.
       {{"T1", kSteel, {10.0, 9.5, 6.0}, 3.5, 4.0, 4.0, none, none, none, PointNote::SameDateTime}}},
      {"unmatched rows are listed, never guessed",
       {{"a",
         {Row("T1", kSteel, kDay0, 10.0), Row("T2", kSteel, kDay0, 10.0), Row("", kSteel, kDay0, 11.0),
          Row("", kCopper, kDay0, 3.0)},
         {}},
        {"b",
         {Row("T1", kSteel, kYear1, 9.0), Row("T3", kSteel, kYear1, 9.0), Row("T4", kSteel, kYear1, 9.0),
          Row("T4", kSteel, kYear1, 9.1), Row("", kSteel, kYear1, kNaN), Row("", kCopper, kYear1, 2.9)},
         {}}},
       {{"T1", kSteel, {10.0, 9.0}, 1.0, 1.0, 1.0, 1.0, none, none},
        {"поз. 1", kCopper, {3.0, 2.9}, 0.1, 0.1, 0.1, 0.1, none, none, PointNote::WithinGaugeError}},
       // T2 and T3 have no partner; T4 repeats; the steel row without thickness is no reading, and the
       // first survey's unlabelled steel row then has no partner.
       {{0, 2, UnmatchedReason::NoPartner},
        {0, 3, UnmatchedReason::NoPartner},
        {1, 2, UnmatchedReason::NoPartner},
        {1, 3, UnmatchedReason::RepeatedLabel},
        {1, 4, UnmatchedReason::RepeatedLabel},
        {1, 5, UnmatchedReason::NoReading}}},
  };
}

// Parameterised fixture: one test instance per entry of Cases().
class CorrosionCases : public ::testing::TestWithParam<CorrosionCase> {};

// Compares presence before value. The ASSERT returns from this helper only, so a missing value is
// never dereferenced and the calling test goes on checking the other figures. Values within 1e-9
// pass, and dates are compared in days with the same tolerance.
void ExpectNear(const std::optional<double>& actual, const std::optional<double>& expected, const char* what) {
  SCOPED_TRACE(what);
  ASSERT_EQ(actual.has_value(), expected.has_value());
  if (!expected) return;
  EXPECT_NEAR(*actual, *expected, 1e-9);
}

// Runs the comparison with the case's three settings. It then checks points and unmatched rows in
// the exact order the comparison returns them.
TEST_P(CorrosionCases, FiguresAsWorkedOutByHand) {
  const CorrosionCase& c = GetParam();
  CorrosionSettings settings;
  settings.maxIntervalYears = c.maxInterval;
  settings.minRate = c.minRate;
  settings.gaugeError = c.gaugeError;
  const CorrosionComparison result = CompareSurveys(c.surveys, settings);
  // Fatal so that indexing result.points by the expected count stays in range.
  ASSERT_EQ(result.points.size(), c.points.size());
  for (size_t i = 0; i < c.points.size(); ++i) {
    const CorrosionPoint& p = result.points[i];
    const ExpectedPoint& e = c.points[i];
    SCOPED_TRACE(e.point.toStdString() + " " + e.material.toStdString());
    // PointText gives the label, or "поз. N" for an unlabelled row at position N within its
    // material, as the cases expect.
    EXPECT_EQ(PointText(p), e.point);
    EXPECT_EQ(p.material, e.material);
    ASSERT_EQ(p.readings.size(), e.readings.size());
    // Exact double comparison, since the readings are the rows' own thicknesses with no arithmetic
    // applied.
    for (size_t r = 0; r < e.readings.size(); ++r) EXPECT_DOUBLE_EQ(p.readings[r].millimetres, e.readings[r]);
    ExpectNear(p.lossSincePrevious, e.lossSincePrevious, "loss since previous");
    ExpectNear(p.lossSinceFirst, e.lossSinceFirst, "loss since first");
    ExpectNear(p.longTermRate, e.longTerm, "long-term rate");
    ExpectNear(p.shortTermRate, e.shortTerm, "short-term rate");
    ExpectNear(p.remainingLife, e.remainingLife, "remaining life");
    ExpectNear(p.nextInspection, e.nextInspection, "next inspection");
    // Notes are compared through their texts, so a mismatch prints readable words instead of enum
    // values.
    EXPECT_EQ(PointNoteText(p.note), PointNoteText(e.note));
  }
  // Unmatched rows are listed by survey and then by row, as in the last case: survey 0's rows 2
  // and 3 come before survey 1's rows 2 to 5.
  ASSERT_EQ(result.unmatched.size(), c.unmatched.size());
  for (size_t i = 0; i < c.unmatched.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(result.unmatched[i].survey, c.unmatched[i].survey);
    EXPECT_EQ(result.unmatched[i].row, c.unmatched[i].row);
    EXPECT_EQ(result.unmatched[i].reason, c.unmatched[i].reason);
  }
}

// Gives each instance a test name taken from the case's label member.
INSTANTIATE_TEST_SUITE_P(HandWorked, CorrosionCases, ::testing::ValuesIn(Cases()),
                         velk::testing::NameFromLabel<&CorrosionCase::label>());

// The labelled P row is the second row of survey 0, after an unlabelled copper row, and the first
// row of survey 1. First() and Current() must report those 0-based surveys and 1-based rows.
TEST(Corrosion, ReadingsKeepTheirSurveyAndRow) {
  const std::vector<Survey> surveys = {
      {"a", {Row("", kCopper, kDay0, 5.0), Row("P", kSteel, kDay0, 10.0)}, {}},
      {"b", {Row("P", kSteel, kYear1, 9.0)}, {}},
  };
  // Uses the settings' defaults. Only matching and the reading positions are checked here.
  const CorrosionComparison result = CompareSurveys(surveys);
  ASSERT_EQ(result.points.size(), 1u);
  EXPECT_EQ(result.points[0].First().survey, 0);
  EXPECT_EQ(result.points[0].First().row, 2);
  EXPECT_EQ(result.points[0].Current().survey, 1);
  EXPECT_EQ(result.points[0].Current().row, 1);
  ASSERT_EQ(result.unmatched.size(), 1u);
  // The copper row has no partner in survey b. As an unlabelled row it is shown by its position
  // within copper.
  EXPECT_EQ(PointText(result.unmatched[0]), QStringLiteral("поз. 1"));
}

// A survey whose labels were typed in the other keyboard layout ("А1" with a Cyrillic А) meets the first one's
// points; within one survey such twins are one label typed twice.
TEST(Corrosion, LabelsThatLookTheSameAreOnePoint) {
  // Survey a has Latin A1 and C2 and a Cyrillic Д3. Survey b has the Cyrillic twins of A1 and C2
  // and a Latin D3 twice. Survey c holds A1 in both alphabets. Expected: two points with two
  // readings each, since survey c's pair is one label repeated and both of its rows go aside.
  const std::vector<Survey> surveys = {
      {"a", {Row("A1", kSteel, kDay0, 10.0), Row("C2", kSteel, kDay0, 9.0), Row("Д3", kSteel, kDay0, 8.0)}, {}},
      {"b",
       {Row("А1", kSteel, kYear1, 9.5), Row("С2", kSteel, kYear1, 8.5), Row("D3", kSteel, kYear1, 7.5),
        Row("D3", kSteel, kYear1, 7.4)},
       {}},
      {"c", {Row("A1", kSteel, kYear2, 9.0), Row("А1", kSteel, kYear2, 8.9)}, {}},
  };
  const CorrosionComparison result = CompareSurveys(surveys);
  ASSERT_EQ(result.points.size(), 2u);
  std::map<QString, size_t> readings;
  // Keyed by the label each point shows, which must be the first survey's spelling.
  for (const CorrosionPoint& point : result.points) readings[point.label] = point.readings.size();
  EXPECT_EQ(readings, (std::map<QString, size_t>{{QStringLiteral("A1"), 2u}, {QStringLiteral("C2"), 2u}}))
      << "shown as the first survey typed them";
  std::map<QString, UnmatchedReason> aside;
  // Both D3 rows map to one key; the check needs only their shared reason.
  for (const UnmatchedRow& row : result.unmatched) aside[row.reading.label] = row.reason;
  EXPECT_EQ(aside.at(QStringLiteral("Д3")), UnmatchedReason::NoPartner) << "Д and D do not look the same";
  EXPECT_EQ(aside.at(QStringLiteral("D3")), UnmatchedReason::RepeatedLabel);
  // Survey index 2 is survey c. Both of its rows must be aside and neither may extend A1.
  EXPECT_EQ(std::count_if(result.unmatched.begin(), result.unmatched.end(),
                          [](const UnmatchedRow& row) { return row.survey == 2; }),
            2)
      << "A1 and А1 in one survey are one label typed twice";
}

// The surveys are empty, so any throw can come only from the settings. Zero, negative, NaN and
// infinite intervals must each be refused both by CompareSurveys and by CheckMaxInterval's
// message. A fraction of a year such as 0.5 is accepted.
TEST(Corrosion, MaximumIntervalMustBePositive) {
  const std::vector<Survey> surveys;
  for (const double years : {0.0, -1.0, kNaN, HUGE_VAL}) {
    CorrosionSettings settings;
    settings.maxIntervalYears = years;
    EXPECT_THROW(CompareSurveys(surveys, settings), std::invalid_argument) << years;
    EXPECT_FALSE(CheckMaxInterval(years).isEmpty());
  }
  EXPECT_TRUE(CheckMaxInterval(0.5).isEmpty());
}

// The assumed rate and the gauge's error may be zero (turned off), never below it nor no number.
TEST(Corrosion, AssumedRateAndErrorMustBeZeroOrMore) {
  // Empty surveys again, so a throw comes from the setting under test. Each bad value is tried on
  // the rate and on the error separately.
  const std::vector<Survey> surveys;
  for (const double value : {-0.1, kNaN, HUGE_VAL}) {
    CorrosionSettings rate;
    rate.minRate = value;
    EXPECT_THROW(CompareSurveys(surveys, rate), std::invalid_argument) << value;
    CorrosionSettings error;
    error.gaugeError = value;
    EXPECT_THROW(CompareSurveys(surveys, error), std::invalid_argument) << value;
  }
  CorrosionSettings off;
  // Both zero at once must also pass the settings check.
  off.minRate = off.gaugeError = 0;
  EXPECT_TRUE(CheckCorrosionSettings(off).isEmpty());
}

// A next inspection the calendar of the views does not reach is given as its last day, in every view's form.
TEST(Corrosion, NextInspectionBeyondTheYear9999IsItsLastDay) {
  // Counting days from 30 December 1899 gives the TDateTime of 1 January 9998, the same epoch
  // under which kDay0 = 45000 is 15 March 2023.
  const TDateTime year9998 = QDate(1899, 12, 30).daysTo(QDate(9998, 1, 1));
  // One year apart, so the rates are the usual 0.5 mm/year and the next inspection would fall
  // about 4.5 years after 9998.
  const std::vector<Survey> surveys = {
      {"a", {Row("T1", kSteel, year9998 - 365.25, 10.0)}, {}},
      {"b", {Row("T1", kSteel, year9998, 9.5)}, Minimum(5.0)},
  };
  // 0.5 mm/year: (9.5 − 5) / 0.5 = 9 years, half of it beyond 31 December 9999.
  const CorrosionComparison result = CompareSurveys(surveys);
  ASSERT_EQ(result.points.size(), 1u);
  ASSERT_TRUE(result.points[0].nextInspection.has_value());
  // The date is clamped to kLatestNextInspection. It is rendered the same in the ISO text, in the
  // grid's dd.MM.yyyy form and in the command-line line.
  EXPECT_DOUBLE_EQ(*result.points[0].nextInspection, kLatestNextInspection);
  EXPECT_EQ(IsoDateText(result.points[0].nextInspection), QStringLiteral("9999-12-31"));
  EXPECT_EQ(TMainDataModule::DateText(*result.points[0].nextInspection), QStringLiteral("31.12.9999"));
  // The next inspection is the next-to-last column; the note after it is empty.
  EXPECT_TRUE(CorrosionLine(result.points[0]).endsWith(QStringLiteral("	9999-12-31	")))
      << CorrosionLine(result.points[0]).toStdString();
}

// The fixed texts of velk-r7-cli and the workbook ignore the locale.
TEST(Corrosion, FixedTextsIgnoreTheLocale) {
  // Saves the default locale to restore it at the end. Every check below is a non-fatal EXPECT, so
  // the restore always runs.
  const QLocale saved;
  // The Russian locale writes a decimal comma, so any locale-dependent formatting would fail the
  // expectations below.
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  // Four decimals, rounded: 1.23456 becomes 1.2346.
  EXPECT_EQ(FixedNumberText(1.23456), QStringLiteral("1.2346"));
  // A value that rounds to zero loses its minus sign, while −0.5 keeps it.
  EXPECT_EQ(FixedNumberText(-0.00001), QStringLiteral("0.0000"));
  EXPECT_EQ(FixedNumberText(-0.5), QStringLiteral("-0.5000"));
  // No group separators, however large the number.
  EXPECT_EQ(FixedNumberText(1234567.0), QStringLiteral("1234567.0000"));
  EXPECT_EQ(FixedNumberText(std::nullopt), QString());
  // Half a day is 12:00, and 7 / 86400 of a day is 7 seconds.
  EXPECT_EQ(IsoDateTimeText(kDay0 + 0.5 + 7.0 / 86400), QStringLiteral("2023-03-15 12:00:07"));
  // A ten-thousandth of a second before midnight rounds up to the next day rather than being
  // truncated to 23:59:59.
  EXPECT_EQ(IsoDateTimeText(kDay0 + 1 - 0.0001 / 86400), QStringLiteral("2023-03-16 00:00:00"));
  // kDay0 plus 2.5 × 365.25 = 913.125 days. That is 731 days to 15 March 2025 plus 182 days, which
  // gives 13 September 2025 at 03:00, and only the date is shown.
  EXPECT_EQ(IsoDateText(kYear1 + 1.5 * 365.25), QStringLiteral("2025-09-13"));
  EXPECT_EQ(IsoDateText(std::nullopt), QString());
  // A day count beyond any calendar date gives empty text, as std::nullopt does.
  EXPECT_EQ(IsoDateText(1e300), QString());
  QLocale::setDefault(saved);
}

// 0.375 of a day is 09:00. T2 has no partner in survey b and becomes the one unmatched row.
TEST(Corrosion, LinesOfTheCommandLine) {
  const std::vector<Survey> surveys = {
      {"a.cdsm", {Row("T1", kSteel, kDay0 + 0.375, 10.0), Row("T2", kSteel, kDay0, 7.0)}, {}},
      {"b.cdsm", {Row("T1", kSteel, kYear1 + 0.375, 9.5)}, Minimum(8.0)},
  };
  const CorrosionComparison result = CompareSurveys(surveys);
  ASSERT_EQ(result.points.size(), 1u);
  // Fifteen tab-separated columns. The header ends with the next-inspection and note columns.
  EXPECT_EQ(CorrosionHeaderLine().split(QLatin1Char('\t')).size(), 15);
  EXPECT_TRUE(CorrosionHeaderLine().endsWith(QStringLiteral("\tСледующий контроль\tПримечание")));
  // With two readings, the first and previous readings are the same, so their date and thickness
  // columns repeat. The current reading falls at 2024-03-14 15:00 because 2024 is a leap year. The
  // life of 3 years gives a next inspection 1.5 years later, and the trailing empty column is the
  // note.
  EXPECT_EQ(CorrosionLine(result.points[0]),
            QStringLiteral("T1\tСталь\t2023-03-15 09:00:00\t10.0000\t2023-03-15 09:00:00\t10.0000\t"
                           "2024-03-14 15:00:00\t9.5000\t0.5000\t0.5000\t0.5000\t0.5000\t3.0000\t2025-09-13\t"));
  ASSERT_EQ(result.unmatched.size(), 1u);
  // A row without a pair starts with "# " and its survey's name. Then come its 1-based row, label,
  // material, date-time, thickness and reason: seven columns.
  EXPECT_EQ(UnmatchedLine(result.unmatched[0], surveys),
            QStringLiteral("# a.cdsm\t2\tT2\tСталь\t2023-03-15 00:00:00\t7.0000\tнет пары"));
}

// Names hold whatever their users typed: a tab, a line break or a leading "#" must not make columns, lines or
// rows without a pair that are not there, nor an ESC reach the terminal.
TEST(Corrosion, NamesCannotBreakTheLinesOfTheCommandLine) {
  // One material name holds a tab, a line break that would start a fake "# b.cdsm" line and a
  // terminal escape sequence.
  const QString material = QStringLiteral("Сталь\t20\n# b.cdsm\x1b[2J");
  const std::vector<Survey> surveys = {
      {"a\n# x.cdsm", {Row("#1", material, kDay0, 10.0), Row("T2", material, kDay0, 7.0)}, {}},
      {"b.cdsm", {Row("#1", material, kYear1, 9.5)}, {}},
  };
  const CorrosionComparison result = CompareSurveys(surveys);
  ASSERT_EQ(result.points.size(), 1u);
  ASSERT_EQ(result.unmatched.size(), 1u);
  const QString point = CorrosionLine(result.points[0]);
  const QString unmatched = UnmatchedLine(result.unmatched[0], surveys);
  for (const QString& line : {point, unmatched}) {
    // Neither line may hold a raw line break or ESC character.
    EXPECT_FALSE(line.contains(QLatin1Char('\n')) || line.contains(QChar(0x1b))) << line.toStdString();
    // The names must add no columns: 15 for a point and 7 for a row without a pair.
    EXPECT_EQ(line.split(QLatin1Char('\t')).size(), line == point ? 15 : 7) << line.toStdString();
  }
  // The point's leading "#" is escaped as "\#" so the line cannot pass for a row without a pair.
  // The tab, line break and ESC become the visible texts \t, \n and \x1b.
  EXPECT_TRUE(point.startsWith(QStringLiteral("\\#1\tСталь\\t20\\n# b.cdsm\\x1b[2J\t"))) << point.toStdString();
  // The survey name keeps its "#" because the line break before it is escaped, so it no longer
  // starts a line.
  EXPECT_TRUE(unmatched.startsWith(QStringLiteral("# a\\n# x.cdsm\t2\tT2\t"))) << unmatched.toStdString();
}

// One impossible thickness: the text for the test name, the value in millimetres and its expected
// rendering.
struct ImpossibleCase {
  const char* label;
  double millimetres;
  const char* shown;  // as the unmatched line shows the reading
};
void PrintTo(const ImpossibleCase& c, std::ostream* os) {
  *os << c.label;
}

class ImpossibleThickness : public ::testing::TestWithParam<ImpossibleCase> {};

// A reading no wall can give is no reading of the wall: it makes no rate, no remaining life and no inspection
// date, and shows among the rows without a pair with its reason.
TEST_P(ImpossibleThickness, IsLeftOutOfTheRatesWithItsReason) {
  // T1's only later reading is impossible, so survey a's T1 row has no partner. T2 gives (9.5 − 8)
  // / 0.5 = 3 years. The unmatched rows come in survey order: survey a's T1 first, then the
  // impossible row.
  const ImpossibleCase& c = GetParam();
  const std::vector<Survey> surveys = {
      {"a.cdsm", {Row("T1", kSteel, kDay0, 10.0), Row("T2", kSteel, kDay0, 10.0)}, {}},
      {"b.cdsm", {Row("T1", kSteel, kYear1, c.millimetres), Row("T2", kSteel, kYear1, 9.5)}, Minimum(8.0)},
  };
  const CorrosionComparison result = CompareSurveys(surveys);
  ASSERT_EQ(result.points.size(), 1u);
  EXPECT_EQ(result.points[0].label, QStringLiteral("T2"));
  ASSERT_TRUE(result.points[0].remainingLife);
  EXPECT_NEAR(*result.points[0].remainingLife, 3.0, 1e-9);
  ASSERT_EQ(result.unmatched.size(), 2u);
  EXPECT_EQ(result.unmatched[0].reason, UnmatchedReason::NoPartner);
  EXPECT_EQ(result.unmatched[1].reason, UnmatchedReason::ImpossibleThickness);
  // kYear1 is 2024-03-14 at 06:00, a quarter of a day past midnight. The impossible row is row 1
  // of b.cdsm.
  EXPECT_EQ(UnmatchedLine(result.unmatched[1], surveys),
            QStringLiteral("# b.cdsm\t1\tT1\tСталь\t2024-03-14 06:00:00\t%1\tневозможная толщина")
                .arg(QLatin1String(c.shown)));
}

// A value too large for fixed text is shown as "?". Zero, negative and oversized thicknesses keep
// their four decimals.
INSTANTIATE_TEST_SUITE_P(Readings, ImpossibleThickness,
                         ::testing::Values(ImpossibleCase{"1e300 metres", 1e303, "?"},
                                           ImpossibleCase{"zero", 0.0, "0.0000"},
                                           ImpossibleCase{"negative", -2.5, "-2.5000"},
                                           ImpossibleCase{"thicker than any wall", 20000.0, "20000.0000"}),
                         velk::testing::NameFromLabel<&ImpossibleCase::label>());

// Possible thicknesses run from just above zero up to and including kMaxPossibleMillimetres. Zero,
// negatives, NaN and anything beyond the maximum are refused.
TEST(Corrosion, ThicknessesUpToTheLargestWallArePossible) {
  EXPECT_TRUE(IsPossibleThickness(0.001));
  EXPECT_TRUE(IsPossibleThickness(kMaxPossibleMillimetres));
  EXPECT_FALSE(IsPossibleThickness(kMaxPossibleMillimetres * 1.0001));
  EXPECT_FALSE(IsPossibleThickness(0.0));
  EXPECT_FALSE(IsPossibleThickness(-0.001));
  EXPECT_FALSE(IsPossibleThickness(kNaN));
}

}  // namespace

// --- A generated comparison against a plain computation ---------------------------------------------

namespace {

// Reference record for one key: all of its readings, and the index of the last survey that added
// one.
struct Plain {
  std::vector<std::pair<TDateTime, double>> readings;  // (date-time, mm)
  int survey = -1;                                     // of the latest reading
};

// Three surveys of a few hundred rows: labelled and unlabelled rows of three materials, some labels
// missing from a survey, a few rows only one survey has.
std::vector<Survey> GeneratedSurveys() {
  // Fixed seed. std::mt19937's output sequence is fixed by the standard, so every run generates
  // the same surveys.
  std::mt19937 rng(21);
  // The third material is empty text, so those rows take only the project's minimum.
  const QString materials[] = {kSteel, kCopper, QString()};
  std::vector<Survey> surveys;
  for (int s = 0; s < 3; ++s) {
    Survey survey;
    survey.name = QStringLiteral("s%1").arg(s);
    // The project minimum rises 0.1 per survey (4.0, 4.1, 4.2), and copper has its own 2.5.
    survey.limits = Minimum(4.0 + s * 0.1, {{kCopper, {std::nullopt, 2.5}}});
    // Surveys start about 400 days apart, plus up to 9.9 days.
    const TDateTime start = kDay0 + s * 400 + (rng() % 100) / 10.0;
    for (int i = 0; i < 300; ++i) {
      // About one row in twenty is skipped. This leaves labels with a single reading and shifts
      // later unlabelled positions within that survey.
      if (rng() % 20 == 0) continue;  // a row this survey lacks
      SurveyRow row;
      row.material = materials[i % 3];
      row.label = i % 4 == 0 ? QString() : QStringLiteral("P%1").arg(i);
      // Rows are one minute apart, so 300 rows span five hours and the surveys never overlap.
      row.DateTime = start + i / 1440.0;
      // Each survey is thinner by 0.05 + 0.03 × (i mod 17) mm, plus up to 0.099 mm of noise. Rates
      // therefore differ from point to point.
      row.millimetres = 12.0 - s * (0.05 + (i % 17) * 0.03) + (rng() % 100) / 1000.0;
      survey.rows.push_back(row);
    }
    surveys.push_back(std::move(survey));
  }
  return surveys;
}

}  // namespace

// Builds the reference matching, runs the comparison with a 7-year interval and recomputes each
// point's figures from its sorted readings.
TEST(Corrosion, GeneratedSurveysAgreeWithAPlainComputation) {
  const std::vector<Survey> surveys = GeneratedSurveys();
  // Plain matching: a map from "material|label" or "material#k" to the readings.
  std::map<std::string, Plain> plain;
  for (int s = 0; s < 3; ++s) {
    std::map<QString, int> unlabelled;
    for (const SurveyRow& row : surveys[static_cast<size_t>(s)].rows) {
      // An unlabelled row is keyed by its 1-based count among the unlabelled rows of its material
      // in that survey. This is the same position rule the unlabelled cases expect.
      const std::string key = row.label.isEmpty()
                                  ? row.material.toStdString() + "#" + std::to_string(++unlabelled[row.material])
                                  : row.material.toStdString() + "|" + row.label.toStdString();
      Plain& p = plain[key];
      p.readings.emplace_back(row.DateTime, row.millimetres);
      // Overwritten on every reading. It ends as the latest survey holding this key, whose minimum
      // applies.
      p.survey = s;  // the surveys follow one another in time
    }
  }
  CorrosionSettings settings;
  settings.maxIntervalYears = 7;
  const CorrosionComparison result = CompareSurveys(surveys, settings);

  size_t points = 0, single = 0;
  // Keys with two or more readings must be points, and keys with one must be rows without a pair.
  // The generated labels never repeat within a survey and the thicknesses stay near 12 mm, so no
  // other reason arises.
  for (auto& [key, p] : plain) (p.readings.size() > 1 ? points : single) += 1;
  EXPECT_EQ(result.points.size(), points);
  EXPECT_EQ(result.unmatched.size(), single);
  EXPECT_GT(single, 0u);

  for (const CorrosionPoint& point : result.points) {
    // An unlabelled point's position rebuilds the same "material#k" key.
    const std::string key = point.label.isEmpty() ? point.material.toStdString() + "#" + std::to_string(point.position)
                                                  : point.material.toStdString() + "|" + point.label.toStdString();
    SCOPED_TRACE(key);
    ASSERT_TRUE(plain.count(key));
    std::vector<std::pair<TDateTime, double>> r = plain[key].readings;
    std::sort(r.begin(), r.end());
    // Long double keeps the reference's rounding below the 1e-9 tolerance.
    const long double years = (r.back().first - r.front().first) / 365.25L;
    const long double lastYears = (r.back().first - r[r.size() - 2].first) / 365.25L;
    const long double lt = (r.front().second - r.back().second) / years;
    const long double st = (r[r.size() - 2].second - r.back().second) / lastYears;
    // Copper takes its material minimum. Steel and the unnamed material take the project minimum
    // of the survey holding the latest reading.
    const double minimum = point.material == kCopper ? 2.5 : 4.0 + plain[key].survey * 0.1;
    EXPECT_NEAR(*point.longTermRate, static_cast<double>(lt), 1e-9);
    EXPECT_NEAR(*point.shortTermRate, static_cast<double>(st), 1e-9);
    ASSERT_TRUE(point.minimum.has_value());
    EXPECT_DOUBLE_EQ(*point.minimum, minimum);
    // The reference takes the assumed rate as 0.1 mm/year.
    const long double rate = std::max({lt, st, 0.1L});
    if (rate > 0) {
      const long double life = (r.back().second - minimum) / rate;
      ASSERT_TRUE(point.remainingLife.has_value());
      EXPECT_NEAR(*point.remainingLife, static_cast<double>(life), 1e-6);
      // The next inspection is half the life, capped at the 7-year interval, after the latest
      // reading.
      EXPECT_NEAR(*point.nextInspection, r.back().first + std::min<double>(life / 2, 7) * 365.25, 1e-6);
    } else {
      EXPECT_FALSE(point.remainingLife.has_value());
      EXPECT_NEAR(*point.nextInspection, r.back().first + 7 * 365.25, 1e-9);
    }
  }
  // Shortest remaining life first.
  for (size_t i = 1; i < result.points.size(); ++i) {
    if (!result.points[i].remainingLife) continue;
    EXPECT_LE(*result.points[i - 1].remainingLife, *result.points[i].remainingLife);
  }
}

// --- Surveys read from project files -----------------------------------------------------------------

namespace {

// Each test gets its own temporary directory. MakeProject writes a project through the data module
// and closes it, so the survey is read back from the file alone.
class SurveyFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString MakeProject(const QString& name, const std::vector<TMeasurement>& rows, const ThicknessLimits& limits) {
    const QString path = dir.filePath(name);
    TMainDataModule store;
    EXPECT_TRUE(velk::testing::CreateAndOpenProject(store, path));
    for (const TMeasurement& m : rows) EXPECT_TRUE(store.AddMeasurement(m));
    // Limits are stored only when some are given.
    if (!limits.IsEmpty()) store.Details().SetLimits(limits);
    store.CloseProject();
    return path;
  }
  QTemporaryDir dir;
};

// H is in metres: 0.0095 m reads back as 9.5 mm. StuffName holds the material.
TMeasurement Reading(TDateTime when, int32_t number, const QString& material, double metres, int32_t accuracy = 2) {
  TMeasurement m;
  m.DateTime = when;
  m.Number = number;
  m.StuffName = material;
  m.H = metres;
  m.Accuracy = accuracy;
  return m;
}

}  // namespace

// Grid order is by date-time, then number. Both kDay0 rows come first, steel number 1 before
// copper number 2. The thickness is converted to millimetres (0.01234 m gives 12.34), and each
// row's accuracy is kept.
TEST_F(SurveyFileTest, RowsInGridOrderInMillimetresWithTheLimits) {
  // Added out of order: the survey lists them as the grid does, by date-time, then number.
  const QString path = MakeProject(QStringLiteral("a.cdsm"),
                                   {Reading(kDay0 + 1, 1, kSteel, 0.0095, 1), Reading(kDay0, 2, kCopper, 0.005),
                                    Reading(kDay0, 1, kSteel, 0.01234, 3)},
                                   Minimum(8.0));
  const Survey survey = ReadSurveyFile(path);
  EXPECT_EQ(survey.name, QStringLiteral("a.cdsm"));
  // The project's limits come back with the survey.
  EXPECT_EQ(survey.limits, Minimum(8.0));
  ASSERT_EQ(survey.rows.size(), 3u);
  EXPECT_EQ(survey.rows[0].material, kSteel);
  EXPECT_DOUBLE_EQ(survey.rows[0].millimetres, 12.34);
  EXPECT_EQ(survey.rows[0].Accuracy, 3);
  EXPECT_EQ(survey.rows[1].material, kCopper);
  EXPECT_DOUBLE_EQ(survey.rows[1].DateTime, kDay0);
  EXPECT_DOUBLE_EQ(survey.rows[2].DateTime, kDay0 + 1);
  EXPECT_DOUBLE_EQ(survey.rows[2].millimetres, 9.5);
}

// An earlier survey may sit on a read-only medium or be open in another window: it is read without
// its lock and is never written.
TEST_F(SurveyFileTest, ReadOnlyLockedFileIsReadAndLeftAlone) {
  const QString path = MakeProject(QStringLiteral("old.cdsm"), {Reading(kDay0, 1, kSteel, 0.01)}, {});
  ProjectLock lock;
  // Holding the lock stands for the project being open in another window.
  ASSERT_EQ(lock.Acquire(path, QStringLiteral("VELK-R7")), ProjectLock::Outcome::Held);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The file's bytes and modification time are saved so that any write by the reader would show.
  const QByteArray before = file.readAll();
  file.close();
  // Owner read-only, as on a read-only medium.
  ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner));
  const QFileInfo info(path);
  const QDateTime modified = info.lastModified();

  EXPECT_EQ(ReadSurveyFile(path).rows.size(), 1u);
  // Write permission is given back so the file can be reopened and the temporary directory
  // removed.
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), before);
  EXPECT_EQ(QFileInfo(path).lastModified(), modified);
  // Reading must not take or break the lock held here.
  EXPECT_TRUE(lock.IsHeld());
}

// A three-byte file that is no project, and a path with no file. Each must throw a
// std::runtime_error whose text names the file.
TEST_F(SurveyFileTest, DamagedOrMissingFileIsNamedInTheError) {
  const QString damaged = dir.filePath(QStringLiteral("bad.cdsm"));
  QFile file(damaged);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("abc");
  file.close();
  for (const QString& path : {damaged, dir.filePath(QStringLiteral("none.cdsm"))}) {
    try {
      ReadSurveyFile(path);
      // Reached only if ReadSurveyFile returned. Any exception other than std::runtime_error
      // escapes, and GoogleTest reports it as a failure.
      ADD_FAILURE() << "no error for " << path.toStdString();
    } catch (const std::runtime_error& e) {
      EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QFileInfo(path).fileName())) << e.what();
    }
  }
}
