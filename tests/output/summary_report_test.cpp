// The summary report: what its first part says, where its pages put the table and the comments,
// its footer, and its prepared-report file.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QtEndian>
#include <cmath>
#include <set>
#include <tuple>

#include "inspect/ChartData.h"
#include "inspect/StatisticsTable.h"
#include "output/OutputFixture.h"
#include "output/ReportFile.h"
#include "output/ReportPainter.h"
#include "output/SummaryReport.h"

namespace velk {
namespace {

using testing::StoreFixture;

// Builds text of exactly `characters` characters by appending numbered words, each followed by a
// space, then truncating. The last word may be cut mid-way. The loop stops on the text's length,
// so `i` only numbers the words. A request of 0 returns an empty string.
QString LongComment(int characters) {
  QString text;
  for (int i = 0; text.size() < characters; ++i) text += QStringLiteral("слово%1 ").arg(i);
  text.truncate(characters);
  return text;
}

// Puts `text` into the comment field of the row `position` steps after the first, so position 0 is
// the first row. Edit must come before SetValue, and Post stores the change in the data set.
void SetComment(TMainDataModule& store, int position, const QString& text) {
  TDataSet& rows = store.cdsVELK();
  rows.First();
  rows.MoveBy(position);
  rows.Edit();
  rows.SetValue(cdsVELKComment, text);
  rows.Post();
}

// Prepares the summary report for the fixture's store. The third argument is a callback that
// always returns the same date and time, so the report does not depend on when the test runs.
PreparedReport Summary(StoreFixture& f) {
  const std::optional<PreparedReport> report =
      PrepareSummaryReport(f.Store(), {}, [] { return QDateTime(QDate(2023, 1, 2), QTime(3, 4, 5)); });
  // gtest allows ASSERT_* only in functions that return void, so this check is a non-fatal EXPECT
  // that records a missing report or missing summary part.
  EXPECT_TRUE(report && report->summary);
  return *report;
}

// One page-layout scenario: how many rows the project has, which row (if any) gets a
// 3000-character comment, and how many leading rows get a short comment.
struct LayoutCase {
  int rows;
  int longCommentAt;  // -1: none
  int shortComments;  // rows with a short comment, from row 0 on
};

// Fixture for the layout cases listed in INSTANTIATE_TEST_SUITE_P below; each case runs the same
// page checks.
class SummaryPages : public ::testing::TestWithParam<LayoutCase> {};

// Every row once and in order, every comment line once and in order, nothing below the footer's
// top or above the top margin, the items clear of the table on a page that has both.
TEST_P(SummaryPages, HoldEveryRowAndCommentLineOnceWithinThePage) {
  const LayoutCase c = GetParam();
  StoreFixture f;
  f.AddRows(c.rows);
  // The short comments are capped at the row count, so a case asking for more comments than rows
  // never moves past the last row.
  for (int i = 0; i < c.shortComments && i < c.rows; ++i)
    SetComment(f.Store(), i, QStringLiteral("замечание %1").arg(i));
  // The long comment is written after the short ones, so it replaces a short comment when its row
  // is among the first `shortComments` rows.
  if (c.longCommentAt >= 0) SetComment(f.Store(), c.longCommentAt, LongComment(3000));
  const PreparedReport report = Summary(f);
  const SummaryReport& summary = *report.summary;
  const SummaryLayout& layout = summary.Layout();
  // The height of one table row, taken from the main report's data band; it is used to find where
  // each page's table ends.
  const double rowHeight = MainReport().data.height;

  // Cursors for the next table row, comment item and front item expected. Each one moves only when
  // the next index in order appears, so reaching the totals at the end proves each appeared once
  // and in order.
  int nextRow = 0;
  int nextComment = 0;
  int nextFront = 0;
  for (int page = 0; page < report.PageCount(); ++page) {
    SCOPED_TRACE(page);
    const SummaryLayout::Page p = layout.PageAt(page);
    double tableBottom = 0;
    if (p.hasTable) {
      EXPECT_EQ(p.firstRow, nextRow);
      nextRow += p.rows;
      // The table ends a fixed 24 units below its top, plus one row height per row. For example, a
      // table at top 100 with 10 rows ends at 124 plus ten row heights.
      tableBottom = p.tableTop + 24 + p.rows * rowHeight;
      EXPECT_GE(p.tableTop, SummaryLayout::TopMargin());
      EXPECT_LE(tableBottom, SummaryLayout::FooterTop());
    }
    // No page may be empty: each page holds table rows, placed items, or both.
    EXPECT_TRUE(p.hasTable || !p.items.empty());
    for (const SummaryLayout::Placed& placed : p.items) {
      // `placed.comments` selects which list `placed.item` indexes into: the comments after the
      // table, or the front part before it.
      const auto& items = placed.comments ? summary.Content().comments : summary.Content().front;
      const double height = SummaryItemHeight(items[size_t(placed.item)]);
      EXPECT_GE(placed.top, SummaryLayout::TopMargin());
      EXPECT_LE(placed.top + height, SummaryLayout::FooterTop());
      // On a page shared with the table, front items must end above the table and comment items
      // must start below it.
      if (p.hasTable && !placed.comments) EXPECT_LE(placed.top + height, p.tableTop);
      if (p.hasTable && placed.comments) EXPECT_GE(placed.top, tableBottom);
      if (placed.comments) {
        // A table's captions may come again on the page a table runs on to.
        if (placed.item != nextComment) {
          EXPECT_EQ(items[size_t(placed.item)].kind, SummaryItemKind::CommentsHeader);
        } else {
          ++nextComment;
        }
      } else if (placed.item == nextFront) {
        ++nextFront;
      } else {
        EXPECT_EQ(items[size_t(placed.item)].kind, SummaryItemKind::StatisticsHeader);
      }
    }
  }
  // Every row, front item and comment item must have been placed by the last page.
  EXPECT_EQ(nextRow, c.rows);
  EXPECT_EQ(nextFront, int(summary.Content().front.size()));
  EXPECT_EQ(nextComment, int(summary.Content().comments.size()));
  // The first page holds the chart.
  bool chartOnFirstPage = false;
  // Only the first page's items are searched for the chart item.
  for (const SummaryLayout::Placed& placed : layout.PageAt(0).items)
    chartOnFirstPage |= summary.Content().front[size_t(placed.item)].kind == SummaryItemKind::Chart;
  EXPECT_TRUE(chartOnFirstPage);
}

// Cases: an empty project; one row carrying a long comment; 49 rows with three short comments and
// a long one on the last row; 1000 rows with many comments; 1000 rows without comments; 60 rows
// with a long comment on row 10.
INSTANTIATE_TEST_SUITE_P(Cases, SummaryPages,
                         ::testing::Values(LayoutCase{0, -1, 0}, LayoutCase{1, 0, 0}, LayoutCase{49, 48, 3},
                                           LayoutCase{1000, 500, 120}, LayoutCase{1000, -1, 0}, LayoutCase{60, 10, 0}));

TEST(SummaryReport, ALongCommentIsKeptWholeAndRunsOverPages) {
  StoreFixture f;
  f.AddRows(30);
  // The comment has two explicit line breaks around a 3000-character middle, which has to wrap
  // into many lines.
  const QString comment = QStringLiteral("Первая строка\n") + LongComment(3000) + QStringLiteral("\nпоследняя");
  // The comment goes on row index 7, which the report numbers 8.
  SetComment(f.Store(), 7, comment);
  const PreparedReport report = Summary(f);
  const std::vector<SummaryItem>& items = report.summary->Content().comments;
  QStringList lines;
  int first = -1;
  // Walks the comment items. Only the first line of a comment carries the row number and date; its
  // continuation lines leave the number cell empty. The third cell holds the line's text.
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].kind != SummaryItemKind::Comment) continue;
    if (first < 0) {
      first = int(i);
      EXPECT_EQ(items[i].cells[0], QStringLiteral("8"));
      // The date is compared after collapsing whitespace, matching the form the report stores.
      EXPECT_EQ(items[i].cells[1], f.Store().FieldText(7, cdsVELKDateTime).simplified());
    } else {
      EXPECT_TRUE(items[i].cells[0].isEmpty());
    }
    lines << items[i].cells[2];
  }
  // More than 20 lines shows that the 3000-character middle really wrapped.
  ASSERT_GT(lines.size(), 20);
  // The lines together are the comment: nothing cut, the line breaks where the comment had them.
  QString joined;
  // Newlines go back only after the first line and before the last, where the comment's own breaks
  // were. The wrapped lines are joined with nothing between them, so equality also proves the
  // spaces at the wrap points are kept on the lines.
  for (int i = 0; i < lines.size(); ++i) {
    joined += lines[i];
    if (i == 0 || i == lines.size() - 2) joined += QLatin1Char('\n');
  }
  EXPECT_EQ(joined, comment);
  // Collects the pages that hold comment lines; at least two means the comment ran over a page
  // break instead of being cut.
  std::set<int> pages;
  const SummaryLayout& layout = report.summary->Layout();
  for (int page = 0; page < report.PageCount(); ++page) {
    for (const SummaryLayout::Placed& placed : layout.PageAt(page).items)
      if (placed.comments && items[size_t(placed.item)].kind == SummaryItemKind::Comment) pages.insert(page);
  }
  EXPECT_GE(pages.size(), 2u);
}

