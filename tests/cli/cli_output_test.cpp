// velk-r7-cli export and report: the CSV file and the PDF report of a project.
#include <QStringDecoder>

#include "cli_device_support.h"
#include "common/CaseNames.h"

namespace velk::testing {
namespace {

class CliOutputTest : public CliDeviceFixture {
 protected:
  // The runs reach no gauge, but every run reads the scenario.
  void SetUp() override {
    CliDeviceFixture::SetUp();
    UseScenario(R"({"timing":"instant","generate":{"count":0}})");
  }
  // A project holding `rows` measurements read from a simulated gauge.
  QString ProjectWith(int rows) {
    const QString project = Path(QStringLiteral("p.cdsm"));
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

// The grid's texts of a row as `list` prints them, turned into the line the export writes.
QString ExpectedCsvLine(const QString& listLine) {
  const QStringList cells = listLine.split(QLatin1Char('\t'));
  if (cells.size() < 6) return QStringLiteral("<short list line>");
  const QString date = cells[0].section(QStringLiteral("      "), 0, 0);
  const QString time = cells[0].section(QStringLiteral("      "), 1);
  return QStringLiteral("%1; %2; %3; %4; \"%5\"; %6; \"%7\"")
      .arg(date, time, cells[1], cells[2], cells[3], cells[4], cells[5]);
}

TEST_F(CliOutputTest, ExportWritesOneWindows1251LinePerRowWithTheGridTexts) {
  const QString project = ProjectWith(7);
  const QString csv = Path(QStringLiteral("out.csv"));
  const CliResult result = Run({QStringLiteral("export"), project, csv});
  ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
  const QByteArray bytes = Read(csv);
  EXPECT_FALSE(bytes.contains('\n'));
  ASSERT_TRUE(bytes.endsWith('\r'));
  QStringDecoder cp1251("windows-1251");
  const QStringList lines = QString(cp1251.decode(bytes)).split(QLatin1Char('\r'));
  const QStringList listed = Run({QStringLiteral("list"), project}).out.split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 8);
  ASSERT_EQ(listed.size(), 8);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(lines[i], ExpectedCsvLine(listed[i])) << "row " << i;
}

TEST_F(CliOutputTest, EmptyProjectGivesAnEmptyFile) {
  const QString project = Path(QStringLiteral("empty.cdsm"));
  ASSERT_EQ(Run({QStringLiteral("new"), project}).exitCode, 0);
  const QString csv = Path(QStringLiteral("out.csv"));
  EXPECT_EQ(Run({QStringLiteral("export"), project, csv}).exitCode, 0);
  EXPECT_TRUE(QFile::exists(csv));
  EXPECT_TRUE(Read(csv).isEmpty());
}

TEST_F(CliOutputTest, ReportWritesAnA4PdfWithAPagePerFortyEightRows) {
  const QString project = ProjectWith(49);
  const QString pdf = Path(QStringLiteral("report.pdf"));
  const CliResult result = Run({QStringLiteral("report"), project, pdf});
  ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
  const QByteArray bytes = Read(pdf);
  EXPECT_TRUE(bytes.startsWith("%PDF"));
  EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page "), 2);
  EXPECT_TRUE(bytes.contains("/MediaBox [0 0 595")) << "A4 width in points";
}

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

struct FailureCase {
  const char* command;
  bool projectExists;
  const char* target;
  int exitCode;
  const char* errStart;
};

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
  if (c.target) args << project << Path(QString::fromUtf8(c.target));
  const CliResult result = Run(args);
  EXPECT_EQ(result.exitCode, c.exitCode);
  EXPECT_TRUE(result.err.startsWith(QString::fromUtf8(c.errStart))) << result.err.toStdString();
  if (c.projectExists && c.target) {
    const CliResult list = Run({QStringLiteral("list"), project});
    EXPECT_EQ(list.exitCode, 0) << "the project is still readable";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CliOutputFailure,
                         ::testing::Values(FailureCase{"export", false, "out.csv", 1, "Не удалось открыть проект!\n"},
                                           FailureCase{"report", false, "out.pdf", 1, "Не удалось открыть проект!\n"},
                                           FailureCase{"export", true, "missing/out.csv", 1, "Cannot create file \""},
                                           FailureCase{"report", true, "missing/out.pdf", 1, "Cannot create file \""},
                                           FailureCase{"export", true, "missing/out.xlsx", 1,
                                                       "Не удалось записать книгу Excel «"},
                                           FailureCase{"export", true, "p.cdsm", 1, "velk-r7-cli: \""},
                                           FailureCase{"report", true, "p.cdsm", 1, "velk-r7-cli: \""},
                                           FailureCase{"export", true, nullptr, 2, "usage: velk-r7-cli export"},
                                           FailureCase{"report", true, nullptr, 2, "usage: velk-r7-cli report"}),
                         [](const auto& info) { return TestNameOf(Describe(info.param)); });

}  // namespace
}  // namespace velk::testing
