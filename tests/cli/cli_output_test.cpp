// velk-r7-cli export and report: the CSV file and the PDF report of a project.
#include <QDateTime>
#include <QStringDecoder>

#include "cli_device_support.h"
#include "common/CaseNames.h"
#include "common/ScopedLocale.h"

namespace velk::testing {
namespace {

// Export and report tests run under a gauge scenario that the tests rewrite with the number of
// records they need.
class CliOutputTest : public CliDeviceFixture {
 protected:
  // The runs reach no gauge, but every run reads the scenario.
  void SetUp() override {
    CliDeviceFixture::SetUp();
    // Zero records, so a run that reaches the simulator by accident adds nothing.
    UseScenario(R"({"timing":"instant","generate":{"count":0}})");
  }
  // A project holding `rows` measurements read from a simulated gauge.
  QString ProjectWith(int rows) {
    const QString project = Path(QStringLiteral("p.cdsm"));
    // The scenario is built by concatenation; for rows 7 it reads
    // {"timing":"instant","generate":{"count":7}}. It stays in effect for the test's later runs.
    UseScenario(R"({"timing":"instant","generate":{"count":)" + QByteArray::number(rows) + "}}");
    EXPECT_EQ(Run({QStringLiteral("new"), project}).exitCode, 0);
    const CliResult download = Run({QStringLiteral("download"), project});
    EXPECT_EQ(download.exitCode, 0) << download.err.toStdString();
    return project;
  }
  QByteArray Read(const QString& path) const {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
};

// The grid's texts of a row as `list` prints them (no padding inside a field), turned into the line the
// export writes (the thickness 7 characters wide).
QString ExpectedCsvLine(const QString& listLine) {
  // Cells come from one tab-separated list line. Fewer than 6 cells yields a marker text that
  // never equals a real CSV line, so the comparison fails visibly.
  const QStringList cells = listLine.split(QLatin1Char('\t'));
  if (cells.size() < 6) return QStringLiteral("<short list line>");
  // The date is the text before the first space, and the time is everything after it.
  const QString date = cells[0].section(QLatin1Char(' '), 0, 0);
  const QString time = cells[0].section(QLatin1Char(' '), 1);
  // Only the thickness is right-justified: "3.5" becomes "    3.5", 7 characters wide. The fourth
  // and sixth cells are wrapped in quotes.
  return QStringLiteral("%1; %2; %3; %4; \"%5\"; %6; \"%7\"")
      .arg(date, time, cells[1], cells[2].rightJustified(7, QLatin1Char(' ')), cells[3], cells[4], cells[5]);
}

TEST_F(CliOutputTest, ExportWritesOneWindows1251LinePerRowWithTheGridTexts) {
  const QString project = ProjectWith(7);
  const QString csv = Path(QStringLiteral("out.csv"));
  const CliResult result = Run({QStringLiteral("export"), project, csv});
  ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
  const QByteArray bytes = Read(csv);
  // Rows end with CR alone, so the file holds no LF at all.
  EXPECT_FALSE(bytes.contains('\n'));
  ASSERT_TRUE(bytes.endsWith('\r'));
  QStringDecoder cp1251("windows-1251");
  // A trailing CR splits into the 7 rows plus one empty element, hence 8.
  const QStringList lines = QString(cp1251.decode(bytes)).split(QLatin1Char('\r'));
  // The list prints a header, 7 rows and a trailing newline, giving 9 parts after the split.
  QStringList listed = Run({QStringLiteral("list"), project}).out.split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 8);
  ASSERT_EQ(listed.size(), 9);
  listed.removeFirst();  // the header
  for (int i = 0; i < 7; ++i) EXPECT_EQ(lines[i], ExpectedCsvLine(listed[i])) << "row " << i;
}

// An empty project still produces the file, with zero bytes.
TEST_F(CliOutputTest, EmptyProjectGivesAnEmptyFile) {
  const QString project = Path(QStringLiteral("empty.cdsm"));
  ASSERT_EQ(Run({QStringLiteral("new"), project}).exitCode, 0);
  const QString csv = Path(QStringLiteral("out.csv"));
  EXPECT_EQ(Run({QStringLiteral("export"), project, csv}).exitCode, 0);
  EXPECT_TRUE(QFile::exists(csv));
  EXPECT_TRUE(Read(csv).isEmpty());
}

// 49 rows at 48 per page give 2 pages.
TEST_F(CliOutputTest, ReportWritesAnA4PdfWithAPagePerFortyEightRows) {
  const QString project = ProjectWith(49);
  const QString pdf = Path(QStringLiteral("report.pdf"));
  const CliResult result = Run({QStringLiteral("report"), project, pdf});
  ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
  const QByteArray bytes = Read(pdf);
  EXPECT_TRUE(bytes.startsWith("%PDF"));
  // Requiring a newline or a space after "/Type /Page" leaves "/Type /Pages" out of the count.
  EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page "), 2);
  // A4 is 595 points wide.
  EXPECT_TRUE(bytes.contains("/MediaBox [0 0 595")) << "A4 width in points";
}

// --summary picks the summary layout. An upper-case ".XLSX" extension still selects the workbook,
// which is a zip container beginning with "PK".
TEST_F(CliOutputTest, SummaryReportAndWorkbookAreChosenByOptionAndExtension) {
  const QString project = ProjectWith(49);
  const QString pdf = Path(QStringLiteral("summary.pdf"));
  const CliResult summary = Run({QStringLiteral("report"), project, pdf, QStringLiteral("--summary")});
  ASSERT_EQ(summary.exitCode, 0) << summary.err.toStdString();
  const QByteArray bytes = Read(pdf);
  EXPECT_TRUE(bytes.startsWith("%PDF"));
  // The summary's first part takes most of page one, so its 49 rows need more pages than the report's two.
  EXPECT_GE(bytes.count("/Type /Page\n") + bytes.count("/Type /Page "), 2);
  EXPECT_NE(bytes, Read(Path(QStringLiteral("report.pdf"))));

  const QString book = Path(QStringLiteral("out.XLSX"));
  const CliResult workbook = Run({QStringLiteral("export"), project, book});
  ASSERT_EQ(workbook.exitCode, 0) << workbook.err.toStdString();
  EXPECT_TRUE(Read(book).startsWith("PK")) << "a zip container, not a CSV file";
}

// The workbook as the user's spreadsheet reads it, whatever the locale velk-r7-cli ran under: openpyxl
// refuses a number written with a comma. Prints the thickness and the date-time of every data row.
const char* const kWorkbookCells = R"PY(
import sys, openpyxl
sheet = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
for row in sheet.iter_rows(min_row=2):
    print(row[0].value.isoformat(), repr(row[2].value), sep="\t")
)PY";

class CliWorkbookLocaleTest : public CliOutputTest, public ::testing::WithParamInterface<const char*> {};

// The export runs under each user locale. The workbook's dates and thicknesses must read back
// equal to what `list` shows under C.UTF-8.
TEST_P(CliWorkbookLocaleTest, TheWorkbookReadsBackUnderEveryLocale) {
  const QString project = ProjectWith(5);
  QProcessEnvironment env = Environment();
  env.insert(QStringLiteral("VELK_R7_SIMULATOR"), Path(QStringLiteral("scenario.json")));
  // Both LC_ALL and LANG are set, so the locale applies whichever of the two the run consults.
  env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(GetParam()));
  env.insert(QStringLiteral("LANG"), QString::fromLatin1(GetParam()));
  const QString book = Path(QStringLiteral("x.xlsx"));
  const CliResult exported = RunCli({QStringLiteral("export"), project, book}, env, Path(QStringLiteral(".")));
  ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  const CliResult listed = RunCli({QStringLiteral("list"), project}, env, Path(QStringLiteral(".")));

