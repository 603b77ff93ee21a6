/*
 * Checks the prepared-report file format. SerializePreparedReport turns a PreparedReport into
 * bytes ending in a big-endian qChecksum of everything before them. ParsePreparedReport gives an
 * empty optional for bytes it refuses. SavePreparedReport and LoadPreparedReport wrap these with
 * files and throw std::runtime_error on failure. Reports are built with a fixed clock, so the same
 * rows always give the same bytes. Damaged copies are resealed where needed, so the structure
 * checks, not only the checksum, must refuse them.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QtEndian>

#include "common/CaseNames.h"
#include "output/OutputFixture.h"
#include "output/ReportFile.h"
#include "output/ReportLayout.h"

namespace velk {
namespace {

using testing::StoreFixture;

// Builds a report from the given number of generated rows, using a clock that always returns one
// fixed moment.
PreparedReport Prepared(StoreFixture& f, int rows) {
  f.AddRows(rows);
  const std::optional<PreparedReport> report =
      PrepareReport(f.Store(), {}, [] { return QDateTime(QDate(2023, 1, 2), QTime(3, 4, 5)); });
  EXPECT_TRUE(report);
  return *report;
}

// Compares everything a loaded report must carry: moment, footer texts, page count and every cell;
// ASSERT stops at the first differing cell.
void ExpectSameReport(const PreparedReport& a, const PreparedReport& b) {
  ASSERT_EQ(a.RowCount(), b.RowCount());
  EXPECT_EQ(a.preparedAt, b.preparedAt);
  EXPECT_EQ(a.dateText, b.dateText);
  EXPECT_EQ(a.timeText, b.timeText);
  EXPECT_EQ(a.PageCount(), b.PageCount());
  for (int row = 0; row < a.RowCount(); ++row) {
    for (int column = 0; column < kReportColumnCount; ++column) {
      ASSERT_EQ(a.rows->Cell(row, column), b.rows->Cell(row, column)) << row << "," << column;
    }
  }
}

TEST(PreparedReportFile, SaveAndLoadGiveTheSameReport) {
  StoreFixture f;
  const PreparedReport report = Prepared(f, 49);
  const QString path = f.FilePath(QStringLiteral("report.vrp"));
  SavePreparedReport(report, path);
  const PreparedReport loaded = LoadPreparedReport(path);
  ExpectSameReport(report, loaded);
  // The loaded report holds its own texts: the project may go away.
  f.Store().DeleteAllMeasurements();
  EXPECT_EQ(loaded.rows->Cell(48, 1), QStringLiteral("49"));
}

TEST(PreparedReportFile, TextsWithAnyCharactersSurvive) {
  // One row of texts holding a line break, a tab, a character outside the basic plane, a NUL and
  // leading spaces, round-tripped in memory without a file.
  auto table = std::make_shared<ReportTextTable>();
  const QString odd[kReportColumnCount] = {QString(),         QStringLiteral("a\r\nb\tc"), QStringLiteral("\U0001F600"),
                                           QString(QChar(0)), QStringLiteral("     13"),   QStringLiteral("Сталь")};
  for (const QString& text : odd) table->AppendCell(text);
  const PreparedReport report = MakePreparedReport(table, QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
  const std::optional<PreparedReport> back = ParsePreparedReport(SerializePreparedReport(report));
  ASSERT_TRUE(back);
  ExpectSameReport(report, *back);
}

using Damage = std::function<void(QByteArray&)>;

struct DamageCase {
  const char* what;
  Damage damage;
};

void PrintTo(const DamageCase& c, std::ostream* os) {
  *os << c.what;
}

// Recomputes the trailing checksum, so only the structure checks can catch the damage.
void Reseal(QByteArray& bytes) {
  // The last two bytes are the checksum, computed over all bytes before them and stored
  // big-endian.
  const QByteArrayView body(bytes.constData(), bytes.size() - 2);
  qToBigEndian<quint16>(qChecksum(body), bytes.data() + body.size());
}

class DamagedReportFile : public ::testing::TestWithParam<DamageCase> {};

// Each damaged copy must be refused twice: by ParsePreparedReport directly, and by
// LoadPreparedReport through an exception after it is written to a file.
TEST_P(DamagedReportFile, IsRefused) {
  StoreFixture f;
  QByteArray bytes = SerializePreparedReport(Prepared(f, 3));
  GetParam().damage(bytes);
  EXPECT_FALSE(ParsePreparedReport(bytes)) << GetParam().what;
  const QString path = f.FilePath(QStringLiteral("damaged.vrp"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  file.close();
  EXPECT_THROW(LoadPreparedReport(path), std::runtime_error) << GetParam().what;
}

// Offsets: magic 0..7, version 8, columns 10, moment 12, [DATE] length at 20.
INSTANTIATE_TEST_SUITE_P(Cases, DamagedReportFile,
                         ::testing::Values(DamageCase{"empty", [](QByteArray& b) { b.clear(); }},
                                           DamageCase{"magic only", [](QByteArray& b) { b.truncate(8); }},
                                           DamageCase{"cut in half", [](QByteArray& b) { b.truncate(b.size() / 2); }},
                                           DamageCase{"last byte missing", [](QByteArray& b) { b.chop(1); }},
                                           DamageCase{"a byte changed in a cell",
                                                      [](QByteArray& b) { b[b.size() - 10] ^= 0x20; }},
                                           DamageCase{"another magic",
                                                      [](QByteArray& b) {
                                                        // Only the magic changes and the checksum is
                                                        // rebuilt, so the magic check alone must refuse it.
                                                        b[0] = 'X';
                                                        Reseal(b);
                                                      }},
                                           DamageCase{"newer version",
                                                      [](QByteArray& b) {
                                                        // Writes 2 into the second byte of the version
                                                        // field, then reseals, so only the version check can
                                                        // refuse it.
                                                        b[9] = 2;
                                                        Reseal(b);
                                                      }},
                                           DamageCase{"text longer than the file",
                                                      [](QByteArray& b) {
                                                        // The [DATE] length becomes 0x7FFFFFF0, far beyond
                                                        // the data, so the parser must compare it with the
                                                        // bytes left instead of reading on.
                                                        qToBigEndian<quint32>(0x7FFFFFF0u, b.data() + 20);
                                                        Reseal(b);
                                                      }},
                                           DamageCase{"bytes after the last cell",
                                                      [](QByteArray& b) {
                                                        // Four bytes go just before the checksum, so every
                                                        // field parses but the data does not end where the
                                                        // last cell does.
                                                        b.insert(b.size() - 2, "xyzw");
                                                        Reseal(b);
                                                      }},
                                           DamageCase{"random bytes",
                                                      [](QByteArray& b) {
                                                        // Every byte, magic and checksum included, is
                                                        // overwritten with a pattern derived from its index,
                                                        // without resealing.
                                                        for (qsizetype i = 0; i < b.size(); ++i)
                                                          b[i] = char((i * 7919) & 0xFF);
                                                      }}),
                         testing::NameFromLabel<&DamageCase::what>());

TEST(PreparedReportFile, HugeRowCountIsRefusedWithoutReadingOn) {
  StoreFixture f;
  QByteArray bytes = SerializePreparedReport(Prepared(f, 1));
  // The row count follows the two texts; find it from the layout of a one-row report.
  const quint32 dateLength = qFromBigEndian<quint32>(bytes.constData() + 20);
  // The [TIME] length directly follows the [DATE] text, whose length is counted in bytes.
  const qsizetype timeAt = 24 + dateLength;
  const quint32 timeLength = qFromBigEndian<quint32>(bytes.constData() + timeAt);
  // The row count follows the [TIME] text's 4-byte length and its bytes.
  const qsizetype rowsAt = timeAt + 4 + timeLength;
  ASSERT_EQ(qFromBigEndian<quint32>(bytes.constData() + rowsAt), 1u);
  // The largest possible row count, resealed, so refusing it depends on checking the count and not
  // on the checksum.
  qToBigEndian<quint32>(0xFFFFFFFFu, bytes.data() + rowsAt);
  Reseal(bytes);
  EXPECT_FALSE(ParsePreparedReport(bytes));
}

TEST(PreparedReportFile, SaveIntoAMissingFolderThrows) {
  StoreFixture f;
  const PreparedReport report = Prepared(f, 1);
  const QString path = f.FilePath(QStringLiteral("missing/report.vrp"));
  // The folder never exists, so saving throws, and loading from the same path throws as well.
  EXPECT_THROW(SavePreparedReport(report, path), std::runtime_error);
  EXPECT_THROW(LoadPreparedReport(path), std::runtime_error);
}

}  // namespace
}  // namespace velk
