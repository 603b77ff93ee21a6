// velk-r7-cli history push and history due: surveys from a laptop's file to the server and back, a push killed
// while the server holds it up in the middle of a survey, and the due points of a worked example.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "HistoryTestSupport.h"
#include "history/HistoryDatabase.h"
#include "inspect/Corrosion.h"
#include "project/MainDataModule.h"

namespace velk {
namespace {

using testing::At;
using testing::HistoryRow;
using testing::TestDatabase;

// Result of one CLI run. Status is the exit code, or -1 when the process did not exit normally,
// such as after a crash or a kill. Out and Err hold standard output and standard error decoded as
// UTF-8.
struct CliRun {
  int Status = -1;
  QString Out;
  QString Err;
};

class HistoryPushCliTest : public ::testing::Test {
 protected:
  // Starts the CLI without waiting for it, so a caller can block on it (Cli) or watch it and kill
  // it midway (the held push). HOME and both XDG directories point into the fixture's temporary
  // directory, so settings and the default history belong to this test alone.
  void Start(QProcess& process, const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The settings and the default history of a user of its own.
    env.insert(QStringLiteral("HOME"), home_.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VELK_CLI_PATH), args);
  }
  CliRun Cli(const QStringList& args) {
    QProcess process;
    Start(process, args);
    CliRun run;
    // Waits up to 120 s. On a timeout the process is killed and a non-fatal failure is recorded,
    // and the kill makes the exit status a crash, so Status becomes -1 and later checks on it fail
    // as well.
    if (!process.waitForFinished(120000)) {
      process.kill();
      process.waitForFinished();
      ADD_FAILURE() << "velk-r7-cli did not finish";
    }
    // exitCode only means something after a normal exit. Any other ending maps to -1, which no
    // test expects.
    run.Status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Out = QString::fromUtf8(process.readAllStandardOutput());
    run.Err = QString::fromUtf8(process.readAllStandardError());
    return run;
  }
  // Writes survey-<survey>.cdsm into the home directory with the rows SurveyRows builds for that
  // index and point count, and project limits {12.0, 11.0}. The same index always gives the same
  // path. EXPECT rather than ASSERT is used because a fatal assertion cannot return a value.
  QString Project(int survey, int points) {
    const QString path = home_.filePath(QStringLiteral("survey-%1.cdsm").arg(survey));
    ThicknessLimits limits;
    limits.project = {12.0, 11.0};
    EXPECT_TRUE(testing::WriteProject(path, testing::SurveyRows(survey, points), limits));
    return path;
  }
  void Add(const QString& dsn, const QString& project) {
    // Every add files its project under kObject, so all surveys of one test belong to a single
    // object. A failing ASSERT_EQ below leaves only this helper, and the calling test carries on.
    const CliRun add = Cli({QStringLiteral("history"), QStringLiteral("add"), project, QStringLiteral("--object"),
                            kObject, QStringLiteral("--database"), dsn});
    ASSERT_EQ(add.Status, 0) << add.Err.toStdString();
  }
  CliRun Push(const QString& from, const QString& to) {
    // `from` is the history read (--database) and `to` is the one written (--to).
    return Cli({QStringLiteral("history"), QStringLiteral("push"), QStringLiteral("--to"), to,
                QStringLiteral("--database"), from});
  }
  // history rates over the object is compare over the project files.
  void ExpectRatesAreTheComparison(const QString& dsn, const QStringList& projects) {
    // The expected output is built from the project files themselves. Each survey is named by its
    // path, and the compared points and unmatched rows follow a header, each line ending in a
    // newline. The CLI's rates output must match it character for character.
    std::vector<Survey> surveys;
    for (const QString& path : projects) {
      surveys.push_back(ReadSurveyFile(path));
      surveys.back().name = path;
    }
    const CorrosionComparison comparison = CompareSurveys(surveys);
    // Without points, both outputs could be little more than the header, and the test would pass
    // without checking anything.
    ASSERT_FALSE(comparison.points.empty());
    QString expected = CorrosionHeaderLine() + QLatin1Char('\n');
    for (const CorrosionPoint& point : comparison.points) expected += CorrosionLine(point) + QLatin1Char('\n');
    for (const UnmatchedRow& row : comparison.unmatched) expected += UnmatchedLine(row, surveys) + QLatin1Char('\n');
    const CliRun rates =
        Cli({QStringLiteral("history"), QStringLiteral("rates"), kObject, QStringLiteral("--database"), dsn});
    ASSERT_EQ(rates.Status, 0) << rates.Err.toStdString();
    EXPECT_EQ(rates.Out.toStdString(), expected.toStdString());
  }
  const QString kObject = QStringLiteral("Трубопровод К-3");
  QTemporaryDir home_;
};

// The exact standard output of a push: surveys sent, then surveys the target already had.
// Pushed(1, 3) is one sent and three present.
QString Pushed(int sent, int present) {
  return QStringLiteral("Отправлено обследований: %1, уже были: %2\n").arg(sent).arg(present);
}

// The server holds the push up at the readings of its survey (the test locks their table), the push is killed
// there, and the next push sends that survey whole.
TEST_F(HistoryPushCliTest, FromALaptopToTheServerOnceAndAgainAfterAKill) {
  // Without a PostgreSQL test server the test returns early and passes.
  TestDatabase server(HistoryDsn::EngineKind::PostgreSQL);
  if (!server.Ready()) return;
  const QString laptop = QStringLiteral("sqlite:") + home_.filePath(QStringLiteral("laptop.sqlite"));
  QStringList projects;
  // Surveys 0 to 2 have 40 readings each. Survey 3 has 3000, so its push spends long enough
  // writing readings to be caught waiting on the lock.
  for (int s = 0; s < 4; ++s) projects << Project(s, s == 3 ? 3000 : 40);
  // Added out of order: the history orders them by their readings.
  for (int s : {1, 0, 2}) Add(laptop, projects[s]);

  // The first push sends all three. The second finds all three present and sends nothing.
  CliRun push = Push(laptop, server.Dsn());
  ASSERT_EQ(push.Status, 0) << push.Err.toStdString();
  EXPECT_EQ(push.Out, Pushed(3, 0));
  push = Push(laptop, server.Dsn());
  ASSERT_EQ(push.Status, 0) << push.Err.toStdString();
  EXPECT_EQ(push.Out, Pushed(0, 3));

  // Only survey 3 is new, and only on the laptop.
  Add(laptop, projects[3]);
  auto admin = server.Admin();
  // The lock lives in an open transaction and holds until the ROLLBACK below. In PostgreSQL,
  // EXCLUSIVE mode blocks inserts into readings but still lets plain reads through.
  admin->Exec(QStringLiteral("BEGIN"));
  admin->Exec(QStringLiteral("LOCK TABLE readings IN EXCLUSIVE MODE"));
  // Started by hand rather than through Cli, so the test can poll it and kill it while it is
  // blocked.
  QProcess held;
  Start(held, {QStringLiteral("history"), QStringLiteral("push"), QStringLiteral("--to"), server.Dsn(),
               QStringLiteral("--database"), laptop});
  // Polls every 20 ms for up to 60 s. The loop also stops if the push exits by itself, and then
  // waiting stays false and the assertion below fails.
  QDeadlineTimer deadline(60000);
  bool waiting = false;
  while (!waiting && !deadline.hasExpired() && held.state() != QProcess::NotRunning) {
    QThread::msleep(20);
    // The admin's own lock is granted. An ungranted lock on readings can only be another backend,
    // the push, waiting for it.
    waiting = admin
                  ->Exec(QStringLiteral("SELECT COUNT(*) FROM pg_locks "
                                        "WHERE NOT granted AND relation = 'readings'::regclass"))
                  .toInt() > 0;
  }
  ASSERT_TRUE(waiting) << "the push never reached the readings: "
                       << QString::fromUtf8(held.readAllStandardError()).toStdString();
  // Killed while blocked inside survey 3. The counts below show that nothing of that survey stayed
  // on the server.
  held.kill();
  held.waitForFinished();
  // Ends the admin transaction and releases the lock on readings.
  admin->Exec(QStringLiteral("ROLLBACK"));
  EXPECT_EQ(admin->Exec(QStringLiteral("SELECT COUNT(*) FROM surveys")).toInt(), 3);
  // 3 surveys × 40 readings = 120: no reading of survey 3 remains.
  EXPECT_EQ(admin->Exec(QStringLiteral("SELECT COUNT(*) FROM readings")).toInt(), 120);

  // This push sends survey 3 whole, giving 1 sent and 3 present. The next one finds 4 present, and
  // readings reach 120 + 3000 = 3120.
  push = Push(laptop, server.Dsn());
  ASSERT_EQ(push.Status, 0) << push.Err.toStdString();
  EXPECT_EQ(push.Out, Pushed(1, 3));
  push = Push(laptop, server.Dsn());
  EXPECT_EQ(push.Out, Pushed(0, 4));
  EXPECT_EQ(admin->Exec(QStringLiteral("SELECT COUNT(*) FROM readings")).toInt(), 3120);
  // The server's rates for the object must equal a comparison of all four project files, whatever
  // order they were added in.
  ExpectRatesAreTheComparison(server.Dsn(), projects);
}

// The opposite direction: the server's history is read and the laptop's SQLite file is written.
TEST_F(HistoryPushCliTest, FromTheServerToALaptop) {
  TestDatabase server(HistoryDsn::EngineKind::PostgreSQL);
  if (!server.Ready()) return;
  const QString laptop = QStringLiteral("sqlite:") + home_.filePath(QStringLiteral("laptop.sqlite"));
  QStringList projects;
  for (int s = 0; s < 3; ++s) projects << Project(s, 50);
  // Added out of order, as in the first test.
  for (int s : {2, 0, 1}) Add(server.Dsn(), projects[s]);
  CliRun push = Push(server.Dsn(), laptop);
  ASSERT_EQ(push.Status, 0) << push.Err.toStdString();
  EXPECT_EQ(push.Out, Pushed(3, 0));
  // A second push sends nothing and finds all three.
  EXPECT_EQ(Push(server.Dsn(), laptop).Out, Pushed(0, 3));
  ExpectRatesAreTheComparison(laptop, projects);
}

TEST_F(HistoryPushCliTest, ATargetThatCannotBeReachedSendsNothingAndShowsNoPassword) {
  const QString laptop = QStringLiteral("sqlite:") + home_.filePath(QStringLiteral("laptop.sqlite"));
  Add(laptop, Project(0, 5));
  // host=/nonexistent names a socket directory that does not exist, so nothing can be reached. The
  // push must exit with 1, print nothing on standard output, and keep the password out of its
  // error.
  const CliRun refused = Push(laptop, QStringLiteral("postgresql:host=/nonexistent dbname=h password=Hunter2"));
  EXPECT_EQ(refused.Status, 1);
  EXPECT_TRUE(refused.Out.isEmpty()) << refused.Out.toStdString();
  EXPECT_FALSE(refused.Err.contains(QStringLiteral("Hunter2"))) << refused.Err.toStdString();
  // Without a password, the error must still give the Russian connection message.
  const CliRun down = Push(laptop, QStringLiteral("postgresql:host=/nonexistent dbname=h"));
  EXPECT_EQ(down.Status, 1);
  EXPECT_TRUE(down.Err.contains(QStringLiteral("Не удалось подключиться к серверу истории"))) << down.Err.toStdString();
  // A push without --to is a usage error, with exit status 2.
  EXPECT_EQ(Cli({QStringLiteral("history"), QStringLiteral("push"), QStringLiteral("--database"), laptop}).Status, 2);
}

// Two surveys two years apart (noon 1 March 2015, midnight 1 March 2017: 730.5 days), a minimum of 10 mm for steel
// and none for copper, the longest interval 3 years:
//   У-1  12 -> 11 mm: 0.5 mm/year, 2 years left, next in 1 year: 2017-03-01 + 365.25 days = 1.03.2018
//   У-2  12 -> 12 mm: no loss, next after 3 years: + 1095.75 days = 29.02.2020 (18:00)
//   У-3  copper: no minimum, never due
// Both dates have passed: they are listed, overdue, on any day the test runs.
TEST_F(HistoryPushCliTest, DueListsTheOverduePointsOfAWorkedExample) {
  const QString history = QStringLiteral("sqlite:") + home_.filePath(QStringLiteral("history.sqlite"));
  ThicknessLimits limits;
  // Steel has a minimum of 10 mm. Copper is absent from the table and so has no minimum, which is
  // why У-3 is never due.
  limits.materials = {{QStringLiteral("Сталь"), {12.0, 10.0}}};
  QStringList projects;
  for (const bool later : {false, true}) {
    // Noon 1 March 2015 and midnight 1 March 2017, 730.5 days apart as in the example above.
    const TDateTime when = later ? At(2017, 3, 1) : At(2015, 3, 1, 12);
    // H is in metres. Point 1 goes from 0.012 to 0.011 (12 to 11 mm), point 2 stays at 12 mm, and
    // point 3 is the copper point.
    std::vector<HistoryRow> rows{{when, 1, later ? 0.011 : 0.012}, {when, 2, 0.012}, {when, 3, 0.005}};
    rows[0].Label = QStringLiteral("У-1");
    rows[1].Label = QStringLiteral("У-2");
    rows[2].Label = QStringLiteral("У-3");
    rows[2].Material = QStringLiteral("Медь");
    projects << home_.filePath(later ? QStringLiteral("2017.cdsm") : QStringLiteral("2015.cdsm"));
    ASSERT_TRUE(testing::WriteProject(projects.back(), rows, limits));
    // Both projects go under the one object Колонна К-2, the earlier one first.
    const CliRun add =
        Cli({QStringLiteral("history"), QStringLiteral("add"), projects.back(), QStringLiteral("--object"),
             QStringLiteral("Колонна К-2"), QStringLiteral("--database"), history});
    ASSERT_EQ(add.Status, 0) << add.Err.toStdString();
  }
  // due writes decimals with the system separator, so it replaces the {,} marks in the expected
  // text.
  const QChar point = RegionalSeparators::System().decimal;
  // У-2 lost nothing: its life is that of the assumed 0.1 mm/year, (12 − 10) / 0.1 = 20 years.
  const QString expected =
      QStringLiteral(
          "Объект\tМатериал\tТочка\tПоследнее обследование\tТолщина, мм\tРесурс, лет\tСледующий контроль\tПросрочен\n"
          "Колонна К-2\tСталь\tУ-1\t1.03.2017\t11{,}00\t2{,}0\t1.03.2018\tпросрочен\n"
          "Колонна К-2\tСталь\tУ-2\t1.03.2017\t12{,}00\t20{,}0\t29.02.2020\tпросрочен\n")
          .replace(QStringLiteral("{,}"), point);
  // All three option sets must list the same two rows. Both dates have passed, so --within 0 still
  // lists them, and --object names the only object.
  for (const QStringList& options : {QStringList{}, QStringList{QStringLiteral("--within"), QStringLiteral("0")},
                                     QStringList{QStringLiteral("--object"), QStringLiteral("Колонна К-2")}}) {
    SCOPED_TRACE(options.join(QLatin1Char(' ')).toStdString());
    const CliRun due =
        Cli(QStringList{QStringLiteral("history"), QStringLiteral("due"), QStringLiteral("--max-interval"),
                        QStringLiteral("3"), QStringLiteral("--database"), history} +
            options);
    ASSERT_EQ(due.Status, 0) << due.Err.toStdString();
    EXPECT_EQ(due.Out.toStdString(), expected.toStdString());
  }
  // An object the history does not have exits with 1 and names it in «» quotes.
  const CliRun unknown = Cli({QStringLiteral("history"), QStringLiteral("due"), QStringLiteral("--object"),
                              QStringLiteral("Нет такого"), QStringLiteral("--database"), history});
  EXPECT_EQ(unknown.Status, 1);
  EXPECT_TRUE(unknown.Err.contains(QStringLiteral("«Нет такого»"))) << unknown.Err.toStdString();
  // A negative, fractional or non-numeric --within is a usage error with status 2, and the message
  // names the option.
  for (const char* within : {"-1", "1.5", "много"}) {
    SCOPED_TRACE(within);
    const CliRun bad = Cli({QStringLiteral("history"), QStringLiteral("due"), QStringLiteral("--within"),
                            QString::fromUtf8(within), QStringLiteral("--database"), history});
    EXPECT_EQ(bad.Status, 2);
    EXPECT_TRUE(bad.Err.contains(QStringLiteral("--within"))) << bad.Err.toStdString();
  }
  // --to is not an option of due, so the run is a usage error with status 2.
  EXPECT_EQ(Cli({QStringLiteral("history"), QStringLiteral("due"), QStringLiteral("--to"), history}).Status, 2);
}

}  // namespace
}  // namespace velk
