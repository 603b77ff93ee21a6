// What the program writes of two kept projects stays what it was: the project file byte for byte, and the CSV
// file, the printed report's and the summary's PDF text and the workbook's cells as their SHA-256 digests in
// data/output-digests.txt. The projects: the demo gauge's archive as velk-r7-cli downloads it, and the same with
// commented rows, point labels and limits.
//
// The texts follow the regional settings, so the digests are kept per locale (ru_RU and C, the locales the suite
// runs under). A change that alters an output on purpose writes the digests anew: run the suite with
// VELK_OUTPUT_DIGESTS_OUT=<file> under each locale, and take the file's lines.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QLocale>
#include <QTemporaryDir>
#include <QTextStream>
#include <map>

#include "common/CaseNames.h"
#include "formats/FormatsSupport.h"
#include "output/CsvExport.h"
#include "output/ReportLayout.h"
#include "output/ReportPainter.h"
#include "output/SummaryReport.h"
#include "output/XlsxExport.h"
#include "project/MainDataModule.h"

namespace velk {
namespace {

using testing::FileBytes;
using testing::FormatsDataFile;
using testing::OpenKeptProject;

enum class Output { Csv, Report, Summary, Workbook };

struct OutputCase {
  const char* label;
  const char* project;
  const char* output;  // its name in the digests' file
  Output kind;
};

void PrintTo(const OutputCase& c, std::ostream* os) {
  *os << c.label;
}

QDateTime PreparedAt() {
  return QDateTime(QDate(2026, 12, 18), QTime(10, 30, 0));
}

QByteArray OutputBytes(TMainDataModule& store, const QTemporaryDir& dir, Output kind) {
  const QString file = dir.filePath(QStringLiteral("output"));
  switch (kind) {
    case Output::Csv:
      return BuildCsv(store);
    case Output::Report:
    case Output::Summary: {
      const std::optional<PreparedReport> report =
          kind == Output::Report ? PrepareReport(store, {}, &PreparedAt) : PrepareSummaryReport(store, {}, &PreparedAt);
      if (!report) return {};
      WriteReportPdf(*report, file + QStringLiteral(".pdf"));
      return testing::PdfText(file + QStringLiteral(".pdf"));
    }
    case Output::Workbook:
      ExportXlsx(store, file + QStringLiteral(".xlsx"));
      return testing::WorkbookCells(file + QStringLiteral(".xlsx"));
  }
  return {};
}

// "<locale> <project> <output>" to its digest.
std::map<QString, QString> KeptDigests() {
  std::map<QString, QString> digests;
  const QString text = QString::fromUtf8(FileBytes(FormatsDataFile(QStringLiteral("output-digests.txt"))));
  for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    if (line.startsWith(QLatin1Char('#'))) continue;
    const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() == 4) digests[parts.mid(0, 3).join(QLatin1Char(' '))] = parts[3];
  }
  return digests;
}

class UnchangedOutputs : public ::testing::TestWithParam<OutputCase> {};

TEST_P(UnchangedOutputs, MatchTheKeptDigest) {
  const OutputCase& c = GetParam();
  QTemporaryDir dir;
  TMainDataModule store;
  ASSERT_TRUE(OpenKeptProject(store, dir, QString::fromLatin1(c.project)));
  const QByteArray bytes = OutputBytes(store, dir, c.kind);
  ASSERT_FALSE(bytes.isEmpty());
  const QString digest = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
  const QString key = QStringLiteral("%1 %2 %3")
                          .arg(QLocale::system().name(), QString::fromLatin1(c.project), QString::fromLatin1(c.output));
  if (const QByteArray out = qgetenv("VELK_OUTPUT_DIGESTS_OUT"); !out.isEmpty()) {
    QFile file(QString::fromLocal8Bit(out));
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write((key + QLatin1Char(' ') + digest + QLatin1Char('\n')).toUtf8());
    return;
  }
  const std::map<QString, QString> kept = KeptDigests();
  const auto found = kept.find(key);
  if (found == kept.end()) GTEST_SKIP() << "no digest kept for " << key.toStdString();
  if (found->second != digest) {
    // What was written, to compare with the output of an earlier build.
    const QString keptCopy = QDir::temp().filePath(
        QStringLiteral("velk-output-%1-%2-%3")
            .arg(QLocale::system().name(), QString::fromLatin1(c.project), QString::fromLatin1(c.output)));
    QFile copy(keptCopy);
    if (copy.open(QIODevice::WriteOnly)) copy.write(bytes);
    ADD_FAILURE() << key.toStdString() << " differs from what it was; written to " << keptCopy.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Kept, UnchangedOutputs,
                         ::testing::Values(OutputCase{"demo csv", "demo.cdsm", "csv", Output::Csv},
                                           OutputCase{"demo report", "demo.cdsm", "report", Output::Report},
                                           OutputCase{"demo summary", "demo.cdsm", "summary", Output::Summary},
                                           OutputCase{"demo workbook", "demo.cdsm", "workbook", Output::Workbook},
                                           OutputCase{"labelled csv", "labelled.cdsm", "csv", Output::Csv},
                                           OutputCase{"labelled report", "labelled.cdsm", "report", Output::Report},
                                           OutputCase{"labelled summary", "labelled.cdsm", "summary", Output::Summary},
                                           OutputCase{"labelled workbook", "labelled.cdsm", "workbook",
                                                      Output::Workbook}),
                         testing::NameFromLabel<&OutputCase::label>());

// A project read and written again is the file it was, byte for byte.
class UnchangedProjectFile : public ::testing::TestWithParam<const char*> {};

TEST_P(UnchangedProjectFile, IsWrittenAsItWasRead) {
  QTemporaryDir dir;
  TMainDataModule store;
  const QString name = QString::fromLatin1(GetParam());
  ASSERT_TRUE(OpenKeptProject(store, dir, name));
  const QString written = dir.filePath(QStringLiteral("written.cdsm"));
  ASSERT_TRUE(store.WriteProjectFile(written));
  EXPECT_EQ(FileBytes(written), FileBytes(FormatsDataFile(name)));
  store.DiscardProject();
}

INSTANTIATE_TEST_SUITE_P(Kept, UnchangedProjectFile, ::testing::Values("demo.cdsm", "labelled.cdsm"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return testing::TestNameOf(info.param);
                         });

}  // namespace
}  // namespace velk
