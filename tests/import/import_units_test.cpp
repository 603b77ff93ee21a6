// Thicknesses and velocities in the unit the file gives them (its header, a units column, the cell itself) or, in
// a file that names none, the unit chosen for it; stored in mm with the decimals the file's precision keeps, and
// the unit used always named in the summary.
#include <gtest/gtest.h>

#include <ostream>

#include "common/CaseNames.h"
#include "import/ImportSupport.h"
#include "import/MeasurementImport.h"

using namespace velk;
using velk::testing::Utf8;

namespace {

// One unit case: the file text, the unit chosen in the options (empty means none chosen), the
// first row's thickness in mm and stored Accuracy, and a text that the settings or the summary
// must contain.
struct UnitCase {
  const char* label;
  QString file;
  std::optional<ThicknessUnit> option;
  double millimetres;  // of the first row
  // Decimals kept in mm, following the precision the file wrote the value with.
  int32_t accuracy;
  const char* summarySays;
};
void PrintTo(const UnitCase& c, std::ostream* os) {
  *os << c.label;
}

class UnitTest : public ::testing::TestWithParam<UnitCase> {};

// Every refused line fails the test with its line number and reason before the first row is
// checked.
TEST_P(UnitTest, TheThicknessIsStoredInMillimetresWithTheFilesPrecision) {
  const UnitCase& c = GetParam();
  ImportOptions options;
  options.unit = c.option;
  const ImportReading r = ReadImportBytes(Utf8(c.file), options);
  for (const RefusedLine& refused : r.refused) ADD_FAILURE() << refused.line << ": " << refused.reason.toStdString();
  ASSERT_FALSE(r.rows.empty());
  // H is stored in metres, hence the factor 1000 to compare with millimetres.
  EXPECT_NEAR(r.rows[0].row.measurement.H * 1000, c.millimetres, 1e-9);
  EXPECT_EQ(r.rows[0].row.measurement.Accuracy, c.accuracy);
  // The expected words may sit in either text, so both are joined; the summary is built with empty
  // AddedRows since nothing is added to a project here.
  const QString summary = ImportSettingsText(r) + ImportSummaryText(r, {});
  EXPECT_TRUE(summary.contains(QString::fromUtf8(c.summarySays))) << summary.toStdString();
  EXPECT_TRUE(ImportSettingsText(r).contains(QStringLiteral("Единица толщины: ")))
      << ImportSettingsText(r).toStdString();
}

// Worked numbers: 0.797 in × 25.4 = 20.2438 mm, kept to 2 decimals as 20.24; "0.5" in, written to
// a tenth, is 12.7 mm kept whole as 13; "0.500" in is 12.70; 30 mils = 0.762 mm, kept as 0.76;
// 0.20 in = 5.08 mm, kept as 5.1; with no unit named and none chosen, 0.797 stays 0.797 mm with 3
// decimals.
INSTANTIATE_TEST_SUITE_P(
    Files, UnitTest,
    ::testing::Values(
        UnitCase{"inches in the header",
                 QStringLiteral("Date,CML,Thickness (in)\n11/4/2025,1,0.797\n"),
                 {},
                 20.24,
                 2,
                 "Единица толщины: дюймы"},
        UnitCase{"Thk in inches to a tenth", QStringLiteral("Date,Thk (in)\n2025-11-04,0.5\n"), {}, 13, 0, "дюймы"},
        UnitCase{"a units column",
                 QStringLiteral("Date;Units;Thickness\n04.11.2025;in;0,500\n"),
                 {},
                 12.7,
                 2,
                 "единица указана в ячейке"},
        UnitCase{"the unit in the cell", QStringLiteral("Date;Thickness\n04.11.2025;0.100 in\n"), {}, 2.54, 2, "мм"},
        UnitCase{"mils", QStringLiteral("Date;Wall thickness, mils\n04.11.2025;30\n"), {}, 0.76, 2, "милы"},
        UnitCase{"inch mark", QStringLiteral("Date;Thk\"\n04.11.2025;0.20\n"), {}, 5.1, 1, "дюймы"},
        UnitCase{"millimetres named in Russian",
                 QStringLiteral("Дата;Толщина, мм\n04.11.2025;12,34\n"),
                 {},
                 12.34,
                 2,
                 "Единица толщины: мм"},
        UnitCase{"no unit read in the chosen one", QStringLiteral("Date;Thickness\n04.11.2025;0.797\n"),
                 ThicknessUnit::Inch, 20.24, 2, "дюймы"},
        UnitCase{"no unit and no choice is mm, and said so",
                 QStringLiteral("Date;Thickness\n04.11.2025;0.797\n"),
                 {},
                 0.797,
                 3,
                 "мм"}),
    velk::testing::NameFromLabel<&UnitCase::label>());

// The settings text names where the unit came from: read from the file's header, or taken as mm by
// default when the file names none.
TEST(Units, TheSettingsSayWhereTheUnitCameFrom) {
  const ImportReading named = ReadImportBytes(Utf8(QStringLiteral("Date;Thickness (in)\n04.11.2025;0.5\n")), {});
  EXPECT_TRUE(ImportSettingsText(named).contains(QStringLiteral("дюймы (указана в файле)")))
      << ImportSettingsText(named).toStdString();
  const ImportReading unnamed = ReadImportBytes(Utf8(QStringLiteral("Date;Thickness\n04.11.2025;0.8\n")), {});
  EXPECT_TRUE(ImportSettingsText(unnamed).contains(QStringLiteral("мм (файл её не называет, взята по умолчанию)")))
      << ImportSettingsText(unnamed).toStdString();
}

// An unknown unit in the header throws ImportError quoting the whole header cell in «»; an unknown
// unit in a single cell refuses only that line, quoting the unit, and the next line is still read.
TEST(Units, AnUnknownUnitIsRefusedWithItsText) {
  try {
    ReadImportBytes(Utf8(QStringLiteral("Date;Thickness (cm)\n04.11.2025;1\n")), {});
    ADD_FAILURE() << "read";
  } catch (const ImportError& e) {
    EXPECT_TRUE(e.Message().contains(QStringLiteral("«Thickness (cm)»"))) << e.what();
  }
  const ImportReading r = ReadImportBytes(Utf8(QStringLiteral("Date;Thickness\n04.11.2025;1 furlong\n"
                                                              "04.11.2025;2\n")),
                                          {});
  ASSERT_EQ(r.refused.size(), 1u);
  EXPECT_EQ(r.refused[0].line, 2);
  EXPECT_TRUE(r.refused[0].reason.contains(QStringLiteral("«furlong»"))) << r.refused[0].reason.toStdString();
}

// 0.2330 in/µs × 25 400 m/s per in/µs = 5918.2, stored as 5918 m/s.
TEST(Units, VelocitiesInOtherUnitsAndWithThousandsSpacesAreRead) {
  const ImportReading r = ReadImportBytes(Utf8(QStringLiteral("Date;Thickness;Velocity (in/µs)\n"
                                                              "04.11.2025;5;0.2330\n")),
                                          {});
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0].row.measurement.StuffVelocity, 5918);
  // A no-break space and a plain space both group thousands, so both cells read 5920; the
  // thickness cells use decimal commas, so "1.234" in the velocity column reads as 1234.
  const ImportReading spaced = ReadImportBytes(Utf8(QStringLiteral("Дата;Толщина;Скорость, м/с\n"
                                                                   "04.11.2025;5,5;5\u00A0920\n"
                                                                   "04.11.2025;6,5;5 920\n"
                                                                   "04.11.2025;7,5;1.234\n")),
                                               {});
  ASSERT_EQ(spaced.rows.size(), 3u) << RefusedLinesText(spaced.refused).toStdString();
  EXPECT_EQ(spaced.rows[0].row.measurement.StuffVelocity, 5920);
  EXPECT_EQ(spaced.rows[1].row.measurement.StuffVelocity, 5920);
  EXPECT_EQ(spaced.rows[2].row.measurement.StuffVelocity, 1234);  // a dot beside decimal commas groups thousands
}

