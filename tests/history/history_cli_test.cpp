// velk-r7-cli history: the sub-commands on both engines, and two programs adding surveys of one object at once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include "HistoryTestSupport.h"
#include "common/CaseNames.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryStore.h"
#include "inspect/Corrosion.h"
#include "project/MainDataModule.h"

namespace velk {
namespace {

using testing::At;
using testing::EngineCase;
using testing::HistoryRow;
using testing::kEngines;
using testing::NameFromLabel;
using testing::TestDatabase;

// Status stays -1 when the process did not exit normally (see Finish), so it never equals the exit
// codes 0, 1 and 2 that the tests check.
struct CliRun {
  int Status = -1;
  QString Out;
  QString Err;
};

// With these set, the tests find the default history at home/data/velk-r7/history.sqlite and the
// settings at home/config/VELK-R7/velk-r7.ini.
QProcessEnvironment CliEnvironment(const QString& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The settings and the default history of a user of its own: the test never touches the real ones.
  env.insert(QStringLiteral("HOME"), home);
  env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
  return env;
}

// Only starts the process and does not wait, so two runs can overlap; each started process must
// then be passed to Finish.
void Start(QProcess& process, const QString& home, const QStringList& args) {
  process.setProcessEnvironment(CliEnvironment(home));
  process.start(QStringLiteral(VELK_CLI_PATH), args);
}

// Waits up to 120000 ms. On a timeout it kills the process and waits again so the output can still
// be read, and records a failure. After a kill or a crash the exit status is not NormalExit, so
// Status stays -1.
CliRun Finish(QProcess& process) {
  CliRun run;
  if (!process.waitForFinished(120000)) {
    process.kill();
    process.waitForFinished();
    ADD_FAILURE() << "velk-r7-cli did not finish";
  }
  run.Status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.Out = QString::fromUtf8(process.readAllStandardOutput());
  run.Err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

// Runs once per engine. db_ is built from the parameter in its initializer, so each test gets an
// empty database of its own; files_ holds the project files; home_ is the one user home shared by
// every run of a test.
class HistoryCliTest : public ::testing::TestWithParam<EngineCase> {
 protected:
  // EXPECT rather than ASSERT, so a failed write is recorded and the path is still returned.
  // Survey n is dated n years after survey 0, and its readings are one second apart (p / 86400.0
  // of a day).
  QString Project(int survey, int points) {
    const QString path = files_.filePath(QStringLiteral("s%1-%2.cdsm").arg(survey).arg(points));
    EXPECT_TRUE(testing::WriteProject(path, testing::SurveyRows(survey, points)));
    return path;
  }
  // Every run gets the test database's DSN, so no command falls back to the default history under
  // home_.
  CliRun Cli(QStringList args) {
    args << QStringLiteral("--database") << db_.Dsn();
    QProcess process;
    Start(process, home_.path(), args);
    return Finish(process);
  }
  TestDatabase db_{GetParam().Engine};
  QTemporaryDir files_;
  QTemporaryDir home_;
};

TEST_P(HistoryCliTest, AddListAndRemove) {
  // Ready records the reason as a failure when the PostgreSQL server is missing; the early return
  // keeps the rest from running without a database.
  if (!db_.Ready()) return;
  const QString first = Project(0, 4);
  CliRun add = Cli({QStringLiteral("history"), QStringLiteral("add"), first, QStringLiteral("--object"),
                    QStringLiteral("Трубопровод К-3"), QStringLiteral("--inspector"), QStringLiteral("Петрова А. В."),
                    QStringLiteral("--description"), QStringLiteral("Подача\tнасоса")});
  ASSERT_EQ(add.Status, 0) << add.Err.toStdString();
  EXPECT_TRUE(add.Err.isEmpty()) << add.Err.toStdString();
  EXPECT_TRUE(add.Out.contains(QStringLiteral("добавлено в историю объекта «Трубопровод К-3»: измерений 4")))
      << add.Out.toStdString();
  // A second survey of the same object, taken two years after the first, with 3 points.
  ASSERT_EQ(Cli({QStringLiteral("history"), QStringLiteral("add"), Project(2, 3), QStringLiteral("--object"),
                 QStringLiteral("Трубопровод К-3")})
                .Status,
            0);

  const CliRun objects = Cli({QStringLiteral("history"), QStringLiteral("objects")});
  ASSERT_EQ(objects.Status, 0) << objects.Err.toStdString();
  // One header line and one line per object: 2 surveys, the first readings of surveys 0 and 2 as
  // first and last measurement, and the description's tab printed as a backslash and t so the
  // columns hold. The interval and next-control columns are empty because no interval was set.
  EXPECT_EQ(objects.Out, QStringLiteral("Объект\tОбследований\tПервое измерение\tПоследнее измерение\tОписание\t"
                                        "Срок между обследованиями, лет\tСледующий контроль\n"
                                        "Трубопровод К-3\t2\t1.03.2015\t1.03.2017\tПодача\\tнасоса\t\t\n"));

  const CliRun surveys = Cli({QStringLiteral("history"), QStringLiteral("surveys"), QStringLiteral("Трубопровод К-3")});
  ASSERT_EQ(surveys.Status, 0) << surveys.Err.toStdString();
  const QStringList lines = surveys.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 3);  // the header and the two surveys
  // Column 0 is the survey's id, which the removal below uses; then the first and last reading
  // times, the count, the project path and the inspector.
  const QStringList cells = lines[1].split(QLatin1Char('\t'));
  ASSERT_EQ(cells.size(), 9);
  EXPECT_EQ(cells[1], QStringLiteral("1.03.2015 8:00:00"));
  // Four readings one second apart: the last comes three seconds after the first.
  EXPECT_EQ(cells[2], QStringLiteral("1.03.2015 8:00:03"));
  EXPECT_EQ(cells[3], QStringLiteral("4"));
  EXPECT_EQ(cells[4], first);
  EXPECT_EQ(cells[5], QStringLiteral("Петрова А. В."));

  // Adding the same project to the same object again fails with status 1 and a message saying it
  // is already there.
  const CliRun again = Cli({QStringLiteral("history"), QStringLiteral("add"), first, QStringLiteral("--object"),
                            QStringLiteral("Трубопровод К-3")});
  EXPECT_EQ(again.Status, 1);
  EXPECT_TRUE(again.Err.contains(QStringLiteral("Это обследование уже добавлено ")) &&
              again.Err.contains(QStringLiteral("в историю объекта «Трубопровод К-3»")))
      << again.Err.toStdString();

  // Removes the first survey by its id. A second removal of the same id fails with status 1,
  // saying there is no such survey.
  const CliRun removed = Cli({QStringLiteral("history"), QStringLiteral("remove-survey"), cells[0]});
  ASSERT_EQ(removed.Status, 0) << removed.Err.toStdString();
  EXPECT_EQ(removed.Out, QStringLiteral("Обследование %1 удалено из истории\n").arg(cells[0]));
  const CliRun missing = Cli({QStringLiteral("history"), QStringLiteral("remove-survey"), cells[0]});
  EXPECT_EQ(missing.Status, 1);
  EXPECT_TRUE(missing.Err.contains(QStringLiteral("нет обследования"))) << missing.Err.toStdString();
}

// Names given by teammates with an ESC sequence or a line break: every line keeps its columns, and the
// terminal gets the escaped text, never the sequence.
TEST_P(HistoryCliTest, NamesWithControlCharactersStayOnTheirLines) {
  if (!db_.Ready()) return;
  // An erase-screen and a colour sequence, then a line break; the inspector below carries a
  // title-setting sequence ended by BEL.
  const QString object = QStringLiteral("К-3\x1b[2J\x1b[31m\nК-4");
  const CliRun add = Cli({QStringLiteral("history"), QStringLiteral("add"), Project(0, 2), QStringLiteral("--object"),
                          object, QStringLiteral("--inspector"), QStringLiteral("Петрова\x1b]0;title\x07")});
  ASSERT_EQ(add.Status, 0) << add.Err.toStdString();
  EXPECT_TRUE(add.Out.contains(QStringLiteral("«К-3\\x1b[2J\\x1b[31m\\nК-4»"))) << add.Out.toStdString();
  const CliRun objects = Cli({QStringLiteral("history"), QStringLiteral("objects")});
  ASSERT_EQ(objects.Status, 0) << objects.Err.toStdString();
  // The second line is the first object after the header: the escaped name, a tab, then a count of
  // 1, so the line break inside the name did not split the row.
  EXPECT_TRUE(objects.Out.section(QLatin1Char('\n'), 1).startsWith(QStringLiteral("К-3\\x1b[2J\\x1b[31m\\nК-4\t1\t")))
      << objects.Out.toStdString();
  const CliRun surveys = Cli({QStringLiteral("history"), QStringLiteral("surveys"), object});
  ASSERT_EQ(surveys.Status, 0) << surveys.Err.toStdString();
  const QStringList lines = surveys.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // Two lines only: the line break in the object's name did not add one.
  ASSERT_EQ(lines.size(), 2) << surveys.Out.toStdString();  // the header and the survey
  const QStringList cells = lines[1].split(QLatin1Char('\t'));
  ASSERT_EQ(cells.size(), 9);
  EXPECT_EQ(cells[5], QStringLiteral("Петрова\\x1b]0;title\\x07"));
  for (const CliRun& run : {add, objects, surveys}) {
    // No run writes a raw ESC (0x1b) to either stream.
    EXPECT_FALSE(run.Out.contains(QChar(0x1b)) || run.Err.contains(QChar(0x1b))) << run.Out.toStdString();
  }
}

// Two programs add surveys of one object at the same moment, the object new to both: both succeed, nothing is
// lost or doubled. Then both add the same survey at once: one of them is told it is already there.
TEST_P(HistoryCliTest, TwoProgramsAddingAtOnce) {
  if (!db_.Ready()) return;
  // Three objects, each receiving two surveys of 3000 readings from two processes started before
  // either is waited on.
  constexpr int kRounds = 3;
  constexpr int kPoints = 3000;
  for (int round = 0; round < kRounds; ++round) {
    const QString object = QStringLiteral("Объект %1").arg(round);
    // Surveys 2r and 2r+1 differ in date, so the two adds of a round are distinct surveys and
    // neither is refused as a repeat.
    const QString a = Project(2 * round, kPoints), b = Project(2 * round + 1, kPoints);
    QProcess first, second;
    const QString dbArg = db_.Dsn();
    Start(first, home_.path(),
          {QStringLiteral("history"), QStringLiteral("add"), a, QStringLiteral("--object"), object,
           QStringLiteral("--database"), dbArg});
    Start(second, home_.path(),
          {QStringLiteral("history"), QStringLiteral("add"), b, QStringLiteral("--object"), object,
           QStringLiteral("--database"), dbArg});
    const CliRun r1 = Finish(first), r2 = Finish(second);
    EXPECT_EQ(r1.Status, 0) << r1.Err.toStdString();
    EXPECT_EQ(r2.Status, 0) << r2.Err.toStdString();
  }
  // Survey 100 is added twice at once to the object of round 0.
  const QString same = Project(100, kPoints);
  QProcess first, second;
  const QStringList args{QStringLiteral("history"),  QStringLiteral("add"),        same,     QStringLiteral("--object"),
                         QStringLiteral("Объект 0"), QStringLiteral("--database"), db_.Dsn()};
  Start(first, home_.path(), args);
  Start(second, home_.path(), args);
  const CliRun r1 = Finish(first), r2 = Finish(second);
  // Adding the two bools counts the successes; exactly one is required.
  EXPECT_EQ((r1.Status == 0) + (r2.Status == 0), 1) << r1.Err.toStdString() << r2.Err.toStdString();
  // Checks the standard error of whichever run failed.
  EXPECT_TRUE((r1.Status == 0 ? r2 : r1).Err.contains(QStringLiteral("Это обследование уже добавлено")))
      << r1.Err.toStdString() << r2.Err.toStdString();

  // Checks the outcome through the history library itself, not through the command. Object 0 holds
  // the two surveys of its round plus the shared one, 3 in all; the others hold 2.
  HistoryDatabase database(ParseHistoryDsn(db_.Dsn()));
  HistoryStore store(database);
  ASSERT_EQ(store.Objects().size(), static_cast<size_t>(kRounds));
  for (int round = 0; round < kRounds; ++round) {
    const std::vector<HistorySurvey> surveys = store.LoadSurveys(QStringLiteral("Объект %1").arg(round));
    ASSERT_EQ(surveys.size(), round == 0 ? 3u : 2u);
    for (const HistorySurvey& s : surveys) EXPECT_EQ(s.readings.size(), static_cast<size_t>(kPoints));
  }
  // Raw row count: 7 surveys of 3000 readings, 21000.
  EXPECT_EQ(db_.Admin()->Exec(QStringLiteral("SELECT COUNT(*) FROM readings")).toInt(), (2 * kRounds + 1) * kPoints);
}

// Three surveys added out of order: rates over the object are the comparison of the three project files, oldest
// first, line for line. One point carries a label that sits on a different row in each survey, so matching by
// position alone would pair it wrongly.
TEST_P(HistoryCliTest, RatesAreTheComparisonOfTheAddedProjects) {
  if (!db_.Ready()) return;
  ThicknessLimits limits;
  // The project limits apply to every point; the material entry gives 09Г2С only its second value,
  // 10.5.
  limits.project = {12.0, 9.0};
  limits.materials = {{QStringLiteral("09Г2С"), {std::nullopt, 10.5}}};
  const auto survey = [&](int year, double loss, bool extra) {
    std::vector<HistoryRow> rows;
    for (int p = 0; p < 6; ++p) {
      // Point p is read p minutes after 9:00 and is thinned by loss·(p+1), and point 3 is 2 mm
      // thinner still. Odd points are 09Г2С.
      HistoryRow row{testing::At(year, 4, 2, 9, p, 0), p + 1, 0.0118 - loss * (p + 1) - (p == 3 ? 0.002 : 0)};
      if (p % 2) row.Material = QStringLiteral("09Г2С");
      // (year - 2016) / 3 * 2 puts the label on rows 0, 2 and 4 of the three surveys in turn.
      if (p == (year - 2016) / 3 * 2) row.Label = QStringLiteral("У-1");
      rows.push_back(row);
    }
    // Only the middle survey gets the extra row number 99, which no other survey can match.
    if (extra) rows.push_back({testing::At(year, 4, 2, 10, 0, 0), 99, 0.0111});
    const QString path = files_.filePath(QStringLiteral("%1.cdsm").arg(year));
    EXPECT_TRUE(testing::WriteProject(path, rows, limits));
    return path;
  };
  const QStringList chronological{survey(2016, 0, false), survey(2019, 0.00003, true), survey(2023, 0.00007, false)};
  // Added middle, newest, oldest, so the command itself has to order the surveys by date.
  for (const int i : {1, 2, 0}) {
    const CliRun add = Cli({QStringLiteral("history"), QStringLiteral("add"), chronological[i],
                            QStringLiteral("--object"), QStringLiteral("Сепаратор С-1")});
    ASSERT_EQ(add.Status, 0) << add.Err.toStdString();
  }
  // The maximum interval: the option, else the setting compare reads too, else 10 years.
  struct {
    QString option;
    QString setting;
    double years;
  } const intervals[] = {{QString(), QString(), 10.0},
                         {QStringLiteral("1.5"), QString(), 1.5},
                         {QString(), QStringLiteral("2.5"), 2.5},
                         {QStringLiteral("1.5"), QStringLiteral("2.5"), 1.5}};
  // Lies under home_/config because CliEnvironment sets XDG_CONFIG_HOME.
  const QString settingsFile = home_.filePath(QStringLiteral("config/VELK-R7/velk-r7.ini"));
  ASSERT_TRUE(QDir().mkpath(QFileInfo(settingsFile).absolutePath()));
  for (const auto& interval : intervals) {
    SCOPED_TRACE(QStringLiteral("option %1, setting %2").arg(interval.option, interval.setting).toStdString());
    // Removed on every pass so that a setting from the previous case cannot carry over.
    QFile::remove(settingsFile);
    if (!interval.setting.isEmpty()) {
      QFile ini(settingsFile);
      ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
      ini.write(QStringLiteral("[Corrosion]\nMaxIntervalYears=%1\n").arg(interval.setting).toUtf8());
    }
    CorrosionSettings settings;
    settings.maxIntervalYears = interval.years;
    QStringList args{QStringLiteral("history"), QStringLiteral("rates"), QStringLiteral("Сепаратор С-1")};
    if (!interval.option.isEmpty()) args << QStringLiteral("--max-interval") << interval.option;
    // The expected text comes from reading the three project files directly and comparing them
    // with the same interval: a header, one line per matched point, then one per unmatched row.
    std::vector<Survey> surveys;
    for (const QString& path : chronological) {
      surveys.push_back(ReadSurveyFile(path));
      surveys.back().name = path;
    }
    const CorrosionComparison comparison = CompareSurveys(surveys, settings);
    ASSERT_FALSE(comparison.points.empty());
    // Makes sure the unmatched part, such as row 99, is exercised.
    ASSERT_FALSE(comparison.unmatched.empty());
    QString expected = CorrosionHeaderLine() + QLatin1Char('\n');
    for (const CorrosionPoint& point : comparison.points) expected += CorrosionLine(point) + QLatin1Char('\n');
    for (const UnmatchedRow& row : comparison.unmatched) expected += UnmatchedLine(row, surveys) + QLatin1Char('\n');
    const CliRun rates = Cli(args);
    ASSERT_EQ(rates.Status, 0) << rates.Err.toStdString();
    EXPECT_EQ(rates.Out.toStdString(), expected.toStdString());
  }
  // A maximum interval of zero is a usage error, status 2.
  EXPECT_EQ(Cli({QStringLiteral("history"), QStringLiteral("rates"), QStringLiteral("Сепаратор С-1"),
                 QStringLiteral("--max-interval"), QStringLiteral("0")})
                .Status,
            2);
}

// A survey's reading count is a value of the database like any other: one that cannot be, or that is not the
// number of its readings, makes every command that reads the readings refuse with the reason, never abort.
TEST_P(HistoryCliTest, AReadingCountThatIsNotTheReadingsIsRefusedByEveryCommand) {
  if (!db_.Ready()) return;
  for (const int i : {0, 1}) {
    const CliRun add = Cli({QStringLiteral("history"), QStringLiteral("add"), Project(i, 5), QStringLiteral("--object"),
                            QStringLiteral("Котёл")});
    ASSERT_EQ(add.Status, 0) << add.Err.toStdString();
  }
  // A SQLite file that push writes to; it must stay without surveys.
  const QString target = QStringLiteral("sqlite:") + files_.filePath(QStringLiteral("target.sqlite"));
  // Wrong counts for a survey of 5 readings: negative, far too large, one fewer and one more.
  for (const char* count : {"-1", "2000000000", "4", "6"}) {
    SCOPED_TRACE(count);
    // Spoils the oldest survey; the same row is overwritten on each pass.
    db_.Admin()->Exec(QStringLiteral("UPDATE surveys SET reading_count = %1 WHERE id = (SELECT MIN(id) FROM surveys)")
                          .arg(QLatin1String(count)));
    for (const QStringList& args :
         {QStringList{QStringLiteral("history"), QStringLiteral("rates"), QStringLiteral("Котёл")},
          QStringList{QStringLiteral("history"), QStringLiteral("due"), QStringLiteral("--within"),
                      QStringLiteral("100000")},
          QStringList{QStringLiteral("history"), QStringLiteral("push"), QStringLiteral("--to"), target}}) {
      SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
      const CliRun run = Cli(args);
      EXPECT_EQ(run.Status, 1) << run.Err.toStdString();
      // Each command must exit with 1 and say the data is damaged (повреждено).
      EXPECT_TRUE(run.Err.contains(QStringLiteral("повреждено"))) << run.Err.toStdString();
    }
  }
  // Nothing reached the target: the push stopped at the refused survey, the oldest.
  HistoryDatabase targetDb(ParseHistoryDsn(target));
  // Every object that reached the target must have no surveys; a target with no objects at all
  // also passes.
  for (const HistoryObject& object : HistoryStore(targetDb).Objects()) EXPECT_EQ(object.surveyCount, 0);
}

TEST_P(HistoryCliTest, MisuseIsAUsageError) {
  if (!db_.Ready()) return;
  // Usage errors exit with 2: no sub-command, an unknown one, add without --object (whose message
  // names the option), objects with an option it does not take, and a removal id that is not a
  // number.
  EXPECT_EQ(Cli({QStringLiteral("history")}).Status, 2);
  EXPECT_EQ(Cli({QStringLiteral("history"), QStringLiteral("purge")}).Status, 2);
  const CliRun noObject = Cli({QStringLiteral("history"), QStringLiteral("add"), Project(0, 1)});
  EXPECT_EQ(noObject.Status, 2);
  EXPECT_TRUE(noObject.Err.contains(QStringLiteral("--object"))) << noObject.Err.toStdString();
  EXPECT_EQ(Cli({QStringLiteral("history"), QStringLiteral("objects"), QStringLiteral("--object"), QStringLiteral("x")})
                .Status,
            2);
  EXPECT_EQ(Cli({QStringLiteral("history"), QStringLiteral("remove-survey"), QStringLiteral("abc")}).Status, 2);
}

// No --database is given, so the default history under home would be used; the failed read must
// still leave no history file there.
TEST(HistoryCli, ProjectThatCannotBeReadLeavesNoHistoryBehind) {
  QTemporaryDir home;
  QProcess process;
  Start(process, home.path(),
        {QStringLiteral("history"), QStringLiteral("add"), home.filePath(QStringLiteral("missing.cdsm")),
         QStringLiteral("--object"), QStringLiteral("К-3")});
  const CliRun run = Finish(process);
  EXPECT_EQ(run.Status, 1);
  EXPECT_TRUE(run.Err.contains(QStringLiteral("missing.cdsm"))) << run.Err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("data/velk-r7/history.sqlite"))));
}

