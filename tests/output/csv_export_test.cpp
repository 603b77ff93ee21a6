/*
 * Checks the CSV that BuildCsv makes from the measurement store: one line per row, fields joined
 * by "; ", each line ended by byte 13 alone, and text encoded as Windows-1251. Most tests compare
 * exact bytes. Others compare against CsvLine or the store's DateText and TimeText, so those
 * formatters and the export must agree. ExportCsv must restore the current row, leave the project
 * unmodified and re-enable controls, both when writing succeeds and when it throws. WriteCsvFile
 * must replace an existing file's whole content.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "common/CaseNames.h"
#include "output/CsvExport.h"
#include "output/OutputFixture.h"

namespace velk {
namespace {

using testing::DayCount;
using testing::GeneratedRow;
using testing::StoreFixture;

// Decimal comma and colon time separator: with these, thickness 0.01234 at accuracy 2 prints as
// "12,34" and the time as 9:05:07.
const RegionalSeparators kCommaColon{QLatin1Char(','), QStringLiteral(":")};

// Base row for most expected lines: thickness H is shown times 1000, so 0.01234 with accuracy 2
// gives "12,34", right-aligned to seven characters as "  12,34".
TMeasurement ExampleRow() {
  TMeasurement m;
  m.DateTime = DayCount(QDate(2012, 3, 5), QTime(9, 5, 7));
  m.Number = 12;
  m.H = 0.01234;
  m.Accuracy = 2;
  m.StuffName = QStringLiteral("Сталь");
  m.StuffVelocity = 5920;
  m.PECType = 0;
  return m;
}

// Returns a marker instead of throwing, so a missing file fails the comparison with a readable
// value.
QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

TEST(CsvExport, OneRowIsOneLineEndingWithCarriageReturnInWindows1251) {
  StoreFixture f;
  f.Add(ExampleRow());
  // Material and transducer texts are quoted, fields follow "; ", and the line ends in byte 13
  // with no byte 10; the material appears as its Windows-1251 bytes.
  const QByteArray expected("5.03.2012; 9:05:07; 12;   12,34; \"\xD1\xF2\xE0\xEB\xFC\"; 5920; \"\xD1 5\"\r");
  EXPECT_EQ(BuildCsv(f.Store(), kCommaColon), expected);
}

// One variant of ExampleRow: only transducer type, accuracy, thickness and material change, and
// expected holds the bytes of the whole line.
struct LineCase {
  const char* what;
  int32_t pecType;
  int32_t accuracy;
  double h;
  QString name;
  QByteArray expected;
};

// Lets gtest show a failing case by its label instead of dumping the struct's bytes.
void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.what;
}

class CsvLineBytes : public ::testing::TestWithParam<LineCase> {};

TEST_P(CsvLineBytes, AreExactly) {
  const LineCase& c = GetParam();
  StoreFixture f;
  TMeasurement m = ExampleRow();
  m.PECType = c.pecType;
  m.Accuracy = c.accuracy;
  m.H = c.h;
  m.StuffName = c.name;
  f.Add(m);
  EXPECT_EQ(BuildCsv(f.Store(), kCommaColon), c.expected) << c.what;
}

// Trace for "accuracy 0": 0.0125 × 1000 = 12.5 rounds away from zero to 13, padded left to seven
// characters. For "accuracy 3": "1500,000" is already eight characters, so nothing is added.
// Transducer 7 has no entry and prints "?". Quotes and semicolons inside the material are written
// without escaping.
INSTANTIATE_TEST_SUITE_P(
    Cases, CsvLineBytes,
    ::testing::Values(LineCase{"transducer 1 is Latin C10", 1, 2, 0.01234, QStringLiteral("St"),
                               QByteArray("5.03.2012; 9:05:07; 12;   12,34; \"St\"; 5920; \x22\x43\x31\x30\x22\r")},
                      LineCase{"transducer 0 is Cyrillic Es, space, 5", 0, 2, 0.01234, QStringLiteral("St"),
                               QByteArray("5.03.2012; 9:05:07; 12;   12,34; \"St\"; 5920; \x22\xD1\x20\x35\x22\r")},
                      LineCase{"transducer outside the table", 7, 2, 0.01234, QStringLiteral("St"),
                               QByteArray("5.03.2012; 9:05:07; 12;   12,34; \"St\"; 5920; \"?\"\r")},
                      LineCase{"accuracy 0 rounds half away and pads to 7", 2, 0, 0.0125, QStringLiteral("St"),
                               QByteArray("5.03.2012; 9:05:07; 12;      13; \"St\"; 5920; \"\xD0\xD1 5\"\r")},
                      LineCase{"accuracy 3 wider than 7 is not padded", 3, 3, 1.5, QStringLiteral("St"),
                               QByteArray("5.03.2012; 9:05:07; 12; 1500,000; \"St\"; 5920; \"\xD0\xD1\x31\x30\"\r")},
                      LineCase{"quote and semicolon in the material stay as they are", 0, 2, 0.01234,
                               QStringLiteral("a\"b;c"),
                               QByteArray("5.03.2012; 9:05:07; 12;   12,34; \"a\"b;c\"; 5920; \"\xD1 5\"\r")},
                      LineCase{"characters Windows-1251 lacks become ?", 0, 2, 0.01234,
                               QStringLiteral("\u20AC\u4E2D\U0001F600\u00E9"),
                               QByteArray("5.03.2012; 9:05:07; 12;   12,34; \"\x88???\"; 5920; \"\xD1 5\"\r")}),
    testing::NameFromLabel<&LineCase::what>());

TEST(CsvExport, RowsComeInIndexOrderWithoutHeaderOrLineFeeds) {
  StoreFixture f;
  // Rows are added out of order, yet line i must match GeneratedRow(i), so the CSV follows the
  // store's order rather than the order of insertion.
  for (int i : {2, 0, 1}) f.Add(GeneratedRow(i));
  const QByteArray csv = BuildCsv(f.Store(), kCommaColon);
  EXPECT_FALSE(csv.contains('\n'));
  const QList<QByteArray> lines = csv.split('\r');
  // Because the final byte 13 ends the last line, splitting yields an empty piece after it.
  ASSERT_EQ(lines.size(), 4);  // three lines and nothing after the last byte 13
  EXPECT_TRUE(lines.back().isEmpty());
  for (int i = 0; i < 3; ++i) {
    const TMeasurement m = GeneratedRow(i);
    const QString expected =
        CsvLine(m.DateTime, m.Number, m.Accuracy, m.H, m.StuffName, m.StuffVelocity, m.PECType, kCommaColon);
    EXPECT_EQ(lines[i], EncodeWindows1251(expected)) << "line " << i;
  }
}

// Moments a second and 0.4 ms either side of midnight, plus zero and negative day counts. For
// each, the CSV must show the same date and time texts as the store's own formatters.
TEST(CsvExport, DatesAreRightAroundMidnightAndBefore1900) {
  StoreFixture f;
  const TDateTime midnight = DayCount(QDate(2013, 1, 1), QTime(0, 0));
  const std::vector<TDateTime> moments = {midnight - 1.0 / 86400,
                                          midnight - 0.0004 / 86400,
                                          midnight,
                                          midnight + 0.0004 / 86400,
                                          midnight + 1.0 / 86400,
                                          -1.25,
                                          -0.5,
                                          0,
                                          0.75};
  for (size_t i = 0; i < moments.size(); ++i) {
    TMeasurement m = ExampleRow();
    m.DateTime = moments[i];
    m.Number = int(i);
    f.Add(m);
  }
  const QList<QByteArray> lines = BuildCsv(f.Store(), kCommaColon).split('\r');
  // The extra element is the empty piece after the final byte 13.
  ASSERT_EQ(lines.size(), qsizetype(moments.size()) + 1);
  const TDataSet& rows = f.Store().cdsVELK();
  for (int i = 0; i < int(moments.size()); ++i) {
    // Reads the value back from the data set instead of using moments[i], so any change made when
    // storing it is shared by both sides.
    const TDateTime value = std::get<double>(rows.ValueAt(i, cdsVELKDateTime));
    const QByteArray expected = EncodeWindows1251(TMainDataModule::DateText(value) + QStringLiteral("; ") +
                                                  TMainDataModule::TimeText(value, kCommaColon) + QStringLiteral("; "));
    EXPECT_TRUE(lines[i].startsWith(expected)) << lines[i].toStdString() << " / " << expected.toStdString();
  }
}

TEST(CsvExport, FieldWithoutValueIsWrittenAsZero) {
  StoreFixture f;
  f.Add(ExampleRow());
  TDataSet& rows = f.Store().cdsVELK();
  rows.First();
  rows.Edit();
  // An empty TFieldValue clears the field; the export writes a missing number as 0 and a missing
  // material as empty quotes.
  rows.SetValue(cdsVELKNumber, TFieldValue{});
  rows.SetValue(cdsVELKStuffName, TFieldValue{});
  rows.Post();
  EXPECT_EQ(BuildCsv(f.Store(), kCommaColon), QByteArray("5.03.2012; 9:05:07; 0;   12,34; \"\"; 5920; \"\xD1 5\"\r"));
}

TEST(CsvExport, ExportPutsTheRowBackAndLeavesTheProjectUnmodified) {
  StoreFixture f;
  f.AddRows(5);
  f.Save();
  TDataSet& rows = f.Store().cdsVELK();
  rows.First();
  // First plus MoveBy(2) makes the third row current; RecNo counts from 1, so 3 is expected
  // afterwards.
  rows.MoveBy(2);
  const QString path = f.FilePath(QStringLiteral("out.csv"));
  ExportCsv(f.Store(), path);
  EXPECT_EQ(rows.RecNo(), 3);
  // Save cleared the modified flag, so a true here could only come from the export itself.
  EXPECT_FALSE(f.Store().IsModified());
  EXPECT_FALSE(rows.ControlsDisabled());
  // ExportCsv without a separators argument writes the same bytes as BuildCsv with its default
  // separators.
  EXPECT_EQ(ReadFile(path), BuildCsv(f.Store()));
}

TEST(CsvExport, FileThatCannotBeCreatedThrowsAfterTheRowIsRestored) {
  StoreFixture f;
  f.AddRows(4);
  TDataSet& rows = f.Store().cdsVELK();
  rows.First();
  rows.MoveBy(1);
  // The folder does not exist, so creating the file fails before any byte is written.
  const QString path = f.FilePath(QStringLiteral("no such folder/out.csv"));
  try {
    ExportCsv(f.Store(), path);
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    const QString text = QString::fromUtf8(error.what());
    // The message is the fixed text with the quoted path, followed by a non-empty reason.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Cannot create file \"%1\". ").arg(path))) << text.toStdString();
    EXPECT_GT(text.size(), QStringLiteral("Cannot create file \"%1\". ").arg(path).size()) << "no reason given";
  }
  // The second row was current before the call and must be current again after the exception
  // leaves ExportCsv.
  EXPECT_EQ(rows.RecNo(), 2);
  EXPECT_FALSE(rows.ControlsDisabled());
  EXPECT_FALSE(QFile::exists(path));
}

TEST(CsvExport, FailedWriteIsAStreamWriteError) {
  // A device that accepts the file but no byte of it, as a full disk does.
  if (!QFile::exists(QStringLiteral("/dev/full"))) GTEST_SKIP() << "no /dev/full";
  StoreFixture f;
  f.AddRows(3);
  f.Store().cdsVELK().First();
  try {
    // /dev/full opens normally, but every write to it fails with ENOSPC.
    ExportCsv(f.Store(), QStringLiteral("/dev/full"));
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    // The system's reason follows the fixed text.
    EXPECT_EQ(QString::fromUtf8(error.what()),
              QStringLiteral("Stream write error. ") + QString::fromLocal8Bit(strerror(ENOSPC)));
  }
  EXPECT_EQ(f.Store().cdsVELK().RecNo(), 1);
  EXPECT_FALSE(f.Store().cdsVELK().ControlsDisabled());
}

TEST(CsvExport, WriteReplacesTheWholeContentOfAnExistingFile) {
  StoreFixture f;
  const QString path = f.FilePath(QStringLiteral("old.csv"));
  {
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // A thousand bytes, so any leftover tail would show if the file were not truncated.
    old.write(QByteArray(1000, 'x'));
  }
  // WriteCsvFile takes already built bytes and writes them as the file's whole content.
  WriteCsvFile(path, QByteArray("a\r"));
  EXPECT_EQ(ReadFile(path), QByteArray("a\r"));
}

}  // namespace
}  // namespace velk
