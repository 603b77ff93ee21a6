// Every kind of file the import reads, through the same checks: it is told apart from the others, its rows come
// into a project and out of the program's own CSV and back unchanged, a spoilt line is refused with its number
// while the others are read, and a file that cannot be read is named in the error.
#include <gtest/gtest.h>

#include <QDir>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <ostream>

#include "common/CaseNames.h"
#include "common/ProjectSupport.h"
#include "import/MeasurementImport.h"
#include "output/CsvExport.h"

using namespace velk;

namespace {

// Encodes the text in the windows-1251 code page, so the own-export cases reach the reader as
// those bytes, while the delimited case is given UTF-8 bytes; detection therefore has to work on
// both encodings.
QByteArray Cp1251(const QString& text) {
  QStringEncoder encoder("windows-1251");
  return encoder.encode(text);
}

// One row of the parameter table: the whole file as bytes, the format the reader must report for
// it, the row count it must yield, and a spoilt line with the number its refusal must carry.
struct FormatCase {
  const char* label;
  ImportFormat kind;
  QByteArray file;
  // Counts readings, not data lines: in the preamble case "Crs 1" gives two readings and "Crs 2"
  // gives one (its N/A is skipped), 3 in all; the grid gives 2 for row 1 and 1 for row 2, whose
  // second cell is empty.
  int rows;            // read from it
  QByteArray badLine;  // put after the file's last line
  // The 1-based line of the appended line, one more than the file's line count: 3 after two export
  // lines, 4 after a header and two rows, 6 after five preamble lines, 5 after four grid lines.
  int badLineNumber;
};
// Lets gtest print a failing case by its label instead of dumping its bytes.
void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << c.label;
}

class EveryImportFormat : public ::testing::TestWithParam<FormatCase> {
 protected:
  // Every read here except the read-back of the program's own CSV passes these options; the round
  // trip reads its CSV with default options, so that output must stand on its own.
  static ImportOptions Options() {
    ImportOptions options;
    options.date = QDate(2025, 5, 12);
    return options;
  }
  // A fresh folder for each test: it holds the two projects of the round trip and the unreadable
  // paths of the last test.
  QTemporaryDir dir_;
};

TEST_P(EveryImportFormat, IsToldApartAndRead) {
  // Reads from bytes, not from a file, so the format is told apart by the content alone.
  const ImportReading r = ReadImportBytes(GetParam().file, Options());
  EXPECT_EQ(r.format, GetParam().kind);
  EXPECT_TRUE(r.refused.empty()) << RefusedLinesText(r.refused).toStdString();
  EXPECT_EQ(static_cast<int>(r.rows.size()), GetParam().rows);
}

// Both projects start empty. The first takes the rows and is exported; the export is read back as
// OwnExport into the second; and the second's export must equal the first byte for byte, so any
// field the CSV loses or alters on the way shows up.
TEST_P(EveryImportFormat, ComesOutOfTheProgramsOwnCsvAndBackUnchanged) {
  TMainDataModule first, second;
  ASSERT_TRUE(velk::testing::CreateAndOpenProject(first, dir_.filePath(QStringLiteral("a.cdsm"))));
  ASSERT_TRUE(velk::testing::CreateAndOpenProject(second, dir_.filePath(QStringLiteral("b.cdsm"))));
  ImportReading reading = ReadImportBytes(GetParam().file, Options());
  ASSERT_EQ(AddImportedRows(first, reading).added, GetParam().rows);
  // Both exports use the same default separators, so a difference between them can only come from
  // the data.
  const QByteArray csv = BuildCsv(first, RegionalSeparators{});
  ImportReading back = ReadImportBytes(csv, {});
  EXPECT_EQ(back.format, ImportFormat::OwnExport);
  ASSERT_EQ(AddImportedRows(second, back).added, GetParam().rows);
  EXPECT_EQ(BuildCsv(second, RegionalSeparators{}), csv);
}

// The spoilt line follows the good ones. Exactly one refusal, with that line's number and a
// non-empty reason, and an unchanged row count show that one bad line neither stops the read nor
// drops the rows before it.
TEST_P(EveryImportFormat, ASpoiltLineIsRefusedWithItsNumberAndTheOthersRead) {
  const ImportReading r = ReadImportBytes(GetParam().file + GetParam().badLine, Options());
  ASSERT_EQ(r.refused.size(), 1u) << RefusedLinesText(r.refused).toStdString();
  EXPECT_EQ(r.refused[0].line, GetParam().badLineNumber);
  EXPECT_FALSE(r.refused[0].reason.isEmpty());
  EXPECT_EQ(static_cast<int>(r.rows.size()), GetParam().rows);
}

// Two paths that cannot be read: a folder named like a CSV file, and a missing file. Each must
// throw ImportError; a return without a throw counts as a failure.
TEST_P(EveryImportFormat, AFileThatCannotBeReadIsNamed) {
  const QString folder = dir_.filePath(QStringLiteral("folder.csv"));
  ASSERT_TRUE(QDir().mkpath(folder));
  // The Cyrillic name checks that a non-ASCII path survives into the message.
  const QString missing = dir_.filePath(QStringLiteral("нет.csv"));
  for (const QString& path : {folder, missing}) {
    try {
      ReadImportFile(path, Options());
      ADD_FAILURE() << "read " << path.toStdString();
    } catch (const ImportError& e) {
      // The message must show the path the way the platform writes it.
      EXPECT_TRUE(e.Message().contains(QDir::toNativeSeparators(path))) << e.what();
    }
  }
}

// Each spoilt line breaks one thing: the export line's thickness is not a number, the delimited
// line's date does not exist (the 31st of month 2), the preamble line's reading is not a number,
// and the grid line has three values under two columns.
INSTANTIATE_TEST_SUITE_P(
    Formats, EveryImportFormat,
    ::testing::Values(FormatCase{"own CSV export", ImportFormat::OwnExport,
                                 Cp1251(QStringLiteral("5.03.2012; 9:05:07; 12;   12,34; \"Сталь\"; 5920; \"С 5\"\r"
                                                       "5.03.2012; 9:06:00; 13;    8,0; \"Ст\"; 3\"; 0; \"C10\"\r")),
                                 2, Cp1251(QStringLiteral("5.03.2012; 9:07:00; 14; abc; \"Сталь\"; 5920; \"С 5\"\r")),
                                 3},
                      FormatCase{"delimited text with a header", ImportFormat::Delimited,
                                 QStringLiteral("Дата;Время;Точка;Толщина, мм;Материал\n"
                                                "05.03.2024;9:05;Т-1;12,34;Сталь 20\n"
                                                "05.03.2024;9:06;Т-2;11,9;Сталь 20\n")
                                     .toUtf8(),
                                 2, QByteArray("31.02.2024;9:07;Т-3;11,8;Сталь 20\n"), 4},
                      FormatCase{"preamble and several readings per row", ImportFormat::Delimited,
                                 QByteArray("Tank T-3\nDate: 2025-06-30\nLocation,tml-1,tml-2\nCrs 1,0.375,0.371\n"
                                            "Crs 2,0.362,N/A\n"),
                                 3, QByteArray("Crs 3,0.360,x\n"), 6},
                      FormatCase{"grid matrix", ImportFormat::GridMatrix,
                                 QByteArray("Date: 12.05.2025\n;A;B\n1;12,1;12\n2;11,8;\n"), 3,
                                 QByteArray("3;12,2;12,3;12,4\n"), 5}),
    velk::testing::NameFromLabel<&FormatCase::label>());

}  // namespace
