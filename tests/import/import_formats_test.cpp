// Files of each kind read into rows: the program's own CSV export, delimited files with a header in Russian or
// English, files without a header read by a column mapping.
#include <gtest/gtest.h>

#include <QDate>
#include <QTime>
#include <cmath>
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

// Lines exactly as the export writes them: CR after each, Windows-1251, the thickness 7 wide.
TEST(OwnExport, LinesComeBackWithEveryValue) {
  // Three export lines with no header, each ending in a bare CR and encoded as Windows-1251.
  const QByteArray file =
      Cp1251(QStringLiteral("5.03.2012; 9:05:07; 12;   12,34; \"Сталь\"; 5920; \"С 5\"\r"
                            "25.12.2011; 23:59:59; -3; 1500,000; \"Ст\"; 3\"; 0; \"C10\"\r"
                            "1.01.2013; 8:00:00; 7;      13; \"\"; 6300; \"?\"\r"));
  // Empty options, so the format, date order and encoding all come from the bytes.
  const ImportReading r = ReadImportBytes(file, {});
  EXPECT_EQ(r.format, ImportFormat::OwnExport);
  EXPECT_EQ(r.dateOrder, DateOrder::DayMonthYear);
  EXPECT_EQ(r.encoding, QStringLiteral("Windows-1251"));
  EXPECT_TRUE(r.refused.empty());
  ASSERT_EQ(r.rows.size(), 3u);
  // lines counts data lines, here all three.
  EXPECT_EQ(r.lines, 3);

  const TMeasurement& a = r.rows[0].row.measurement;
  EXPECT_EQ(r.rows[0].line, 1);
  EXPECT_DOUBLE_EQ(a.DateTime, At(2012, 3, 5, 9, 5, 7));
  EXPECT_EQ(a.Number, 12);
  // 12,34 mm is stored as 0.01234, the millimetres divided by 1000. The two digits after the comma
  // become Accuracy 2.
  EXPECT_DOUBLE_EQ(a.H, 0.01234);
  EXPECT_EQ(a.Accuracy, 2);
  EXPECT_EQ(a.StuffName, QStringLiteral("Сталь"));
  EXPECT_EQ(a.StuffVelocity, 5920);
  // Here "С 5" starts with the Cyrillic letter, which gives transducer 0.
  EXPECT_EQ(a.PECType, 0);

  // A quote and a semicolon inside the material are written unchanged; the Latin C names transducer 1.
  const TMeasurement& b = r.rows[1].row.measurement;
  // The material is `Ст"; 3`: the cell runs from its opening quote to the quote that ends it
  // before the next field. 1500,000 mm becomes 1.5 with Accuracy 3.
  EXPECT_EQ(b.Number, -3);
  EXPECT_EQ(b.StuffName, QStringLiteral("Ст\"; 3"));
  EXPECT_DOUBLE_EQ(b.H, 1.5);
  EXPECT_EQ(b.Accuracy, 3);
  EXPECT_EQ(b.StuffVelocity, 0);
  EXPECT_EQ(b.PECType, 1);

  const TMeasurement& c = r.rows[2].row.measurement;
  // "13" has no decimal part, so Accuracy is 0. The empty quotes give an empty material. "?" reads
  // back as a transducer whose text is again "?".
  EXPECT_EQ(c.Accuracy, 0);
  EXPECT_DOUBLE_EQ(c.H, 0.013);
  EXPECT_EQ(c.StuffName, QString());
  EXPECT_EQ(TMainDataModule::TransducerText(c.PECType), QStringLiteral("?"));
}

// A material that would make a cell of its own starting a formula in a spreadsheet is refused, or taken without
// the quotes and the formula's mark when asked.
TEST(OwnExport, AMaterialThatWouldStartAFormulaIsStopped) {
  const QByteArray file =
      Cp1251(QStringLiteral("5.03.2012; 9:05:07; 12;   12,34; \"x\";=1+1;\"y\"; 5920; \"С 5\"\r"
                            "5.03.2012; 9:05:08; 13;   12,34; \"=HYPERLINK(1)\"; 5920; \"С 5\"\r"));
  // By default both lines are refused. The first reason mentions the quote, the second the
  // formula.
  const ImportReading refused = ReadImportBytes(file, {});
  ASSERT_EQ(refused.refused.size(), 2u);
  EXPECT_TRUE(refused.refused[0].reason.contains(QStringLiteral("кавычку"))) << refused.refused[0].reason.toStdString();
  EXPECT_TRUE(refused.refused[1].reason.contains(QStringLiteral("формулу"))) << refused.refused[1].reason.toStdString();
  ImportOptions strip;
  strip.stripFormulaMarks = true;
  const ImportReading stripped = ReadImportBytes(file, strip);
  ASSERT_EQ(stripped.rows.size(), 2u);
  EXPECT_EQ(stripped.rows[0].row.measurement.StuffName, QStringLiteral("x;=1+1;y"));
  EXPECT_EQ(stripped.rows[1].row.measurement.StuffName, QStringLiteral("HYPERLINK(1)"));
}