// Two surveys of a labelled, limited drum a year apart: the first becomes the object's template, the second is
// created from it, read from the simulated gauge, labelled in the template's order and added; history due then
// gives each point the earlier of the object's interval and the date its rates give.
TEST_P(HistoryCliTest, ASecondSurveyFromTheObjectsTemplateIsDueByTheEarlierRule) {
  if (!db_.Ready()) return;
  const QString drum = QStringLiteral("Барабан котла БКЗ-75");
  const QString steel = QStringLiteral("Сталь 20");
  ThicknessLimits limits;
  // The two values for Сталь 20: readings are checked against 10 mm below (A1 ends 1 mm above it),
  // and 14 mm above.
  limits.materials = {{steel, {14.0, 10.0}}};
  const TDateTime first = At(2025, 6, 2, 9);
  // Three points 0.01 of a day apart, at 12, 11.5 and 11 mm, labelled A1 to A3.
  const std::vector<HistoryRow> rows{{first, 1, 0.012, steel, 2, {}, QStringLiteral("A1")},
                                     {first + 0.01, 2, 0.0115, steel, 2, {}, QStringLiteral("A2")},
                                     {first + 0.02, 3, 0.011, steel, 2, {}, QStringLiteral("A3")}};
  const QString earlier = files_.filePath(QStringLiteral("drum-2025.cdsm"));
  ASSERT_TRUE(testing::WriteProject(earlier, rows, limits));
  // --update-template makes this project the object's template: 3 points, 1 limit, 0 requisites.
  const CliRun added = Cli({QStringLiteral("history"), QStringLiteral("add"), earlier, QStringLiteral("--object"), drum,
                            QStringLiteral("--update-template")});
  ASSERT_EQ(added.Status, 0) << added.Err.toStdString();
  EXPECT_TRUE(added.Out.contains(QStringLiteral("Шаблон объекта заменён: точек: 3, допусков: 1, реквизитов: 0")))
      << added.Out.toStdString();
  // Sets the object's interval to 1 year; the printed object lists that interval and the
  // template's points with label and material.
  const CliRun interval = Cli(
      {QStringLiteral("history"), QStringLiteral("object"), drum, QStringLiteral("--interval"), QStringLiteral("1")});
  ASSERT_EQ(interval.Status, 0) << interval.Err.toStdString();
  EXPECT_TRUE(interval.Out.contains(QStringLiteral("Срок между обследованиями, лет\t1\n")))
      << interval.Out.toStdString();
  EXPECT_TRUE(interval.Out.contains(QStringLiteral("Точка 3\tA3 (Сталь 20)\n"))) << interval.Out.toStdString();

  // The second survey: the project from the template, then the gauge's readings of a year later, in the order the
  // inspector took them.
  const QString later = files_.filePath(QStringLiteral("drum-2026.cdsm"));
  const CliRun created = Cli({QStringLiteral("new"), later, QStringLiteral("--object"), drum});
  ASSERT_EQ(created.Status, 0) << created.Err.toStdString();
  EXPECT_EQ(created.Out,
            QStringLiteral("Проект создан по шаблону объекта «%1»: точек: 3, допусков: 1, реквизитов: 0\n").arg(drum));
  QFile scenario(files_.filePath(QStringLiteral("gauge.json")));
  ASSERT_TRUE(scenario.open(QIODevice::WriteOnly));
  // Instant timing, and three archive readings ten minutes apart numbered 11 to 13, at 11, 11.49
  // and 10.2 mm.
  scenario.write(R"({"timing":"instant","archive":[)"
                 R"({"time":"2026-06-02 09:00:00","number":11,"material":"Сталь 20","h":0.011},)"
                 R"({"time":"2026-06-02 09:10:00","number":12,"material":"Сталь 20","h":0.01149},)"
                 R"({"time":"2026-06-02 09:20:00","number":13,"material":"Сталь 20","h":0.0102}]})");
  scenario.close();
  QProcess download;
  QProcessEnvironment env = CliEnvironment(home_.path());
  env.insert(QStringLiteral("VELK_R7_SIMULATOR"), scenario.fileName());
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.path());
  download.setProcessEnvironment(env);
  // Started here instead of through Cli because of the extra environment; download takes no
  // --database.
  download.start(QStringLiteral(VELK_CLI_PATH), {QStringLiteral("download"), later});
  const CliRun read = Finish(download);
  ASSERT_EQ(read.Status, 0) << read.Err.toStdString();
  EXPECT_EQ(read.Out, QStringLiteral("В памяти прибора: 3\nДобавлено в проект: 3\n"));
  // Gives the unlabelled readings the template's labels in order; the counts go to standard error,
  // and the table goes to standard output after a header line.
  const CliRun labelled = Cli({QStringLiteral("points"), later, QStringLiteral("--from-object")});
  ASSERT_EQ(labelled.Status, 0) << labelled.Err.toStdString();
  EXPECT_TRUE(labelled.Err.contains(
      QStringLiteral("меток шаблона дано: 3; измерений без метки осталось: 0; меток шаблона осталось: 0")))
      << labelled.Err.toStdString();
  QStringList labels;
  for (const QString& line : labelled.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1))
    labels << line.section(QLatin1Char('\t'), 1, 1);
  EXPECT_EQ(labels, (QStringList{QStringLiteral("A1"), QStringLiteral("A2"), QStringLiteral("A3")}));
  const CliRun second =
      Cli({QStringLiteral("history"), QStringLiteral("add"), later, QStringLiteral("--object"), drum});
  ASSERT_EQ(second.Status, 0) << second.Err.toStdString();

  // A1 lost 1 mm in a year, 1 mm above its minimum: due after half its life. A2 lost 0.01 mm: its rates give the
  // longest interval, the object's rules a year.
  const CliRun due =
      Cli({QStringLiteral("history"), QStringLiteral("due"), QStringLiteral("--within"), QStringLiteral("10000")});
  ASSERT_EQ(due.Status, 0) << due.Err.toStdString();
  QMap<QString, QString> next;
  for (const QString& line : due.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1))
    next.insert(line.section(QLatin1Char('\t'), 2, 2), line.section(QLatin1Char('\t'), 6, 6));
  const TDateTime readA1 = At(2026, 6, 2, 9);
  const double years = (readA1 - first) / kDaysPerYear;
  // A1 lost 1 mm over `years`, a rate of 1/years mm a year, and has 1 mm left above its minimum,
  // so its life is 1/(1/years) years and it is due after half of that, well before the object's 1
  // year.
  const TDateTime byRates = readA1 + 0.5 * (1.0 / (1.0 / years)) * kDaysPerYear;
  EXPECT_EQ(next.value(QStringLiteral("A1")), TMainDataModule::DateText(byRates)) << due.Out.toStdString();
  // A2 was read at 9:10; its loss of 0.01 mm gives a date later than the object's 1 year, so the
  // year wins.
  EXPECT_EQ(next.value(QStringLiteral("A2")), TMainDataModule::DateText(At(2026, 6, 2, 9, 10) + kDaysPerYear))
      << due.Out.toStdString();
  // A3 must be listed too, though its date is not checked.
  EXPECT_EQ(next.size(), 3) << due.Out.toStdString();
}

