// velk-r7-cli points and compare, run as a separate program under a Russian locale.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "BuildConfig.h"
#include "cli/cli_device_support.h"
#include "common/ProjectSupport.h"
#include "project/MainDataModule.h"
#include "project/ProjectLock.h"

using namespace velk;
using velk::testing::At;
using velk::testing::CliResult;

namespace {

// Runs velk-r7-cli as a child process in a temporary folder. Its input projects are built through
// TMainDataModule, and each test checks exit codes, stdout, stderr and the project files' bytes.
class CliCorrosionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString Path(const QString& name) const { return dir.filePath(name); }

  // The Russian locale accounts for the decimal commas and Russian headers in some outputs.
  // Removing VELK_R7_SIMULATOR keeps a value inherited from the test's environment away from the
  // CLI.
  CliResult Run(const QStringList& args) const {
    QProcessEnvironment env = velk::testing::CliEnvironment(dir.path());
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("ru_RU.UTF-8"));
    env.remove(QStringLiteral("VELK_R7_SIMULATOR"));
    // The working folder is dir, so relative names such as "a.cdsm" refer to files the test made
    // there.
    return velk::testing::RunCli(args, env, dir.path());
  }

  // metres is stored as the thickness H and shown in millimetres (0.01234 becomes "12,34" under
  // the Russian locale). An empty label leaves the row unlabelled.
  struct Reading {
    double when;
    QString material;
    double metres;
    QString label;
  };
  // A project whose rows are given in grid order (numbers 1, 2, …), with labels and a minimum.
  QString MakeProject(const QString& name, const std::vector<Reading>& rows, std::optional<double> minimum = {}) {
    const QString path = Path(name);
    TMainDataModule store;
    EXPECT_TRUE(velk::testing::CreateAndOpenProject(store, path));
    std::vector<std::pair<int, QString>> labels;
    for (size_t i = 0; i < rows.size(); ++i) {
      TMeasurement m;
      m.DateTime = rows[i].when;
      // Numbers follow row order starting at 1, while labels are keyed by the 0-based row index i.
      m.Number = static_cast<int32_t>(i + 1);
      m.Accuracy = 2;
      m.StuffName = rows[i].material;
      // Accuracy and velocity are fixed; only the date, material, thickness and label differ
      // between rows.
      m.StuffVelocity = 5920;
      m.H = rows[i].metres;
      EXPECT_TRUE(store.AddMeasurement(m));
      if (!rows[i].label.isEmpty()) labels.emplace_back(static_cast<int>(i), rows[i].label);
    }
    // The labels are set once, after all rows exist; an empty list is passed when no row has a
    // label.
    store.Details().SetPointLabels(labels);
    if (minimum) {
      ThicknessLimits limits;
      // Only the project-wide minimum is set. It drives the remaining-life figures, for example
      // (11 − 8) / 0.5 = 6 years.
      limits.project.minimum = minimum;
      store.Details().SetLimits(limits);
    }
    // The project is closed before any command runs, so the CLI reads the saved file.
    store.CloseProject();
    return path;
  }
  static QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // Reads the label column back: one entry per row in grid order, empty where a row has none.
  static std::vector<QString> Labels(const QString& path) {
    TMainDataModule store;
    EXPECT_TRUE(store.OpenProject(path));
    std::vector<QString> labels = store.Details().PointLabelColumn();
    store.DiscardProject();
    return labels;
  }

  QTemporaryDir dir;
};

const QString kSteel = QStringLiteral("Сталь");
const QString kCopper = QStringLiteral("Медь");

}  // namespace

