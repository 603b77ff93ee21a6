// Text as spreadsheets write it: UTF-8 with or without a byte order mark, UTF-16 with one, Windows-1251 and
// Windows-1252 told apart; quoted cells holding separators, quotes and line breaks; lines of separators only are
// blank; a UTF-8 file spoilt by a few bytes is refused naming the first bad line, never read as another encoding.
#include <gtest/gtest.h>

#include <QStringEncoder>
#include <ostream>

#include "common/CaseNames.h"
#include "import/ImportSupport.h"
#include "import/MeasurementImport.h"

using namespace velk;
using velk::testing::Cp1251;
using velk::testing::Utf8;

namespace {

// Writes a byte order mark before the text, so the UTF-16 files carry the mark the reader must
// detect; both the little-endian and the big-endian case expect the reading to name the encoding
// simply "UTF-16".
QByteArray Encoded(const char* encoding, const QString& text) {
  QStringEncoder encoder(encoding, QStringEncoder::Flag::WriteBom);
  return encoder.encode(text);
}

// One file to read: its raw bytes, the encoding name ReadImportBytes must report, and the material
// the first row must decode to.
struct EncodingCase {
  const char* label;
  QByteArray file;
  const char* encoding;
  QString material;  // of the first row, as read
};
// Prints only the label, so a failing case is named in gtest output instead of dumping its bytes.
void PrintTo(const EncodingCase& c, std::ostream* os) {
  *os << c.label;
}
class EncodingTest : public ::testing::TestWithParam<EncodingCase> {};

// Passes when the encoding reported in the reading, in the settings text after "Кодировка: ",
// matches the case, and the first row's material decodes to the expected text; if no row was read,
// the refused lines are printed to show why.
TEST_P(EncodingTest, IsToldApartAndNamed) {
  const ImportReading r = ReadImportBytes(GetParam().file, {});
  EXPECT_EQ(r.encoding, QString::fromUtf8(GetParam().encoding));
  ASSERT_FALSE(r.rows.empty()) << RefusedLinesText(r.refused).toStdString();
  EXPECT_EQ(r.rows[0].row.measurement.StuffName, GetParam().material);
  EXPECT_TRUE(ImportSettingsText(r).contains(QStringLiteral("Кодировка: ") + QString::fromUtf8(GetParam().encoding)));
}

// Cyrillic sits in the header, the material and the comment, so a wrong choice among the encodings
// shows up as a garbled material.
const QString kRussian = QStringLiteral("Дата;Толщина, мм;Материал;Комментарий\n01.02.2024;12,5;Сталь 20;у опоры\n");

// The same header and row are encoded five ways; the Windows-1252 case is an English file whose
// non-ASCII bytes must not be read as Cyrillic.
INSTANTIATE_TEST_SUITE_P(
    Files, EncodingTest,
    ::testing::Values(
        EncodingCase{"UTF-8", Utf8(kRussian), "UTF-8", QStringLiteral("Сталь 20")},
        EncodingCase{"UTF-8 with a byte order mark", QByteArray("\xEF\xBB\xBF") + Utf8(kRussian), "UTF-8",
                     QStringLiteral("Сталь 20")},
        EncodingCase{"UTF-16 little-endian", Encoded("UTF-16LE", kRussian), "UTF-16", QStringLiteral("Сталь 20")},
        EncodingCase{"UTF-16 big-endian", Encoded("UTF-16BE", kRussian), "UTF-16", QStringLiteral("Сталь 20")},
        EncodingCase{"Windows-1251", Cp1251(kRussian), "Windows-1251", QStringLiteral("Сталь 20")},
        // Every US Excel CSV: "Ø" must not become "Ш".
        EncodingCase{"Windows-1252",
                     QByteArray("Date,Thickness (in),Material,Notes\n2/1/2024,0.500,\xD8 2-pipe,"
                                "Caf\xE9 side\n"),
                     "Windows-1252", QStringLiteral("Ø 2-pipe")}),
    velk::testing::NameFromLabel<&EncodingCase::label>());

TEST(Text, AStrayByteInAUtf8FileRefusesItNamingTheLine) {
  QByteArray file = Utf8(QStringLiteral("Дата;Толщина;Комментарий\n01.02.2024;5;Привет\n01.02.2024;6;мир\n"));
  // The byte goes in just before the last word, which lies on the third line of the file.
  file.insert(file.lastIndexOf("мир"), '\xC0');
  try {
    const ImportReading r = ReadImportBytes(file, {});
    ADD_FAILURE() << "read as " << r.encoding.toStdString();
  } catch (const ImportError& e) {
    EXPECT_TRUE(e.Message().contains(QStringLiteral("строка 3"))) << e.what();
    EXPECT_TRUE(e.Message().contains(QStringLiteral("UTF-8"))) << e.what();
  }
}

TEST(Text, QuotedCellsHoldSeparatorsQuotesAndLineBreaks) {
  const ImportReading r = ReadImportBytes(Utf8(QStringLiteral("Дата;Толщина;Комментарий\r\n"
                                                              "01.02.2024;5,1;\"питтинг,\r\nпроверить повторно\"\r\n"
                                                              "01.02.2024;5,2;\"a;b\"\r\n"
                                                              ";;;;\r\n"
                                                              " ; ; \r\n"
                                                              "01.02.2024;5,3;\r\n")),
                                          {});
  EXPECT_TRUE(r.refused.empty()) << RefusedLinesText(r.refused).toStdString();
  ASSERT_EQ(r.rows.size(), 3u);
  EXPECT_EQ(r.rows[0].row.comment, QStringLiteral("питтинг,\r\nпроверить повторно"));
  EXPECT_EQ(r.rows[1].line, 4);  // the line numbers count the line inside the quotes
  EXPECT_EQ(r.rows[1].row.comment, QStringLiteral("a;b"));
  EXPECT_EQ(r.rows[2].line, 7);
  // The count is three, the rows read, not the seven physical lines of the file.
  EXPECT_EQ(r.lines, 3);
}

TEST(Text, AQuoteNeverClosedRefusesItsLineOnly) {
  const ImportReading r = ReadImportBytes(Utf8(QStringLiteral("Дата;Толщина;Комментарий\n"
                                                              "01.02.2024;5,1;\"не закрыта\n"
                                                              "01.02.2024;5,2;\n"
                                                              "01.02.2024;5,3;\n")),
                                          {});
  ASSERT_EQ(r.refused.size(), 1u);
  EXPECT_EQ(r.refused[0].line, 2);
  // The reason names the quote ("кавычка") as the cause.
  EXPECT_TRUE(r.refused[0].reason.contains(QStringLiteral("кавычка")));
  EXPECT_EQ(r.rows.size(), 2u);
}

}  // namespace