// Runs every HistoryCliTest case on SQLite and on PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Engines, HistoryCliTest, ::testing::ValuesIn(kEngines), NameFromLabel<&EngineCase::Label>());

// Needs no database: the DSN is refused before any connection. The message must mention a password
// (пароль) and must not contain the password's text.
TEST(HistoryCli, PasswordInTheDsnIsRefusedUnshown) {
  // A password given as such, and one in a connection string libpq cannot read (its reason quotes the text).
  for (const char* dsn :
       {"postgresql:host=/nonexistent dbname=h password=Hunter2", "postgresql://ivanov:Hunter2!@[bad/db"}) {
    SCOPED_TRACE(dsn);
    QTemporaryDir home;
    QProcess process;
    Start(process, home.path(),
          {QStringLiteral("history"), QStringLiteral("objects"), QStringLiteral("--database"), QString::fromUtf8(dsn)});
    const CliRun run = Finish(process);
    EXPECT_EQ(run.Status, 1);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("пароль"))) << run.Err.toStdString();
    EXPECT_FALSE(run.Err.contains(QStringLiteral("Hunter2"))) << run.Err.toStdString();
  }
}

// The server goes away while velk-r7-cli adds a survey: standard error holds the program's own message saying
// so, and none of what Qt's drivers print on their own ("database not open", "Unable to free statement").
TEST(HistoryCli, AServerGoneMidAddSaysSoAndNothingElse) {
  TestDatabase db(HistoryDsn::EngineKind::PostgreSQL);
  if (!db.Ready()) return;
  QTemporaryDir home;
  const QString project = home.filePath(QStringLiteral("big.cdsm"));
  // 40000 readings, so the add is still running while its connection is cut.
  ASSERT_TRUE(testing::WriteProject(project, testing::SurveyRows(0, 40000)));
  QProcess process;
  Start(process, home.path(),
        {QStringLiteral("history"), QStringLiteral("add"), project, QStringLiteral("--object"), QStringLiteral("К-3"),
         QStringLiteral("--database"), db.Dsn()});
  auto admin = db.Admin();
  int cuts = 0;
  // waitForFinished(20) also returns false when the process has already ended, so the state check
  // is what stops the loop.
  while (!process.waitForFinished(20) && process.state() != QProcess::NotRunning) {
    cuts += admin
                ->Exec(QStringLiteral("SELECT COUNT(*) FROM (SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                      "WHERE datname = current_database() AND pid <> pg_backend_pid() AND "
                                      "query <> '') AS cut"))
                .toInt();
  }
  // At least one cut must have landed, or the test would prove nothing.
  ASSERT_GT(cuts, 0) << "the add ended before its connection could be cut";
  EXPECT_EQ(process.exitCode(), 1);
  const QString err = QString::fromUtf8(process.readAllStandardError());
  // The program's one message (libpq's reason in it may take several lines).
  EXPECT_TRUE(err.contains(QStringLiteral("velk-r7-cli: Связь с сервером истории прервалась: "))) << err.toStdString();
  // The program's name appears once: one message, with nothing else prefixed by it.
  EXPECT_EQ(err.count(QStringLiteral("velk-r7-cli")), 1) << err.toStdString();
  EXPECT_FALSE(err.contains(QStringLiteral("QSql")) || err.contains(QStringLiteral("Unable to free")))
      << err.toStdString();
}