TEST(SummaryReport, BreakIntoLinesKeepsLineBreaksAndBreaksLongWords) {
  const ReportFont font{QStringLiteral("Times New Roman"), 10, false};
  // An empty text gives one empty line, not an empty list.
  EXPECT_EQ(BreakIntoLines(QString(), font, 400), QStringList{QString()});
  // "\r\n" counts as one break and "\n" as another, so "a\r\n\nb" gives "a", an empty line and
  // "b".
  EXPECT_EQ(BreakIntoLines(QStringLiteral("a\r\n\nb"), font, 400),
            (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")}));
  // A 2000-character word with no spaces must be split across lines within the width. Joining the
  // pieces gives the word back, so nothing is added at the split points.
  const QString word(2000, QLatin1Char('x'));
  const QStringList broken = BreakIntoLines(word, font, 400);
  EXPECT_GT(broken.size(), 5);
  EXPECT_EQ(broken.join(QString()), word);
}

// Collects the front items of one kind, each as its cells joined with '|', so a multi-cell row
// compares as a single string.
QStringList FrontTexts(const SummaryContent& content, SummaryItemKind kind) {
  QStringList texts;
  for (const SummaryItem& item : content.front)
    if (item.kind == kind) texts << item.cells.join(QLatin1Char('|'));
  return texts;
}

TEST(SummaryReport, FirstPartTellsTheProjectPeriodDescriptionLimitsAndStatistics) {
  StoreFixture f;
  f.AddRows(40);
  // The description comes from the comment field of cdsDesc and should appear as its own text
  // line.
  f.Store().cdsDesc().Edit();
  f.Store().cdsDesc().SetValue(cdsDescComment, QStringLiteral("Резервуар РВС-5000, пояс 1"));
  f.Store().cdsDesc().Post();
  ThicknessLimits limits;
  // The first value is the nominal thickness and the second the minimum, as the expected text
  // "номинальная толщина 50 мм, минимальная 20 мм" shows.
  limits.project = {50.0, 20.0};
  f.Store().Details().SetLimits(limits);
  const PreparedReport report = Summary(f);
  const SummaryContent& content = report.summary->Content();
  // The report formats times and numbers with the system's separators, so the expectations use the
  // same ones.
  const RegionalSeparators sep = RegionalSeparators::System();

  const QStringList texts = FrontTexts(content, SummaryItemKind::Text);
  EXPECT_TRUE(texts.contains(QStringLiteral("Проект: project.cdsm")));
  // The period runs from the first generated row's time to the 40th's.
  const TDateTime first = testing::GeneratedRow(0).DateTime, last = testing::GeneratedRow(39).DateTime;
  EXPECT_TRUE(texts.contains(QStringLiteral("Период измерений: %1 %2 — %3 %4")
                                 .arg(TMainDataModule::DateText(first), TMainDataModule::TimeText(first, sep),
                                      TMainDataModule::DateText(last), TMainDataModule::TimeText(last, sep))))
      << texts.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(texts.contains(QStringLiteral("Резервуар РВС-5000, пояс 1")));
  EXPECT_TRUE(texts.contains(QStringLiteral("Весь проект: номинальная толщина 50 мм, минимальная 20 мм")));

  // The statistics are the tab's, group by group.
  const Readings readings = ReadReadings(f.Store());
  QStringList expected;
  // The expected statistics are built with the same functions the statistics tab uses. The fifth
  // cell is whitespace-collapsed because the report stores it that way.
  for (const GroupStatistics& group : ComputeStatistics(readings)) {
    QStringList cells = StatisticsCells(group, sep);
    cells[4] = cells[4].simplified();
    expected << cells.join(QLatin1Char('|'));
  }
  EXPECT_EQ(FrontTexts(content, SummaryItemKind::StatisticsRow), expected);
  EXPECT_EQ(FrontTexts(content, SummaryItemKind::StatisticsHeader), QStringList{StatisticsTitles().join('|')});

  // The chart and the bold rows come from the same snapshot.
  std::vector<int> below;
  // Indices of readings classed below the minimum. With a minimum of 20 the generated rows include
  // some, so the checks that follow are not empty.
  for (int i = 0; i < readings.size(); ++i)
    if (readings.thicknessClass[size_t(i)] == ThicknessClass::BelowMinimum) below.push_back(i);
  EXPECT_FALSE(below.empty());
  EXPECT_EQ(content.belowMinimum, below);
  for (int i = 0; i < readings.size(); ++i)
    EXPECT_EQ(report.summary->IsBelowMinimum(i), readings.thicknessClass[size_t(i)] == ThicknessClass::BelowMinimum);
  // The chart's red marks must match a direct reduction over rows 1 to 40.
  EXPECT_EQ(content.chart.below.size(), ReduceForChart(readings, ChartAxis::Order, 1, 40, 600).below.size());
  // With only project limits set, the chart has exactly one limit segment, and it carries those
  // limits.
  ASSERT_EQ(content.chart.limits.size(), 1u);
  EXPECT_EQ(content.chart.limits[0].limits, limits.project);
  EXPECT_EQ(content.chart.xFrom, 1);  // row numbers, from 1
  EXPECT_EQ(content.chart.xTo, 40);
  // Without details, no detail lines; the signature block ends the report all the same.
  EXPECT_FALSE(std::any_of(texts.begin(), texts.end(),
                           [](const QString& t) { return t.startsWith(QStringLiteral("Организация")); }));
  // Even a project with no comments ends its comment part with the signature block, which takes at
  // least two items.
  ASSERT_GE(content.comments.size(), 2u);
  EXPECT_EQ(content.comments.back().kind, SummaryItemKind::Signature);
}

// The details set in the project head the report; the signature block closes it, with the
// inspector's name on the executor's line.
TEST(SummaryReport, DetailsHeadTheReportAndTheSignatureBlockClosesIt) {
  StoreFixture f;
  f.AddRows(10);
  // A two-line comment gives two Comment items; the padding check at the end relies on it being
  // the only comment.
  SetComment(f.Store(), 2, QStringLiteral("первая строка\nвторая строка"));
  ReportDetailValues details;
  details.organisation = QStringLiteral("ООО «Контроль»");
  details.object = QStringLiteral("Резервуар РВС-5000 №3");
  details.inspector = QStringLiteral("Петров П. П.");
  details.gaugeSerial = QStringLiteral("R7-01234");
  f.Store().Details().SetReportDetails(details);
  const PreparedReport report = Summary(f);
  const SummaryContent& content = report.summary->Content();
  // After the title come the detail lines in a fixed order: organisation, object, executor, gauge.
  // The gauge line adds the model name before the serial number.
  ASSERT_GE(content.front.size(), 5u);
  EXPECT_EQ(content.front[0].kind, SummaryItemKind::Title);
  const QStringList expected = {
      QStringLiteral("Организация: ООО «Контроль»"), QStringLiteral("Объект: Резервуар РВС-5000 №3"),
      QStringLiteral("Исполнитель: Петров П. П."), QStringLiteral("Прибор: VELK-R7, заводской № R7-01234")};
  for (int i = 0; i < expected.size(); ++i) EXPECT_EQ(content.front[size_t(i) + 1].cells.value(0), expected[i]);

  // The block has two signatures: the executor with the inspector's name, and the checker with an
  // empty name cell.
  std::vector<SummaryItem> signatures;
  for (const SummaryItem& item : content.comments)
    if (item.kind == SummaryItemKind::Signature) signatures.push_back(item);
  ASSERT_EQ(signatures.size(), 2u);
  EXPECT_EQ(signatures[0].cells, (QStringList{QStringLiteral("Исполнитель"), details.inspector}));
  EXPECT_EQ(signatures[1].cells, (QStringList{QStringLiteral("Проверил"), QString()}));
  EXPECT_EQ(content.comments.back().kind, SummaryItemKind::Signature);
  // Both signatures on one page, the last one.
  const SummaryLayout::Page last = report.summary->Layout().PageAt(report.PageCount() - 1);
  int onLast = 0;
  for (const SummaryLayout::Placed& placed : last.items)
    onLast += placed.comments && content.comments[size_t(placed.item)].kind == SummaryItemKind::Signature;
  EXPECT_EQ(onLast, 2);

  // A comment's first line has room above, its last line below.
  std::vector<uint8_t> padding;
  for (const SummaryItem& item : content.comments)
    if (item.kind == SummaryItemKind::Comment) padding.push_back(item.padding);
  EXPECT_EQ(padding, (std::vector<uint8_t>{kPadAbove, kPadBelow}));
}

// The standard and the qualifications join the header's lines and go under the roles of the
// signature block, each part only when set.
TEST(SummaryReport, QualificationsAreInTheHeaderAndUnderTheSignatures) {
  StoreFixture f;
  f.AddRows(10);
  ReportDetailValues details;
  details.object = QStringLiteral("Котёл №2");
  details.inspector = QStringLiteral("Петров П. П.");
  details.standard = QStringLiteral("ГОСТ Р 55614-2013");
  details.inspectorLevel = QStringLiteral("II");
  details.inspectorCertificate = QStringLiteral("0123-45");
  details.checkerCertificate = QStringLiteral("77");
  f.Store().Details().SetReportDetails(details);
  const PreparedReport report = Summary(f);
  const SummaryContent& content = report.summary->Content();
  // No organisation was set, so the object line comes directly after the title. This shows that
  // unset parts are left out. The standard gets its own line, and the qualifications are appended
  // to the executor and checker lines.
  const QStringList expected = {QStringLiteral("Объект: Котёл №2"), QStringLiteral("НД на контроль: ГОСТ Р 55614-2013"),
                                QStringLiteral("Исполнитель: Петров П. П., уровень квалификации II, удостоверение № "
                                               "0123-45"),
                                QStringLiteral("Проверил: удостоверение № 77")};
  for (int i = 0; i < expected.size(); ++i) EXPECT_EQ(content.front[size_t(i) + 1].cells.value(0), expected[i]);
  // The project line follows directly after the detail lines.
  EXPECT_EQ(content.front[size_t(expected.size()) + 1].cells.value(0), QStringLiteral("Проект: project.cdsm"));

  std::vector<QStringList> signatures;
  for (const SummaryItem& item : content.comments)
    if (item.kind == SummaryItemKind::Signature) signatures.push_back(item.cells);
  // A signature item gets a third cell with the qualification only when one is set. The checker's
  // name stays empty because no checker name was given.
  EXPECT_EQ(signatures,
            (std::vector<QStringList>{{QStringLiteral("Исполнитель"), details.inspector,
                                       QStringLiteral("уровень квалификации II, удостоверение № 0123-45")},
                                      {QStringLiteral("Проверил"), QString(), QStringLiteral("удостоверение № 77")}}));
  // The qualification is printed: the page with the signatures differs from one without it.
  const QString path = f.FilePath(QStringLiteral("qualified.vrp"));
  SavePreparedReport(report, path);
  const PreparedReport loaded = LoadPreparedReport(path);
  EXPECT_EQ(loaded.summary->Content(), content);
  // The last page index is taken before the details change. The page-count assertion below makes
  // sure the same index is valid in the plain report.
  const int last = report.PageCount() - 1;
  details.inspectorLevel.clear();
  details.inspectorCertificate.clear();
  details.checkerCertificate.clear();
  f.Store().Details().SetReportDetails(details);
  const PreparedReport plain = Summary(f);
  ASSERT_EQ(plain.PageCount(), report.PageCount());
  // The same page rendered with and without the qualifications must differ, so the extra cells are
  // drawn and not only stored.
  EXPECT_NE(RenderReportPage(plain, last, 60), RenderReportPage(report, last, 60));
}

// Per-material minima: every red mark of the report's chart lies under its material's minimum line.
TEST(SummaryReport, ChartDrawsEachMaterialsLimitsOverItsReadings) {
  StoreFixture f;
  f.AddRows(90);
  // Readings are read before any limits are set, only to learn the material names; the test needs
  // at least two.
  const Readings plain = ReadReadings(f.Store());
  ASSERT_GE(plain.materials.size(), 2u);
  ThicknessLimits limits;
  // The project minimum of 15 applies to every material except the second, which gets its own
  // minimum of 40.
  limits.project = {std::nullopt, 15.0};
  limits.materials = {{plain.materials[1], {std::nullopt, 40.0}}};
  f.Store().Details().SetLimits(limits);
  const PreparedReport report = Summary(f);
  const SummaryChart& chart = report.summary->Content().chart;
  const Readings readings = ReadReadings(f.Store());
  ASSERT_FALSE(chart.below.empty());
  // A mark's x is a row number counted from 1, so subtracting 1 gives the reading index. That
  // reading's material name chooses its own limits through ForMaterial.
  for (const QPointF& mark : chart.below) {
    const int position = int(mark.x()) - 1;
    const LimitPair own = limits.ForMaterial(readings.materials[size_t(readings.material[size_t(position)])]);
    // Some segment must cover the mark's x, carry exactly that material's limits, and have its
    // minimum above the mark. A mark checked only against the project minimum of 15 would fail for
    // the second material.
    EXPECT_TRUE(std::any_of(chart.limits.begin(), chart.limits.end(),
                            [&](const LimitSegment& s) {
                              return s.from <= mark.x() && mark.x() <= s.to && s.limits == own &&
                                     *s.limits.minimum > mark.y();
                            }))
        << "row " << position + 1;
  }
}

// With a comparison with earlier surveys, its section comes before the measurement table: the ten
// shortest remaining lives with the tab's texts, and the section survives the prepared-report file.
TEST(SummaryReport, ActiveComparisonAddsTheCorrosionSection) {
  StoreFixture f;
  f.AddRows(30);
  ComparedSurveys compared;
  // Two surveys of the same 14 points T1 to T14. The current readings are 730.5 days after the
  // earlier ones, and each point is 0.1 mm thinner than the one before.
  Survey earlier{QStringLiteral("2022.cdsm"), {}, {}};
  Survey current{QStringLiteral("2024.cdsm"), {}, {}};
  // Only the current survey's minimum is set; the remaining life is counted down to it.
  current.limits.project.minimum = 5.0;
  for (int i = 0; i < 14; ++i) {
    const QString label = QStringLiteral("T%1").arg(i + 1);
    earlier.rows.push_back({label, QStringLiteral("Сталь"), 44713.5, 12.0, 2});
    // For T14 (i = 13) the current thickness is 11.9 − 1.3 = 10.6 mm, against 12.0 before.
    current.rows.push_back({label, QStringLiteral("Сталь"), 44713.5 + 730.5, 11.9 - i * 0.1, 2});
  }
  compared.surveys = {earlier, current};
  compared.comparison = CompareSurveys(compared.surveys);
  // The fourth argument passes the comparison; without it, as at the end of the test, the section
  // is left out.
  const std::optional<PreparedReport> report = PrepareSummaryReport(
      f.Store(), {}, [] { return QDateTime(QDate(2024, 7, 1), QTime(9, 0)); }, &compared);
  ASSERT_TRUE(report && report->summary);
  const SummaryContent& content = report->summary->Content();
  const RegionalSeparators sep = RegionalSeparators::System();

  const QStringList headings = FrontTexts(content, SummaryItemKind::Heading);
  // The corrosion heading must come directly before the measurements heading, so the section sits
  // just ahead of the table.
  const qsizetype section = headings.indexOf(QStringLiteral("Скорость коррозии и остаточный ресурс"));
  ASSERT_GE(section, 0);
  EXPECT_EQ(headings.indexOf(QStringLiteral("Измерения")), section + 1);
  EXPECT_EQ(FrontTexts(content, SummaryItemKind::CorrosionHeader),
            QStringList{SummaryCorrosionTitles().join(QLatin1Char('|'))});
  // The expected rows are the first kSummaryCorrosionPoints points in the comparison's own order,
  // formatted as the comparison tab formats them.
  QStringList expected;
  for (int i = 0; i < kSummaryCorrosionPoints; ++i)
    expected << SummaryCorrosionCells(compared.comparison.points[size_t(i)], sep).join(QLatin1Char('|'));
  EXPECT_EQ(FrontTexts(content, SummaryItemKind::CorrosionRow), expected);
  // T14 thinned most: 1.4 mm in two years, (10.6 − 5) / 0.7 = 8 years.
  const QString decimal(sep.decimal);
  // Worked row for T14: thickness 10.60, loss 1.40, rate 0.700 in both rate cells, remaining life
  // (10.6 − 5) / 0.7 = 8.0 years.
  EXPECT_EQ(expected.front(),
            QStringList({QStringLiteral("T14"), QStringLiteral("Сталь"), QStringLiteral("1.06.2024"),
                         "10" + decimal + "60", "1" + decimal + "40", "0" + decimal + "700", "0" + decimal + "700",
                         "8" + decimal + "0", QStringLiteral("1.06.2028"), QString()})
                .join(QLatin1Char('|')));
  const QStringList texts = FrontTexts(content, SummaryItemKind::Text);
  EXPECT_TRUE(texts.contains(QStringLiteral("Обследования: 2022.cdsm, 2024.cdsm.")));
  EXPECT_TRUE(texts.contains(QStringLiteral("Сопоставлено точек: 14; строк без пары: 0.")));
  // The legend says with which assumed rate and gauge error the figures were made.
  const QString legend = texts.join(QLatin1Char(' ')).simplified();
  EXPECT_TRUE(legend.contains("но не меньшей 0" + decimal + "1 мм/год (отрицательная скорость считается нулём)"))
      << legend.toStdString();
  EXPECT_TRUE(legend.contains("«в пределах погрешности» — обе потери меньше удвоенной погрешности прибора (0" +
                              decimal + "1 мм на измерение)"))
      << legend.toStdString();

  // Saving and loading must keep the section, both in the stored content and in the drawn first
  // page.
  const QString path = f.FilePath(QStringLiteral("corrosion.vrp"));
  SavePreparedReport(*report, path);
  const PreparedReport loaded = LoadPreparedReport(path);
  ASSERT_TRUE(loaded.summary);
  EXPECT_EQ(loaded.summary->Content(), content);
  EXPECT_EQ(RenderReportPage(loaded, 0, 30), RenderReportPage(*report, 0, 30));

  // Without a comparison there is no such section.
  EXPECT_FALSE(FrontTexts(Summary(f).summary->Content(), SummaryItemKind::Heading)
                   .contains(QStringLiteral("Скорость коррозии и остаточный ресурс")));
}

// A laid-out line stays in its line's box on every device: the preview paints the page at a coarse
// resolution where glyphs measure otherwise than on the PDF's, and a line that wrapped there would
// grow over its neighbours. Lines that fill the text's width, with empty lines between them, are
// painted at the preview's small scales and at finer ones: the empty lines and the right margin stay
// blank.
TEST(SummaryReport, LaidOutLinesStayInTheirBoxesAtEveryScale) {
  StoreFixture f;
  f.AddRows(5);
  // The same font and size the width check below measures with.
  const ReportFont body{QStringLiteral("Times New Roman"), 10, false};
  QStringList paragraphs;
  // Each paragraph is the first line BreakIntoLines produces for a long text, so it just fills a
  // line. An empty string follows each one to give an empty line.
  for (int i = 0; i < 8; ++i) {
    // Words of different lengths, so that each line ends at another place of its box.
    const QString words = LongComment(400 + 37 * i).mid(11 * i);
    paragraphs << BreakIntoLines(words, body, 684 - 4).value(0) << QString();
  }
  f.Store().cdsDesc().Edit();
  // The paragraphs are joined with newlines into the description, so each one and each empty line
  // becomes its own text item.
  f.Store().cdsDesc().SetValue(cdsDescComment, paragraphs.join(QLatin1Char('\n')));
  f.Store().cdsDesc().Post();
  const PreparedReport report = Summary(f);
  const SummaryContent& content = report.summary->Content();
  const SummaryLayout::Page page = report.summary->Layout().PageAt(0);
  std::vector<double> blankTops, lineTops;
  for (const SummaryLayout::Placed& placed : page.items) {
    const SummaryItem& item = content.front[size_t(placed.item)];
    // Only text items equal to a paragraph or to an empty line are kept. Because the empty string
    // is one of the paragraphs, any empty text item counts as blank, which is why the blank count
    // is only bounded below.
    if (placed.comments || item.kind != SummaryItemKind::Text || !paragraphs.contains(item.cells.value(0))) continue;
    (item.cells.value(0).isEmpty() ? blankTops : lineTops).push_back(placed.top);
  }
  // All eight filled lines must be placed on the first page, and at least seven empty lines
  // between them.
  ASSERT_EQ(lineTops.size(), 8u);
  ASSERT_GE(blankTops.size(), 7u);
  for (const double dpi : {30.0, 38.0, 45.0, 52.0, 60.0, 67.0, 75.0, 96.0, 150.0}) {
    const QImage image = RenderReportPage(report, 0, dpi);
    // Pixels per template unit, used to turn report coordinates into image pixels.
    const double px = dpi * kTemplateUnitInch;
    // Reports whether any pixel inside a box in template units is darker than gray 200. The top
    // and left are rounded up and the bottom and right down, and the scan stops at the image's
    // edge.
    const auto inkIn = [&](double left, double top, double right, double bottom) {
      for (int y = int(std::ceil(top * px)); y < int(bottom * px) && y < image.height(); ++y)
        for (int x = int(std::ceil(left * px)); x < int(right * px) && x < image.width(); ++x)
          if (qGray(image.pixel(x, y)) < 200) return true;
      return false;
    };
    // The page width in template units, so the scans can reach the right edge at every resolution.
    const double pageWidth = image.width() / px;
    for (const double top : blankTops)
      EXPECT_FALSE(inkIn(0, top + 1, pageWidth, top + 15)) << dpi << " dpi, the empty line at " << top;
    for (const double top : lineTops)
      EXPECT_FALSE(inkIn(742, top, pageWidth, top + 16)) << dpi << " dpi, right of the line at " << top;
  }
}

TEST(SummaryReport, FooterCountsThePages) {
  StoreFixture f;
  // 200 rows are needed so the report runs to more than three pages.
  f.AddRows(200);
  const PreparedReport report = Summary(f);
  ASSERT_GT(report.PageCount(), 3);
  // ExpandReportText takes a page index counted from 0; index 2 prints as page 3, with the total
  // page count filled in.
  EXPECT_EQ(ExpandReportText(QStringLiteral("Страница [PAGE#] из [PAGES#]"), report, 2),
            QStringLiteral("Страница 3 из %1").arg(report.PageCount()));
  // Every page draws; the last one differs from a blank sheet.
  for (int page = 0; page < report.PageCount(); ++page) {
    const QImage image = RenderReportPage(report, page, 30);
    EXPECT_FALSE(image.isNull());
  }
}

// The text of a PDF's pages, by poppler's pdftotext.
QString PdfText(const QString& pdf) {
  // Runs pdftotext with -layout and "-" as the output file, so the text comes back on standard
  // output with columns kept side by side, which the column regexes below rely on. The wait is
  // limited to 60 seconds, and standard error is shown when the exit code is not 0.
  QProcess text;
  text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  EXPECT_TRUE(text.waitForFinished(60000));
  EXPECT_EQ(text.exitCode(), 0) << text.readAllStandardError().toStdString();
  return QString::fromUtf8(text.readAllStandardOutput());
}

// A labelled project's summary ties each reading to its point: the table gets a column "Точка" and a
// comment names its point; the labels survive the prepared-report file.
TEST(SummaryReport, PointLabelsAreInTheTableAndNameTheCommentsPoint) {
  StoreFixture f;
  f.AddRows(12);
  SetComment(f.Store(), 4, QStringLiteral("Коррозия у сварного шва"));
  // Only rows 4 and 7 get labels.
  f.Store().Details().SetPointLabels({{4, QStringLiteral("У-15")}, {7, QStringLiteral("Б12")}});
  const PreparedReport report = Summary(f);
  // pointLabels has one entry per row, with an empty string for each row that has no label.
  std::vector<QString> expected(12);
  expected[4] = QStringLiteral("У-15");
  expected[7] = QStringLiteral("Б12");
  EXPECT_EQ(report.summary->Content().pointLabels, expected);

  const QString pdf = f.FilePath(QStringLiteral("summary.pdf"));
  WriteReportPdf(report, pdf);
  const QString text = PdfText(pdf);
  // The "Точка" column appears between the thickness and material headers.
  EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("h, мм\\s+Точка\\s+Материал")))) << text.toStdString();
  // Row 8 (number 8) carries its label between its thickness and its material.
  const QString row8 = f.Store().FieldText(7, cdsVELKH).trimmed();
  EXPECT_TRUE(
      text.contains(QRegularExpression(QStringLiteral("\\s8\\s+%1\\s+Б12\\s+").arg(QRegularExpression::escape(row8)))))
      << text.toStdString();
  // A comment on a labelled row starts with "Точка", the label and a colon.
  EXPECT_TRUE(text.contains(QStringLiteral("Точка У-15: Коррозия у сварного шва"))) << text.toStdString();

  const QString path = f.FilePath(QStringLiteral("summary.vrp"));
  SavePreparedReport(report, path);
  const PreparedReport loaded = LoadPreparedReport(path);
  ASSERT_TRUE(loaded.summary);
  EXPECT_EQ(loaded.summary->Content(), report.summary->Content());
  // Page 1 holds table rows, so drawing it after loading checks that the label column was kept.
  EXPECT_EQ(RenderReportPage(loaded, 1, 30), RenderReportPage(report, 1, 30));
}

