// velk-r7-cli new and list, run as a separate program.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "BuildConfig.h"
#include "common/CaseNames.h"
#include "common/ProjectSupport.h"
#include "project/MainDataModule.h"
#include "project/ProjectLock.h"

using namespace velk;
using velk::testing::At;
using velk::testing::CreateAndOpenProject;

namespace {

// What one CLI run gave back. exitCode stays -1 when the run timed out or did not end normally.
struct Result {
  int exitCode = -1;
  // Standard output is kept as raw bytes; standard error is decoded from UTF-8.
  QByteArray out;
  QString err;
};

// Fixture that runs the CLI as a child process in a fresh temporary folder and builds projects
// directly with TMainDataModule.
class CliStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString Path(const QString& name) const { return dir.filePath(name); }

  // Runs with a Russian locale, so the regional decimal separator is a comma.
  Result Run(const QStringList& args) const {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("ru_RU.UTF-8"));
    // HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR all point into the temporary folder, so any
    // settings or runtime files the run writes stay there.
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    // With VELK_R7_SIMULATOR removed, a value set in the calling shell cannot reach these runs.
    env.remove(QStringLiteral("VELK_R7_SIMULATOR"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir.path());
    process.start(QStringLiteral(VELK_CLI_PATH), args);
    Result result;
    // A run longer than 60 s is killed and reported as a failure with exitCode -1.
    if (!process.waitForFinished(60000)) {
      process.kill();
      process.waitForFinished();
      ADD_FAILURE() << "velk-r7-cli did not finish";
      return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
  }

  // Adds one reading with fixed material values, then sets its comment by editing the dataset's
  // current row, which the listing expects to be the row just added. PECType follows the number,
  // so number 9 gives 4.
  void AddRow(TMainDataModule& store, double when, int32_t number, const QString& comment) {
    TMeasurement m;
    m.DateTime = when;
    m.Number = number;
    m.PECType = number % 5;
    m.Accuracy = 2;
    m.StuffName = QStringLiteral("Сталь");
    m.StuffVelocity = 5920;
    m.H = 0.012345;
    ASSERT_TRUE(store.AddMeasurement(m));
    store.cdsVELK().Edit();
    store.cdsVELK().SetValue(cdsVELKComment, comment);
    store.cdsVELK().Post();
  }

  QTemporaryDir dir;
};

}  // namespace

// A new project must open with no readings and carry the name VELK-R7 and version 65537 in its
// description row. The run prints nothing on either stream.
TEST_F(CliStoreTest, NewCreatesAnEmptyProject) {
  const QString path = Path(QStringLiteral("new.cdsm"));
  const Result r = Run({QStringLiteral("new"), path});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.isEmpty());
  EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
  TMainDataModule store;
  ASSERT_TRUE(store.OpenProject(path));
  EXPECT_EQ(store.MeasurementCount(), 0);
  EXPECT_EQ(store.cdsDesc().AsString(cdsDescName), QStringLiteral("VELK-R7"));
  EXPECT_EQ(store.cdsDesc().AsInteger(cdsDescVersion), 65537);
}

namespace {

// What may already be at the path of a new project. `replaceable`: --force replaces it with an empty project.
struct ExistingCase {
  const char* label;
  // make may fail through ASSERT, which returns only from make itself; callers therefore check
  // HasFatalFailure.
  void (*make)(const QString& path);
  bool replaceable;
};

// Lets gtest show each case by its label in test output.
void PrintTo(const ExistingCase& c, std::ostream* os) {
  *os << c.label;
}

class CliNewOverExistingTest : public CliStoreTest, public ::testing::WithParamInterface<ExistingCase> {};

void MakeProjectWithEightReadings(const QString& path) {
  TMainDataModule store;
  ASSERT_TRUE(CreateAndOpenProject(store, path));
  for (int i = 0; i < 8; ++i) {
    TMeasurement m;
    // DateTime counts days, so i / 1440.0 puts the readings one minute apart.
    m.DateTime = 41275 + i / 1440.0;
    m.Number = i + 1;
    m.StuffName = QStringLiteral("Сталь");
    m.H = 0.01;
    ASSERT_TRUE(store.AddMeasurement(m));
  }
  store.CloseProject();
}

void MakeOtherFile(const QString& path) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not a project");
}

