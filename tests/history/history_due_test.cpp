// Due inspections from the history: a hand-worked pair of objects whose points fall due on known days, asked on
// known days, on both engines.
#include <gtest/gtest.h>

#include <ostream>
#include <tuple>

#include "HistoryTestSupport.h"
#include "common/CaseNames.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryDue.h"
#include "history/HistoryError.h"
#include "history/HistoryStore.h"
#include "history/ObjectTemplate.h"

namespace velk {
namespace {

using testing::At;
using testing::EngineCase;
using testing::kEngines;
using testing::TestDatabase;
using testing::TestNameOf;

const QString kTank = QStringLiteral("Резервуар Р-1");
const QString kPipe = QStringLiteral("Трубопровод К-3");
const QString kSteel = QStringLiteral("Сталь");
const QString kPipeSteel = QStringLiteral("Сталь 20");

// Both objects are surveyed at noon on 1 January 2020 and at midnight on 1 January 2022: 730.5 days, two years
// of 365.25 days exactly, so every rate is the loss over two.
HistoryReading Reading(const QString& label, const QString& material, TDateTime when, double millimetres) {
  HistoryReading r;
  r.label = label;
  r.material = material;
  r.DateTime = when;
  r.H = millimetres / 1000;
  r.Accuracy = 2;
  r.Number = 1;
  return r;
}

NewSurvey TankSurvey(bool later) {
  NewSurvey s;
  s.object = kTank;
  s.projectFile = later ? QStringLiteral("/data/tank-2022.cdsm") : QStringLiteral("/data/tank-2020.cdsm");
  // Steel has a minimum of 8 mm; copper has none, so its points never fall due.
  s.limits.materials = {{kSteel, {12.0, 8.0}}, {QStringLiteral("Медь"), {6.0, std::nullopt}}};
  const TDateTime when = later ? At(2022, 1, 1) : At(2020, 1, 1, 12);
  // A: 12 -> 11, 0.5 mm/year, 6 years left, due in 3 years: 2022-01-01 + 1095.75 days = 2024-12-31 18:00.
  s.readings.push_back(Reading(QStringLiteral("A"), kSteel, when, later ? 11.0 : 12.0));
  // B: 10 -> 8.5, 0.75 mm/year, 2/3 year left, due in 1/3 year: + 121.75 days = 2022-05-02 18:00.
  s.readings.push_back(Reading(QStringLiteral("B"), kSteel, when, later ? 8.5 : 10.0));
  // C: 9 -> 7.5, below the minimum: no life left, due on the day of its last reading, 2022-01-01.
  s.readings.push_back(Reading(QStringLiteral("C"), kSteel, when, later ? 7.5 : 9.0));
  // D: no loss: 40 years left at the assumed 0.1 mm/year; due after the longest interval, 10 years: + 3652.5 days
  // = 2032-01-01 12:00.
  s.readings.push_back(Reading(QStringLiteral("D"), kSteel, when, 12.0));
  // E: copper, no minimum: never due.
  s.readings.push_back(Reading(QStringLiteral("E"), QStringLiteral("Медь"), when, later ? 4.0 : 5.0));
  // F: measured once only: no rate, never due.
  if (later) s.readings.push_back(Reading(QStringLiteral("F"), kSteel, when, 3.0));
  return s;
}

NewSurvey PipeSurvey(bool later) {
  NewSurvey s;
  s.object = kPipe;
  s.projectFile = later ? QStringLiteral("/data/pipe-2022.cdsm") : QStringLiteral("/data/pipe-2020.cdsm");
  // The project's minimum of 6 mm applies to every material.
  s.limits.project = {10.0, 6.0};
  const TDateTime when = later ? At(2022, 1, 1) : At(2020, 1, 1, 12);
  // T1: 8 -> 7, 0.5 mm/year, 2 years left, due in 1 year: + 365.25 days = 2023-01-01 06:00.
  s.readings.push_back(Reading(QStringLiteral("T1"), kPipeSteel, when, later ? 7.0 : 8.0));
  // The first unlabelled point: 10 -> 9.9, 0.05 mm/year, below the assumed 0.1 mm/year: 39 years left, due after
  // 10 years, at the same moment as the tank's D (2032-01-01 12:00), after it as the tank comes first by name.
  s.readings.push_back(Reading(QString(), kPipeSteel, when, later ? 9.9 : 10.0));
  return s;
}

struct Expected {
  QString object;
  QString point;
  QDate next;
  bool overdue;
  std::optional<double> remainingLife;
  double currentMillimetres;
};

struct DueCase {
  const char* label;
  QDate today;
  std::optional<int> within;
  QString object;
  std::vector<Expected> expected;
};
void PrintTo(const DueCase& c, std::ostream* os) {
  *os << c.label;
}

const Expected kC{kTank, QStringLiteral("C"), QDate(2022, 1, 1), true, 0.0, 7.5};
const Expected kB{kTank, QStringLiteral("B"), QDate(2022, 5, 2), true, 2.0 / 3, 8.5};
const Expected kT1{kPipe, QStringLiteral("T1"), QDate(2023, 1, 1), true, 2.0, 7.0};
const Expected kA{kTank, QStringLiteral("A"), QDate(2024, 12, 31), false, 6.0, 11.0};
const Expected kD{kTank, QStringLiteral("D"), QDate(2032, 1, 1), false, 40.0, 12.0};
const Expected kP1{kPipe, QStringLiteral("поз. 1"), QDate(2032, 1, 1), false, 39.0, 9.9};

const DueCase kDueCases[] = {
    {"Overdue points within 90 days", QDate(2024, 6, 1), 90, {}, {kC, kB, kT1}},
    // 2024-06-01 + 213 days is 2024-12-31, the day A falls due (at 18:00).
    {"The last day of the period counts", QDate(2024, 6, 1), 213, {}, {kC, kB, kT1, kA}},
    {"A day short of it does not", QDate(2024, 6, 1), 212, {}, {kC, kB, kT1}},
    {"Due today is not overdue",
     QDate(2022, 1, 1),
     0,
     {},
     {{kTank, QStringLiteral("C"), QDate(2022, 1, 1), false, 0.0, 7.5}}},
    {"Every point with a date", QDate(2024, 6, 1), std::nullopt, {}, {kC, kB, kT1, kA, kD, kP1}},
    {"One object", QDate(2024, 6, 1), std::nullopt, kPipe, {kT1, kP1}},
    {"Nothing due before the first date", QDate(2021, 6, 1), 30, {}, {}},
};

class HistoryDueTest : public ::testing::TestWithParam<std::tuple<EngineCase, DueCase>> {
 protected:
  TestDatabase db_{std::get<0>(GetParam()).Engine};
};

TEST_P(HistoryDueTest, ListsThePointsDueByTheLastDayEarliestFirst) {
  if (!db_.Ready()) return;
  const DueCase& c = std::get<1>(GetParam());
  HistoryDatabase database(ParseHistoryDsn(db_.Dsn()));
  HistoryStore store(database);
  // Added newest first: the order of adding does not decide the order of the surveys.
  for (bool later : {true, false}) {
    store.AddSurvey(PipeSurvey(later));
    store.AddSurvey(TankSurvey(later));
  }
  DueQuery query;
  query.today = c.today;
  query.withinDays = c.within;
  query.object = c.object;
  const std::vector<DueInspection> due = DueInspections(store, query);

  ASSERT_EQ(due.size(), c.expected.size());
  for (size_t i = 0; i < due.size(); ++i) {
    const Expected& e = c.expected[i];
    SCOPED_TRACE(e.point.toStdString());
    EXPECT_EQ(due[i].object, e.object);
    EXPECT_EQ(PointText(due[i].point), e.point);
    EXPECT_EQ(due[i].nextInspection, e.next);
    EXPECT_EQ(due[i].overdue, e.overdue);
    EXPECT_EQ(due[i].lastSurvey, QDate(2022, 1, 1));
    EXPECT_NEAR(due[i].point.Current().millimetres, e.currentMillimetres, 1e-9);
    ASSERT_EQ(due[i].point.remainingLife.has_value(), e.remainingLife.has_value());
    if (e.remainingLife) {
      EXPECT_NEAR(*due[i].point.remainingLife, *e.remainingLife, 1e-9);
    }
  }
}

std::string DueCaseName(const ::testing::TestParamInfo<std::tuple<EngineCase, DueCase>>& info) {
  return TestNameOf(std::string(std::get<0>(info.param).Label) + " " + std::get<1>(info.param).label);
}

INSTANTIATE_TEST_SUITE_P(Cases, HistoryDueTest,
                         ::testing::Combine(::testing::ValuesIn(kEngines), ::testing::ValuesIn(kDueCases)),
                         DueCaseName);

// The interval an object's rules set counts from each point's latest reading; the earlier of it and the rates'
// date is the point's next inspection, and a point without the latter (no minimum) gets the former.
class HistoryDueIntervalTest : public ::testing::TestWithParam<EngineCase> {
 protected:
  TestDatabase db_{GetParam().Engine};
};

TEST_P(HistoryDueIntervalTest, TheEarlierOfTheObjectsIntervalAndTheRatesDate) {
  if (!db_.Ready()) return;
  HistoryDatabase database(ParseHistoryDsn(db_.Dsn()));
  HistoryStore store(database);
  for (bool later : {false, true}) {
    store.AddSurvey(PipeSurvey(later));
    store.AddSurvey(TankSurvey(later));
  }
  ObjectTemplates templates(database);
  templates.SetInterval(kPipe, 0.5);  // 182.625 days after 2022-01-01: 2022-07-02 15:00
  templates.SetInterval(kTank, 5);    // 1826.25 days after 2022-01-01: 2027-01-01 06:00
  EXPECT_EQ(templates.Interval(kPipe), 0.5);
  DueQuery query;
  query.today = QDate(2022, 3, 1);
  query.withinDays = std::nullopt;
  const std::vector<DueInspection> due = DueInspections(store, query);
  struct Want {
    QString object;
    QString point;
    QDate next;
    bool byInterval;
  };
  const std::vector<Want> wanted = {
      {kTank, QStringLiteral("C"), QDate(2022, 1, 1), false},
      {kTank, QStringLiteral("B"), QDate(2022, 5, 2), false},
      {kPipe, QStringLiteral("T1"), QDate(2022, 7, 2), true},
      {kPipe, QStringLiteral("поз. 1"), QDate(2022, 7, 2), true},
      {kTank, QStringLiteral("A"), QDate(2024, 12, 31), false},
      {kTank, QStringLiteral("D"), QDate(2027, 1, 1), true},
      {kTank, QStringLiteral("E"), QDate(2027, 1, 1), true},
  };
  QStringList listed;
  for (const DueInspection& d : due)
    listed << d.object + QLatin1Char(' ') + PointText(d.point) + QLatin1Char(' ') +
                  d.nextInspection.toString(Qt::ISODate);
  ASSERT_EQ(due.size(), wanted.size()) << listed.join(QStringLiteral(", ")).toStdString();
  for (size_t i = 0; i < due.size(); ++i) {
    SCOPED_TRACE(listed[static_cast<qsizetype>(i)].toStdString());
    EXPECT_EQ(due[i].object, wanted[i].object);
    EXPECT_EQ(PointText(due[i].point), wanted[i].point);
    EXPECT_EQ(due[i].nextInspection, wanted[i].next);
    EXPECT_EQ(due[i].byInterval, wanted[i].byInterval);
  }
  // Without an interval the object is back to its rates alone.
  templates.SetInterval(kPipe, std::nullopt);
  query.object = kPipe;
  const std::vector<DueInspection> pipe = DueInspections(store, query);
  ASSERT_EQ(pipe.size(), 2u);
  EXPECT_EQ(pipe[0].nextInspection, QDate(2023, 1, 1));
  EXPECT_FALSE(pipe[0].byInterval);
  EXPECT_THROW(templates.SetInterval(kPipe, -1.0), HistoryError);
  EXPECT_THROW(templates.SetInterval(QStringLiteral("Нет такого"), 1.0), HistoryError);
}

INSTANTIATE_TEST_SUITE_P(Engines, HistoryDueIntervalTest, ::testing::ValuesIn(kEngines),
                         testing::NameFromLabel<&EngineCase::Label>());

TEST(HistoryDueOneObjectTest, AnObjectTheHistoryDoesNotHoldIsAnError) {
  TestDatabase db(HistoryDsn::EngineKind::SQLite);
  HistoryDatabase database(ParseHistoryDsn(db.Dsn()));
  HistoryStore store(database);
  store.AddSurvey(TankSurvey(false));
  DueQuery query;
  query.object = QStringLiteral("Нет такого");
  EXPECT_THROW(DueInspections(store, query), HistoryError);
}

TEST(HistoryDueDateTest, TheDateOfADateTimeIsTheOneTheGridShows) {
  // A moment a fraction of a millisecond before midnight is shown as the next day's midnight.
  EXPECT_EQ(CalendarDateOf(At(2024, 12, 31) + (86400000 - 0.4) / 86400000.0), QDate(2025, 1, 1));
  EXPECT_EQ(CalendarDateOf(At(2024, 12, 31, 23, 59, 59)), QDate(2024, 12, 31));
  EXPECT_FALSE(CalendarDateOf(std::numeric_limits<double>::quiet_NaN()).isValid());
}

}  // namespace
}  // namespace velk
