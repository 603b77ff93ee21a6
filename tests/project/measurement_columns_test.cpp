// The one description of a measurement row's columns: the titles every view shows, and the texts of a row's
// fields made by each column's display handler.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "QtPrinters.h"
#include "common/CaseNames.h"
#include "common/ProjectSupport.h"
#include "project/MainDataModule.h"
#include "project/MeasurementColumns.h"

using namespace velk;
using velk::testing::At;
using velk::testing::CreateAndOpenProject;

namespace {

// Decimal comma and colon time separator, fixed so the expected texts below do not depend on the
// machine's regional settings.
const RegionalSeparators kComma{QLatin1Char(','), QStringLiteral(":")};

// One view's column list with the titles it must yield; printed picks ColumnPrintTitles over
// ColumnTitles, and the two differ, for example in the thickness title.
struct ViewCase {
  const char* label;
  std::span<const MeasurementColumnId> columns;
  bool printed;  // the printed titles rather than the grid's
  QStringList titles;
};

// Names each parameter in test output by its label rather than by a dump of its bytes.
void PrintTo(const ViewCase& c, std::ostream* os) {
  *os << c.label;
}

class ViewTitles : public ::testing::TestWithParam<ViewCase> {};

// The titles each view has always shown, from the one description.
TEST_P(ViewTitles, AreThoseTheViewShows) {
  const ViewCase& c = GetParam();
  EXPECT_EQ(c.printed ? ColumnPrintTitles(c.columns) : ColumnTitles(c.columns), c.titles);
}

INSTANTIATE_TEST_SUITE_P(
    Views, ViewTitles,
    ::testing::Values(ViewCase{"grid",
                               kGridColumns,
                               false,
                               {"Дата, время", "№", "H, мм", "Материал", "Скорость, м/с", "ПЭП, МГц", "Утонение, %",
                                "Точка"}},
                      ViewCase{"printed report",
                               kReportColumns,
                               true,
                               {"Дата, время", "№", "h, мм", "Материал", "Скорость, м/с", "ПЭП, МГц"}},
                      ViewCase{"labelled summary table",
                               kLabelledReportColumns,
                               true,
                               {"Дата, время", "№", "h, мм", "Точка", "Материал", "Скорость, м/с", "ПЭП, МГц"}},
                      ViewCase{"workbook",
                               kWorkbookColumns,
                               true,
                               {"Дата, время", "№", "h, мм", "Материал", "Скорость, м/с", "ПЭП, МГц", "Комментарий"}},
                      ViewCase{"workbook with limits", kWorkbookLimitColumns, true, {"Утонение, %", "Ниже допуска"}},
                      ViewCase{"list",
                               kListColumns,
                               false,
                               {"Дата, время", "№", "H, мм", "Материал", "Скорость, м/с", "ПЭП, МГц", "Комментарий"}},
                      ViewCase{"points", kPointsColumns, false, {"Точка", "Материал", "Дата, время", "H, мм"}},
                      ViewCase{"summary comments", kSummaryCommentColumns, true, {"№", "Дата, время", "Комментарий"}}),
    velk::testing::NameFromLabel<&ViewCase::label>());

// Every column in MeasurementColumns must be reachable by its id and, when it has a stored field,
// by that field's index; a negative field marks a column computed from other data.
TEST(MeasurementColumns, AreFoundByTheirIdAndTheirField) {
  for (const MeasurementColumn& column : MeasurementColumns()) {
    EXPECT_EQ(&ColumnOf(column.id), &column);
    if (column.field >= 0) EXPECT_EQ(ColumnOfField(column.field), &column) << column.title;
    // A stored field has a text; a column made from other data has none here.
    EXPECT_EQ(column.text != nullptr, column.field >= 0) << column.title;
  }
  // The accuracy field is stored but belongs to no column, and -1 maps to no column either.
  EXPECT_EQ(ColumnOfField(cdsVELKAccuracy), nullptr);
  EXPECT_EQ(ColumnOfField(-1), nullptr);
  EXPECT_EQ(ColumnOf(MeasurementColumnId::H).field, cdsVELKH);
}

class ColumnTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateAndOpenProject(store_, dir_.filePath(QStringLiteral("p.cdsm"))));
    // One row with known values; H is in metres, and Accuracy sets how many decimals its
    // millimetre text carries.
    TMeasurement m;
    m.DateTime = At(2012, 3, 5, 9, 5, 7);
    m.Number = -12;
    m.PECType = 1;
    m.Accuracy = 1;
    m.StuffName = QStringLiteral("Сталь");
    m.StuffVelocity = 5920;
    // 0.03125 m is 31.25 mm, which with Accuracy 1 and the comma separator is expected as "
    // 31,3", seven characters wide.
    m.H = 0.03125;
    ASSERT_TRUE(store_.AddMeasurement(m));
  }
  QTemporaryDir dir_;
  TMainDataModule store_;
};

// Each column's text is its field's display handler with the row's values; the store's FieldText runs the same.
TEST_F(ColumnTexts, AreTheDisplayHandlersOfTheirFields) {
  const TDataSet& rows = store_.cdsVELK();
  const std::pair<MeasurementColumnId, QString> expected[] = {
      {MeasurementColumnId::DateTime, QStringLiteral("5.03.2012      9:05:07")},
      {MeasurementColumnId::Number, QStringLiteral("-12")},
      {MeasurementColumnId::H, QStringLiteral("   31,3")},
      {MeasurementColumnId::StuffName, QStringLiteral("Сталь")},
      {MeasurementColumnId::StuffVelocity, QStringLiteral("5920")},
      {MeasurementColumnId::PECType, QStringLiteral("C10")},
      {MeasurementColumnId::Comment, QString()},
  };
  for (const auto& [id, text] : expected) {
    const MeasurementColumn& column = ColumnOf(id);
    EXPECT_EQ(ColumnText(rows, 0, column, kComma), text) << column.title;
    // FieldText must agree with ColumnText for each field-backed column, so both paths format
    // through the same handlers.
    EXPECT_EQ(store_.FieldText(0, column.field, kComma), text) << column.title;
  }
  // Accuracy has no column, yet FieldText still formats its stored value.
  EXPECT_EQ(store_.FieldText(0, cdsVELKAccuracy, kComma), QStringLiteral("1"));
  // Thinning has no field, so ColumnText returns the empty text for it here.
  EXPECT_EQ(ColumnText(rows, 0, ColumnOf(MeasurementColumnId::Thinning), kComma), QString());
}

// A null field has the empty text, and the thickness without a row's "Accuracy" shows no decimals.
TEST_F(ColumnTexts, OfNullFieldsAreEmpty) {
  TDataSet& rows = store_.cdsVELK();
  // The only row is edited so that Number and Accuracy become null before the handlers read them.
  rows.First();
  rows.Edit();
  rows.SetValue(cdsVELKNumber, TFieldValue{});
  rows.SetValue(cdsVELKAccuracy, TFieldValue{});
  rows.Post();
  EXPECT_EQ(ColumnText(rows, 0, ColumnOf(MeasurementColumnId::Number), kComma), QString());
  // With Accuracy null the same 31.25 mm shows as whole millimetres, still padded to seven
  // characters.
  EXPECT_EQ(ColumnText(rows, 0, ColumnOf(MeasurementColumnId::H), kComma), QStringLiteral("     31"));
  EXPECT_EQ(store_.FieldText(0, cdsVELKAccuracy, kComma), QString());
}

}  // namespace
