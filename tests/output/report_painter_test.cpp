#include <gtest/gtest.h>

#include <QImage>
#include <vector>

#include "output/OutputFixture.h"
#include "output/ReportLayout.h"
#include "output/ReportPainter.h"

namespace velk {
namespace {

using testing::StoreFixture;

// 200 dots per inch: a template unit is about 2.2 pixels, so rules one unit wide cover whole pixels.
constexpr double kDpi = 200;

class PagePicture {
 public:
  PagePicture(const PreparedReport& report, int page) : image_(RenderReportPage(report, page, kDpi)) {}
  const QImage& Image() const { return image_; }
  static int Px(double units) { return int(units * kDpi * kTemplateUnitInch); }
  int Gray(double xUnits, double yUnits) const { return qGray(image_.pixel(Px(xUnits), Px(yUnits))); }
  bool Ink(double x, double y) const { return Gray(x, y) < 128; }
  bool Paper(double x, double y) const { return Gray(x, y) > 220; }
  // The left-most column (in units) holding ink inside the rectangle, or -1.
  double FirstInkColumn(double left, double top, double right, double bottom) const {
    for (int x = Px(left); x < Px(right); ++x) {
      for (int y = Px(top); y < Px(bottom); ++y) {
        if (qGray(image_.pixel(x, y)) < 128) return x / (kDpi * kTemplateUnitInch);
      }
    }
    return -1;
  }
  double LastInkColumn(double left, double top, double right, double bottom) const {
    for (int x = Px(right); x > Px(left); --x) {
      for (int y = Px(top); y < Px(bottom); ++y) {
        if (qGray(image_.pixel(x, y)) < 128) return x / (kDpi * kTemplateUnitInch);
      }
    }
    return -1;
  }

 private:
  QImage image_;
};

PreparedReport ReportOf(StoreFixture& f) {
  const std::optional<PreparedReport> report =
      PrepareReport(f.Store(), {}, [] { return QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)); });
  EXPECT_TRUE(report);
  return report ? *report : PreparedReport{};
}

TEST(ReportPainter, PageIsAnA4SheetAtTheGivenResolution) {
  StoreFixture f;
  f.AddRows(1);
  const QImage image = RenderReportPage(ReportOf(f), 0, kDpi);
  EXPECT_NEAR(image.width(), 210 / 25.4 * kDpi, 2);
  EXPECT_NEAR(image.height(), 297 / 25.4 * kDpi, 2);
}

TEST(ReportPainter, HeaderRulesAndColumnBordersSitAtTheirTemplatePositions) {
  StoreFixture f;
  f.AddRows(2);
  const PagePicture page(ReportOf(f), 0);
  for (double x : {100.0, 400.0, 700.0}) {
    EXPECT_TRUE(page.Ink(x, 40)) << "upper rule at x " << x;
    EXPECT_TRUE(page.Ink(x, 64)) << "lower rule at x " << x;
    EXPECT_TRUE(page.Paper(x, 36)) << "above the upper rule at x " << x;
  }
  EXPECT_TRUE(page.Paper(50, 40)) << "the rules start at x 56";
  EXPECT_TRUE(page.Paper(746, 40)) << "the rules end at x 740";
  for (double x : {56.0, 216.0, 280.0, 360.0, 528.0, 660.0, 740.0}) {
    EXPECT_TRUE(page.Ink(x, 42)) << "header border at x " << x;
    EXPECT_TRUE(page.Ink(x, 74)) << "row border at x " << x;
    EXPECT_TRUE(page.Paper(x, 30)) << "no border above the table at x " << x;
  }
  EXPECT_TRUE(page.Paper(262, 52)) << "between the caption and the rules";
}

TEST(ReportPainter, EachRowEndsWithARuleAndNothingFollowsTheLastRow) {
  StoreFixture f;
  f.AddRows(2);
  const PagePicture page(ReportOf(f), 0);
  EXPECT_TRUE(page.Ink(500, 84));
  EXPECT_TRUE(page.Ink(500, 104));
  EXPECT_TRUE(page.Paper(500, 124));
  EXPECT_TRUE(page.Paper(216, 114)) << "no border below the last row";
}

TEST(ReportPainter, FooterHasADoubleRuleAtTheTopOfTheFooterBand) {
  StoreFixture f;
  f.AddRows(1);
  const PagePicture page(ReportOf(f), 0);
  const double top = 1071 - 40;
  EXPECT_TRUE(page.Ink(400, top - 1));
  EXPECT_TRUE(page.Ink(400, top + 1));
  EXPECT_FALSE(page.Ink(400, top)) << "paper between the two strokes";
  EXPECT_TRUE(page.Paper(400, top - 4));
}

