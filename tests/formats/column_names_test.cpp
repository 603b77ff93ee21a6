// The names the program gives a measurement's columns are the names the import reads: a header line written by
// velk-r7-cli list or the workbook's sheet is taken column by column.
#include <gtest/gtest.h>

#include "common/CaseNames.h"
#include "import/MeasurementImport.h"
#include "project/MeasurementColumns.h"

namespace velk {
namespace {

struct HeaderCase {
  const char* label;
  QStringList header;
  std::vector<ImportColumn> columns;
};

void PrintTo(const HeaderCase& c, std::ostream* os) {
  *os << c.label;
}

class WrittenHeaders : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(WrittenHeaders, AreReadByTheImport) {
  const std::optional<ColumnMapping> mapping = ColumnMapping::FromHeader(GetParam().header);
  ASSERT_TRUE(mapping.has_value());
  EXPECT_EQ(mapping->columns, GetParam().columns);
}

using C = ImportColumn;
INSTANTIATE_TEST_SUITE_P(
    Views, WrittenHeaders,
    ::testing::Values(HeaderCase{"list",
                                 ColumnTitles(kListColumns),
                                 {C::DateTime, C::Number, C::Thickness, C::Material, C::Velocity, C::Skip, C::Comment}},
                      HeaderCase{"points",
                                 QStringList{QStringLiteral("Строка")} + ColumnTitles(kPointsColumns),
                                 {C::Skip, C::Label, C::Material, C::DateTime, C::Thickness}},
                      HeaderCase{"workbook with limits and labels",
                                 ColumnPrintTitles(kWorkbookColumns) + ColumnPrintTitles(kWorkbookLimitColumns) +
                                     QStringList{ColumnOf(MeasurementColumnId::PointLabel).PrintTitle()},
                                 {C::DateTime, C::Number, C::Thickness, C::Material, C::Velocity, C::Skip, C::Comment,
                                  C::Skip, C::Skip, C::Label}}),
    testing::NameFromLabel<&HeaderCase::label>());

// The import's dialog and mappings name a row's columns as the description of the row does.
TEST(ImportColumnNames, AreThoseOfTheRowsColumns) {
  EXPECT_EQ(ColumnKey(ImportColumn::Thickness), QString::fromUtf8(ColumnOf(MeasurementColumnId::H).importKey));
  EXPECT_EQ(ColumnTitle(ImportColumn::Thickness), QStringLiteral("Толщина, мм"));
  EXPECT_EQ(ColumnTitle(ImportColumn::Label), QStringLiteral("Точка"));
  EXPECT_EQ(ColumnKey(ImportColumn::Date), QStringLiteral("date"));
  EXPECT_EQ(ColumnMapping::Parse(QStringLiteral("datetime,thickness,number,material,velocity,label,comment")).Text(),
            QStringLiteral("datetime,thickness,number,material,velocity,label,comment"));
}

}  // namespace
}  // namespace velk
