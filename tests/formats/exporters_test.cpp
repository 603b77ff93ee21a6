// Every export format of the table (output/Exporters.h) through the same checks: it writes the kept demo
// project, a reader reads back what it wrote where the test has one, a file that cannot be written is told and
// left as it was, with nothing half written beside it, and one that cannot be created is told by its name.
#include "output/Exporters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <stdexcept>

#include "common/CaseNames.h"
#include "common/WriteFaults.h"
#include "formats/FormatsSupport.h"
#include "import/MeasurementImport.h"
#include "project/MainDataModule.h"
#include "project/ProjectRows.h"

namespace velk {

void PrintTo(const Exporter& exporter, std::ostream* os) {
  *os << exporter.suffix;
}

namespace {

using testing::FileBytes;
using testing::OpenKeptProject;

// What a reader found in a written file, per row of the project in its order.
struct ReadRow {
  int32_t number = 0;
  double millimetres = 0;
  QString material;
};
using ReadBack = std::function<std::vector<ReadRow>(const QString& path)>;

// The program's own CSV is read back by the import, which knows it.
std::vector<ReadRow> ReadCsv(const QString& path) {
  ImportReading reading = ReadImportFile(path, {});
  EXPECT_EQ(reading.format, ImportFormat::OwnExport);
  EXPECT_TRUE(reading.refused.empty());
  std::vector<ReadRow> rows;
  for (const ImportedRow& row : reading.rows)
    rows.push_back({row.row.measurement.Number, row.row.measurement.H * 1000, row.row.measurement.StuffName});
  return rows;
}

// The workbook's sheet "Измерения" as openpyxl reads it: number, thickness and material of every row.
std::vector<ReadRow> ReadWorkbook(const QString& path) {
  const QJsonArray sheets = QJsonDocument::fromJson(testing::WorkbookCells(path)).array();
  EXPECT_FALSE(sheets.isEmpty());
  const QJsonArray sheet = sheets.at(0)[QStringLiteral("rows")].toArray();
  std::vector<ReadRow> rows;
  for (qsizetype row = 1; row < sheet.size(); ++row) {
    const QJsonArray cells = sheet.at(row).toArray();
    const auto value = [&cells](int column) { return cells.at(column).toArray().at(1); };
    rows.push_back({value(1).toInt(), value(2).toDouble(), value(3).toString()});
  }
  return rows;
}

const std::map<QString, ReadBack>& Readers() {
  static const std::map<QString, ReadBack> readers = {{QStringLiteral("csv"), &ReadCsv},
                                                      {QStringLiteral("xlsx"), &ReadWorkbook}};
  return readers;
}

// The files of a folder: what an export leaves there.
QStringList FilesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

class EveryExporter : public ::testing::TestWithParam<Exporter> {
 protected:
  void SetUp() override { ASSERT_TRUE(OpenKeptProject(store_, dir_, QStringLiteral("demo.cdsm"))); }
  void TearDown() override { store_.DiscardProject(); }
  QString Target() const { return out_.filePath(QStringLiteral("measurements.") + GetParam().Suffix()); }

  QTemporaryDir dir_;
  QTemporaryDir out_;
  TMainDataModule store_;
};

TEST_P(EveryExporter, WritesEveryRowOfTheProject) {
  const Exporter& exporter = GetParam();
  std::vector<int> told;
  exporter.write(store_, Target(), ExportRequest{nullptr, [&told](int done, int) { told.push_back(done); }});
  ASSERT_FALSE(FileBytes(Target()).isEmpty());
  EXPECT_EQ(FilesIn(out_.path()), QStringList{QFileInfo(Target()).fileName()});
  ASSERT_FALSE(told.empty());
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));

  const auto reader = Readers().find(exporter.Suffix());
  if (reader == Readers().end()) GTEST_SKIP() << "no reader of " << exporter.suffix << " files";
  const ProjectRows project = ReadProjectRows(store_);
  const std::vector<ReadRow> read = reader->second(Target());
  ASSERT_EQ(static_cast<int>(read.size()), project.size());
  for (size_t row = 0; row < read.size(); ++row) {
    EXPECT_EQ(read[row].number, project.Number.values[row]) << row;
    EXPECT_EQ(read[row].material, project.MaterialOf(row)) << row;
    // As shown: to the row's decimals.
    const double half = 0.5 * std::pow(10.0, -project.ShownAccuracy(row)) + 1e-9;
    EXPECT_NEAR(read[row].millimetres, project.Millimetres(row), half) << row;
  }
}

TEST_P(EveryExporter, AFileThatCannotBeWrittenIsToldAndLeftAsItWas) {
  const Exporter& exporter = GetParam();
  const QByteArray before("the file as it was");
  {
    QFile file(Target());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(before);
  }
  QString message;
  {
    // The write stops part-way: no file of the process grows beyond a few bytes.
    const testing::ScopedFileSizeLimit limit(512);
    ASSERT_TRUE(limit.Ok());
    try {
      exporter.write(store_, Target(), {});
    } catch (const std::runtime_error& error) {
      message = QString::fromUtf8(error.what());
    }
  }
  EXPECT_FALSE(message.isEmpty()) << "the failed write was not told";
  EXPECT_EQ(FileBytes(Target()), before);
  EXPECT_EQ(FilesIn(out_.path()), QStringList{QFileInfo(Target()).fileName()});
}

TEST_P(EveryExporter, AFileThatCannotBeCreatedIsToldByItsName) {
  const QString target = out_.filePath(QStringLiteral("no such folder/measurements.") + GetParam().Suffix());
  QString message;
  try {
    GetParam().write(store_, target, {});
  } catch (const std::runtime_error& error) {
    message = QString::fromUtf8(error.what());
  }
  EXPECT_TRUE(message.contains(QDir::toNativeSeparators(target))) << message.toStdString();
  EXPECT_TRUE(FilesIn(out_.path()).isEmpty());
}

TEST_P(EveryExporter, IsTheFormatOfItsFilesAndOfferedByTheWindowAndTheCommandLine) {
  const Exporter& exporter = GetParam();
  EXPECT_EQ(ExporterOf(QStringLiteral("/a/b.") + exporter.Suffix()).suffix, exporter.suffix);
  EXPECT_EQ(ExporterOf(QStringLiteral("B.") + exporter.Suffix().toUpper()).suffix, exporter.suffix);
  EXPECT_TRUE(QString::fromUtf8(exporter.filterLabel).contains(exporter.Pattern()));
  EXPECT_TRUE(ExportUsageArguments().contains(QStringLiteral("ФАЙЛ.") + exporter.Suffix()));
  EXPECT_TRUE(ExportUsageText().contains(QString::fromUtf8(exporter.usage)));
}

INSTANTIATE_TEST_SUITE_P(Table, EveryExporter, ::testing::ValuesIn(Exporters().begin(), Exporters().end()),
                         [](const ::testing::TestParamInfo<Exporter>& info) {
                           return testing::TestNameOf(info.param.suffix);
                         });

// A file named by no format's suffix, or by a suffix alone, gets the first format: the CSV file.
TEST(ExporterOf, AnUnknownSuffixGetsTheFirstFormat) {
  for (const char* path : {"b.txt", "xlsx", "b", "b.xlsx.bak"})
    EXPECT_EQ(ExporterOf(QString::fromLatin1(path)).suffix, Exporters().front().suffix) << path;
  EXPECT_STREQ(Exporters().front().suffix, "csv");
}

}  // namespace
}  // namespace velk