// What the export writes under other regional settings: a decimal point, another time separator.
TEST(OwnExport, OtherRegionalSeparatorsAreRead) {
  // The time uses dots (9.05.07) and the thickness a decimal point (12.34). "РС10" gives
  // transducer 3.
  const ImportReading r =
      ReadImportBytes(Cp1251(QStringLiteral("5.03.2012; 9.05.07; 1;   12.34; \"Медь\"; 4700; \"РС10\"\r")), {});
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_DOUBLE_EQ(r.rows[0].row.measurement.DateTime, At(2012, 3, 5, 9, 5, 7));
  EXPECT_DOUBLE_EQ(r.rows[0].row.measurement.H, 0.01234);
  EXPECT_EQ(r.rows[0].row.measurement.PECType, 3);
}

// One delimited file, its options, and what its second data row must read as, together with the
// encoding and separator that must be detected.
struct DelimitedCase {
  const char* label;
  QByteArray file;
  ImportOptions options;
  // The second data row, as read.
  TDateTime DateTime;
  double H;
  int32_t accuracy;
  int32_t number;  // 0: the file gives none, the row gets one on adding
  QString material;
  QString pointLabel;
  QString comment;
  QString encoding;
  QChar separator;
};
void PrintTo(const DelimitedCase& c, std::ostream* os) {
  *os << c.label;
}

// Parse throws ImportError on a bad mapping, as the BadMappingTest cases show, so a bad text here
// fails the whole suite's setup.
ImportOptions Columns(const char* text, const char* material = "") {
  ImportOptions options;
  options.columns = ColumnMapping::Parse(QString::fromUtf8(text));
  options.material = QString::fromUtf8(material);
  return options;
}
// Options that only supply the material for files with no material column.
ImportOptions Material(const char* material) {
  ImportOptions options;
  options.material = QString::fromUtf8(material);
  return options;
}

class DelimitedFileTest : public ::testing::TestWithParam<DelimitedCase> {};

// ownNumber must be true exactly when the file gave the row a number, that is when the expected
// number is not 0. None of these files names a transducer.
TEST_P(DelimitedFileTest, SecondRowIsReadWithEveryValue) {
  const DelimitedCase& c = GetParam();
  const ImportReading r = ReadImportBytes(c.file, c.options);
  EXPECT_EQ(r.format, ImportFormat::Delimited);
  EXPECT_EQ(r.encoding, c.encoding);
  EXPECT_EQ(r.separator, c.separator);
  // Each refused line is reported with its number and reason, not just counted.
  for (const RefusedLine& refused : r.refused) ADD_FAILURE() << refused.line << ": " << refused.reason.toStdString();
  ASSERT_EQ(r.rows.size(), 2u);
  const NewRow& row = r.rows[1].row;
  EXPECT_DOUBLE_EQ(row.measurement.DateTime, c.DateTime);
  EXPECT_DOUBLE_EQ(row.measurement.H, c.H);
  EXPECT_EQ(row.measurement.Accuracy, c.accuracy);
  EXPECT_EQ(row.measurement.Number, c.number);
  EXPECT_EQ(r.rows[1].ownNumber, c.number != 0);
  EXPECT_EQ(row.measurement.StuffName, c.material);
  EXPECT_EQ(row.label, c.pointLabel);
  EXPECT_EQ(row.comment, c.comment);
  EXPECT_FALSE(row.hasTransducer);
}