TEST_F(CliCorrosionTest, PointsShowsSetsNumbersAndRemovesLabels) {
  const QString path = MakeProject(QStringLiteral("p.cdsm"), {{At(2024, 5, 1, 9, 0, 5), kSteel, 0.01234, {}},
                                                              {At(2024, 5, 1, 9, 1), kCopper, 0.005, {}},
                                                              {At(2024, 5, 1, 9, 2), kSteel, 0.0111, {}},
                                                              {At(2024, 5, 1, 9, 3), kSteel, 0.0095, {}}});
  // Captured before any command, to show both that showing leaves the bytes alone and that
  // clearing every label restores exactly this file.
  const QByteArray unlabelled = Bytes(path);
  CliResult r = Run({QStringLiteral("points"), path});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  // The empty second column is the missing label. The date and time drop leading zeros ("1.05.2024
  // 9:00:05"), and thickness is in millimetres with a decimal comma.
  EXPECT_EQ(r.out, QStringLiteral("Строка\tТочка\tМатериал\tДата, время\tH, мм\n"
                                  "1\t\tСталь\t1.05.2024 9:00:05\t12,34\n"
                                  "2\t\tМедь\t1.05.2024 9:01:00\t5,00\n"
                                  "3\t\tСталь\t1.05.2024 9:02:00\t11,10\n"
                                  "4\t\tСталь\t1.05.2024 9:03:00\t9,50\n"));
  EXPECT_EQ(Bytes(path), unlabelled);  // showing does not write

  // "4= 2 " is stored as "2" (the label check below shows the spaces trimmed), and "У-12" as
  // given.
  r = Run({QStringLiteral("points"), path, QStringLiteral("--set"), QStringLiteral("3=У-12"), QStringLiteral("--set"),
           QStringLiteral("4= 2 ")});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("\n1\t\tСталь")));
  EXPECT_TRUE(r.out.contains(QStringLiteral("3\tУ-12\tСталь")));
  EXPECT_EQ(Labels(path), (std::vector<QString>{{}, {}, QStringLiteral("У-12"), QStringLiteral("2")}));

  // Numbering skips the numbers the material's rows already carry.
  r = Run({QStringLiteral("points"), path, QStringLiteral("--number")});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  // Row 1 is steel, and steel's labels "У-12" and "2" leave 1 free. Row 2 is copper, which has no
  // labels yet, so it also gets 1.
  EXPECT_EQ(Labels(path), (std::vector<QString>{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("У-12"),
                                                QStringLiteral("2")}));

  // Removing every label gives back the file of a project that never had any.
  r = Run({QStringLiteral("points"), path, QStringLiteral("--set"), QStringLiteral("1="), QStringLiteral("--set"),
           QStringLiteral("2="), QStringLiteral("--set"), QStringLiteral("3="), QStringLiteral("--set"),
           QStringLiteral("4=")});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  // With every label cleared, the file is byte-identical to one that never had labels.
  EXPECT_EQ(Bytes(path), unlabelled);
}