void MakeLinkToNowhere(const QString& path) {
  // Creates a symlink whose target, path + ".gone", does not exist. "new" must neither follow it
  // nor replace it.
  ASSERT_TRUE(QFile::link(path + QStringLiteral(".gone"), path));
}

void MakeFolder(const QString& path) {
  ASSERT_TRUE(QDir().mkpath(path));
}

// Everything a run could change at the path: the entry's kind, its link target and its bytes.
QString StateAt(const QString& path) {
  const QFileInfo info(path);
  QFile file(path);
  // QFileInfo follows symlinks, so isFile is false for the dangling link and bytes stay empty.
  // target-exists records whether a run created the target through the link.
  const QByteArray bytes = info.isFile() && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  return QStringLiteral("file=%1 dir=%2 link=%3 target-exists=%4 bytes=%5")
      .arg(info.isFile())
      .arg(info.isDir())
      .arg(info.symLinkTarget())
      .arg(QFileInfo::exists(info.symLinkTarget()))
      .arg(QString::fromLatin1(bytes.toHex()));
}

}  // namespace

// Without --force, every kind of entry must stay exactly as it was. The run must exit 1, print
// nothing on standard output, and name both the path and --force.
TEST_P(CliNewOverExistingTest, NewLeavesWhatIsThereAndTellsHowToReplaceIt) {
  const QString path = Path(QStringLiteral("victim.cdsm"));
  GetParam().make(path);
  // A fatal failure inside make returned only from make, so the test stops here.
  if (HasFatalFailure()) return;
  const QString before = StateAt(path);
  const Result r = Run({QStringLiteral("new"), path});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.out.isEmpty());
  EXPECT_TRUE(r.err.contains(path)) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("--force"))) << r.err.toStdString();
  EXPECT_EQ(StateAt(path).toStdString(), before.toStdString());
  EXPECT_FALSE(QFileInfo(ProjectLock::LockFilePath(path)).exists()) << "nothing is written beside it either";
}

TEST_P(CliNewOverExistingTest, NewWithForceReplacesItAsTheWindowDoes) {
  // Only regular files are replaceable. Both the eight-reading project and the non-project file
  // must become an empty project with an empty comment and the version of a new project.
  if (!GetParam().replaceable) GTEST_SKIP() << "nothing here can be replaced by a project";
  const QString path = Path(QStringLiteral("victim.cdsm"));
  GetParam().make(path);
  if (HasFatalFailure()) return;
  const Result r = Run({QStringLiteral("new"), path, QStringLiteral("--force")});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
  TMainDataModule store;
  ASSERT_TRUE(store.OpenProject(path));
  EXPECT_EQ(store.MeasurementCount(), 0);
  EXPECT_EQ(store.cdsDesc().AsString(cdsDescComment), QString());
  EXPECT_EQ(store.cdsDesc().AsInteger(cdsDescVersion), 65537);
}

INSTANTIATE_TEST_SUITE_P(Cases, CliNewOverExistingTest,
                         ::testing::Values(ExistingCase{"project with eight readings", MakeProjectWithEightReadings,
                                                        true},
                                           ExistingCase{"file that is no project", MakeOtherFile, true},
                                           ExistingCase{"link that leads nowhere", MakeLinkToNowhere, false},
                                           ExistingCase{"folder", MakeFolder, false}),
                         velk::testing::NameFromLabel<&ExistingCase::label>());

TEST_F(CliStoreTest, NewHelpNamesTheOptionThatReplacesAFile) {
  const Result r = Run({QStringLiteral("new"), QStringLiteral("--help")});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(QString::fromUtf8(r.out).contains(QStringLiteral("--force"))) << r.out.toStdString();
}

TEST_F(CliStoreTest, NewFailsInAMissingFolder) {
  // The parent folder does not exist, so creation fails with exit 1.
  const Result r = Run({QStringLiteral("new"), Path(QStringLiteral("missing/p.cdsm"))});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("Не удалось создать проект!")));
}