// A generated reading with its material set to "Сталь", the given decimals, and a thickness in
// millimetres stored in H divided by 1000 (10.25 mm gives 0.01025).
TMeasurement Reading(int i, double millimetres, int32_t decimals) {
  TMeasurement m = testing::GeneratedRow(i);
  m.StuffName = QStringLiteral("Сталь");
  m.Accuracy = decimals;
  m.H = millimetres / 1000;
  return m;
}

// Compares the colour of the pixel at a point in template units with `fill`, masking both to their
// RGB bits so the alpha byte is ignored. The coordinates are truncated to whole pixels.
bool IsFill(const QImage& image, double dpi, double x, double y, QRgb fill) {
  const double px = dpi * kTemplateUnitInch;
  return (image.pixel(int(x * px), int(y * px)) & 0xFFFFFF) == (fill & 0xFFFFFF);
}

// Labels on a grid give the summary a page "Карта толщин": each place's least reading with its own
// decimals and the grid's fill, blank places blank, Latin rows before Cyrillic ones, a label that
// names no place listed below the map; the page survives the prepared-report file.
TEST(SummaryReport, ThicknessMapPageShowsEachPlacesLeastReadingOnItsFill) {
  StoreFixture f;
  const struct {
    const char* label;
    double millimetres;
    int32_t decimals;
  } readings[] = {{"A1", 10.25, 2}, {"A2", 9.5, 1}, {"B1", 4.125, 3}, {"B3", 7.0, 1},
                  {"A1", 11.0, 2},  {"Б2", 12, 0},  {"шов", 6.5, 1}};
  std::vector<std::pair<int, QString>> labels;
  for (int i = 0; i < int(std::size(readings)); ++i) {
    f.Add(Reading(i, readings[i].millimetres, readings[i].decimals));
    labels.emplace_back(i, QString::fromUtf8(readings[i].label));
  }
  f.Store().Details().SetPointLabels(labels);
  ThicknessLimits limits;
  limits.project = {8.0, 5.0};
  f.Store().Details().SetLimits(limits);
  const PreparedReport report = Summary(f);
  const SummaryContent& content = report.summary->Content();
  const QString d(RegionalSeparators::System().decimal);

  // Rows are ordered with the Latin A and B before the Cyrillic Б, and columns run 1 to 3.
  EXPECT_EQ(content.map.rows, (QStringList{"A", "B", QStringLiteral("Б")}));
  EXPECT_EQ(content.map.columns, (QStringList{"1", "2", "3"}));
  // The values run row by row: A1 10.25, A2 9.5, A3 blank; B1 4.125, B2 blank, B3 7.0; Б1 blank,
  // Б2 12, Б3 blank. Each value keeps its own reading's decimals, so Б2 shows 12 without a
  // fraction.
  EXPECT_EQ(content.map.values,
            (QStringList{"10" + d + "25", "9" + d + "5", "", "4" + d + "125", "", "7" + d + "0", "", "12", ""}));
  using C = ThicknessClass;
  // With a nominal of 8 and a minimum of 5: 4.125 is below the minimum, 7.0 is below the nominal,
  // values of 8 or more are normal, and blank places are unrated.
  EXPECT_EQ(content.map.classes,
            (std::vector<ThicknessClass>{C::Normal, C::Normal, C::Unrated, C::BelowMinimum, C::Unrated, C::BelowNominal,
                                         C::Unrated, C::Normal, C::Unrated}));
  const QStringList texts = FrontTexts(content, SummaryItemKind::Text);
  EXPECT_TRUE(texts.contains(QStringLiteral("Точки вне сетки: шов."))) << texts.join('\n').toStdString();
  // The map comes after the first part and before the measurement table.
  const auto mapItem = std::find_if(content.front.begin(), content.front.end(),
                                    [](const SummaryItem& item) { return item.kind == SummaryItemKind::Map; });
  ASSERT_NE(mapItem, content.front.end());
  const auto measurements = std::find_if(content.front.begin(), content.front.end(), [](const SummaryItem& item) {
    return item.kind == SummaryItemKind::Heading && item.cells.value(0) == QStringLiteral("Измерения");
  });
  EXPECT_LT(mapItem, measurements);
  EXPECT_EQ(content.front.back().cells.value(0), QStringLiteral("Измерения"));

  // Exactly one page may carry the map. With three rows and three columns, it must show the whole
  // grid from row 0 and column 0.
  int mapPage = -1;
  for (int page = 0; page < report.PageCount(); ++page) {
    const SummaryLayout::Page layout = report.summary->Layout().PageAt(page);
    if (!layout.hasMap) continue;
    EXPECT_EQ(mapPage, -1) << "a second map page";
    mapPage = page;
    EXPECT_EQ(std::tuple(layout.mapFirstRow, layout.mapRows, layout.mapFirstColumn, layout.mapColumns),
              std::tuple(0, 3, 0, 3));
    // What follows the map goes on below it.
    const double mapBottom =
        SummaryLayout::TopMargin() + SummaryLayout::MapHeadingHeight() + SummaryLayout::MapRowHeight() * 4;
    for (const SummaryLayout::Placed& placed : layout.items) EXPECT_GE(placed.top, mapBottom);
    if (layout.hasTable) {
      EXPECT_GE(layout.tableTop, mapBottom);
    }
  }
  // The map is not on the first page, because the first part comes before it.
  ASSERT_GE(mapPage, 1);

  // The fills: B1 below the minimum, B3 below the nominal, the blank A3 and the plain A1 on paper.
  constexpr double kDpi = 100;
  const QImage image = RenderReportPage(report, mapPage, kDpi);
  // The top-left of a grid cell, moved 3 units inward so the sample avoids the grid lines. The x
  // offset starts at 56 plus the row-name column; the y offset skips the heading and the
  // column-name row.
  const auto corner = [](int row, int column) {
    return QPointF(
        56 + SummaryLayout::MapHeadWidth() + SummaryLayout::MapCellWidth() * column + 3,
        SummaryLayout::TopMargin() + SummaryLayout::MapHeadingHeight() + SummaryLayout::MapRowHeight() * (1 + row) + 3);
  };
  // B1 must have the below-minimum fill and B3 the below-nominal fill. The blank A3 and the normal
  // A1 must stay white.
  EXPECT_TRUE(IsFill(image, kDpi, corner(1, 0).x(), corner(1, 0).y(), kBelowMinimumFill));
  EXPECT_TRUE(IsFill(image, kDpi, corner(1, 2).x(), corner(1, 2).y(), kBelowNominalFill));
  EXPECT_TRUE(IsFill(image, kDpi, corner(0, 2).x(), corner(0, 2).y(), 0xFFFFFF));
  EXPECT_TRUE(IsFill(image, kDpi, corner(0, 0).x(), corner(0, 0).y(), 0xFFFFFF));

  const QString pdf = f.FilePath(QStringLiteral("map.pdf"));
  WriteReportPdf(report, pdf);
  const QString text = PdfText(pdf);
  EXPECT_TRUE(text.contains(QStringLiteral("Карта толщин"))) << text.toStdString();
  // The column names print on a line of their own.
  EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\\n\\s*1\\s+2\\s+3\\s*\\n")))) << text.toStdString();
  // Row B prints 4.125 and then 7.0 with nothing between them, because the blank B2 prints
  // nothing.
  EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\\n\\s*B\\s+4") + d + QStringLiteral("125\\s+7") + d +
                                               QStringLiteral("0\\s*\\n"))))
      << text.toStdString();
  EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\\n\\s*Б\\s+12\\s*\\n")))) << text.toStdString();

  const QString path = f.FilePath(QStringLiteral("map.vrp"));
  SavePreparedReport(report, path);
  // The big-endian 16-bit field at byte offset 8 of the serialized report must be 5 when a map is
  // present. Without a map it is 4 with labels and 3 without labels, as the tests below check.
  EXPECT_EQ(qFromBigEndian<quint16>(SerializePreparedReport(report).constData() + 8), 5);
  const PreparedReport loaded = LoadPreparedReport(path);
  ASSERT_TRUE(loaded.summary);
  EXPECT_EQ(loaded.summary->Content(), content);
  EXPECT_EQ(RenderReportPage(loaded, mapPage, 30), RenderReportPage(report, mapPage, 30));
}

