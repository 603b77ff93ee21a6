// velk-r7-cli speaks one way in every command: a header line over columns, dates and times as list prints
// them (ISO only in the output meant for programs), usage lines in Russian, messages that say what was asked
// and what was found, and a progress bar on a terminal for long work.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <stdexcept>

#include "BuildConfig.h"
#include "cli/cli_device_support.h"
#include "common/CaseNames.h"
#include "common/ProjectSupport.h"
#include "project/MainDataModule.h"

namespace velk::testing {
namespace {

const QString kSteel = QStringLiteral("Сталь");
const QString kCorrosionHeader = QStringLiteral(
    "Точка\tМатериал\tПервое: дата\tПервое, мм\tПредыдущее: дата\tПредыдущее, мм\tТекущее: дата\tТекущее, мм\t"
    "Потеря с предыдущего, мм\tПотеря с первого, мм\tLT, мм/год\tST, мм/год\tРесурс, лет\tСледующий контроль\t"
    "Примечание");

class CliStyleFixture {
 protected:
  // The constructor can only use EXPECT here, because GoogleTest's fatal ASSERT macros work only
  // in functions that return void.
  CliStyleFixture() { EXPECT_TRUE(dir_.isValid()); }

  QString Path(const QString& name) const { return dir_.filePath(name); }

  // Every command sees the same Russian UTF-8 locale and UTC time zone. VELK_R7_SIMULATOR is
  // removed, so a value set in the shell that runs the tests cannot reach the CLI.
  QProcessEnvironment Environment() const {
    QProcessEnvironment env = CliEnvironment(dir_.path());
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("ru_RU.UTF-8"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("ru_RU.UTF-8"));
    // With UTC the reading written at 10:00 comes back as "1.06.2020 10:00:00", the kListDateTime
    // the cases expect.
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    env.remove(QStringLiteral("VELK_R7_SIMULATOR"));
    return env;
  }

  // The temporary folder is the working directory, so relative names such as "out.csv" in the
  // progress cases resolve inside it.
  CliResult Cli(const QStringList& args) const { return RunCli(args, Environment(), dir_.path()); }

  // A project of `rows` steel readings, an hour apart from 1 June 2020 10:00, the first labelled "T1".
  QString MakeProject(const QString& name, int rows, double firstMetres = 0.0120, int year = 2020) const {
    const QString path = Path(name);
    TMainDataModule store;
    EXPECT_TRUE(CreateAndOpenProject(store, path));
    for (int i = 0; i < rows; ++i) {
      TMeasurement m;
      m.DateTime = At(year, 6, 1, 10 + i);
      m.Number = i + 1;
      m.Accuracy = 2;
      m.StuffName = kSteel;
      m.StuffVelocity = 5920;
      m.H = i == 0 ? firstMetres : 0.0150;
      EXPECT_TRUE(store.AddMeasurement(m));
    }
    // With no rows the label is skipped, because labelling a row that is not there throws, as
    // PointRowMessageTest shows.
    if (rows > 0) store.Details().SetPointLabels({{0, QStringLiteral("T1")}});
    // The store is closed before returning, so the CLI reads the project from the file alone.
    store.CloseProject();
    return path;
  }

  // Two surveys of point T1, the later one thinner, both in the history of object "К-3".
  void MakeHistory() const {
    // Point T1 measures 12 mm in June 2020 and 11 mm in June 2022, a loss of 1 mm between the two
    // surveys for the rates and compare cases to show.
    MakeProject(QStringLiteral("a.cdsm"), 2);
    MakeProject(QStringLiteral("b.cdsm"), 2, 0.0110, 2022);
    // Both projects go into one database through the CLI's own "history add", and each must exit
    // with 0 before the test goes on.
    for (const char* project : {"a.cdsm", "b.cdsm"}) {
      const CliResult added =
          Cli({QStringLiteral("history"), QStringLiteral("add"), Path(QString::fromLatin1(project)),
               QStringLiteral("--object"), QStringLiteral("К-3"), QStringLiteral("--database"), Database()});
      ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    }
  }
  // The CLI's --database option takes "sqlite:" followed by the database file's path; the file is
  // kept in the same temporary folder.
  QString Database() const { return QStringLiteral("sqlite:") + Path(QStringLiteral("history.sqlite")); }

