// Dates read in one day and month order for the whole file, decided by its dates (or chosen when they decide
// nothing), never row by row; a file with both orders refused naming two lines; 12-hour times read.
#include <gtest/gtest.h>

#include <ostream>

#include "common/CaseNames.h"
#include "common/ProjectSupport.h"
#include "import/ImportSupport.h"
#include "import/MeasurementImport.h"

using namespace velk;
using velk::testing::At;
using velk::testing::Utf8;

namespace {

// One two-row file and how it must read: the rows go under the header, and an empty option leaves
// the order to the file's dates.
struct OrderCase {
  const char* label;
  QString rows;  // below "Date;Time;Thickness"
  std::optional<DateOrder> option;
  TDateTime first;  // the first row's date and time
  TDateTime second;
  const char* settingsSay;
};
// Lets gtest print a failing case by its label rather than by the bytes of the struct.
void PrintTo(const OrderCase& c, std::ostream* os) {
  *os << c.label;
}
class DateOrderTest : public ::testing::TestWithParam<OrderCase> {};

// A case passes only if nothing is refused and exactly two rows come back. Each row's date and
// time must match the case. The settings text must name where the order came from, and the summary
// must report the order.
TEST_P(DateOrderTest, EveryRowIsReadInTheOrderOfTheWholeFile) {
  const OrderCase& c = GetParam();
  ImportOptions options;
  options.dateOrder = c.option;
  const ImportReading r = ReadImportBytes(Utf8(QStringLiteral("Date;Time;Thickness\n") + c.rows), options);
  EXPECT_TRUE(r.refused.empty()) << RefusedLinesText(r.refused).toStdString();
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_DOUBLE_EQ(r.rows[0].row.measurement.DateTime, c.first);
  EXPECT_DOUBLE_EQ(r.rows[1].row.measurement.DateTime, c.second);
  // The check uses contains, so the third case needs only the "(по датам файла)" part to match.
  EXPECT_TRUE(ImportSettingsText(r).contains(QString::fromUtf8(c.settingsSay))) << ImportSettingsText(r).toStdString();
  EXPECT_TRUE(ImportSummaryText(r, {}).contains(QStringLiteral("порядок дат: ")));
}

// The second case is decided by 24.9.2025, whose first field is above 12. In the third, the same
// dates overrule the MonthDayYear choice. In the fourth, 4/11 and 5/11 both fit either order, so
// day first is the default, 12:00 AM reads as 0:00 and 12:30 PM as 12:30. In the fifth, the same
// kind of dates follow the chosen month-first order, and "pm" and "p.m." are read as "PM".
// Year-first dates need no choice.
INSTANTIATE_TEST_SUITE_P(
    Files, DateOrderTest,
    ::testing::Values(
        // 11/4/2025 is 4 November, as 9/24/2025 shows: never 11 April.
        OrderCase{"month first decided by a later line",
                  QStringLiteral("11/4/2025;2:15 PM;5\n9/24/2025;8:00 AM;6\n"),
                  {},
                  At(2025, 11, 4, 14, 15),
                  At(2025, 9, 24, 8, 0),
                  "месяц/день/год (по датам файла)"},
        OrderCase{"day first decided by a later line",
                  QStringLiteral("4.11.2025;14:15;5\n24.9.2025;8:00;6\n"),
                  {},
                  At(2025, 11, 4, 14, 15),
                  At(2025, 9, 24, 8, 0),
                  "день.месяц.год (по датам файла)"},
        OrderCase{"the file decides over the choice", QStringLiteral("4.11.2025;14:15;5\n24.9.2025;8:00;6\n"),
                  DateOrder::MonthDayYear, At(2025, 11, 4, 14, 15), At(2025, 9, 24, 8, 0), "(по датам файла)"},
        OrderCase{"undecided read day first by default",
                  QStringLiteral("4/11/2025;12:00 AM;5\n5/11/2025;12:30 PM;6\n"),
                  {},
                  At(2025, 11, 4, 0, 0),
                  At(2025, 11, 5, 12, 30),
                  "взят по умолчанию"},
        OrderCase{"undecided read in the chosen order",
                  QStringLiteral("4/11/2025;1:05:09 pm;5\n5/11/2025;11:59 p.m.;6\n"), DateOrder::MonthDayYear,
                  At(2025, 4, 11, 13, 5, 9), At(2025, 5, 11, 23, 59), "задан пользователем"},
        OrderCase{"year first",
                  QStringLiteral("2025-11-04;9:05:07;5\n2025-09-24;10:00;6\n"),
                  {},
                  At(2025, 11, 4, 9, 5, 7),
                  At(2025, 9, 24, 10, 0),
                  "день.месяц.год"}),
    velk::testing::NameFromLabel<&OrderCase::label>());

TEST(Dates, AFileWithBothOrdersIsRefusedNamingALineOfEach) {
  try {
    ReadImportBytes(Utf8(QStringLiteral("Date;Thickness\n1/2/2025;5\n13/2/2025;5\n2/14/2025;5\n")), {});
    // Reached only if the read returned instead of throwing.
    ADD_FAILURE() << "read";
  } catch (const ImportError& e) {
    EXPECT_TRUE(e.Message().contains(QStringLiteral("в строке 3 первым стоит день, в строке 4 — месяц"))) << e.what();
  }
}

// 13:15 PM and 0:15 AM are each outside the 12-hour clock. 12:15 AM is the quarter past midnight.
TEST(Dates, TwelveHourTimesOutsideTheClockAreRefused) {
  const ImportReading r = ReadImportBytes(Utf8(QStringLiteral("Date;Time;Thickness\n"
                                                              "4.11.2025;13:15 PM;5\n"
                                                              "4.11.2025;0:15 AM;5\n"
                                                              "4.11.2025;12:15 AM;5\n")),
                                          {});
  ASSERT_EQ(r.refused.size(), 2u);
  EXPECT_EQ(r.refused[0].line, 2);
  EXPECT_EQ(r.refused[1].line, 3);
  EXPECT_TRUE(r.refused[0].reason.contains(QStringLiteral("нет такого времени")));
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_DOUBLE_EQ(r.rows[0].row.measurement.DateTime, At(2025, 11, 4, 0, 15));
}

}  // namespace