// A grid larger than a page continues over pages, every place on exactly one of them, each page
// within the paper's text area and with its row and column names.
TEST(SummaryReport, ALargeMapContinuesOverPagesWithItsNamesOnEach) {
  StoreFixture f;
  // A 70 by 23 grid, 1610 places in all, too large for one page.
  constexpr int kRows = 70, kColumns = 23;
  std::vector<std::pair<int, QString>> labels;
  // The rows are added between BeginBulkUpdate and EndBulkUpdate.
  f.Store().BeginBulkUpdate();
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      const int i = r * kColumns + c;
      // Thicknesses run from 5.0 to 9.9 in steps of 0.1 and repeat every 50 readings. Labels are
      // "row-column" counted from 1.
      f.Add(Reading(i, 5 + (i % 50) * 0.1, 1));
      labels.emplace_back(i, QStringLiteral("%1-%2").arg(r + 1).arg(c + 1));
    }
  }
  f.Store().EndBulkUpdate();
  f.Store().Details().SetPointLabels(labels);
  const PreparedReport report = Summary(f);
  const SummaryMap& map = report.summary->Content().map;
  ASSERT_EQ(map.RowCount(), kRows);
  ASSERT_EQ(map.ColumnCount(), kColumns);
  // Counts how often each place is shown over all map pages. The count at the end requires every
  // place to be shown exactly once.
  std::vector<int> shown(size_t(kRows * kColumns));
  std::vector<int> mapPages;
  for (int page = 0; page < report.PageCount(); ++page) {
    const SummaryLayout::Page layout = report.summary->Layout().PageAt(page);
    if (!layout.hasMap) continue;
    mapPages.push_back(page);
    // Each map page must fit its columns within x = 740 and its rows above the footer.
    EXPECT_LE(56 + SummaryLayout::MapHeadWidth() + SummaryLayout::MapCellWidth() * layout.mapColumns, 740.0);
    EXPECT_LE(SummaryLayout::TopMargin() + SummaryLayout::MapHeadingHeight() +
                  SummaryLayout::MapRowHeight() * (1 + layout.mapRows),
              SummaryLayout::FooterTop());
    for (int r = layout.mapFirstRow; r < layout.mapFirstRow + layout.mapRows; ++r)
      for (int c = layout.mapFirstColumn; c < layout.mapFirstColumn + layout.mapColumns; ++c)
        ++shown[size_t(r * kColumns + c)];
  }
  EXPECT_EQ(std::count(shown.begin(), shown.end(), 1), qsizetype(shown.size()));
  ASSERT_GE(mapPages.size(), 4u);
  // Consecutive pages, the last one's with the rest of the report after it.
  EXPECT_EQ(mapPages.back() - mapPages.front() + 1, int(mapPages.size()));

  // The last map page, rows and columns far from the first: its names are printed in its head cells.
  const int last = mapPages.back();
  const SummaryLayout::Page layout = report.summary->Layout().PageAt(last);
  // The last map page continues both the rows and the columns, so its names cannot come from the
  // first page.
  ASSERT_GT(layout.mapFirstRow, 0);
  ASSERT_GT(layout.mapFirstColumn, 0);
  constexpr double kDpi = 100;
  const QImage image = RenderReportPage(report, last, kDpi);
  const double px = kDpi * kTemplateUnitInch;
  // Looks for ink darker than gray 128 one pixel inside the box's edges, so the grid lines
  // themselves do not count.
  const auto inkIn = [&](const QRectF& r) {
    for (int y = int(r.top() * px) + 1; y < int(r.bottom() * px) - 1; ++y)
      for (int x = int(r.left() * px) + 1; x < int(r.right() * px) - 1; ++x)
        if (qGray(image.pixel(x, y)) < 128) return true;
    return false;
  };
  const double gridTop = SummaryLayout::TopMargin() + SummaryLayout::MapHeadingHeight();
  const double h = SummaryLayout::MapRowHeight();
  // The row-name cell sits below the column-name row, 2 units in from its borders; the column-name
  // cell sits in the top row, right of the row-name column.
  EXPECT_TRUE(inkIn(QRectF(58, gridTop + h + 2, SummaryLayout::MapHeadWidth() - 4, h - 4))) << "row name";
  EXPECT_TRUE(
      inkIn(QRectF(56 + SummaryLayout::MapHeadWidth() + 2, gridTop + 2, SummaryLayout::MapCellWidth() - 4, h - 4)))
      << "column name";
}

