// The one read of a project's rows: every column with its nulls, in the grid's order, with the labels, limits,
// details and file name, from the open store and from a file read without its lock.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>
#include <limits>

#include "common/CaseNames.h"
#include "common/ProjectSupport.h"
#include "project/MainDataModule.h"
#include "project/ProjectLock.h"
#include "project/ProjectRows.h"

using namespace velk;

namespace {

class ProjectRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir.filePath(QStringLiteral("rows.cdsm"));
    ASSERT_TRUE(velk::testing::CreateAndOpenProject(store, path));
  }

  // A row holding only the given values; every other field stays null.
  void AddRow(const std::vector<std::pair<int, TFieldValue>>& values) {
    TDataSet& ds = store.cdsVELK();
    ds.Append();
    for (const auto& [field, value] : values) ds.SetValue(field, value);
    ds.Post();
  }

  QTemporaryDir dir;
  QString path;
  TMainDataModule store;
};

// What the workbook and the summary take from the one read besides the rows: the description, whether some row
// has a label, and a stored NaN told from a null (the workbook writes "?" for the one and nothing for the other).
TEST_F(ProjectRowsTest, CarryTheDescriptionTheLabelsAndTheNullsOfTheirReals) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  AddRow({{cdsVELKDateTime, nan}, {cdsVELKNumber, 1}, {cdsVELKH, nan}});
  AddRow({{cdsVELKNumber, 2}});
  TDataSet& desc = store.cdsDesc();
  desc.Edit();
  desc.SetValue(cdsDescComment, QStringLiteral("Трубопровод Т-4"));
  desc.Post();

  ProjectRows rows = ReadProjectRows(store);
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows.description, QStringLiteral("Трубопровод Т-4"));
  EXPECT_FALSE(rows.hasLabels);
  // The null date-time sorts first.
  EXPECT_FALSE(rows.HasDateTime(0));
  EXPECT_FALSE(rows.HasH(0));
  EXPECT_TRUE(rows.HasDateTime(1));
  EXPECT_TRUE(rows.HasH(1));
  EXPECT_TRUE(std::isnan(rows.DateTime[1]));
  EXPECT_TRUE(std::isnan(rows.H[1]));

  AddRow({{cdsVELKDateTime, velk::testing::At(2024, 5, 1, 9)}, {cdsVELKNumber, 3}});
  store.Details().SetPointLabels({{1, QStringLiteral("A1")}});  // before the NaN, which sorts last
  rows = ReadProjectRows(store);
  EXPECT_TRUE(rows.hasLabels);
  EXPECT_EQ(rows.labels, (std::vector<QString>{QString(), QStringLiteral("A1"), QString()}));
}

TEST_F(ProjectRowsTest, ColumnsKeepTheirNullsInGridOrder) {
  const TDateTime later = velk::testing::At(2024, 5, 2, 10);
  const TDateTime earlier = velk::testing::At(2024, 5, 1, 9);
  AddRow({{cdsVELKDateTime, later},
          {cdsVELKNumber, 7},
          {cdsVELKH, 0.0105},
          {cdsVELKStuffName, QStringLiteral("Сталь")},
          {cdsVELKStuffVelocity, 5920},
          {cdsVELKPECType, 1},
          {cdsVELKAccuracy, 3},
          {cdsVELKComment, QStringLiteral("у опоры")}});
  AddRow({{cdsVELKDateTime, earlier}, {cdsVELKNumber, -4}});
  store.Details().SetPointLabels({{1, QStringLiteral("Т-1")}});  // the later row is second in the grid

  const ProjectRows rows = ReadProjectRows(store, RowComments::With);
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows.fileName, path);
  EXPECT_DOUBLE_EQ(rows.DateTime[0], earlier);
  EXPECT_EQ(rows.Number.At(0), std::optional<int32_t>(-4));
  EXPECT_TRUE(std::isnan(rows.H[0]));
  EXPECT_TRUE(std::isnan(rows.Millimetres(0)));
  EXPECT_EQ(rows.StuffVelocity.At(0), std::nullopt);
  EXPECT_EQ(rows.PECType.At(0), std::nullopt);
  EXPECT_EQ(rows.Accuracy.At(0), std::nullopt);
  EXPECT_EQ(rows.MaterialOf(0), QString());
  EXPECT_EQ(rows.labels[0], QString());
  EXPECT_EQ(rows.comments[0], QString());

  EXPECT_EQ(rows.Number.At(1), std::optional<int32_t>(7));
  EXPECT_DOUBLE_EQ(rows.Millimetres(1), 10.5);
  EXPECT_EQ(rows.StuffVelocity.At(1), std::optional<int32_t>(5920));
  EXPECT_EQ(rows.PECType.At(1), std::optional<int32_t>(1));
  EXPECT_EQ(rows.ShownAccuracy(1), 3);
  EXPECT_EQ(rows.MaterialOf(1), QStringLiteral("Сталь"));
  EXPECT_EQ(rows.labels[1], QStringLiteral("Т-1"));
  EXPECT_EQ(rows.comments[1], QStringLiteral("у опоры"));
}

