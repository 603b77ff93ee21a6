// Files as inspectors keep them: a preamble above the header with the survey's date, several readings per row
// (angles around a CML, tml-1…n) labelled from their row and column, the lettered grid matrix, point labels
// from the usual headers; empty and "N/A" readings skipped and counted.
#include <gtest/gtest.h>

#include <ostream>

#include "common/CaseNames.h"
#include "common/ProjectSupport.h"
#include "import/ImportSupport.h"
#include "import/MeasurementImport.h"

using namespace velk;
using velk::testing::At;
using velk::testing::Cp1251;
using velk::testing::Utf8;

namespace {

// A row's point label and its thickness in millimetres, so results can be compared as the file
// shows them.
struct Reading {
  QString label;
  double millimetres;
};

// Multiplies H by 1000 to get millimetres back, keeping row order.
std::vector<Reading> ReadingsOf(const ImportReading& r) {
  std::vector<Reading> list;
  for (const ImportedRow& row : r.rows) list.push_back({row.row.label, row.row.measurement.H * 1000});
  return list;
}

// The count is checked first, with the refused lines as the message, so a short list shows why
// rows were lost.
void ExpectReadings(const ImportReading& r, const std::vector<Reading>& expected) {
  const std::vector<Reading> got = ReadingsOf(r);
  ASSERT_EQ(got.size(), expected.size()) << RefusedLinesText(r.refused).toStdString();
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].label, expected[i].label) << i;
    EXPECT_NEAR(got[i].millimetres, expected[i].millimetres, 1e-9) << i;
  }
}

// An API 510 vessel survey as a spreadsheet exports it: company and date above, angles around each CML, a
// derived minimum column.
const char* const kVesselSurvey =
    "ACME Inspection Services,,,,,\n"
    "Location: Unit 4 Vessel V-101,,,,,\n"
    "Inspection Date: 11/14/2025,,,,,\n"
    ",,,,,\n"
    "CML,0°,45°,90°,135°,Tact\n"
    "6,0.512,0.508,N/A,,0.508\n"
    "7,0.498,0.501,0.499,0.497,0.497\n";

TEST(Readings, AnglesOfAVesselSurveyBelowAPreambleAreOneReadingEach) {
  ImportOptions options;
  options.material = QStringLiteral("SA-516-70");
  const ImportReading r = ReadImportBytes(Utf8(QString::fromUtf8(kVesselSurvey)), options);
  EXPECT_EQ(r.headerLine, 5);
  EXPECT_EQ(r.unit, ThicknessUnit::Millimetre);  // the header names no unit: read as chosen, and said
  ExpectReadings(r, {{QStringLiteral("6-0°"), 0.512},
                     {QStringLiteral("6-45°"), 0.508},
                     {QStringLiteral("7-0°"), 0.498},
                     {QStringLiteral("7-45°"), 0.501},
                     {QStringLiteral("7-90°"), 0.499},
                     {QStringLiteral("7-135°"), 0.497}});
  // emptyCells counts the blank and the N/A of CML 6. lines counts the two data rows only.
  EXPECT_EQ(r.emptyCells, 2);
  EXPECT_TRUE(r.refused.empty());
  EXPECT_EQ(r.lines, 2);
  // The inspection date of the preamble is the date of every row.
  for (const ImportedRow& row : r.rows) EXPECT_DOUBLE_EQ(row.row.measurement.DateTime, At(2025, 11, 14));
  const QString settings = ImportSettingsText(r);
  EXPECT_TRUE(settings.contains(QStringLiteral("Дата строк без даты: 14.11.2025 (из строки 3 файла)")))
      << settings.toStdString();
  EXPECT_TRUE(settings.contains(QStringLiteral("2 «0°» → Толщина, мм (0°)"))) << settings.toStdString();
  EXPECT_TRUE(ImportSummaryText(r, {}).contains(QStringLiteral("Пустых ячеек и N/A (пропущены): 2")));

  // The same file is read again with the unit set to inches, so every reading is converted to
  // millimetres.
  ImportOptions inches = options;
  inches.unit = ThicknessUnit::Inch;
  const ImportReading asInches = ReadImportBytes(Utf8(QString::fromUtf8(kVesselSurvey)), inches);
  ASSERT_FALSE(asInches.rows.empty());
  EXPECT_NEAR(asInches.rows[0].row.measurement.H * 1000, 13.00, 1e-9);  // 0.512 in = 13.0048 mm
  EXPECT_EQ(asInches.rows[0].row.measurement.Accuracy, 2);
}

// "Thickness (in)" in the header sets the unit to inches, and that column gives no reading. Each
// label joins the Location cell and the tml header, and the N/A of course 2 is skipped and
// counted. For example, 0.375 in is 9.525 mm, kept as 9.53.
TEST(Readings, TmlColumnsOfATankSurveyAreLabelledWithTheirRow) {
  const ImportReading r = ReadImportBytes(Utf8(QStringLiteral("Tank T-3 shell survey\n"
                                                              "Date: 2025-06-30\n"
                                                              "Location,tml-1,tml-2,tml-3,Thickness (in)\n"
                                                              "Shell Crs 1,0.375,0.371,0.380,0.371\n"
                                                              "Shell Crs 2,0.362,N/A,0.366,0.362\n")),
                                          {});
  EXPECT_EQ(r.unit, ThicknessUnit::Inch);
  ExpectReadings(r, {{QStringLiteral("Shell Crs 1-tml-1"), 9.53},
                     {QStringLiteral("Shell Crs 1-tml-2"), 9.42},
                     {QStringLiteral("Shell Crs 1-tml-3"), 9.65},
                     {QStringLiteral("Shell Crs 2-tml-1"), 9.19},
                     {QStringLiteral("Shell Crs 2-tml-3"), 9.3}});
  EXPECT_EQ(r.emptyCells, 1);
  EXPECT_DOUBLE_EQ(r.rows[0].row.measurement.DateTime, At(2025, 6, 30));
}

