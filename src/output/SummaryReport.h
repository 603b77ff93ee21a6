#pragma once
// The summary report: a first part with the report's details (organisation, object, inspector,
// gauge), the project's file name, description, measurement period, limits, statistics and
// thickness chart, then the measurement table of the printed report (rows below their minimum in
// bold with a mark), then every comment in full and the signature block. Every page ends with the
// printed report's footer and "Страница N из M".
//
// The first and last parts are laid out once, when the report is prepared: their texts are broken
// into lines by font metrics then, and only the lines are kept. The table's rows all have one
// height, so the pages in between follow from arithmetic: the page count is known at once, and a
// page is drawn without laying out the pages before it.
#include <QPointF>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "inspect/ChartData.h"
#include "inspect/Corrosion.h"
#include "inspect/ThicknessMap.h"
#include "output/ReportLayout.h"

class QPainter;

namespace velk {

enum class SummaryItemKind : uint8_t {
  Title,             // cells: the text
  Heading,           // cells: the text
  Text,              // cells: one line
  StatisticsHeader,  // cells: the column captions
  StatisticsRow,     // cells: one text per column
  Chart,             // the report's chart
  CommentsHeader,    // cells: the column captions
  Comment,           // cells: number, date-time, one line of the comment (number and date-time on the first only)
  Gap,
  Signature,  // cells: the role ("Исполнитель", "Проверил"), the name printed above its line (may be empty),
              // and when set the qualification printed under the role
  CorrosionHeader,  // cells: the column captions of the corrosion table
  CorrosionRow,     // cells: one text per column
  Map,              // no cells: the thickness map's pages start here
};
inline constexpr int kSummaryItemKindCount = 13;

// Room above or below an item's text, for the first and last line of a comment.
enum SummaryPadding : uint8_t { kPadNone = 0, kPadAbove = 1, kPadBelow = 2 };

struct SummaryItem {
  SummaryItemKind kind = SummaryItemKind::Text;
  QStringList cells;
  uint8_t padding = kPadNone;  // SummaryPadding flags
  bool operator==(const SummaryItem&) const = default;
};

// The thickness chart: readings over their row number in the table (from 1), reduced to a few
// points per column of the drawing, with each material's limits as lines over its own readings.
struct SummaryChart {
  double xFrom = 0;  // row numbers
  double xTo = 0;
  std::vector<QPointF> line;   // (row number, millimetres)
  std::vector<QPointF> below;  // readings below their minimum
  std::vector<LimitSegment> limits;
  bool operator==(const SummaryChart&) const = default;
};

// The thickness map ("Карта толщин") when the points' labels name places on a grid: each place's
// least reading as the report prints it, and how the grid fills it.
struct SummaryMap {
  QStringList rows;                     // row names
  QStringList columns;                  // column numbers
  QStringList values;                   // rows × columns, row after row; "" for a blank place
  std::vector<ThicknessClass> classes;  // rows × columns: the fill of each place
  QStringList otherLabels;              // labels that name no grid place
  bool IsEmpty() const { return rows.isEmpty(); }
  int RowCount() const { return int(rows.size()); }
  int ColumnCount() const { return int(columns.size()); }
  bool operator==(const SummaryMap&) const = default;
};

// The map of the readings with their labels as the summary prints it; empty when no label names a
// grid place, and when the map is too large to print (the summary says so instead).
SummaryMap SummaryMapOf(const ThicknessMap& map, const RegionalSeparators& sep);
SummaryMap MakeSummaryMap(const Readings& readings, const std::vector<QString>& labels, const RegionalSeparators& sep);

struct SummaryContent {
  std::vector<SummaryItem> front;     // before the table
  std::vector<SummaryItem> comments;  // after the table
  SummaryChart chart;
  std::vector<int> belowMinimum;  // rows (0-based, ascending) printed in bold with the mark
  // One per row when the project has point labels ("" for a row without one): the table then has a
  // column "Точка". Empty otherwise.
  std::vector<QString> pointLabels;
  // Its pages come where the first part has its item Map; empty without one.
  SummaryMap map;
  bool operator==(const SummaryContent&) const = default;
};

// Heights of the items, in template units: of the kind, and of the item with its padding.
double SummaryItemHeight(SummaryItemKind kind);
double SummaryItemHeight(const SummaryItem& item);
double SummaryPaddingHeight();

// The mark before a row below its minimum.
QString SummaryBelowMinimumMark();

// Where everything goes: a page holds items of the first or last part, a slice of the table, or both.
class SummaryLayout {
 public:
  struct Placed {
    int item = -1;          // index into front or comments
    bool comments = false;  // which list
    double top = 0;         // from the top of the page
  };
  struct Page {
    std::vector<Placed> items;
    int firstRow = 0;
    int rows = 0;
    bool hasTable = false;
    double tableTop = 0;       // top of the column captions
    bool productTitle = true;  // the "VELK-R7" line of the table header above the captions
    // A page of the thickness map: the rows and columns of the map it shows, below its heading.
    bool hasMap = false;
    int mapFirstRow = 0;
    int mapRows = 0;
    int mapFirstColumn = 0;
    int mapColumns = 0;
  };