// A row without "Accuracy" is shown with the grid's decimals wherever it is read from.
TEST_F(ProjectRowsTest, RowWithoutAccuracyHasTheGridsDecimals) {
  AddRow({{cdsVELKDateTime, velk::testing::At(2024, 5, 1)}, {cdsVELKNumber, 1}, {cdsVELKH, 0.0125}});
  const RegionalSeparators comma;
  ASSERT_EQ(store.FieldText(0, cdsVELKH, comma), QStringLiteral("     13"));
  const ProjectRows rows = ReadProjectRows(store);
  EXPECT_EQ(rows.ShownAccuracy(0), 0);
  EXPECT_EQ(TMainDataModule::ThicknessText(rows.ShownAccuracy(0), rows.H[0], comma),
            store.FieldText(0, cdsVELKH, comma));
}

TEST_F(ProjectRowsTest, CommentsAreReadOnlyWhenAskedFor) {
  AddRow({{cdsVELKDateTime, velk::testing::At(2024, 5, 1)}, {cdsVELKNumber, 1}, {cdsVELKComment, QStringLiteral("x")}});
  EXPECT_TRUE(ReadProjectRows(store).comments.empty());
  EXPECT_EQ(ReadProjectRows(store, RowComments::With).comments, std::vector<QString>{QStringLiteral("x")});
}

TEST(ProjectRows, ClosedStoreHasNoRows) {
  const ProjectRows rows = ReadProjectRows(TMainDataModule());
  EXPECT_EQ(rows.size(), 0);
  EXPECT_TRUE(rows.labels.empty());
  EXPECT_TRUE(rows.limits.IsEmpty());
}

// A file held by another program, on a read-only medium, is read as it is and never written.
TEST_F(ProjectRowsTest, FileIsReadWithoutItsLockAndLeftAlone) {
  AddRow({{cdsVELKDateTime, velk::testing::At(2024, 5, 1)}, {cdsVELKNumber, 1}, {cdsVELKH, 0.01}});
  ThicknessLimits limits;
  limits.project.minimum = 8.0;
  store.Details().SetLimits(limits);
  store.SaveProject();
  store.CloseProject();
  ProjectLock lock;
  ASSERT_EQ(lock.Acquire(path, QStringLiteral("VELK-R7")), ProjectLock::Outcome::Held);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray before = file.readAll();
  file.close();
  ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner));

  const ProjectRows rows = ReadProjectRowsFile(path);
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  EXPECT_EQ(rows.size(), 1);
  EXPECT_EQ(rows.fileName, QFileInfo(path).absoluteFilePath());
  EXPECT_EQ(rows.limits, limits);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), before);
  EXPECT_TRUE(lock.IsHeld());
}

struct UnreadableCase {
  const char* label;
  QByteArray content;  // null: no file at all
  bool folder = false;
};
void PrintTo(const UnreadableCase& c, std::ostream* os) {
  *os << c.label;
}

class UnreadableProjectTest : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableProjectTest, OneErrorNamesTheFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("проект.cdsm"));
  if (GetParam().folder) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("проект.cdsm")));
  } else if (!GetParam().content.isNull()) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GetParam().content);
  }
  try {
    ReadProjectRowsFile(path);
    ADD_FAILURE() << "no error";
  } catch (const ProjectReadError& e) {
    EXPECT_TRUE(e.Message().contains(QDir::toNativeSeparators(path))) << e.what();
    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Не удалось прочитать проект"))) << e.what();
  }
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
            GetParam().content.isNull() ? QStringList() : QStringList{QStringLiteral("проект.cdsm")});
}

INSTANTIATE_TEST_SUITE_P(Files, UnreadableProjectTest,
                         ::testing::Values(UnreadableCase{"missing", QByteArray()},
                                           UnreadableCase{"damaged", QByteArray("abc")},
                                           UnreadableCase{"empty", QByteArray("")},
                                           UnreadableCase{"folder", QByteArray(), true}),
                         velk::testing::NameFromLabel<&UnreadableCase::label>());

}  // namespace
