// Sending surveys from one history to another, both ways between the engines: what the target lacks goes over
// whole with everything it carries, once; a push killed in the middle of a survey leaves whole surveys only and the
// next one completes it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>

#include "HistoryTestSupport.h"
#include "common/CaseNames.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryPush.h"
#include "history/HistoryStore.h"

namespace velk {
namespace {

using testing::At;
using testing::NameFromLabel;
using testing::TestDatabase;

struct DirectionCase {
  const char* label;
  HistoryDsn::EngineKind from;
  HistoryDsn::EngineKind to;
};
void PrintTo(const DirectionCase& c, std::ostream* os) {
  *os << c.label;
}
const DirectionCase kDirections[] = {
    {"SQLite to PostgreSQL", HistoryDsn::EngineKind::SQLite, HistoryDsn::EngineKind::PostgreSQL},
    {"PostgreSQL to SQLite", HistoryDsn::EngineKind::PostgreSQL, HistoryDsn::EngineKind::SQLite},
};

// A survey of `points` readings with everything a reading may carry, empty values included.
NewSurvey MakeSurvey(const QString& object, int year, int points) {
  NewSurvey s;
  s.object = object;
  s.projectFile = QStringLiteral("/data/%1/%2.cdsm").arg(object).arg(year);
  s.inspector = QStringLiteral("Иванов И. И.");
  s.gaugeSerial = QStringLiteral("R7-%1").arg(year);
  s.limits.project = {12.0, 8.0};
  s.limits.materials = {{QStringLiteral("09Г2С"), {std::nullopt, 9.5}}};
  for (int p = 0; p < points; ++p) {
    HistoryReading r;
    r.label = p % 4 ? QStringLiteral("Т-%1").arg(p) : QString();
    r.material = p % 3 ? QStringLiteral("Сталь 20") : QStringLiteral("09Г2С");
    r.DateTime = At(year, 5, 1, 9) + p / 86400.0;
    r.Number = p % 7 ? std::optional<int32_t>(p + 1) : std::nullopt;
    r.H = 0.0121 - (year - 2015) * 0.00007 - p * 1e-8 + 1.0 / 3 * 1e-9;
    r.Accuracy = 2;
    r.velocity = 5920;
    r.transducer = p % 5 ? std::optional<int32_t>(1) : std::nullopt;
    r.comment = p == 1 ? QStringLiteral("коррозия\tпод изоляцией") : QString();
    s.readings.push_back(r);
  }
  return s;
}

class HistoryPushTest : public ::testing::TestWithParam<DirectionCase> {
 protected:
  TestDatabase source_{GetParam().from};
  TestDatabase target_{GetParam().to};
};

// The surveys of an object as the window lists them, without the numbers each history gives them.
std::vector<HistorySurvey> Surveys(const HistoryStore& store, const QString& object) {
  std::vector<HistorySurvey> surveys;
  for (const HistorySurveyInfo& info : store.Surveys(object)) {
    surveys.push_back(store.LoadSurvey(info.id));
    surveys.back().info.id = 0;
  }
  return surveys;
}

void ExpectSameSurveys(const std::vector<HistorySurvey>& a, const std::vector<HistorySurvey>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(a[i].info.projectFile.toStdString());
    EXPECT_EQ(a[i].info.projectFile, b[i].info.projectFile);
    EXPECT_EQ(a[i].info.inspector, b[i].info.inspector);
    EXPECT_EQ(a[i].info.gaugeSerial, b[i].info.gaugeSerial);
    EXPECT_EQ(a[i].info.addedBy, b[i].info.addedBy);
    EXPECT_EQ(a[i].info.addedAt, b[i].info.addedAt);
    EXPECT_EQ(a[i].info.contentKey, b[i].info.contentKey);
    EXPECT_EQ(a[i].info.readingCount, b[i].info.readingCount);
    EXPECT_EQ(a[i].info.firstReading, b[i].info.firstReading);
    EXPECT_EQ(a[i].limits, b[i].limits);
    EXPECT_TRUE(a[i].readings == b[i].readings);
  }
}

TEST_P(HistoryPushTest, SendsWhatTheTargetLacksWholeAndOnlyOnce) {
  if (!source_.Ready() || !target_.Ready()) return;
  const QString tank = QStringLiteral("Резервуар РВС-5000");
  const QString pipe = QStringLiteral("Трубопровод К-3");
  HistoryDatabase sourceDb(ParseHistoryDsn(source_.Dsn()));
  HistoryDatabase targetDb(ParseHistoryDsn(target_.Dsn()));
  HistoryStore source(sourceDb);
  HistoryStore target(targetDb);
  NewSurvey first = MakeSurvey(tank, 2016, 300);
  first.objectDescription = QStringLiteral("в поле");
  source.AddSurvey(first);
  source.AddSurvey(MakeSurvey(tank, 2019, 700));
  source.AddSurvey(MakeSurvey(tank, 2022, 10));
  NewSurvey other = MakeSurvey(pipe, 2021, 5);
  other.objectDescription = QStringLiteral("Узел 4");
  source.AddSurvey(other);
  // The office has the first survey already, added there from the same project, and says more of the tank.
  first.objectDescription = QStringLiteral("в офисе");
  target.AddSurvey(first);

  const PushResult pushed = PushSurveys(source, target);
  EXPECT_EQ(pushed.sent, 3);
  EXPECT_EQ(pushed.present, 1);
  ExpectSameSurveys(Surveys(target, pipe), Surveys(source, pipe));
  const std::vector<HistorySurvey> sent = Surveys(target, tank);
  const std::vector<HistorySurvey> kept = Surveys(source, tank);
  ASSERT_EQ(sent.size(), 3u);
  // The one added in both places was added by each on its own; the others keep who added them in the field.
  ExpectSameSurveys({sent.begin() + 1, sent.end()}, {kept.begin() + 1, kept.end()});
  EXPECT_TRUE(sent[0].readings == kept[0].readings);
  std::map<QString, QString> descriptions;
  for (const HistoryObject& o : target.Objects()) descriptions[o.name] = o.description;
  EXPECT_EQ(descriptions[tank], QStringLiteral("в офисе"));
  EXPECT_EQ(descriptions[pipe], QStringLiteral("Узел 4"));

  const PushResult again = PushSurveys(source, target);
  EXPECT_EQ(again.sent, 0);
  EXPECT_EQ(again.present, 4);
  // The way back finds every survey in place too: both histories know them by the same keys.
  const PushResult back = PushSurveys(target, source);
  EXPECT_EQ(back.sent, 0);
  EXPECT_EQ(back.present, 4);
}

int Count(const TestDatabase& db, const char* table) {
  return db.Admin()->Exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))).toInt();
}

