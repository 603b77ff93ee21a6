// Texts of users and files on their way to a terminal or a tab-separated line: every field stays one field on
// one line, and nothing reaches the terminal as a control sequence.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/PlainText.h"
#include "common/CaseNames.h"

namespace velk {
namespace {

using testing::NameFromLabel;

// One row of the table: label becomes the generated test's name, text is the input, and cell is
// the exact escaped result TabSeparatedCell must return for it.
struct CellCase {
  const char* label;
  const char16_t* text;
  const char16_t* cell;
};
// gtest prints a failing parameter through PrintTo; printing only the label shows the case's name
// instead of three raw pointers.
void PrintTo(const CellCase& c, std::ostream* os) {
  *os << c.label;
}

class TabSeparatedCellTest : public ::testing::TestWithParam<CellCase> {};

TEST_P(TabSeparatedCellTest, KeepsTheFieldOnOneLineAndInOneColumn) {
  const CellCase& c = GetParam();
  const QString cell = TabSeparatedCell(QString::fromUtf16(c.text));
  EXPECT_EQ(cell, QString::fromUtf16(c.cell));
  // Besides the exact match, no character of the result may be a control character, so a row whose
  // expectation itself held one would still fail.
  EXPECT_FALSE(std::any_of(cell.cbegin(), cell.cend(), IsControlCharacter)) << cell.toStdString();
}

// Every kind of line break becomes one escaped "\n": "a\r\nb\rc\nd" gives three escapes, not four,
// because "\r\n" counts as one break. The C1 character U+009B is escaped as \x9b, like the C0
// ones, and a leading "#" inside a single cell stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Texts, TabSeparatedCellTest,
    ::testing::Values(CellCase{"plain name", u"Сталь 20", u"Сталь 20"}, CellCase{"tab", u"Ст\tали", u"Ст\\tали"},
                      CellCase{"line breaks of every kind", u"a\r\nb\rc\nd", u"a\\nb\\nc\\nd"},
                      CellCase{"ESC sequence", u"\x1b[31mКРАСНЫЙ\x1b[0m", u"\\x1b[31mКРАСНЫЙ\\x1b[0m"},
                      CellCase{"other C0 controls and DEL", u"a\x07\x08\x7f", u"a\\x07\\x08\\x7f"},
                      CellCase{"C1 control", u"a\u009bb", u"a\\x9bb"},
                      CellCase{"leading hash inside a cell stays", u"#1", u"#1"}),
    NameFromLabel<&CellCase::label>());

// Only the line escapes a leading "#", and only in its first field: "# a.cdsm" becomes "\#
// a.cdsm", while "#2" in second place stays. Splitting the result on tabs must give back exactly
// the four fields passed in, and an empty list gives an empty string.
TEST(TabSeparatedLineTest, FieldsCannotMakeColumnsLinesOrCommentLines) {
  const QString line = TabSeparatedLine({QStringLiteral("# a.cdsm"), QStringLiteral("Сталь\tмедь"),
                                         QStringLiteral("x\n# b.cdsm\t3"), QStringLiteral("\x1b]0;title\x07")});
  EXPECT_EQ(line, QStringLiteral("\\# a.cdsm\tСталь\\tмедь\tx\\n# b.cdsm\\t3\t\\x1b]0;title\\x07"));
  EXPECT_EQ(line.split(QLatin1Char('\t')).size(), 4);
  EXPECT_EQ(TabSeparatedLine({QStringLiteral("T1"), QStringLiteral("#2")}), QStringLiteral("T1\t#2"));
  EXPECT_EQ(TabSeparatedLine({}), QString());
}

// Unlike the cell escaping, this drops the control characters themselves. ESC and U+009B vanish
// and leave the printable rest of each sequence, such as "[2J". "\r\n" ends as "\n", and the tab
// is kept.
TEST(WithoutControlCharactersTest, LeavesOutWhatATerminalWouldActOnAndKeepsLineBreaksAndTabs) {
  EXPECT_EQ(WithoutControlCharacters(QStringLiteral("Проект открыт: \x1b[2J\x1b[1;31mИванов\x1b[0m\r\n\tстрока\u009b")),
            QStringLiteral("Проект открыт: [2J[1;31mИванов[0m\n\tстрока"));
  EXPECT_EQ(WithoutControlCharacters(QStringLiteral("обычный текст")), QStringLiteral("обычный текст"));
}

}  // namespace
}  // namespace velk