// Rows are added in the order 2, 1, 9, but the listing sorts by time and then number: 9 is
// earliest, then 1 and 2 share a time. H 0.012345 prints as 12,35 with the Russian comma. CR LF in
// a comment becomes one \n escape and a tab becomes \t, so each row stays on one line.
TEST_F(CliStoreTest, ListPrintsRowsInIndexOrderWithEscapedComments) {
  const QString path = Path(QStringLiteral("rows.cdsm"));
  {
    TMainDataModule store;
    ASSERT_TRUE(CreateAndOpenProject(store, path));
    AddRow(store, 41275 + 8 / 24.0, 2, QStringLiteral("two\r\nlines\tand tab"));
    AddRow(store, 41275 + 8 / 24.0, 1, QString());
    AddRow(store, 41000.5, 9, QStringLiteral("a\nb"));
    store.CloseProject();
  }
  // These bytes are taken right after the module closed the file, so any write by "list" would
  // show.
  const QByteArray before = [&] {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  const Result r = Run({QStringLiteral("list"), path});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QString expected = QStringLiteral(
      "Дата, время\t№\tH, мм\tМатериал\tСкорость, м/с\tПЭП, МГц\tКомментарий\n"
      "1.04.2012 12:00:00\t9\t12,35\tСталь\t5920\t?\ta\\nb\n"
      "1.01.2013 8:00:00\t1\t12,35\tСталь\t5920\tC10\t\n"
      "1.01.2013 8:00:00\t2\t12,35\tСталь\t5920\tРС 5\ttwo\\nlines\\tand tab\n");
  EXPECT_EQ(QString::fromUtf8(r.out).toStdString(), expected.toStdString());
  QFile after(path);
  ASSERT_TRUE(after.open(QIODevice::ReadOnly));
  EXPECT_EQ(after.readAll(), before);  // listing does not write the project back
}

// A project with no readings lists only the header line.
TEST_F(CliStoreTest, ListOfAnEmptyProjectPrintsOnlyTheHeader) {
  const QString path = Path(QStringLiteral("empty.cdsm"));
  ASSERT_EQ(Run({QStringLiteral("new"), path}).exitCode, 0);
  const Result r = Run({QStringLiteral("list"), path});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(QString::fromUtf8(r.out),
            QStringLiteral("Дата, время\t№\tH, мм\tМатериал\tСкорость, м/с\tПЭП, МГц\tКомментарий\n"));
}

// A three-byte file and a missing file both fail to open, with exit 1 and nothing on standard
// output.
TEST_F(CliStoreTest, ListOfABadFileFails) {
  const QString path = Path(QStringLiteral("bad.cdsm"));
  QFile bad(path);
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("abc");
  bad.close();
  for (const QString& target : {path, Path(QStringLiteral("absent.cdsm"))}) {
    const Result r = Run({QStringLiteral("list"), target});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.contains(QStringLiteral("Не удалось открыть проект!"))) << r.err.toStdString();
  }
}

// The program's own options and a command's options are read before anything runs; usage errors exit 2 with
// the reason on standard error and nothing on standard output.
TEST_F(CliStoreTest, CommandLineIsReadBeforeAnythingRuns) {
  // outStart is matched as a prefix of standard output and errPart as a substring of standard
  // error. Note that running with no arguments prints the overview yet exits 2.
  struct Case {
    QStringList args;
    int exitCode;
    QByteArray outStart;  // empty: nothing on standard output
    QString errPart;      // empty: nothing on standard error
  };
  const Case cases[] = {
      {{QStringLiteral("--version")}, 0, "velk-r7-cli " VELK_VERSION_STRING "\n", {}},
      {{QStringLiteral("--help")}, 0, "velk-r7-cli — программа VELK-R7 для командной строки", {}},
      {{QStringLiteral("help")}, 0, "velk-r7-cli — программа VELK-R7 для командной строки", {}},
      {{}, 2, "velk-r7-cli — программа VELK-R7 для командной строки", {}},
      {{QStringLiteral("list"), QStringLiteral("--help")}, 0, "Использование: velk-r7-cli list ПРОЕКТ\n", {}},
      {{QStringLiteral("--bogus")}, 2, {}, QStringLiteral("«bogus»")},
      {{QStringLiteral("bogus")}, 2, {}, QStringLiteral("неизвестная команда «bogus»")},
      {{QStringLiteral("list"), QStringLiteral("--bogus"), QStringLiteral("p.cdsm")},
       2,
       {},
       QStringLiteral("Использование: velk-r7-cli list ПРОЕКТ\nvelk-r7-cli: Неизвестный параметр «bogus».")},
      {{QStringLiteral("signal"), QStringLiteral("s.txt"), QStringLiteral("--timeout")},
       2,
       {},
       QStringLiteral("Использование: velk-r7-cli signal ФАЙЛ [--timeout СЕКУНДЫ]\n"
                      "velk-r7-cli: Отсутствует значение после «--timeout».")},
      {{QStringLiteral("signal"), QStringLiteral("s.txt"), QStringLiteral("--timeout"), QStringLiteral("полчаса")},
       2,
       {},
       QStringLiteral("velk-r7-cli: --timeout: «полчаса» не является числом секунд от 1 до")},
      {{QStringLiteral("screenshot"), QStringLiteral("s.bmp"), QStringLiteral("--ink"), QStringLiteral("red")},
       2,
       {},
       QStringLiteral("velk-r7-cli: --ink: «red» не является цветом")},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.args);
    const std::string label = c.args.join(' ').toStdString();
    EXPECT_EQ(r.exitCode, c.exitCode) << label;
    EXPECT_TRUE(c.outStart.isEmpty() ? r.out.isEmpty() : r.out.startsWith(c.outStart)) << label << ": " << r.out.data();
    EXPECT_TRUE(c.errPart.isEmpty() ? r.err.isEmpty() : r.err.contains(c.errPart))
        << label << ": " << r.err.toStdString();
  }
  // Every "signal" case is a usage error, so s.txt is never created.
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("s.txt"))));
}