// The push runs in a child process that is killed (SIGKILL, nothing cleaned up) while the second survey's readings
// are on their way.
TEST_P(HistoryPushTest, KilledInTheMiddleOfASurveyItLeavesWholeSurveysAndTheNextCompletes) {
  if (!source_.Ready() || !target_.Ready()) return;
  const QString object = QStringLiteral("Колонна К-1");
  {
    HistoryDatabase sourceDb(ParseHistoryDsn(source_.Dsn()));
    HistoryStore source(sourceDb);
    for (int year : {2016, 2018, 2020}) source.AddSurvey(MakeSurvey(object, year, 1500));
    HistoryDatabase targetDb(ParseHistoryDsn(target_.Dsn()));
  }
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    {
      HistoryDatabase sourceDb(ParseHistoryDsn(source_.Dsn()));
      HistoryDatabase targetDb(ParseHistoryDsn(target_.Dsn()));
      HistoryStore target(targetDb);
      PushSurveys(HistoryStore(sourceDb), target, [](const PushProgress& where) {
        if (where.survey == 2 && where.readingsWritten >= 512) ::raise(SIGKILL);
      });
    }
    ::_exit(3);  // the push ended without being killed
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the push was not killed: " << status;

  EXPECT_EQ(Count(target_, "surveys"), 1);
  EXPECT_EQ(Count(target_, "readings"), 1500);
  HistoryDatabase sourceDb(ParseHistoryDsn(source_.Dsn()));
  HistoryDatabase targetDb(ParseHistoryDsn(target_.Dsn()));
  HistoryStore source(sourceDb);
  HistoryStore target(targetDb);
  const PushResult completed = PushSurveys(source, target);
  EXPECT_EQ(completed.sent, 2);
  EXPECT_EQ(completed.present, 1);
  ExpectSameSurveys(Surveys(target, object), Surveys(source, object));
  EXPECT_EQ(Count(target_, "readings"), 4500);
}

INSTANTIATE_TEST_SUITE_P(Directions, HistoryPushTest, ::testing::ValuesIn(kDirections),
                         NameFromLabel<&DirectionCase::label>());

}  // namespace
}  // namespace velk