TEST_F(CliCorrosionTest, PointsRefusesBadLabelsRowsAndAHeldProject) {
  const QString path = MakeProject(QStringLiteral("p.cdsm"), {{At(2024, 5, 1), kSteel, 0.01, {}}});
  const QByteArray before = Bytes(path);
  // Exit 1 with a message and no change for a row beyond the single row, a 33-character label, and
  // a label starting with "#".
  for (const QString& set :
       {QStringLiteral("2=A"), QString(33, QLatin1Char('x')).prepend(QStringLiteral("1=")), QStringLiteral("1=#5")}) {
    const CliResult r = Run({QStringLiteral("points"), path, QStringLiteral("--set"), set});
    EXPECT_EQ(r.exitCode, 1) << set.toStdString();
    EXPECT_FALSE(r.err.isEmpty());
    EXPECT_EQ(Bytes(path), before);
  }
  // Malformed arguments give exit 2 instead: row 0, a --set without "=", and a row that is not a
  // number.
  for (const QString& set : {QStringLiteral("0=A"), QStringLiteral("A"), QStringLiteral("x=1")}) {
    EXPECT_EQ(Run({QStringLiteral("points"), path, QStringLiteral("--set"), set}).exitCode, 2) << set.toStdString();
    EXPECT_EQ(Bytes(path), before);
  }
  // A ProjectLock held by this test process stands in for another program using the project:
  // --number is refused with exit 1, and the file stays as it was.
  ProjectLock lock;
  ASSERT_EQ(lock.Acquire(path, QStringLiteral("VELK-R7")), ProjectLock::Outcome::Held);
  const CliResult r = Run({QStringLiteral("points"), path, QStringLiteral("--number")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Bytes(path), before);
  EXPECT_EQ(Run({QStringLiteral("points"), path}).exitCode, 0);  // showing needs no lock
}

TEST_F(CliCorrosionTest, ComparePrintsEveryPointThenTheUnmatchedRows) {
  const QString a = MakeProject(QStringLiteral("a.cdsm"), {{At(2022, 6, 1, 10), kSteel, 0.0120, QStringLiteral("T1")},
                                                           {At(2022, 6, 1, 11), kSteel, 0.0100, {}},
                                                           {At(2022, 6, 1, 12), kSteel, 0.0090, QStringLiteral("T9")}});
  // Two years later (2 × 365.25 days = 730.5 days, to the half day).
  const QString b = MakeProject(
      QStringLiteral("b.cdsm"),
      {{At(2024, 5, 31, 22), kSteel, 0.0095, {}}, {At(2024, 6, 1, 10) - 0.5, kSteel, 0.0110, QStringLiteral("T1")}},
      8.0);
  const QByteArray aBytes = Bytes(a), bBytes = Bytes(b);
  // With b held, compare must still read it and must write to neither file.
  ProjectLock lock;  // another window has the newer survey open
  ASSERT_EQ(lock.Acquire(b, QStringLiteral("VELK-R7")), ProjectLock::Outcome::Held);

  CliResult r = Run({QStringLiteral("compare"), QStringLiteral("a.cdsm"), QStringLiteral("b.cdsm")});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QStringList lines = r.out.split(QLatin1Char('\n'));
  // Five parts: the header, two pairs, one row without a pair, and the empty string after the
  // final newline.
  ASSERT_EQ(lines.size(), 5) << r.out.toStdString();
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Точка\tМатериал\t")));
  // T1: 12 → 11 over exactly 730.5 days (2 years): 0.5 mm/year, (11 − 8) / 0.5 = 6 years. The
  // unlabelled reading: 10 → 9.5 an hour less: 0.25001 mm/year, 5.9997 years, so it comes first.
  EXPECT_EQ(lines[1], QStringLiteral("поз. 1\tСталь\t2022-06-01 11:00:00\t10.0000\t2022-06-01 11:00:00\t10.0000\t"
                                     "2024-05-31 22:00:00\t9.5000\t0.5000\t0.5000\t0.2500\t0.2500\t5.9997\t"
                                     "2027-06-01\t"));
  // The column before the last is the next inspection. 2027-06-01 is about three years, half of
  // the six-year remaining life, after 2024-05-31 22:00.
  EXPECT_EQ(lines[2], QStringLiteral("T1\tСталь\t2022-06-01 10:00:00\t12.0000\t2022-06-01 10:00:00\t12.0000\t"
                                     "2024-05-31 22:00:00\t11.0000\t1.0000\t1.0000\t0.5000\t0.5000\t6.0000\t"
                                     "2027-06-01\t"));
  // A row without a pair starts with "#" and its file's name, then gives its row number, label,
  // material, date, thickness in millimetres and the reason.
  EXPECT_EQ(lines[3], QStringLiteral("# a.cdsm\t3\tT9\tСталь\t2022-06-01 12:00:00\t9.0000\tнет пары"));
  EXPECT_TRUE(lines[4].isEmpty());
  EXPECT_EQ(Bytes(a), aBytes);
  EXPECT_EQ(Bytes(b), bBytes);

  // "0,5" is read with the decimal comma, and capping the interval at half a year moves the first
  // pair's inspection to 2024-11-30, 182.6 days after 2024-05-31 22:00.
  r = Run({QStringLiteral("compare"), a, b, QStringLiteral("--max-interval"), QStringLiteral("0,5")});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.split(QLatin1Char('\n'))[1].endsWith(QStringLiteral("\t2024-11-30\t"))) << r.out.toStdString();
}

