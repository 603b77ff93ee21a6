// The bytes of the project files the store writes stay those of the program's earlier versions: the demo gauge's
// archive read into a new project, and the same project as an inspector leaves it (point labels, limits, report
// details, comments, a description). Older programs and the recovery copies read these bytes as they are.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <cstring>
#include <functional>

#include "common/CaseNames.h"
#include "common/ProjectSupport.h"
#include "project/MainDataModule.h"
#include "project/ProjectSnapshot.h"
#include "sim/Simulator.h"

namespace velk::testing {
namespace {

QByteArray FileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::string Sha256(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

// The demo gauge's 250 records, handed to the store as a download hands them.
void AddDemoArchive(TMainDataModule& store) {
  const BulkUpdate bulk(store);
  for (const sim::RawRecord& raw : sim::DemoScenario().archive) {
    TArchiveRecord record;
    std::memcpy(&record, raw.data(), sizeof record);
    ASSERT_EQ(store.AddArchiveRecord(record), 0);
  }
}

void FillAsAnInspectorWould(TMainDataModule& store) {
  std::vector<std::pair<int, QString>> labels;
  for (int position = 0; position < store.MeasurementCount(); position += 3)
    labels.emplace_back(position, QStringLiteral("Т-%1").arg(position / 3 + 1));
  store.Details().SetPointLabels(labels);
  ThicknessLimits limits;
  limits.project = {12.0, 9.5};
  limits.materials = {{QStringLiteral("Сталь"), {10.0, 7.25}}};
  store.Details().SetLimits(limits);
  ReportDetailValues details;
  details.organisation = QStringLiteral("ООО «Контроль»");
  details.object = QStringLiteral("Трубопровод Т-4");
  details.inspector = QStringLiteral("Иванов И. И.");
  details.gaugeSerial = QStringLiteral("0417");
  details.standard = QStringLiteral("РД 03-606-03");
  details.inspectorLevel = QStringLiteral("II");
  store.Details().SetReportDetails(details);
  TDataSet& rows = store.cdsVELK();
  for (const int position : {3, 40, 177}) {
    rows.First();
    rows.MoveBy(position);
    rows.Edit();
    rows.SetValue(cdsVELKComment, QStringLiteral("Коррозия у сварного шва"));
    rows.Post();
  }
  TDataSet& desc = store.cdsDesc();
  desc.Edit();
  desc.SetValue(cdsDescComment, QStringLiteral("Котельная №2, паропровод\nОсмотр 2013 года"));
  desc.Post();
}

struct BytesCase {
  const char* label;
  std::function<void(TMainDataModule&)> fill;  // nullptr: the file CreateProject writes, never opened
  qint64 size;
  const char* sha256;
};

void PrintTo(const BytesCase& c, std::ostream* os) {
  *os << c.label;
}

const BytesCase kCases[] = {
    {"NewProject", nullptr, 292, "859f4a46c8f9b79e8fe85841c7c3ca22f15bce980bcc570770b9d73790817065"},
    {"DemoProject", AddDemoArchive, 13051, "b4bd8c877957462ed78ff42ddab661fa6678697b5dc0e4689d07f3aaacc559f9"},
    {"LabelledProjectWithLimitsAndDetails",
     [](TMainDataModule& store) {
       AddDemoArchive(store);
       FillAsAnInspectorWould(store);
     },
     16413, "70d3fdcab7d303064b4ae0d9128977d39547d75ffe3808767a0acc6cd9a0f588"},
};

class ProjectFileBytesTest : public ::testing::TestWithParam<BytesCase> {};

TEST_P(ProjectFileBytesTest, AreThoseOfTheEarlierVersions) {
  const BytesCase& c = GetParam();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("p.cdsm"));
  TMainDataModule store;
  ASSERT_TRUE(store.CreateProject(path)) << store.LastError().toStdString();
  if (c.fill) {
    ASSERT_TRUE(store.OpenProject(path)) << store.LastError().toStdString();
    c.fill(store);
    store.SaveProject();
  }
  const QByteArray bytes = FileBytes(path);
  EXPECT_EQ(bytes.size(), c.size);
  EXPECT_EQ(Sha256(bytes), c.sha256);
  if (!c.fill) return;
  // A recovery copy holds the same bytes as the file.
  EXPECT_EQ(ProjectSnapshot::Of(store).FileImage(), bytes);
  // Read back and written again, nothing moves.
  TMainDataModule again;
  ASSERT_TRUE(again.OpenProject(path)) << again.LastError().toStdString();
  again.SaveProject();
  EXPECT_EQ(FileBytes(path), bytes);
}

INSTANTIATE_TEST_SUITE_P(Projects, ProjectFileBytesTest, ::testing::ValuesIn(kCases),
                         NameFromLabel<&BytesCase::label>());

}  // namespace
}  // namespace velk::testing