// Permission bits (07777) taken with lstat, so a symlink is judged as itself and not as its
// target; 0 when lstat fails, which matches none of the expected modes.
mode_t ModeOf(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The history names objects, project files and users: like the log, it is its user's alone, also where an
// older version left it open to everyone.
TEST(HistoryCli, TheUsersOwnHistoryIsTheirsAlone) {
  // Two cases: a new home, and one with a 0755 folder and an empty 0644 file already in place; the
  // command must still succeed on that empty file.
  for (const bool older : {false, true}) {
    SCOPED_TRACE(older ? "left open by an older version" : "new");
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("data/velk-r7"));
    const QString file = folder + QStringLiteral("/history.sqlite");
    if (older) {
      ASSERT_TRUE(QDir().mkpath(folder));
      QFile empty(file);
      ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
      empty.close();
      ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
      ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    }
    QProcess process;
    Start(process, home.path(), {QStringLiteral("history"), QStringLiteral("objects")});
    const CliRun run = Finish(process);
    ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
    // After one run the folder must be 0700, the file 0600, and every file in the folder, hidden
    // ones included, without group or other bits (& 077).
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(ModeOf(file), 0600u);
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
      EXPECT_EQ(ModeOf(folder + QLatin1Char('/') + name) & 077, 0u) << name.toStdString();
  }
}

// With no --database and no setting, objects creates the history file at
// home/data/velk-r7/history.sqlite.
TEST(HistoryCli, WithoutASettingTheUsersOwnFileIsUsed) {
  QTemporaryDir home;
  QProcess process;
  Start(process, home.path(), {QStringLiteral("history"), QStringLiteral("objects")});
  const CliRun run = Finish(process);
  EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
  EXPECT_TRUE(QFileInfo(home.filePath(QStringLiteral("data/velk-r7/history.sqlite"))).isFile());
}

}  // namespace
}  // namespace velk