TEST_F(CliCorrosionTest, CompareRefusesBadArgumentsAndNamesAFileItCannotRead) {
  const QString a = MakeProject(QStringLiteral("a.cdsm"), {{At(2022, 6, 1), kSteel, 0.012, {}}});
  for (const QStringList& args :
       {QStringList{QStringLiteral("compare"), a},
        QStringList{QStringLiteral("compare"), a, a, QStringLiteral("--max-interval"), QStringLiteral("0")},
        QStringList{QStringLiteral("compare"), a, a, QStringLiteral("--max-interval"), QStringLiteral("много")}}) {
    // A missing second project, a zero interval and a non-numeric interval are each usage errors
    // with exit 2.
    EXPECT_EQ(Run(args).exitCode, 2) << args.join(' ').toStdString();
  }
  // A project that cannot be read gives exit 1, nothing on stdout, and a message on stderr that
  // names the file.
  const CliResult r = Run({QStringLiteral("compare"), a, Path(QStringLiteral("none.cdsm"))});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.out.isEmpty());
  EXPECT_TRUE(r.err.contains(QStringLiteral("none.cdsm"))) << r.err.toStdString();
}

namespace {

// -layout keeps a table's columns on one line of text, so the regular expression below can match a
// whole row; the conversion may take up to 60 seconds.
QString PdfText(const QString& pdf) {
  QProcess text;
  text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  EXPECT_TRUE(text.waitForFinished(60000));
  EXPECT_EQ(text.exitCode(), 0);
  return QString::fromUtf8(text.readAllStandardOutput());
}

}  // namespace

// The summary with earlier surveys carries the corrosion section the window prints while a
// comparison is active; the figures are those of compare.
TEST_F(CliCorrosionTest, SummaryReportWithEarlierSurveysHasTheCorrosionSection) {
  // The same T1 pair as in compare: 12 → 11 mm over 730.5 days, with a minimum of 8 mm in b.
  const QString a = MakeProject(QStringLiteral("a.cdsm"), {{At(2022, 6, 1, 10), kSteel, 0.0120, QStringLiteral("T1")}});
  const QString b =
      MakeProject(QStringLiteral("b.cdsm"), {{At(2024, 6, 1, 10) - 0.5, kSteel, 0.0110, QStringLiteral("T1")}}, 8.0);
  const QString heading = QStringLiteral("Скорость коррозии и остаточный ресурс");

  CliResult r = Run({QStringLiteral("report"), b, QStringLiteral("plain.pdf"), QStringLiteral("--summary")});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  // Without --compare, the summary has no corrosion section.
  EXPECT_FALSE(PdfText(Path(QStringLiteral("plain.pdf"))).contains(heading));

  r = Run({QStringLiteral("report"), b, QStringLiteral("compared.pdf"), QStringLiteral("--summary"),
           QStringLiteral("--compare"), a});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QString text = PdfText(Path(QStringLiteral("compared.pdf")));
  EXPECT_TRUE(text.contains(heading)) << text.toStdString();
  // T1: 12 → 11 mm in two years, 0.5 mm a year, (11 − 8) / 0.5 = 6 years left, next inspection in three.
  EXPECT_TRUE(
      text.contains(QRegularExpression(QStringLiteral("T1\\s+Сталь\\s+.*11,00\\s+1,00\\s+0,500\\s+0,500\\s+6,0"))))
      << text.toStdString();

  // --compare belongs to the summary; a file that cannot be read is named.
  EXPECT_EQ(Run({QStringLiteral("report"), b, QStringLiteral("x.pdf"), QStringLiteral("--compare"), a}).exitCode, 2);
  r = Run({QStringLiteral("report"), b, QStringLiteral("x.pdf"), QStringLiteral("--summary"),
           QStringLiteral("--compare"), Path(QStringLiteral("none.cdsm"))});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("none.cdsm"))) << r.err.toStdString();
  // A comparison source that cannot be read leaves no PDF behind.
  EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("x.pdf"))));
}