TEST_F(CliStoreTest, UsageErrors) {
  // A missing or extra positional argument to list or new is a usage error: exit 2 and nothing on
  // standard output.
  const QStringList cases[] = {{QStringLiteral("list")},
                               {QStringLiteral("new")},
                               {QStringLiteral("list"), QStringLiteral("a"), QStringLiteral("b")},
                               {QStringLiteral("new"), QStringLiteral("a"), QStringLiteral("b")}};
  for (const QStringList& args : cases) {
    const Result r = Run(args);
    EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
    EXPECT_TRUE(r.out.isEmpty());
  }
}

TEST_F(CliStoreTest, LimitsAreSetSavedShownAndChecked) {
  const QString path = Path(QStringLiteral("limits.cdsm"));
  ASSERT_EQ(Run({QStringLiteral("new"), path}).exitCode, 0);
  const auto read = [&] {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  // Options before --material apply to the whole project, shown as "*"; those after it apply to
  // that material. The minimum accepts both "10,3" and "8.5". The material row's nominal stays
  // empty because only its minimum was given.
  Result r = Run({QStringLiteral("limits"), path, QStringLiteral("--nominal"), QStringLiteral("12"),
                  QStringLiteral("--min"), QStringLiteral("10,3"), QStringLiteral("--material"),
                  QStringLiteral("Ёмкость №1"), QStringLiteral("--min"), QStringLiteral("8.5")});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QString header = QStringLiteral("Материал\tНоминальная, мм\tМинимальная, мм\n");
  const QString shown = header + QStringLiteral("*\t12\t10,3\nЁмкость №1\t\t8,5\n");
  EXPECT_EQ(QString::fromUtf8(r.out), shown);
  {
    TMainDataModule store;
    ASSERT_TRUE(store.OpenProject(path));
    ThicknessLimits expected;
    expected.project = {12.0, 10.3};
    // {std::nullopt, 8.5} means no nominal for the material and a minimum of 8.5.
    expected.materials = {{QStringLiteral("Ёмкость №1"), {std::nullopt, 8.5}}};
    EXPECT_EQ(store.Details().Limits(), expected);
    // DiscardProject closes without saving, so the file keeps exactly the bytes the CLI wrote.
    store.DiscardProject();
  }

  const QByteArray saved = read();
  r = Run({QStringLiteral("limits"), path});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(QString::fromUtf8(r.out), shown);
  EXPECT_EQ(read(), saved);  // showing does not write

  // A minimum above the nominal is refused and the file stays as it was.
  r = Run({QStringLiteral("limits"), path, QStringLiteral("--min"), QStringLiteral("13")});
  // The saved nominal is 12, so a minimum of 13 fails the check.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.out.isEmpty());
  EXPECT_TRUE(r.err.contains(QStringLiteral("Минимально допустимая толщина больше номинальной")))
      << r.err.toStdString();
  EXPECT_EQ(read(), saved);

  // No path, --min without a value, a word in place of a number, and an unknown option: each exits
  // 2 and leaves the saved bytes.
  const QStringList usage[] = {{QStringLiteral("limits")},
                               {QStringLiteral("limits"), path, QStringLiteral("--min")},
                               {QStringLiteral("limits"), path, QStringLiteral("--min"), QStringLiteral("много")},
                               {QStringLiteral("limits"), path, QStringLiteral("--max"), QStringLiteral("3")}};
  for (const QStringList& args : usage) {
    r = Run(args);
    EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
    EXPECT_EQ(read(), saved);
  }
  // A value that is no number is named with its option and the reason.
  r = Run({QStringLiteral("limits"), path, QStringLiteral("--nominal"), QStringLiteral("abc")});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(r.err.endsWith(QStringLiteral("\nvelk-r7-cli: --nominal: «abc» не является числом\n")))
      << r.err.toStdString();

  // --clear removes every limit, leaving only the project row with both columns empty.
  r = Run({QStringLiteral("limits"), path, QStringLiteral("--clear")});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(QString::fromUtf8(r.out), header + QStringLiteral("*\t\t\n"));
  TMainDataModule store;
  ASSERT_TRUE(store.OpenProject(path));
  EXPECT_TRUE(store.Details().Limits().IsEmpty());
  store.DiscardProject();
}

TEST_F(CliStoreTest, StatsPrintOneLinePerGroup) {
  const QString path = Path(QStringLiteral("stats.cdsm"));
  {
    TMainDataModule store;
    ASSERT_TRUE(store.CreateProject(path));
    ASSERT_TRUE(store.OpenProject(path));
    // Adds a reading with its own material and accuracy; the accuracy sets how many decimals its
    // thickness shows in the stats.
    const auto add = [&](double when, int32_t number, const QString& material, int32_t accuracy, double h) {
      TMeasurement m;
      m.DateTime = when;
      m.Number = number;
      m.Accuracy = accuracy;
      m.StuffName = material;
      m.H = h;
      ASSERT_TRUE(store.AddMeasurement(m));
    };
    add(41275 + 8 / 24.0, 7, QStringLiteral("Сталь 20"), 2, 0.010);
    add(41276, 8, QStringLiteral("Сталь 20"), 1, 0.011);
    add(41277, 9, QStringLiteral("Ёмкость"), 1, 0.0095);
    add(41278, 10, QStringLiteral("Медь"), 2, 0.005);
    store.cdsVELK().Edit();
    store.cdsVELK().SetValue(cdsVELKH, std::monostate{});  // a row without a thickness
    store.cdsVELK().Post();
    ThicknessLimits limits;
    // A project minimum of 10.5 and no nominal, so every group counts readings under 10.5.
    limits.project = {std::nullopt, 10.5};
    store.Details().SetLimits(limits);
    store.CloseProject();
  }
  const Result r = Run({QStringLiteral("stats"), path});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  // In the "*" row, 10.0, 11.0 and 9.5 mm give a mean of 10.17 and a sample standard deviation of
  // sqrt(1.1667 / 2) ≈ 0.76. 10.0 and 9.5 are under 10.5, giving 2. A single reading, as for
  // Ёмкость, has no deviation. Медь lost its thickness, so its row is empty. Accuracy 2 prints
  // 10,00 and accuracy 1 prints 11,0.
  const QString expected = QStringLiteral(
      "Группа\tКоличество\tМинимум, мм\t№ минимума\tДата, время минимума\tМаксимум, мм\tСреднее, мм\t"
      "Ст. отклонение, мм\tНиже минимума\n"
      "*\t3\t9,5\t9\t3.01.2013 0:00:00\t11,0\t10,17\t0,76\t2\n"
      "Сталь 20\t2\t10,00\t7\t1.01.2013 8:00:00\t11,0\t10,50\t0,71\t1\n"
      "Ёмкость\t1\t9,5\t9\t3.01.2013 0:00:00\t9,5\t9,50\t\t1\n"
      "Медь\t0\t\t\t\t\t\t\t\n");
  EXPECT_EQ(QString::fromUtf8(r.out).toStdString(), expected.toStdString());
  EXPECT_TRUE(r.err.isEmpty());
  // A missing path is a usage error (exit 2); a file that does not exist is a failure (exit 1).
  EXPECT_EQ(Run({QStringLiteral("stats")}).exitCode, 2);
  EXPECT_EQ(Run({QStringLiteral("stats"), Path(QStringLiteral("absent.cdsm"))}).exitCode, 1);
}
