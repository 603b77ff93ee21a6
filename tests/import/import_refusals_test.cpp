// Files that cannot be imported at all give one clear error and no rows; lines that cannot be measurements are
// refused one by one with their number and reason while the others are read.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <ostream>

#include "common/CaseNames.h"
#include "import/ImportSupport.h"
#include "import/MeasurementImport.h"

using namespace velk;
using velk::testing::Cp1251;
using velk::testing::Utf8;

namespace {

// A file that must be refused whole, and text its error message must contain.
struct BadFileCase {
  const char* label;
  QByteArray file;
  const char* says;
};
void PrintTo(const BadFileCase& c, std::ostream* os) {
  *os << c.label;
}

class BadFileTest : public ::testing::TestWithParam<BadFileCase> {};

// If the read returns, the failure reports how many rows it produced.
TEST_P(BadFileTest, IsRefusedWholeWithItsReason) {
  try {
    const ImportReading r = ReadImportBytes(GetParam().file, {});
    ADD_FAILURE() << "read " << r.rows.size() << " rows";
  } catch (const ImportError& e) {
    EXPECT_TRUE(e.Message().contains(QString::fromUtf8(GetParam().says))) << e.what();
  }
}

// Four fixed bytes are followed by 300 bytes of i*37 mod 256. Because 37 is odd, the first 256 of
// them hit every byte value once, zero among them.
QByteArray Binary() {
  QByteArray bytes("PK\x03\x04", 4);
  for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i * 37 % 256);
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadFileTest,
    ::testing::Values(
        // UTF-8 but for one byte: never read as another encoding.
        BadFileCase{"UTF-8 with a stray byte", QByteArray("Дата;Толщина\n1.02.2024;5\xC3\x98\x98\n"), "строка 2"},
        BadFileCase{"UTF-32",
                    QByteArray("\xFF\xFE\0\0"
                               "D\0\0\0",
                               8),
                    "UTF-32"},
        BadFileCase{"binary", Binary(), "не текстовый"},
        BadFileCase{"no thickness column", Utf8(QStringLiteral("Дата;Время;Материал\n1.02.2024;10:00;Сталь\n")),
                    "нет столбца толщины"},
        BadFileCase{"no header and no mapping", Utf8(QStringLiteral("1.02.2024;10:00;5,1\n")), "нет названий столбцов"},
        BadFileCase{"nothing but blank lines", QByteArray("\r\n  \n\n"), "нет ни одной строки"}),
    velk::testing::NameFromLabel<&BadFileCase::label>());

// A file of several gigabytes is refused before a byte of it is read.
TEST(BadFile, TooLargeIsRefusedBeforeReading) {
  // QTemporaryDir removes the file when the test ends.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("huge.csv"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("Дата;Толщина\n");
  ASSERT_TRUE(file.resize(qint64(2) * 1024 * 1024 * 1024));  // sparse: takes no room on the disk
  file.close();
  // The error must say the file is too large and name its path.
  try {
    ReadImportFile(path, {});
    ADD_FAILURE() << "read";
  } catch (const ImportError& e) {
    EXPECT_TRUE(e.Message().contains(QStringLiteral("слишком велик"))) << e.what();
    EXPECT_TRUE(e.Message().contains(path)) << e.what();
  }
}

// The path inside a fresh temporary directory is never created, so the file is missing. The error
// must name the path.
TEST(BadFile, MissingFileIsNamed) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("нет.csv"));
  try {
    ReadImportFile(path, {});
    ADD_FAILURE() << "read";
  } catch (const ImportError& e) {
    EXPECT_TRUE(e.Message().contains(path)) << e.what();
  }
}

// One bad data line and text its refusal reason must contain.
struct BadLineCase {
  const char* label;
  QString line;  // after the header "Дата;Время;Толщина;Точка;Материал"
  const char* says;
};
void PrintTo(const BadLineCase& c, std::ostream* os) {
  *os << c.label;
}

class BadLineTest : public ::testing::TestWithParam<BadLineCase> {};

TEST_P(BadLineTest, IsRefusedWithItsNumberWhileTheOthersAreRead) {
  const QByteArray file = Cp1251(QStringLiteral("Дата;Время;Толщина;Точка;Материал\r\n"
                                                "1.02.2024;10:00;5,1;;\r\n") +
                                 GetParam().line + QStringLiteral("\r\n1.02.2024;10:02;5,3;;\r\n"));
  const ImportReading r = ReadImportBytes(file, {});
  EXPECT_EQ(r.lines, 3);
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(r.rows[0].line, 2);
  EXPECT_EQ(r.rows[1].line, 4);
  ASSERT_EQ(r.refused.size(), 1u);
  EXPECT_EQ(r.refused[0].line, 3);
  EXPECT_TRUE(r.refused[0].reason.contains(QString::fromUtf8(GetParam().says))) << r.refused[0].reason.toStdString();
  EXPECT_TRUE(RefusedLinesText(r.refused).startsWith(QStringLiteral("Строка 3: ")))
      << RefusedLinesText(r.refused).toStdString();
}

// 31 February and 24:01 do not exist. A two-digit year is refused. 0,00 is refused like a negative
// value. inf and 1e400 are not taken as numbers. An empty thickness cell is reported as missing.
// The material "Нержавеющая сталь 12Х18Н10Т" has 27 characters, more than 16.
INSTANTIATE_TEST_SUITE_P(
    Lines, BadLineTest,
    ::testing::Values(
        BadLineCase{"date that does not exist", QStringLiteral("31.02.2024;10:01;5,2;;"), "нет такой даты"},
        BadLineCase{"time that does not exist", QStringLiteral("1.02.2024;24:01;5,2;;"), "нет такого времени"},
        BadLineCase{"date in no known form", QStringLiteral("вчера;10:01;5,2;;"), "дата не распознана"},
        BadLineCase{"two-digit year", QStringLiteral("1.02.24;10:01;5,2;;"), "год четырьмя"},
        BadLineCase{"negative thickness", QStringLiteral("1.02.2024;10:01;-5,2;;"), "не положительное"},
        BadLineCase{"zero thickness", QStringLiteral("1.02.2024;10:01;0,00;;"), "не положительное"},
        BadLineCase{"thickness as text", QStringLiteral("1.02.2024;10:01;abc;;"), "толщина не число"},
        BadLineCase{"infinite thickness", QStringLiteral("1.02.2024;10:01;inf;;"), "толщина не число"},
        BadLineCase{"thickness with an exponent", QStringLiteral("1.02.2024;10:01;1e400;;"), "толщина не число"},
        BadLineCase{"no thickness", QStringLiteral("1.02.2024;10:01;;;"), "нет толщины"},
        BadLineCase{"label with a leading hash", QStringLiteral("1.02.2024;10:01;5,2;#1;"), "метка точки"},
        BadLineCase{"material too long", QStringLiteral("1.02.2024;10:01;5,2;;Нержавеющая сталь 12Х18Н10Т"),
                    "длиннее 16"}),
    velk::testing::NameFromLabel<&BadLineCase::label>());

}  // namespace
