/*
 * Checks ReportLayout's page geometry and PrepareReport. The layout, in template units, places
 * rows 20 apart from 64 above a footer band starting at 1031, which gives 48 rows per page and at
 * least one page. PrepareReport reads the clock once, fills its cells with the store's grid texts,
 * reports progress and stops with no report when the callback returns false. TimeOfDayFormat gives
 * the footer's time pattern for a locale.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include "output/OutputFixture.h"
#include "output/PreparedReport.h"
#include "output/ReportLayout.h"
#include "output/ReportPainter.h"

namespace velk {
namespace {

using testing::StoreFixture;

TEST(ReportLayout, FortyEightRowsFitBetweenHeaderAndFooter) {
  const ReportLayout layout;
  EXPECT_EQ(layout.RowsPerPage(), 48);
  // The last row of a page ends above the footer, one more would end below its top.
  EXPECT_LE(layout.RowTop(47) + 20, layout.FooterTop());
  EXPECT_GT(layout.RowTop(48) + 20, layout.FooterTop());
  // Footer top is the page's 1071 less the 40-unit footer band.
  EXPECT_EQ(layout.FooterTop(), 1071 - 40);
}

struct PagesCase {
  int rows;
  int pages;
};

void PrintTo(const PagesCase& c, std::ostream* os) {
  *os << c.rows << " rows, " << c.pages << " pages";
}

class ReportPages : public ::testing::TestWithParam<PagesCase> {};

TEST_P(ReportPages, FollowFromTheRowCount) {
  EXPECT_EQ(ReportLayout().PageCount(GetParam().rows), GetParam().pages);
}

// Pages are rows divided by 48, rounded up, never fewer than one: 0 rows still gives one page, 49
// gives 2, and 1000000 / 48 = 20833.3 gives 20834.
INSTANTIATE_TEST_SUITE_P(Counts, ReportPages,
                         ::testing::Values(PagesCase{0, 1}, PagesCase{1, 1}, PagesCase{48, 1}, PagesCase{49, 2},
                                           PagesCase{96, 2}, PagesCase{97, 3}, PagesCase{1000000, 20834}),
                         [](const auto& info) { return "Rows" + std::to_string(info.param.rows); });

TEST(ReportLayout, RowFortyNineOpensPageTwoUnderTheHeader) {
  const ReportLayout layout;
  EXPECT_EQ(layout.PageOfRow(47), 0);
  EXPECT_EQ(layout.PageOfRow(48), 1);
  EXPECT_EQ(layout.FirstRowOfPage(1), 48);
  // RowsOnPage takes the total row count: of 49 rows, page 0 holds 48 and page 1 the remaining
  // one.
  EXPECT_EQ(layout.RowsOnPage(1, 49), 1);
  EXPECT_EQ(layout.RowsOnPage(0, 49), 48);
  EXPECT_EQ(layout.RowTop(0), 64);
}

TEST(ReportPreparation, TakesTheTimeOnceAndLeavesTheLastRowCurrent) {
  StoreFixture f;
  f.AddRows(49);
  TDataSet& rows = f.Store().cdsVELK();
  rows.First();
  rows.MoveBy(2);
  int clockCalls = 0;
  // The start is two minutes before midnight and each further call jumps an hour, so a second
  // reading would change both date and time texts.
  const QDateTime start(QDate(2024, 2, 29), QTime(23, 58, 1));
  const auto clock = [&] { return start.addSecs(3600 * clockCalls++); };
  int progressCalls = 0;
  const std::optional<PreparedReport> report = PrepareReport(
      f.Store(), [&](int, int) { return ++progressCalls > 0; }, clock);
  ASSERT_TRUE(report);
  EXPECT_EQ(clockCalls, 1);
  EXPECT_GE(progressCalls, 1);
  EXPECT_EQ(report->preparedAt, start);
  EXPECT_EQ(report->dateText, QLocale::system().toString(start.date(), QLocale::ShortFormat));
  EXPECT_EQ(report->timeText, QLocale::system().toString(start.time(), TimeOfDayFormat(QLocale::system())));
  EXPECT_EQ(report->PageCount(), 2);
  // Preparation walks the rows and leaves the last one current instead of restoring the third.
  EXPECT_EQ(rows.RecNo(), 49);
  // Both footers carry the one moment; the page number counts from 1.
  const QString footer = report->dateText + QStringLiteral("  ") + report->timeText;
  EXPECT_EQ(ExpandReportText(QStringLiteral("[DATE]  [TIME]"), *report, 0), footer);
  EXPECT_EQ(ExpandReportText(QStringLiteral("[DATE]  [TIME]"), *report, 1), footer);
  // [PAGE#] gets the zero-based page index plus one.
  EXPECT_EQ(ExpandReportText(QStringLiteral("Страница [PAGE#]"), *report, 1), QStringLiteral("Страница 2"));
}

TEST(ReportPreparation, CellsAreTheGridTexts) {
  StoreFixture f;
  f.AddRows(60);
  const std::optional<PreparedReport> report = PrepareReport(f.Store());
  ASSERT_TRUE(report);
  ASSERT_EQ(report->RowCount(), 60);
  // Rows at both sides of the page break, plus the first and the last row.
  for (int row : {0, 47, 48, 59}) {
    for (int column = 0; column < kReportColumnCount; ++column) {
      // ReportColumnField maps a report column to the store field whose grid text fills it.
      EXPECT_EQ(report->rows->Cell(row, column), f.Store().FieldText(row, ReportColumnField(column)))
          << "row " << row << " column " << column;
    }
  }
}

TEST(ReportPreparation, ThicknessKeepsItsLeadingSpaces) {
  StoreFixture f;
  TMeasurement m = testing::GeneratedRow(0);
  // Accuracy 0 and thickness 0.0125 give "     13" as in the CSV, and transducer type 1 gives
  // "C10"; the cell keeps all five spaces.
  m.H = 0.0125;
  m.Accuracy = 0;
  m.PECType = 1;
  f.Add(m);
  const std::optional<PreparedReport> report = PrepareReport(f.Store());
  ASSERT_TRUE(report);
  EXPECT_EQ(report->rows->Cell(0, 2), QStringLiteral("     13"));
  EXPECT_EQ(report->rows->Cell(0, 5), QStringLiteral("C10"));
}

TEST(ReportPreparation, CancelGivesNoReport) {
  StoreFixture f;
  // Ten thousand rows, so progress is reported before the work ends; returning false from the
  // first call stops it with exactly one call.
  f.AddRows(10000);
  int calls = 0;
  const std::optional<PreparedReport> report = PrepareReport(f.Store(), [&](int done, int total) {
    ++calls;
    EXPECT_EQ(total, 10000);
    EXPECT_LT(done, total);
    return false;
  });
  EXPECT_FALSE(report);
  EXPECT_EQ(calls, 1);
}

// The footer's time is a time of day with seconds and without a time zone, as the regional settings write it.
TEST(ReportFooterTime, RegionalTimeOfDayFormat) {
  // Each locale comes with its expected pattern and the text that pattern gives for 21:05:07.
  struct Case {
    const char* locale;
    const char* format;
    const char* text;  // of 9:05:07 in the afternoon
  };
  for (const Case& c : {Case{"ru_RU", "HH:mm:ss", "21:05:07"}, Case{"de_DE", "HH:mm:ss", "21:05:07"},
                        Case{"en_US", "h:mm:ss AP", "9:05:07 PM"}}) {
    const QLocale locale(QString::fromLatin1(c.locale));
    EXPECT_EQ(TimeOfDayFormat(locale), QString::fromLatin1(c.format)) << c.locale;
    EXPECT_EQ(locale.toString(QTime(21, 5, 7), TimeOfDayFormat(locale)), QString::fromLatin1(c.text)) << c.locale;
  }
}

}  // namespace
}  // namespace velk