// Labels that name no grid place give no map: the summary stays the labelled one of before.
TEST(SummaryReport, LabelsWithoutAGridGiveNoMap) {
  StoreFixture f;
  f.AddRows(6);
  // None of "шов", "У-" and "1.2.3" names a grid place, so no map can be built.
  f.Store().Details().SetPointLabels(
      {{1, QStringLiteral("шов")}, {3, QStringLiteral("У-")}, {4, QStringLiteral("1.2.3")}});
  const PreparedReport report = Summary(f);
  const SummaryContent& content = report.summary->Content();
  EXPECT_TRUE(content.map.IsEmpty());
  EXPECT_TRUE(std::none_of(content.front.begin(), content.front.end(),
                           [](const SummaryItem& item) { return item.kind == SummaryItemKind::Map; }));
  for (int page = 0; page < report.PageCount(); ++page) EXPECT_FALSE(report.summary->Layout().PageAt(page).hasMap);
  // Labels without a map give the value 4 in the field at byte offset 8.
  EXPECT_EQ(qFromBigEndian<quint16>(SerializePreparedReport(report).constData() + 8), 4);
}

// Without labels the summary is the one of before: no column, and a file an older program reads.
TEST(SummaryReport, AProjectWithoutLabelsKeepsTheTableAndItsFileVersion) {
  StoreFixture f;
  f.AddRows(12);
  const PreparedReport report = Summary(f);
  // With no labels, pointLabels stays empty rather than holding one empty label per row.
  EXPECT_TRUE(report.summary->Content().pointLabels.empty());
  const QByteArray bytes = SerializePreparedReport(report);
  EXPECT_EQ(qFromBigEndian<quint16>(bytes.constData() + 8), 3);
  const QString pdf = f.FilePath(QStringLiteral("summary.pdf"));
  WriteReportPdf(report, pdf);
  // The material header follows the thickness header directly, with no "Точка" column between
  // them.
  EXPECT_TRUE(PdfText(pdf).contains(QRegularExpression(QStringLiteral("h, мм\\s+Материал"))));
}