// One cell to parse: its text, the decimal separator passed as a hint (a null QChar passes none),
// and the expected value and number of decimal places.
struct NumberCase {
  const char* label;
  const char* cell;
  QChar decimal;
  double value;
  int places;
};
void PrintTo(const NumberCase& c, std::ostream* os) {
  *os << c.label;
}
class NumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberTest, IsReadAsSpreadsheetsWriteIt) {
  const std::optional<DecimalValue> v = ParseDecimal(QString::fromUtf8(GetParam().cell), GetParam().decimal);
  ASSERT_TRUE(v.has_value());
  EXPECT_DOUBLE_EQ(v->value, GetParam().value);
  EXPECT_EQ(v->places, GetParam().places);
}

// "12,50" keeps 2 places even though its value is 12.5; "1 234,5" with a comma hint is 1234.5 with
// 1 place; a lone "12.5" in a comma file still reads as 12.5.
INSTANTIATE_TEST_SUITE_P(
    Cells, NumberTest,
    ::testing::Values(NumberCase{"decimal comma", "12,50", QChar(), 12.5, 2},
                      NumberCase{"decimal point", "0.797", QChar(), 0.797, 3},
                      NumberCase{"space groups", "1 234,5", QLatin1Char(','), 1234.5, 1},
                      NumberCase{"no-break space groups", "5\u00A0920", QChar(), 5920, 0},
                      NumberCase{"dot groups beside a decimal comma", "1.234,5", QLatin1Char(','), 1234.5, 1},
                      NumberCase{"comma groups beside a decimal point", "1,234.5", QLatin1Char('.'), 1234.5, 1},
                      NumberCase{"a lone dot in a comma file is still a point", "12.5", QLatin1Char(','), 12.5, 1}),
    velk::testing::NameFromLabel<&NumberCase::label>());

// An exponent, inf, nan, a second comma, a badly grouped "1 23", an empty cell, a double sign and
// hex all give no value rather than a partly parsed one.
TEST(Numbers, WhatIsNoNumberStaysNone) {
  for (const char* text : {"1e5", "inf", "nan", "12,3,4", "1 23", "", "--1", "0x10"})
    EXPECT_FALSE(ParseDecimal(QString::fromUtf8(text), QChar()).has_value()) << text;
}

}  // namespace