// map prints a hand-made grid exactly: mixed Latin and Cyrillic rows, a gap, several readings of one
// point (the least shown), a label that is no grid place listed after the grid; --material narrows it.
TEST_F(CliCorrosionTest, MapPrintsTheGridAndTheLabelsBesideIt) {
  // A1 (10.0) and A3 (9.5) leave A2 empty. Б2 has two readings, of which 8.20 is the lesser shown.
  // "Шов 3" is no grid place. Lowercase "a1" (10.4) creates no row of its own and is not listed
  // after the grid, so it falls into the A1 cell, which shows the lesser 10.00.
  const QString p =
      MakeProject(QStringLiteral("p.cdsm"), {{At(2022, 6, 1, 10), kSteel, 0.0100, QStringLiteral("A1")},
                                             {At(2022, 6, 1, 11), kSteel, 0.0095, QStringLiteral("A3")},
                                             {At(2022, 6, 1, 12), kSteel, 0.0070, QStringLiteral("Шов 3")},
                                             {At(2022, 6, 1, 13), kSteel, 0.0110, QStringLiteral("Б1")},
                                             {At(2022, 6, 1, 14), kCopper, 0.0083, QStringLiteral("Б2")},
                                             {At(2022, 6, 1, 15), kCopper, 0.0082, QStringLiteral("Б2")},
                                             {At(2022, 6, 1, 16), kSteel, 0.0104, QStringLiteral("a1")}});
  const QByteArray before = Bytes(p);
  CliResult r = Run({QStringLiteral("map"), p});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, QStringLiteral("\t1\t2\t3\n"
                                  "A\t10.00\t\t9.50\n"
                                  "Б\t11.00\t8.20\t\n"
                                  "# Шов 3\n"));
  // map only reads: the project's bytes are unchanged.
  EXPECT_EQ(Bytes(p), before);

  r = Run({QStringLiteral("map"), p, QStringLiteral("--material"), kCopper});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  // With only copper kept, only Б2 remains, and the header and rows shrink to the one column and
  // one row that hold a value.
  EXPECT_EQ(r.out, QStringLiteral("\t2\nБ\t8.20\n"));

  // No project argument is exit 2; a project that cannot be opened is exit 1, with the Russian
  // message on stderr.
  EXPECT_EQ(Run({QStringLiteral("map")}).exitCode, 2);
  r = Run({QStringLiteral("map"), Path(QStringLiteral("none.cdsm"))});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("Не удалось открыть проект!"))) << r.err.toStdString();
}

// A material holding a tab, a line break or a leading "#" (a teammate's project, a file from elsewhere): every
// command keeps one row on one line with its own number of columns, and no line passes for a row without a pair.
TEST_F(CliCorrosionTest, NamesCannotBreakTheLinesOfAnyCommand) {
  // (The store keeps no control characters other than these in a material's name.)
  const QString material = QStringLiteral("# b.cdsm\t1\nСталь");
  const QString label = QStringLiteral("T1");
  // a has a labelled and an unlabelled row, and b only the labelled one, so compare gives one pair
  // and one row of a without a pair.
  MakeProject(QStringLiteral("a.cdsm"),
              {{At(2022, 6, 1, 10), material, 0.0120, label}, {At(2022, 6, 1, 11), material, 0.0100, {}}});
  MakeProject(QStringLiteral("b.cdsm"), {{At(2024, 6, 1, 10), material, 0.0110, label}});
  struct Expected {
    QStringList args;
    int columns;  // of every line
  };
  // The expected width of every line of each command; 0 marks compare, whose lines differ in width
  // and are checked one by one.
  const Expected commands[] = {
      {{QStringLiteral("list"), QStringLiteral("a.cdsm")}, 7},
      {{QStringLiteral("stats"), QStringLiteral("a.cdsm")}, 9},
      {{QStringLiteral("points"), QStringLiteral("a.cdsm")}, 5},
      {{QStringLiteral("compare"), QStringLiteral("a.cdsm"), QStringLiteral("b.cdsm")}, 0},
  };
  for (const Expected& command : commands) {
    SCOPED_TRACE(command.args.join(' ').toStdString());
    const CliResult r = Run(command.args);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QStringList lines = r.out.split(QLatin1Char('\n'));
    ASSERT_TRUE(lines.back().isEmpty());
    // The output ends with a newline, so the last part after splitting is empty and is dropped
    // before counting.
    lines.removeLast();
    if (command.args.front() == QLatin1String("stats"))
      EXPECT_TRUE(r.out.contains(QStringLiteral("\n\\# b.cdsm\\t1\\nСталь\t"))) << r.out.toStdString();
    if (command.columns > 0) {
      for (const QString& line : lines)
        EXPECT_EQ(line.split(QLatin1Char('\t')).size(), command.columns) << line.toStdString();
      continue;
    }
    // compare: the header, the one point, the one row without a pair; only that row starts with "#".
    ASSERT_EQ(lines.size(), 3) << r.out.toStdString();
    // A pair line has the same 15 fields as the pair lines of the earlier compare test.
    EXPECT_EQ(lines[1].split(QLatin1Char('\t')).size(), 15) << lines[1].toStdString();
    // In a pair line the material is not the first field, so its "#" stays, while the tab and the
    // line break are escaped.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("T1\t# b.cdsm\\t1\\nСталь\t"))) << lines[1].toStdString();
    // The unmatched row's own "#" marker is the only line start with a "#".
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("# a.cdsm\t2\tпоз. 1\t"))) << lines[2].toStdString();
  }
}