  QProcess python;
  // The workbook path is the script's sys.argv[1].
  python.start(QStringLiteral(VELK_PYTHON3), {QStringLiteral("-c"), QString::fromUtf8(kWorkbookCells), book});
  ASSERT_TRUE(python.waitForFinished(60000));
  ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  const QStringList cells = QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'));
  QStringList rows = listed.out.split(QLatin1Char('\n'));
  // Five printed rows plus the empty part after the last newline make 6. The list's header, 5 rows
  // and trailing empty part make 7.
  ASSERT_EQ(cells.size(), 6);
  ASSERT_EQ(rows.size(), 7);
  rows.removeFirst();  // the header
  for (int i = 0; i < 5; ++i) {
    const QStringList listedCells = rows[i].split(QLatin1Char('\t'));
    const QStringList read = cells[i].split(QLatin1Char('\t'));
    ASSERT_EQ(read.size(), 2) << cells[i].toStdString();
    // The format the list uses for its first cell, so both sides are compared as QDateTime values
    // rather than as text.
    const QDateTime shown = QDateTime::fromString(listedCells[0], QStringLiteral("d.MM.yyyy H:mm:ss"));
    EXPECT_EQ(QDateTime::fromString(read[0], Qt::ISODate), shown) << read[0].toStdString();
    // The list ran under C.UTF-8: its thickness has a dot, and the cell holds the shown value.
    EXPECT_EQ(read[1].toDouble(), listedCells[2].toDouble()) << "row " << i << " " << read[1].toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, CliWorkbookLocaleTest, ::testing::ValuesIn(kUserLocales),
                         [](const ::testing::TestParamInfo<const char*>& info) { return TestNameOf(info.param); });

// One failing export or report call and the start of its expected standard error.
struct FailureCase {
  const char* command;
  // When false, the project path holds junk that fails to open, rather than being missing.
  bool projectExists;
  // Output file name relative to the test folder. Null means the command gets no arguments at all.
  const char* target;
  int exitCode;
  const char* errStart;
};

// For example {"export", false, "out.csv"} gives "export without project to out.csv". The text
// serves both PrintTo and, through TestNameOf, the test name.
std::string Describe(const FailureCase& c) {
  return std::string(c.command) + (c.projectExists ? "" : " without project") + " to " +
         (c.target ? c.target : "nothing");
}

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << Describe(c);
}