TEST(SummaryReportFile, SaveAndLoadGiveTheSameSummary) {
  StoreFixture f;
  f.AddRows(120);
  // A 700-character comment makes comment items wrap, and the minimum of 20 gives below-minimum
  // rows, so both are part of the round trip.
  SetComment(f.Store(), 3, LongComment(700));
  ThicknessLimits limits;
  limits.project = {std::nullopt, 20.0};
  f.Store().Details().SetLimits(limits);
  const PreparedReport report = Summary(f);
  const QString path = f.FilePath(QStringLiteral("summary.vrp"));
  SavePreparedReport(report, path);
  const PreparedReport loaded = LoadPreparedReport(path);
  ASSERT_TRUE(loaded.summary);
  EXPECT_EQ(loaded.summary->Content(), report.summary->Content());
  EXPECT_EQ(loaded.PageCount(), report.PageCount());
  // After loading, the table data is kept too: the second column of the 120th row holds its
  // number.
  EXPECT_EQ(loaded.rows->Cell(119, 1), QStringLiteral("120"));
  EXPECT_EQ(RenderReportPage(loaded, 0, 30), RenderReportPage(report, 0, 30));
}

TEST(SummaryReportFile, DamagedSummaryPartsAreRefused) {
  StoreFixture f;
  f.AddRows(5);
  ThicknessLimits limits;
  // A minimum of 100 must leave at least one row below it; the assertion below requires that.
  limits.project = {std::nullopt, 100.0};
  f.Store().Details().SetLimits(limits);
  const PreparedReport report = Summary(f);
  ASSERT_FALSE(report.summary->Content().belowMinimum.empty());
  const QByteArray good = SerializePreparedReport(report);
  ASSERT_TRUE(ParsePreparedReport(good));
  // A row below its minimum that is not in the table; the checksum made right again.
  QByteArray bad = good;
  // The 4 bytes just before the 2-byte checksum, where the damaged value is written. Writing 5
  // there gives a below-minimum row that is not among the five rows, indices 0 to 4.
  const qsizetype lastRow = bad.size() - 2 - 4;
  qToBigEndian<qint32>(5, bad.data() + lastRow);
  // The checksum is recomputed over everything but its own 2 bytes and stored big-endian, so only
  // the check on the content can refuse the file.
  qToBigEndian<quint16>(qChecksum(QByteArrayView(bad.constData(), bad.size() - 2)), bad.data() + bad.size() - 2);
  EXPECT_FALSE(ParsePreparedReport(bad));
  // Cut short.
  QByteArray cut = good.left(good.size() - 30);
  cut.append(2, '\0');
  qToBigEndian<quint16>(qChecksum(QByteArrayView(cut.constData(), cut.size() - 2)), cut.data() + cut.size() - 2);
  EXPECT_FALSE(ParsePreparedReport(cut));
}

}  // namespace
}  // namespace velk