TEST(ReportPainter, TextsAreInsetLeftAlignedOrCentred) {
  StoreFixture f;
  TMeasurement m = testing::GeneratedRow(0);
  m.H = 0.0125;
  m.Accuracy = 0;  // "     13"
  f.Add(m);
  const PagePicture page(ReportOf(f), 0);
  // Caption "Дата, время": box at x 60, text 2 units further in.
  const double caption = page.FirstInkColumn(58, 44, 212, 60);
  EXPECT_GE(caption, 61.5);
  EXPECT_LE(caption, 66);
  // Title "VELK-R7" at x 56 (+2).
  const double title = page.FirstInkColumn(52, 16, 200, 36);
  EXPECT_GE(title, 57.5);
  EXPECT_LE(title, 62);
  // The thickness keeps its five leading spaces as indentation.
  const double thickness = page.FirstInkColumn(282, 67, 355, 82);
  EXPECT_GT(thickness, 284 + 2 + 10);
  // "Страница 1" is centred in its box from x 329, 180 units wide.
  const double left = page.FirstInkColumn(329, 1035, 509, 1055);
  const double right = page.LastInkColumn(329, 1035, 509, 1055);
  ASSERT_GT(left, 0);
  EXPECT_NEAR((left + right) / 2, 329 + 90, 3);
  // The footer's date starts at x 60 + 2.
  const double date = page.FirstInkColumn(58, 1035, 276, 1055);
  EXPECT_GE(date, 61.5);
  EXPECT_LE(date, 66);
}

// A long thickness is never broken at its decimal comma: it stays on one line of its cell, smaller or cut at
// the cell's edge, and the ink of the cell is one run of rows no taller than a line. A text that fits once
// made smaller is shown whole, clear of the cell's edge.
TEST(ReportPainter, LongThicknessTextsStayOnOneLine) {
  struct Case {
    double h;
    int32_t accuracy;
    bool whole;  // fits the cell at the least size a text is made
  };
  for (const Case c : {Case{0.0125, 0, true}, Case{0.001234567891, 9, true}, Case{100.0, 3, true},
                       Case{1234.5, 3, true}, Case{0.5, 12, true}, Case{12.3456, 18, false}}) {
    StoreFixture f;
    TMeasurement m = testing::GeneratedRow(0);
    m.H = c.h;
    m.Accuracy = c.accuracy;
    f.Add(m);
    // With the decimal comma, where a line may break.
    RegionalSeparators comma;
    comma.decimal = QLatin1Char(',');
    const PagePicture page(MakePreparedReport(std::make_shared<StoreReportRows>(f.Store(), comma), QDateTime()), 0);
    // Row 0 spans 64..84; the thickness box 284..356 between the borders at 280 and 360.
    std::vector<int> inkRows;
    for (int y = PagePicture::Px(64) + 3; y < PagePicture::Px(84) - 3; ++y) {
      for (int x = PagePicture::Px(282); x < PagePicture::Px(358); ++x) {
        if (qGray(page.Image().pixel(x, y)) < 128) {
          inkRows.push_back(y);
          break;
        }
      }
    }
    ASSERT_FALSE(inkRows.empty()) << c.accuracy;
    for (size_t i = 1; i < inkRows.size(); ++i)
      EXPECT_LE(inkRows[i] - inkRows[i - 1], 1) << "a second line of text in the cell, accuracy " << c.accuracy;
    EXPECT_LE(inkRows.back() - inkRows.front(), PagePicture::Px(14)) << c.accuracy;
    const double lastInk = page.LastInkColumn(282, 66, 359, 82);
    EXPECT_LT(lastInk, 357) << "nothing runs past the cell, accuracy " << c.accuracy;
    if (c.whole) EXPECT_LT(lastInk, 355) << "cut at the cell's edge, accuracy " << c.accuracy << " h " << c.h;
  }
}

TEST(ReportPainter, SecondPageRepeatsTheHeaderAboveRowFortyNine) {
  StoreFixture f;
  f.AddRows(49);
  const PreparedReport report = ReportOf(f);
  const PagePicture first(report, 0);
  const PagePicture second(report, 1);
  EXPECT_TRUE(second.Ink(400, 40));
  EXPECT_TRUE(second.Ink(400, 64));
  EXPECT_GT(second.FirstInkColumn(56, 16, 212, 36), 0) << "title";
  EXPECT_TRUE(second.Ink(400, 84)) << "row 49 right under the header";
  EXPECT_TRUE(second.Paper(400, 104)) << "only one row on page 2";
  EXPECT_TRUE(first.Ink(400, 64 + 48 * 20)) << "48 rows on page 1";
  EXPECT_TRUE(first.Paper(216, 64 + 48 * 20 + 4));
  // Same header pixels on both pages.
  const int headerBottom = PagePicture::Px(66);
  EXPECT_EQ(first.Image().copy(0, 0, first.Image().width(), headerBottom),
            second.Image().copy(0, 0, second.Image().width(), headerBottom));
}

}  // namespace
}  // namespace velk