  // QTemporaryDir deletes its folder and everything written into it when the fixture is destroyed,
  // so runs do not see each other's files.
  QTemporaryDir dir_;
};

// One command's output: its first line, and the date or date-time of its first row in one column.
struct StyleCase {
  std::string label;
  QStringList args;  // "{a}", "{b}" and "{db}" stand for the projects and the history's database
  QString header;    // the first line exactly
  int dateColumn;    // of the line after the header; -1: the output has no date
  QString date;      // what that cell holds
};

// GoogleTest calls this PrintTo for a failing case, so the report shows the label instead of the
// struct's raw bytes.
void PrintTo(const StyleCase& c, std::ostream* os) {
  *os << c.label;
}

class CliStyleTest : public CliStyleFixture, public ::testing::TestWithParam<StyleCase> {
 protected:
  // Every case gets both projects and the history database, whichever placeholders its arguments
  // use.
  void SetUp() override { MakeHistory(); }
  // Placeholders are replaced here, at run time, because the temporary folder's path is known only
  // once the fixture exists.
  QStringList Arguments(const QStringList& args) const {
    QStringList out;
    for (const QString& arg : args) {
      if (arg == QLatin1String("{a}")) {
        out << Path(QStringLiteral("a.cdsm"));
      } else if (arg == QLatin1String("{b}")) {
        out << Path(QStringLiteral("b.cdsm"));
      } else if (arg == QLatin1String("{db}")) {
        out << Database();
      } else {
        out << arg;
      }
    }
    return out;
  }
};

// The output is split on '\n', so a trailing newline leaves an empty last element. Two elements
// therefore mean a header and an ending newline, and three mean a header, a first row and the
// newline.
TEST_P(CliStyleTest, PrintsItsHeaderAndItsDatesInTheCommonStyle) {
  const StyleCase& c = GetParam();
  const CliResult r = Cli(Arguments(c.args));
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QStringList lines = r.out.split(QLatin1Char('\n'));
  ASSERT_GE(lines.size(), 2) << r.out.toStdString();
  EXPECT_EQ(lines[0], c.header);
  if (c.dateColumn < 0) return;
  ASSERT_GE(lines.size(), 3) << r.out.toStdString();
  const QStringList cells = lines[1].split(QLatin1Char('\t'));
  // The expected column must exist in the first row. For example, in the points case cell 3 of
  // "Строка, Точка, Материал, Дата, время" is the date-time.
  ASSERT_GT(cells.size(), c.dateColumn) << lines[1].toStdString();
  EXPECT_EQ(cells[c.dateColumn], c.date) << lines[1].toStdString();
  // The first row must have exactly as many tab-separated cells as the header has titles.
  EXPECT_EQ(cells.size(), lines[0].split(QLatin1Char('\t')).size()) << "a title for every column";
}

// Day without a leading zero, month with two digits, seconds shown: the points, stats and history
// surveys cases expect this list form too.
const QString kListDateTime = QStringLiteral("1.06.2020 10:00:00");

// History objects shows only the date of the object's first measurement, "1.06.2020", from project
// a. The map's first line is an empty cell and then "1".
INSTANTIATE_TEST_SUITE_P(
    Commands, CliStyleTest,
    ::testing::Values(
        StyleCase{"list",
                  {QStringLiteral("list"), QStringLiteral("{a}")},
                  QStringLiteral("Дата, время\t№\tH, мм\tМатериал\tСкорость, м/с\tПЭП, МГц\tКомментарий"),
                  0,
                  kListDateTime},
        StyleCase{"points",
                  {QStringLiteral("points"), QStringLiteral("{a}")},
                  QStringLiteral("Строка\tТочка\tМатериал\tДата, время\tH, мм"),
                  3,
                  kListDateTime},
        StyleCase{"stats",
                  {QStringLiteral("stats"), QStringLiteral("{a}")},
                  QStringLiteral("Группа\tКоличество\tМинимум, мм\t№ минимума\tДата, время минимума\tМаксимум, мм\t"
                                 "Среднее, мм\tСт. отклонение, мм\tНиже минимума"),
                  4,
                  kListDateTime},
        StyleCase{"limits",
                  {QStringLiteral("limits"), QStringLiteral("{a}")},
                  QStringLiteral("Материал\tНоминальная, мм\tМинимальная, мм"),
                  -1,
                  {}},
        StyleCase{"devices",
                  {QStringLiteral("devices")},
                  QStringLiteral("Описание\tVID:PID\tШина и порты USB\tСерийный номер\tДоступ"),
                  -1,
                  {}},
        StyleCase{"history objects",
                  {QStringLiteral("history"), QStringLiteral("objects"), QStringLiteral("--database"),
                   QStringLiteral("{db}")},
                  QStringLiteral("Объект\tОбследований\tПервое измерение\tПоследнее измерение\tОписание\t"
                                 "Срок между обследованиями, лет\tСледующий контроль"),
                  2,
                  QStringLiteral("1.06.2020")},
        StyleCase{"history surveys",
                  {QStringLiteral("history"), QStringLiteral("surveys"), QStringLiteral("К-3"),
                   QStringLiteral("--database"), QStringLiteral("{db}")},
                  QStringLiteral("Номер\tПервое измерение\tПоследнее измерение\tИзмерений\tФайл проекта\tИсполнитель\t"
                                 "Заводской номер прибора\tДобавил\tДобавлено"),
                  1,
                  kListDateTime},
        // For programs, as their help says: ISO dates.
        StyleCase{"compare",
                  {QStringLiteral("compare"), QStringLiteral("{a}"), QStringLiteral("{b}")},
                  kCorrosionHeader,
                  2,
                  QStringLiteral("2020-06-01 10:00:00")},
        StyleCase{"history rates",
                  {QStringLiteral("history"), QStringLiteral("rates"), QStringLiteral("К-3"),
                   QStringLiteral("--database"), QStringLiteral("{db}")},
                  kCorrosionHeader,
                  2,
                  QStringLiteral("2020-06-01 10:00:00")},
        StyleCase{"map", {QStringLiteral("map"), QStringLiteral("{a}")}, QStringLiteral("\t1"), -1, {}}),
    NameFromLabel<&StyleCase::label>());

class CliHistoryStyleTest : public CliStyleFixture, public ::testing::Test {
 protected:
  void SetUp() override { MakeHistory(); }
};

// When a survey was added is kept in UTC and shown in local time, as list shows a date-time.
TEST_F(CliHistoryStyleTest, ShowsWhenASurveyWasAddedInLocalTime) {
  // This is a copy of the fixture's environment with only the time zone changed, so it goes to
  // RunCli directly rather than through Cli.
  QProcessEnvironment env = Environment();
  env.insert(QStringLiteral("TZ"), QStringLiteral("Asia/Yekaterinburg"));  // UTC+5 all year
  const CliResult r = RunCli({QStringLiteral("history"), QStringLiteral("surveys"), QStringLiteral("К-3"),
                              QStringLiteral("--database"), Database()},
                             env, Path(QString()));
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  // Cell 8 counts from 0 and is "Добавлено", the ninth title in the surveys header.
  const QString added = r.out.split(QLatin1Char('\n')).at(1).section(QLatin1Char('\t'), 8, 8);
  // The pattern is the list's date-time form, so a different form fails to parse and the ASSERT
  // reports the cell.
  const QDateTime shown = QDateTime::fromString(added, QStringLiteral("d.MM.yyyy H:mm:ss"));
  ASSERT_TRUE(shown.isValid()) << added.toStdString();
  // The local clock shown is read as if it were UTC and compared with now. A survey added at 12:00
  // UTC shows 17:00, which is about 5 hours ahead.
  const qint64 hoursAhead = QDateTime::currentDateTimeUtc().secsTo(QDateTime(shown.date(), shown.time(), Qt::UTC));
  // 600 seconds leave room for the time between the "history add" in SetUp and this check.
  EXPECT_NEAR(static_cast<double>(hoursAhead), 5 * 3600.0, 600.0) << added.toStdString();
}

// ---- Usage lines

class CliUsageTest : public CliStyleFixture, public ::testing::Test {};

// The words a user fills in are Russian in every usage line and option: "ПРОЕКТ", never "PROJECT". Only the
// colour notation 0xBBGGRR stays as it is written.
TEST_F(CliUsageTest, EveryCommandNamesWhatToFillInInRussian) {
  // Command names are taken from the general help, so any command added there is checked too.
  const CliResult help = Cli({QStringLiteral("--help")});
  ASSERT_EQ(help.exitCode, 0);
  QStringList commands;
  for (const QString& line : help.out.split(QLatin1Char('\n'))) {
    // A command line starts with exactly two spaces and then a lowercase word; option lines start
    // with "-" and do not match.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^  ([a-z]+)\\b")).match(line);
    if (m.hasMatch()) commands << m.captured(1);
  }
  // The test requires at least points and compare to be found, so that an empty command list
  // cannot pass with nothing checked.
  ASSERT_TRUE(commands.contains(QStringLiteral("points")) && commands.contains(QStringLiteral("compare")))
      << help.out.toStdString();
  // A match is an uppercase Latin letter followed by one or more capitals or underscores, not
  // preceded by a letter or digit. "PROJECT" matches. In "0xBBGGRR" the letters follow "x", so
  // they do not.
  const QRegularExpression latinWord(QStringLiteral("(?<![0-9A-Za-z])[A-Z][A-Z_]+\\b"));
  for (const QString& command : commands) {
    SCOPED_TRACE(command.toStdString());
    const CliResult r = Cli({command, QStringLiteral("--help")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The usage lines, then (after the summary) the options with the names of their values.
    QStringList filledIn;
    bool usage = true;
    for (const QString& line : r.out.split(QLatin1Char('\n'))) {
      // The usage block ends at the first line indented by exactly two spaces, the summary. Lines
      // with three or more leading spaces stay inside it.
      if (usage && line.startsWith(QLatin1String("  ")) && !line.startsWith(QLatin1String("   "))) usage = false;
      // After the usage block, only option lines (two spaces and a dash) are collected.
      if (usage || line.startsWith(QLatin1String("  -"))) filledIn << line;
    }
    ASSERT_FALSE(filledIn.isEmpty());
    for (const QString& line : filledIn) {
      const QRegularExpressionMatch m = latinWord.match(line);
      EXPECT_FALSE(m.hasMatch()) << m.captured(0).toStdString() << " in: " << line.toStdString();
    }
  }
}

// ---- Messages

struct RowsCase {
  std::string label;
  int rows;
  QString message;  // for row rows + 1
};

void PrintTo(const RowsCase& c, std::ostream* os) {
  *os << c.label;
}

class PointRowMessageTest : public CliStyleFixture, public ::testing::TestWithParam<RowsCase> {};

// A label for a row the project does not have says how many rows it has, in words that agree with the number.
TEST_P(PointRowMessageTest, SaysHowManyRowsTheProjectHas) {
  const RowsCase& c = GetParam();
  // SetPointLabels counts rows from 0, so index c.rows is one past the last row. With 8 rows,
  // index 8 is row 9, which the message names.
  const QString path = MakeProject(QStringLiteral("p.cdsm"), c.rows);
  TMainDataModule store;
  ASSERT_TRUE(store.OpenProject(path));
  try {
    store.Details().SetPointLabels({{c.rows, QStringLiteral("A")}});
    ADD_FAILURE() << "a row that is not there was labelled";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(QString::fromUtf8(e.what()), c.message);
  }
  store.DiscardProject();
}

// The counts cover each Russian plural form: 1 and 21 take "строка", 3 and 22 take "строки", and
// 0, 8 and 11 take "строк". Eleven checks the teens, which do not follow their last digit.
INSTANTIATE_TEST_SUITE_P(
    Counts, PointRowMessageTest,
    ::testing::Values(RowsCase{"none", 0, QStringLiteral("В проекте 0 строк; строки 1 нет")},
                      RowsCase{"one", 1, QStringLiteral("В проекте 1 строка; строки 2 нет")},
                      RowsCase{"three", 3, QStringLiteral("В проекте 3 строки; строки 4 нет")},
                      RowsCase{"eight", 8, QStringLiteral("В проекте 8 строк; строки 9 нет")},
                      RowsCase{"eleven", 11, QStringLiteral("В проекте 11 строк; строки 12 нет")},
                      RowsCase{"twenty one", 21, QStringLiteral("В проекте 21 строка; строки 22 нет")},
                      RowsCase{"twenty two", 22, QStringLiteral("В проекте 22 строки; строки 23 нет")}),
    NameFromLabel<&RowsCase::label>());

class CliMessageTest : public CliStyleFixture, public ::testing::Test {};

TEST_F(CliMessageTest, APointLabelForAMissingRowSaysWhatWasAskedAndWhatIsThere) {
  const QString path = MakeProject(QStringLiteral("p.cdsm"), 8);
  // On the command line, rows are counted from 1, so "9=У-12" asks for the ninth row of an
  // eight-row project.
  const CliResult r = Cli({QStringLiteral("points"), path, QStringLiteral("--set"), QStringLiteral("9=У-12")});
  // Exit code 1 with only the error text on stderr; stdout stays empty.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, QStringLiteral("В проекте 8 строк; строки 9 нет\n"));
  EXPECT_TRUE(r.out.isEmpty());
}

// A material the project does not have gives no empty map but names the materials it has.
TEST_F(CliMessageTest, AMapOfAMaterialThatIsNotThereNamesTheMaterialsThatAre) {
  const QString path = MakeProject(QStringLiteral("p.cdsm"), 2);
  CliResult r = Cli({QStringLiteral("map"), path, QStringLiteral("--material"), QStringLiteral("Медь")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
  EXPECT_EQ(r.err, QStringLiteral("velk-r7-cli: в проекте нет материала «Медь»; материалы проекта: «Сталь»\n"));
  // A project with no readings has no materials to name, so the message says it has no
  // measurements instead.
  const QString empty = MakeProject(QStringLiteral("empty.cdsm"), 0);
  r = Cli({QStringLiteral("map"), empty, QStringLiteral("--material"), QStringLiteral("Медь")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, QStringLiteral("velk-r7-cli: в проекте нет материала «Медь»; в нём нет измерений\n"));
}

struct ArgumentsCase {
  std::string label;
  QStringList args;
  QString reason;  // the line after the usage line
};

void PrintTo(const ArgumentsCase& c, std::ostream* os) {
  *os << c.label;
}

class CliArgumentsMessageTest : public CliStyleFixture, public ::testing::TestWithParam<ArgumentsCase> {};

// Arguments that do not fit a command: after its usage line, what it takes and what it was given.
TEST_P(CliArgumentsMessageTest, SaysWhatTheCommandTakesAndWhatItWasGiven) {
  const ArgumentsCase& c = GetParam();
  const CliResult r = Cli(c.args);
  // Arguments that do not fit exit with 2, which keeps them apart from the exit code 1 of the
  // failures above.
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
  const QStringList lines = r.err.split(QLatin1Char('\n'));
  // Three elements: the usage line, the reason, and the empty one after the final newline.
  ASSERT_EQ(lines.size(), 3) << r.err.toStdString();
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Использование: velk-r7-cli ") + c.args.front()))
      << r.err.toStdString();
  EXPECT_EQ(lines[1], QStringLiteral("velk-r7-cli: ") + c.reason);
}

// The named files are never created, so each reason is about the arguments alone. Argument
// positions in the reasons count from 1, after the command.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliArgumentsMessageTest,
    ::testing::Values(ArgumentsCase{"list without a project",
                                    {QStringLiteral("list")},
                                    QStringLiteral("ожидается аргументов: 1, дано: 0")},
                      ArgumentsCase{"list of two projects",
                                    {QStringLiteral("list"), QStringLiteral("a.cdsm"), QStringLiteral("b.cdsm")},
                                    QStringLiteral("ожидается аргументов: 1, дано: 2 («a.cdsm», «b.cdsm»)")},
                      ArgumentsCase{"devices with an argument",
                                    {QStringLiteral("devices"), QStringLiteral("x")},
                                    QStringLiteral("ожидается аргументов: 0, дано: 1 («x»)")},
                      ArgumentsCase{"compare of one project",
                                    {QStringLiteral("compare"), QStringLiteral("a.cdsm")},
                                    QStringLiteral("ожидается аргументов: не меньше 2, дано: 1 («a.cdsm»)")},
                      ArgumentsCase{"export to an empty name",
                                    {QStringLiteral("export"), QStringLiteral("a.cdsm"), QString()},
                                    QStringLiteral("аргумент 2 пуст")},
                      ArgumentsCase{"signal of two files",
                                    {QStringLiteral("signal"), QStringLiteral("a.txt"), QStringLiteral("b.txt")},
                                    QStringLiteral("ожидается аргументов: 1, дано: 2 («a.txt», «b.txt»)")}),
    NameFromLabel<&ArgumentsCase::label>());

// ---- Progress of long commands

struct ProgressCase {
  std::string label;
  QStringList args;  // after the project
};

void PrintTo(const ProgressCase& c, std::ostream* os) {
  *os << c.label;
}

// What a program wrote on a terminal: it runs on a pseudo-terminal, which is its standard output and error.
struct TerminalRun {
  // Stays -1 if forkpty fails or the program does not exit normally.
  int exitCode = -1;
  QString screen;
};

// Every argv and envp string is built before the fork, so the child only calls chdir, execve and
// _exit. The QByteArray vectors own the bytes that the char pointers point into.
TerminalRun RunOnATerminal(const QStringList& args, const QProcessEnvironment& env, const QString& folder) {
  std::vector<QByteArray> words{QByteArray(VELK_CLI_PATH)};
  for (const QString& arg : args) words.push_back(arg.toUtf8());
  std::vector<QByteArray> variables;
  for (const QString& variable : env.toStringList()) variables.push_back(variable.toUtf8());
  std::vector<char*> argv;
  for (QByteArray& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (QByteArray& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  const QByteArray where = folder.toUtf8();

  int master = -1;
  // forkpty makes the pseudo-terminal the child's standard input, output and error. The parent
  // reads what the child writes through master.
  const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (child == 0) {
    // 126 marks a failed chdir and 127 a failed execve, the codes shells use for these cases.
    if (::chdir(where.constData()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  TerminalRun run;
  if (child < 0) return run;
  QByteArray screen;
  char buffer[4096];
  // The parent reads everything before waitpid, so the child never blocks on a full terminal
  // buffer. The loop stops when read returns 0 or less.
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) screen.append(buffer, n);  // EIO at the end
  ::close(master);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal leaves exitCode at -1.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.screen = QString::fromUtf8(screen);
  return run;
}

class CliProgressTest : public CliStyleFixture, public ::testing::TestWithParam<ProgressCase> {};

TEST_P(CliProgressTest, ShowsABarOnATerminalAndNothingInAPipe) {
  // A project of 300 readings.
  const QString project = MakeProject(QStringLiteral("p.cdsm"), 300);
  // The project goes right after the command, so args[2] is the output file's name, such as
  // "out.csv" or "out.pdf".
  const QStringList args = QStringList{GetParam().args.front(), project} + GetParam().args.mid(1);

  const TerminalRun terminal = RunOnATerminal(args, Environment(), Path(QString()));
  EXPECT_EQ(terminal.exitCode, 0) << terminal.screen.toStdString();
  // The finished bar is redrawn after a carriage return as 40 '#' characters and "100%".
  EXPECT_TRUE(
      terminal.screen.contains(QStringLiteral("\r[") + QString(40, QLatin1Char('#')) + QStringLiteral("] 100%")))
      << terminal.screen.toStdString();
  // The bar's line is ended: what the shell prints next starts on a line of its own.
  EXPECT_TRUE(terminal.screen.endsWith(QLatin1Char('\n'))) << terminal.screen.toStdString();
  // Removing the terminal run's output, and requiring that it existed, makes the exists check
  // below prove that the second run wrote its own file.
  ASSERT_TRUE(QFile::remove(Path(args[2])));

  const CliResult piped = Cli(args);
  EXPECT_EQ(piped.exitCode, 0) << piped.err.toStdString();
  // Run through Cli, the same command must leave stderr empty: no bar and no other text.
  EXPECT_TRUE(piped.err.isEmpty()) << piped.err.toStdString();
  EXPECT_TRUE(QFile::exists(Path(args[2])));
}

// Both export formats, and the report with and without --summary.
INSTANTIATE_TEST_SUITE_P(
    Commands, CliProgressTest,
    ::testing::Values(ProgressCase{"export csv", {QStringLiteral("export"), QStringLiteral("out.csv")}},
                      ProgressCase{"export xlsx", {QStringLiteral("export"), QStringLiteral("out.xlsx")}},
                      ProgressCase{"report", {QStringLiteral("report"), QStringLiteral("out.pdf")}},
                      ProgressCase{"summary report",
                                   {QStringLiteral("report"), QStringLiteral("out.pdf"), QStringLiteral("--summary")}}),
    NameFromLabel<&ProgressCase::label>());

}  // namespace
}  // namespace velk::testing
