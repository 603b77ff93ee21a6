// Bad input changes nothing and never hangs: a line with more cells than its header, thicknesses outside the
// bounds the program uses, texts that would start a spreadsheet formula or break the CSV's quoted material, a
// header of very many columns; readings ten times off their material's median named implausible.
#include <gtest/gtest.h>

#include <ostream>

#include "common/CaseNames.h"
#include "import/ImportSupport.h"
#include "import/MeasurementImport.h"

using namespace velk;
using velk::testing::Utf8;

namespace {

// A bad line, a label that names the test, and a piece of text the refusal's reason must contain.
struct BadCellCase {
  const char* label;
  QString line;  // after the header "Date,Thickness,Number,Material,Label,Comment"
  const char* says;
};
void PrintTo(const BadCellCase& c, std::ostream* os) {
  *os << c.label;
}
class BadCellTest : public ::testing::TestWithParam<BadCellCase> {};

TEST_P(BadCellTest, RefusesItsLineWithTheReason) {
  const ImportReading r = ReadImportBytes(Utf8(QStringLiteral("Date,Thickness,Number,Material,Label,Comment\n"
                                                              "1.02.2024,5.5,1,Steel,A,\n") +
                                               GetParam().line + QStringLiteral("\n1.02.2024,5.6,3,Steel,C,\n")),
                                          {});
  // On failure, prints every refused line with its reason.
  ASSERT_EQ(r.refused.size(), 1u) << RefusedLinesText(r.refused).toStdString();
  EXPECT_EQ(r.refused[0].line, 3);
  EXPECT_TRUE(r.refused[0].reason.contains(QString::fromUtf8(GetParam().says))) << r.refused[0].reason.toStdString();
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_TRUE(ImportSummaryText(r, {}).contains(QStringLiteral("Строка 3: ")));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BadCellTest,
    ::testing::Values(
        // An unquoted decimal comma in a comma-separated file: never thickness 5 and number 5.
        BadCellCase{"more cells than the header", QStringLiteral("1.02.2024,5,5,1,Steel,B,x"), "больше значений (7)"},
        BadCellCase{"too thin to show", QStringLiteral("1.02.2024,0.0000000000000000000000001,2,Steel,B,"),
                    "не положительное"},
        BadCellCase{"thicker than 10 000 mm", QStringLiteral("1.02.2024,999999.9,2,Steel,B,"), "больше 10 000 мм"},
        BadCellCase{"material as a formula", QStringLiteral("1.02.2024,5.5,2,=HYPERLINK(\"http://x\"),B,"),
                    "таблица примет его за формулу"},
        BadCellCase{"material breaking the quotes", QStringLiteral("1.02.2024,5.5,2,\"x\"\";=1+1;\"\"y\",B,"),
                    "содержит кавычку"},
        BadCellCase{"label as a formula", QStringLiteral("1.02.2024,5.5,2,Steel,+B,"), "метка точки «+B»"},
        BadCellCase{"comment as a formula", QStringLiteral("1.02.2024,5.5,2,Steel,B,@SUM(A1)"), "комментарий"},
        BadCellCase{"comment starting with a minus", QStringLiteral("1.02.2024,5.5,2,Steel,B,-1"), "«-»"}),
    velk::testing::NameFromLabel<&BadCellCase::label>());

// With stripFormulaMarks the marks are removed instead of the line being refused: the quoted
// material "=x"";1" loses its leading = and its quote to give x;1, @B becomes B and "-- later"
// becomes later.
TEST(BadInput, FormulaMarksAndQuotesAreStrippedWhenTheUserAgrees) {
  ImportOptions options;
  options.stripFormulaMarks = true;
  const ImportReading r = ReadImportBytes(Utf8(QStringLiteral("Date,Thickness,Material,Label,Comment\n"
                                                              "1.02.2024,5.5,\"=x\"\";1\",@B,-- later\n")),
                                          options);
  ASSERT_EQ(r.rows.size(), 1u) << RefusedLinesText(r.refused).toStdString();
  EXPECT_EQ(r.rows[0].row.measurement.StuffName, QStringLiteral("x;1"));
  EXPECT_EQ(r.rows[0].row.label, QStringLiteral("B"));
  EXPECT_EQ(r.rows[0].row.comment, QStringLiteral("later"));
}

TEST(BadInput, AHeaderOfManyColumnsIsReadWithoutStalling) {
  // 200 000 columns in under 2 MB: the reading stays linear in the file.
  QByteArray file = "Date;Thickness";
  for (int i = 0; i < 200000; ++i) file += ";x";
  file += "\n1.02.2024;5,5\n";
  // With ';' as the separator, 5,5 stays one cell of the second column.
  const ImportReading r = ReadImportBytes(file, {}, 3);
  ASSERT_EQ(r.rows.size(), 1u);
  // The two named columns plus the 200 000 added ones.
  EXPECT_EQ(r.columnsInFile, 200002);
  // The settings text stays under 2000 characters however many columns the file has.
  EXPECT_TRUE(ImportSettingsText(r).size() < 2000) << "the column list is bounded";
}

TEST(BadInput, ReadingsTenTimesOffTheirMaterialsMedianAreNamedAndKeptUnlessLeftOut) {
  ImportReading r = ReadImportBytes(Utf8(QStringLiteral("Date;Thickness;Material\n"
                                                        "1.02.2024;0,803;Steel\n"
                                                        "1.02.2024;0,799;Steel\n"
                                                        "1.02.2024;803;Steel\n"
                                                        "1.02.2024;0,801;Steel\n"
                                                        "1.02.2024;25,0;Pipe\n")),
                                    {});
  ASSERT_EQ(r.implausible.size(), 1u);
  EXPECT_EQ(r.implausible[0].line, 4);
  EXPECT_TRUE(r.implausible[0].reason.startsWith(QStringLiteral("803 мм"))) << r.implausible[0].reason.toStdString();
  EXPECT_TRUE(r.implausible[0].reason.contains(QStringLiteral("больше медианы материала «Steel»")))
      << r.implausible[0].reason.toStdString();
  EXPECT_EQ(r.rows.size(), 5u);
  EXPECT_TRUE(ImportSummaryText(r, {}).contains(QStringLiteral("Неправдоподобные показания: 1\nСтрока 4: 803 мм")));
  // Removes the named row from rows and records it in skipped under its line number.
  DropImplausibleRows(r);
  EXPECT_EQ(r.rows.size(), 4u);
  ASSERT_EQ(r.skipped.size(), 1u);
  EXPECT_EQ(r.skipped[0].line, 4);
}

}  // namespace