// A thickness no wall has (a damaged file, a made-up row) shows as velk-r7-cli list shows it and counts
// for no rate: it is listed with its reason among the rows without a pair.
TEST_F(CliCorrosionTest, CompareLeavesImpossibleThicknessesOutOfTheRates) {
  MakeProject(QStringLiteral("a.cdsm"), {{At(2022, 6, 1, 10), kSteel, 0.0120, QStringLiteral("T1")},
                                         {At(2022, 6, 1, 11), kSteel, 0.0120, QStringLiteral("T2")},
                                         {At(2022, 6, 1, 12), kSteel, 0.0120, QStringLiteral("T3")}});
  // b gives T1 to T3 thicknesses of 1e300, zero and a negative value; none of them can pair with
  // its match in a.
  MakeProject(QStringLiteral("b.cdsm"),
              {{At(2024, 6, 1, 10), kSteel, 1e300, QStringLiteral("T1")},
               {At(2024, 6, 1, 11), kSteel, 0.0, QStringLiteral("T2")},
               {At(2024, 6, 1, 12), kSteel, -0.005, QStringLiteral("T3")}},
              8.0);
  const CliResult list = Run({QStringLiteral("list"), QStringLiteral("b.cdsm")});
  ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
  // The third column of list's first data row shows "?" for the 1e300 thickness.
  EXPECT_EQ(list.out.split(QLatin1Char('\n')).at(1).section(QLatin1Char('\t'), 2, 2), QStringLiteral("?"));

  const CliResult r = Run({QStringLiteral("compare"), QStringLiteral("a.cdsm"), QStringLiteral("b.cdsm")});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QStringList lines = r.out.split(QLatin1Char('\n'));
  // None of a's rows finds a usable partner, so all three appear without a pair, followed by b's
  // three rejected rows.
  ASSERT_EQ(lines.size(), 8) << r.out.toStdString();  // header, 3 + 3 rows without a pair, end
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(lines[i].startsWith(QStringLiteral("# a.cdsm\t"))) << lines[i].toStdString();
  // 1e300 prints as "?", as list shows it, while zero and −0.005 m print as millimetre values; all
  // three carry the same reason.
  EXPECT_EQ(lines[4], QStringLiteral("# b.cdsm\t1\tT1\tСталь\t2024-06-01 10:00:00\t?\tневозможная толщина"));
  EXPECT_EQ(lines[5], QStringLiteral("# b.cdsm\t2\tT2\tСталь\t2024-06-01 11:00:00\t0.0000\tневозможная толщина"));
  EXPECT_EQ(lines[6], QStringLiteral("# b.cdsm\t3\tT3\tСталь\t2024-06-01 12:00:00\t-5.0000\tневозможная толщина"));
  // The whole output stays under 2000 characters.
  EXPECT_LT(r.out.size(), 2000);
}