class CliOutputFailure : public CliOutputTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CliOutputFailure, ExitsWithTheReason) {
  const FailureCase& c = GetParam();
  QString project = Path(QStringLiteral("p.cdsm"));
  if (c.projectExists) {
    ASSERT_EQ(Run({QStringLiteral("new"), project}).exitCode, 0);
  } else {
    QFile junk(project);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a project");
  }
  QStringList args{QString::fromLatin1(c.command)};
  // With no target neither path is passed, so the run must fail with a usage message and exit 2.
  if (c.target) args << project << Path(QString::fromUtf8(c.target));
  const CliResult result = Run(args);
  EXPECT_EQ(result.exitCode, c.exitCode);
  EXPECT_TRUE(result.err.startsWith(QString::fromUtf8(c.errStart))) << result.err.toStdString();
  // After a failed write the project must still open for `list`.
  if (c.projectExists && c.target) {
    const CliResult list = Run({QStringLiteral("list"), project});
    EXPECT_EQ(list.exitCode, 0) << "the project is still readable";
  }
}

// "missing/…" names a folder that does not exist. A target of "p.cdsm" is the project itself, so
// it is refused with the program-name prefix.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliOutputFailure,
    ::testing::Values(FailureCase{"export", false, "out.csv", 1, "Не удалось открыть проект!\n"},
                      FailureCase{"report", false, "out.pdf", 1, "Не удалось открыть проект!\n"},
                      FailureCase{"export", true, "missing/out.csv", 1, "Cannot create file \""},
                      FailureCase{"report", true, "missing/out.pdf", 1, "Cannot create file \""},
                      FailureCase{"export", true, "missing/out.xlsx", 1, "Не удалось записать книгу Excel «"},
                      FailureCase{"export", true, "p.cdsm", 1, "velk-r7-cli: «"},
                      FailureCase{"report", true, "p.cdsm", 1, "velk-r7-cli: «"},
                      FailureCase{"export", true, nullptr, 2, "Использование: velk-r7-cli export"},
                      FailureCase{"report", true, nullptr, 2, "Использование: velk-r7-cli report"}),
    [](const auto& info) { return TestNameOf(Describe(info.param)); });

}  // namespace
}  // namespace velk::testing