  SummaryLayout(const SummaryContent& content, int rowCount);
  int PageCount() const { return static_cast<int>(explicit_.size()) + middleCount_; }
  Page PageAt(int page) const;  // 0-based

  static double TopMargin();  // first item of a page without the table header
  static double FooterTop();
  // The map's geometry: its heading above the column names, the row names' column, and its places.
  static double MapHeadingHeight();
  static double MapHeadWidth();
  static double MapCellWidth();
  static double MapRowHeight();
  int MapPageCount() const { return mapPages_; }

 private:
  std::vector<Page> explicit_;  // every page but the full table pages in the middle
  int middleAt_ = 0;            // index in explicit_ before which the middle pages come
  int middleCount_ = 0;
  int middleFirstRow_ = 0;
  int rowsPerPage_ = 0;
  int mapPages_ = 0;
};

class SummaryReport {
 public:
  SummaryReport(SummaryContent content, int rowCount);
  const SummaryContent& Content() const { return content_; }
  const SummaryLayout& Layout() const { return layout_; }
  int PageCount() const { return layout_.PageCount(); }
  bool IsBelowMinimum(int row) const;

 private:
  SummaryContent content_;
  SummaryLayout layout_;
};

// Breaks `text` into the lines it takes in a box `width` template units wide in `font`; line breaks
// of the text are kept, an empty text is one empty line, and a word longer than the box is broken.
QStringList BreakIntoLines(const QString& text, const ReportFont& font, double width);

// The report's details as the header prints them, "Организация: …" and so on, the set ones only.
QStringList ReportDetailLines(const ReportDetailValues& details);
// "уровень квалификации II, удостоверение № 123", the set parts only; "" when neither is set.
QString QualificationText(const QString& level, const QString& certificate);
// The signature block's roles.
QStringList SignatureRoles();

// Prepares the summary report of the open project: the printed report's walk and rows, and the
// content above; with a comparison with earlier surveys, its section "Скорость коррозии и остаточный
// ресурс" too. Returns nothing when `progress` cancelled.
std::optional<PreparedReport> PrepareSummaryReport(TMainDataModule& store, const ReportProgress& progress = {},
                                                   const ReportClock& clock = &QDateTime::currentDateTime,
                                                   const ComparedSurveys* compared = nullptr);

// The corrosion section's table: captions, and the texts of a point under them.
QStringList SummaryCorrosionTitles();
QStringList SummaryCorrosionCells(const CorrosionPoint& point, const RegionalSeparators& sep);
// Points the section lists: the shortest remaining lives.
inline constexpr int kSummaryCorrosionPoints = 10;

// Draws page `page` of a summary report.
void DrawSummaryPage(QPainter& painter, const PreparedReport& report, int page);

}  // namespace velk