// The header ";A;B;C" has an empty first cell. Each label is the column letter followed by the
// row's number. The four empty cells are one in row 2 and three in row 3.
TEST(Readings, AGridMatrixLabelsEachCellAsTheFileNamesIt) {
  const ImportReading r = ReadImportBytes(Cp1251(QStringLiteral("Резервуар РВС-5000, пояс 1\r\n"
                                                                "Дата контроля: 12.05.2025\r\n"
                                                                ";A;B;C\r\n"
                                                                "1;12,1;12,0;11,9\r\n"
                                                                "2;11,8;;12,2\r\n"
                                                                "3;;;\r\n")),
                                          {});
  EXPECT_EQ(r.format, ImportFormat::GridMatrix);
  ExpectReadings(r, {{QStringLiteral("A1"), 12.1},
                     {QStringLiteral("B1"), 12.0},
                     {QStringLiteral("C1"), 11.9},
                     {QStringLiteral("A2"), 11.8},
                     {QStringLiteral("C2"), 12.2}});
  EXPECT_EQ(r.emptyCells, 4);
  // A row with no reading at all is named, not dropped silently.
  ASSERT_EQ(r.skipped.size(), 1u);
  EXPECT_EQ(r.skipped[0].line, 6);
  EXPECT_DOUBLE_EQ(r.rows[0].row.measurement.DateTime, At(2025, 5, 12));
}

// One header text that must be taken as the point-label column.
struct LabelHeaderCase {
  const char* header;
};
void PrintTo(const LabelHeaderCase& c, std::ostream* os) {
  *os << c.header;
}
class LabelHeaderTest : public ::testing::TestWithParam<LabelHeaderCase> {};

// The header is put between Date and Thickness, and the single row's label must come from that
// column.
TEST_P(LabelHeaderTest, NamesThePointLabel) {
  const QString header = QString::fromUtf8(GetParam().header);
  const ImportReading r =
      ReadImportBytes(Utf8(QStringLiteral("Date;%1;Thickness\n04.11.2025;N-7;5,5\n").arg(header)), {});
  ASSERT_EQ(r.rows.size(), 1u) << RefusedLinesText(r.refused).toStdString();
  EXPECT_EQ(r.rows[0].row.label, QStringLiteral("N-7"));
}

// Test names come from the index, because gtest allows only letters, digits and underscores in
// names, and headers such as "Noz." or "Точка" do not fit.
INSTANTIATE_TEST_SUITE_P(Headers, LabelHeaderTest,
                         ::testing::Values(LabelHeaderCase{"Точка"}, LabelHeaderCase{"ТК"}, LabelHeaderCase{"Место"},
                                           LabelHeaderCase{"CML"}, LabelHeaderCase{"TML"}, LabelHeaderCase{"ID"},
                                           LabelHeaderCase{"Location"}, LabelHeaderCase{"Loc"},
                                           LabelHeaderCase{"Point"}, LabelHeaderCase{"Noz."}),
                         [](const ::testing::TestParamInfo<LabelHeaderCase>& info) {
                           return "Header" + std::to_string(info.index);
                         });

TEST(Readings, ALabelTheProjectWouldRefuseIsRefusedWithItsLine) {
  const ImportReading r = ReadImportBytes(Utf8(QStringLiteral("Date;CML;0°;90°\n"
                                                              "04.11.2025;#3;5,1;5,2\n"
                                                              "04.11.2025;4;5,1;5,2\n")),
                                          {});
  ASSERT_EQ(r.refused.size(), 1u);
  EXPECT_EQ(r.refused[0].line, 2);
  EXPECT_TRUE(r.refused[0].reason.contains(QStringLiteral("метка точки"))) << r.refused[0].reason.toStdString();
  EXPECT_EQ(r.rows.size(), 2u);
}

// With no date in the file or the options, the read throws, and the message points to --date. With
// a date given, every row gets that day at midnight, and the settings say it was set by the user.
TEST(Readings, AFileWithoutADateAnywhereNeedsOneGiven) {
  const QByteArray file = Utf8(QStringLiteral("CML,Thickness\n1,5.5\n2,5.6\n"));
  try {
    ReadImportBytes(file, {});
    ADD_FAILURE() << "read";
  } catch (const ImportError& e) {
    EXPECT_TRUE(e.Message().contains(QStringLiteral("--date"))) << e.what();
  }
  ImportOptions options;
  options.date = QDate(2025, 3, 1);
  const ImportReading r = ReadImportBytes(file, options);
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_DOUBLE_EQ(r.rows[1].row.measurement.DateTime, At(2025, 3, 1));
  EXPECT_TRUE(ImportSettingsText(r).contains(QStringLiteral("(задана пользователем)")));
}

// The date line after the rows is taken as the rows' date and is not refused as a bad row.
TEST(Readings, ADateInAFooterIsTheDateOfTheRows) {
  const ImportReading r = ReadImportBytes(Utf8(QStringLiteral("Noz.;Thk (in)\nN1;0.250\nN2;0.262\n"
                                                              "Inspection Date: 10/28/2025\n")),
                                          {});
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_TRUE(r.refused.empty()) << RefusedLinesText(r.refused).toStdString();
  EXPECT_DOUBLE_EQ(r.rows[0].row.measurement.DateTime, At(2025, 10, 28));
}

}  // namespace