// Case 1: 9,75 mm reads as 0.00975 with Accuracy 2, and the empty comment of row 1 is allowed.
// Case 2: one "Дата, время" column, tabs, CRLF line ends, and the material taken from the options.
// Case 3: the quoted comment keeps its comma and semicolon, and 9.5 gives Accuracy 1. Case 4: no
// header, and both the space and "T" date-time forms are read. Case 5: the byte order mark still
// reports UTF-8, and 2/2/2024 is the same date in either order.
INSTANTIATE_TEST_SUITE_P(
    Files, DelimitedFileTest,
    ::testing::Values(DelimitedCase{"Russian header semicolons decimal comma UTF-8",
                                    Utf8(QStringLiteral("Дата;Время;Толщина, мм;№;Материал;Точка;Комментарий\n"
                                                        "01.02.2024;10:00;12,5;1;Сталь 20;Т-1;\n"
                                                        "01.02.2024;10:01:30;9,75;2;Сталь 20;Т-2;у опоры\n")),
                                    {},
                                    At(2024, 2, 1, 10, 1, 30),
                                    0.00975,
                                    2,
                                    2,
                                    QStringLiteral("Сталь 20"),
                                    QStringLiteral("Т-2"),
                                    QStringLiteral("у опоры"),
                                    QStringLiteral("UTF-8"),
                                    QLatin1Char(';')},
                      DelimitedCase{"Russian header tabs Windows-1251 one date-time column",
                                    Cp1251(QStringLiteral("Дата, время\tH, мм\tСкорость, м/с\tПримечание\r\n"
                                                          "5.03.2012 9:05:07\t12,3\t5920\tпервый\r\n"
                                                          "5.03.2012 9:06:00\t8\t5920\tвторой\r\n")),
                                    Material("Сталь"), At(2012, 3, 5, 9, 6), 0.008, 0, 0, QStringLiteral("Сталь"),
                                    QString(), QStringLiteral("второй"), QStringLiteral("Windows-1251"),
                                    QLatin1Char('\t')},
                      DelimitedCase{"English header commas decimal point quoted comment",
                                    Utf8(QStringLiteral("Point,Date,Time,Thickness (mm),Material,Notes\n"
                                                        "A1,2024-05-01,08:00:00,10.125,Steel,\"ok\"\n"
                                                        "A2,2024-05-01,08:05:00,9.5,Steel,\"pitting, 2 mm; deep\"\n")),
                                    {},
                                    At(2024, 5, 1, 8, 5),
                                    0.0095,
                                    1,
                                    0,
                                    QStringLiteral("Steel"),
                                    QStringLiteral("A2"),
                                    QStringLiteral("pitting, 2 mm; deep"),
                                    QStringLiteral("UTF-8"),
                                    QLatin1Char(',')},
                      DelimitedCase{"no header by a column mapping with a skipped column",
                                    Utf8(QStringLiteral("2024-05-01 08:00;x;4,0\n2024-05-01T08:00:10;y;4,05\n")),
                                    Columns("datetime,-,thickness", "Медь"), At(2024, 5, 1, 8, 0, 10), 0.00405, 2, 0,
                                    QStringLiteral("Медь"), QString(), QString(), QStringLiteral("UTF-8"),
                                    QLatin1Char(';')},
                      DelimitedCase{"header with a byte order mark and a date only",
                                    QByteArray("\xEF\xBB\xBF") + Utf8(QStringLiteral("date;thickness;number\n"
                                                                                     "1/2/2024;3,1;5\n"
                                                                                     "2/2/2024;3,2;6\n")),
                                    {},
                                    At(2024, 2, 2),
                                    0.0032,
                                    1,
                                    6,
                                    QString(),
                                    QString(),
                                    QString(),
                                    QStringLiteral("UTF-8"),
                                    QLatin1Char(';')}),
    velk::testing::NameFromLabel<&DelimitedCase::label>());

// Keys are trimmed and matched without regard to case. Text writes them lowercase, joined by
// commas, and parsing that text gives back an equal mapping.
TEST(ColumnMappingText, ReadsAndWritesTheSameKeys) {
  const ColumnMapping m = ColumnMapping::Parse(QStringLiteral(" Date, time ,-,THICKNESS,label"));
  EXPECT_EQ(m.columns, (std::vector<ImportColumn>{ImportColumn::Date, ImportColumn::Time, ImportColumn::Skip,
                                                  ImportColumn::Thickness, ImportColumn::Label}));
  EXPECT_EQ(m.Text(), QStringLiteral("date,time,-,thickness,label"));
  EXPECT_EQ(ColumnMapping::Parse(m.Text()), m);
}

struct BadMappingCase {
  const char* label;
  const char* text;
  const char* says;
};
void PrintTo(const BadMappingCase& c, std::ostream* os) {
  *os << c.label;
}
class BadMappingTest : public ::testing::TestWithParam<BadMappingCase> {};

// Parse must throw ImportError, and the message must contain the case's text. ADD_FAILURE runs
// only if Parse returned.
TEST_P(BadMappingTest, IsRefusedWithItsReason) {
  try {
    ColumnMapping::Parse(QString::fromUtf8(GetParam().text));
    ADD_FAILURE() << "accepted";
  } catch (const ImportError& e) {
    EXPECT_TRUE(e.Message().contains(QString::fromUtf8(GetParam().says))) << e.what();
  }
}

// datetime and date both give the date, so putting them together counts as naming the date twice.
INSTANTIATE_TEST_SUITE_P(Mappings, BadMappingTest,
                         ::testing::Values(BadMappingCase{"unknown key", "date,time,depth", "Неизвестный столбец"},
                                           BadMappingCase{"no thickness", "date,time", "нет столбца толщины"},
                                           BadMappingCase{"twice", "date,thickness,date", "дважды"},
                                           BadMappingCase{"date-time and date", "datetime,date,thickness", "дважды"}),
                         velk::testing::NameFromLabel<&BadMappingCase::label>());

}  // namespace
