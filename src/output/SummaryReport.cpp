/*
 * Builds the summary report that goes with the printed measurement table. PrepareSummaryReport
 * reads the project once and turns it into lists of items: the front part, the corrosion
 * comparison, the thickness map, the comments and the signatures. It also builds a chart series
 * and the sorted positions of readings below the minimum. SummaryLayout then flows the front
 * items, the table's rows and the comment items onto pages through Flow, which measures each item
 * with SummaryItemHeight. Whole middle pages of the table are not stored; PageAt computes them
 * from counts kept by the constructor.
 */
#include "output/SummaryReport.h"

#include <QFileInfo>
#include <QImage>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "inspect/ChartData.h"
#include "inspect/CorrosionTable.h"
#include "inspect/Statistics.h"
#include "inspect/StatisticsTable.h"
#include "inspect/ThicknessMap.h"
#include "output/ReportDrawing.h"
#include "project/MeasurementColumns.h"
#include "project/ProjectRows.h"

namespace velk {

namespace {

constexpr double kTopMargin = 40;       // below the product title at the top of every page
constexpr double kCaptionStrip = 24;    // the table's column captions between their rules
constexpr double kTextWidth = 684 - 4;  // the table's width less the text insets
constexpr double kCommentWidth = 436;   // the comment column's text box
constexpr int kChartColumns = 600;      // points per series: two per column at most
constexpr double kMeasureDpi = 1200;    // texts are broken into lines at this resolution
// The thickness map: its heading, the row names' column and the places; a place holds "12,34".
constexpr double kMapHeading = 30;
constexpr double kMapHeadWidth = 44;
constexpr double kMapCellWidth = 40;
constexpr double kMapRowHeight = 16;
constexpr double kMapGapBelow = 6;
// The map's width equals the table width that kTextWidth is derived from.
constexpr double kMapWidth = 684;

// Every text in this file is broken into lines with this font name, so the measured widths share
// one face.
const QString kSerif = QStringLiteral("Times New Roman");

QString DateTimeText(double value, const RegionalSeparators& sep) {
  return TMainDataModule::DateText(value) + QLatin1Char(' ') + TMainDataModule::TimeText(value, sep);
}

// Each wrapped line becomes its own Text item, so the flow can break a page between the lines of
// one paragraph; an empty paragraph yields an empty Text item.
void AddLines(std::vector<SummaryItem>& items, const QString& text, double width) {
  for (const QString& line : BreakIntoLines(text, ReportFont{kSerif, 10, false}, width))
    items.push_back({SummaryItemKind::Text, {line}});
}

// No Gap is added when the list is still empty, so a heading that opens a list starts at its top.
void AddHeading(std::vector<SummaryItem>& items, const QString& text) {
  if (!items.empty()) items.push_back({SummaryItemKind::Gap, {}});
  items.push_back({SummaryItemKind::Heading, {text}});
}

// The period runs from the first dated reading to the last reading, which is dated whenever any
// reading is. When no reading has a date, or there are no readings at all, the fixed message is
// returned and back() is never reached.
QString PeriodText(const Readings& readings, const RegionalSeparators& sep) {
  // Rows without a date-time come first in the table's order.
  const auto first =
      std::find_if(readings.DateTime.begin(), readings.DateTime.end(), [](double t) { return !std::isnan(t); });
  if (first == readings.DateTime.end()) return QStringLiteral("нет измерений с датой");
  return DateTimeText(*first, sep) + QStringLiteral(" — ") + DateTimeText(readings.DateTime.back(), sep);
}

// A missing limit prints a "not set" text instead of a number.
QString LimitValue(const std::optional<double>& value, const RegionalSeparators& sep) {
  return value ? LimitText(*value, sep.decimal) + QStringLiteral(" мм") : QStringLiteral("не задана");
}

QString LimitPairText(const QString& group, const LimitPair& pair, const RegionalSeparators& sep) {
  return QStringLiteral("%1: номинальная толщина %2, минимальная %3")
      .arg(group, LimitValue(pair.nominal, sep), LimitValue(pair.minimum, sep));
}

// With no limits at all, a single line follows the heading. Otherwise one line covers the whole
// project, one covers each material, and the below-minimum note appears only when at least one
// minimum is set.
void AddLimits(std::vector<SummaryItem>& items, const ThicknessLimits& limits, const RegionalSeparators& sep) {
  AddHeading(items, QStringLiteral("Допуски"));
  if (limits.IsEmpty()) {
    AddLines(items, QStringLiteral("Допуски не заданы."), kTextWidth);
    return;
  }
  AddLines(items, LimitPairText(QStringLiteral("Весь проект"), limits.project, sep), kTextWidth);
  for (const MaterialLimits& m : limits.materials)
    AddLines(items, LimitPairText(QStringLiteral("«%1»").arg(m.material), m.limits, sep), kTextWidth);
  if (limits.HasAnyMinimum()) {
    AddLines(items,
             QStringLiteral("Измерения ниже минимальной толщины выделены в таблице полужирным шрифтом и отмечены "
                            "знаком «%1».")
                 .arg(SummaryBelowMinimumMark()),
             kTextWidth);
  }
}

// The series and the limit segments get the same x range and column count, so they share one
// horizontal scale along the readings' order.
SummaryChart MakeChart(const Readings& readings) {
  SummaryChart chart;
  const auto [from, to] = ChartXRange(readings, ChartAxis::Order);
  chart.xFrom = from;
  chart.xTo = to;
  const ReducedSeries series = ReduceForChart(readings, ChartAxis::Order, from, to, kChartColumns);
  for (const ChartPoint& p : series.line) chart.line.emplace_back(p.x, p.y);
  for (const ChartPoint& p : series.below) chart.below.emplace_back(p.x, p.y);
  chart.limits = LimitSegments(readings, ChartAxis::Order, from, to, kChartColumns);
  return chart;
}

// Items follow in this order: title, detail lines, the file name without its path, the period, the
// count, the description, the limits, the statistics table and the chart. A description that is
// blank after trimming prints a dash; otherwise it is printed untrimmed.
std::vector<SummaryItem> FrontItems(const ProjectRows& rows, const Readings& readings, const RegionalSeparators& sep) {
  std::vector<SummaryItem> items;
  items.push_back({SummaryItemKind::Title, {QStringLiteral("Сводный отчёт")}});
  for (const QString& line : ReportDetailLines(rows.details)) AddLines(items, line, kTextWidth);
  AddLines(items, QStringLiteral("Проект: ") + QFileInfo(rows.fileName).fileName(), kTextWidth);
  AddLines(items, QStringLiteral("Период измерений: ") + PeriodText(readings, sep), kTextWidth);
  AddLines(items, QStringLiteral("Измерений: %1").arg(readings.size()), kTextWidth);

  AddHeading(items, QStringLiteral("Описание"));
  AddLines(items, !rows.description.trimmed().isEmpty() ? rows.description : QStringLiteral("—"), kTextWidth);

  AddLimits(items, readings.limits, sep);

  AddHeading(items, QStringLiteral("Статистика"));
  items.push_back({SummaryItemKind::StatisticsHeader, StatisticsTitles()});
  for (const GroupStatistics& group : ComputeStatistics(readings)) {
    QStringList cells = StatisticsCells(group, sep);
    // This relies on StatisticsCells returning at least five cells.
    cells[4] = cells[4].simplified();  // date and time with one blank: the column is narrow
    items.push_back({SummaryItemKind::StatisticsRow, cells});
  }

  AddHeading(items, QStringLiteral("График толщины"));
  // The Chart item carries no text; the series is stored separately in content.chart by
  // PrepareSummaryReport.
  items.push_back({SummaryItemKind::Chart, {}});
  return items;
}

// Who did the work and who checked it sign at the end, with the inspector's name printed when known
// and each one's qualification under the role when set.
void AddSignatures(std::vector<SummaryItem>& items, const ReportDetailValues& details) {
  items.push_back({SummaryItemKind::Gap, {}});
  items.push_back({SummaryItemKind::Gap, {}});
  const QStringList roles = SignatureRoles();
  // A Signature item has two cells, or three when a qualification is set.
  const auto signature = [](const QString& role, const QString& name, const QString& qualification) {
    QStringList cells{role, name};
    if (!qualification.isEmpty()) cells << qualification;
    return SummaryItem{SummaryItemKind::Signature, cells};
  };
  items.push_back(
      signature(roles[0], details.inspector, QualificationText(details.inspectorLevel, details.inspectorCertificate)));
  // The checker gets an empty name cell; only the inspector's name is printed.
  items.push_back(signature(roles[1], QString(), QualificationText(details.checkerLevel, details.checkerCertificate)));
}

// Years are formatted with the same LimitText as thicknesses.
QString YearsText(double years, const RegionalSeparators& sep) {
  return LimitText(years, sep.decimal);
}

// How to read the figures, with the settings they were computed with.
QString CorrosionLegend(const ComparedSurveys& compared, const RegionalSeparators& sep) {
  const CorrosionSettings& settings = compared.settings;
  // The "not less than" clause is added only for a positive minimum rate.
  const QString assumed =
      settings.minRate > 0 ? QStringLiteral(", но не меньшей %1 мм/год").arg(LimitText(settings.minRate, sep.decimal))
                           : QString();
  QString text = QStringLiteral(
                     "LT — долгосрочная скорость утонения (от первого обследования), ST — краткосрочная (от "
                     "предыдущего), мм/год; ресурс — лет до минимальной допустимой толщины при большей из них%1 "
                     "(отрицательная скорость считается нулём); следующий контроль — через половину ресурса, но не "
                     "позже чем через %2 лет.")
                     .arg(assumed, YearsText(settings.maxIntervalYears, sep));
  // The gauge-error note appears only when a positive gauge error is set.
  if (settings.gaugeError > 0) {
    text += QStringLiteral(" «%1» — обе потери меньше удвоенной погрешности прибора (%2 мм на измерение).")
                .arg(PointNoteText(PointNote::WithinGaugeError), LimitText(settings.gaugeError, sep.decimal));
  }
  const auto& points = compared.comparison.points;
  // The same-moment note appears only when at least one compared point carries that note.
  if (std::any_of(points.begin(), points.end(),
                  [](const CorrosionPoint& p) { return p.note == PointNote::SameDateTime; })) {
    text += QStringLiteral(
                " «%1» — текущее измерение сделано в тот же момент, что и предыдущее: скорость, ресурс и срок контроля "
                "по нему не определить.")
                .arg(PointNoteText(PointNote::SameDateTime));
  }
  return text;
}

// The comparison with earlier surveys: what was compared, the points with the shortest remaining
// lives, and how to read the figures.
void AddCorrosion(std::vector<SummaryItem>& items, const ComparedSurveys& compared, const RegionalSeparators& sep) {
  AddHeading(items, QStringLiteral("Скорость коррозии и остаточный ресурс"));
  QStringList names;
  for (const Survey& survey : compared.surveys) names << survey.name;
  const CorrosionComparison& c = compared.comparison;
  AddLines(items, QStringLiteral("Обследования: %1.").arg(names.join(QStringLiteral(", "))), kTextWidth);
  AddLines(items,
           QStringLiteral("Сопоставлено точек: %1; строк без пары: %2.").arg(c.points.size()).arg(c.unmatched.size()),
           kTextWidth);
  // With no matched points, only the two count lines remain; the table and the legend are skipped.
  if (c.points.empty()) return;
  items.push_back({SummaryItemKind::CorrosionHeader, SummaryCorrosionTitles()});
  // This takes the first points in the comparison's order. The note below calls them those with
  // the smallest remaining life, so the points are expected to be sorted that way.
  const size_t shown = std::min<size_t>(c.points.size(), kSummaryCorrosionPoints);
  for (size_t i = 0; i < shown; ++i)
    items.push_back({SummaryItemKind::CorrosionRow, SummaryCorrosionCells(c.points[i], sep)});
  if (c.points.size() > shown) {
    AddLines(items,
             QStringLiteral("Показаны %1 точек с наименьшим остаточным ресурсом из %2; все точки — на вкладке "
                            "«Динамика» и в книге Excel.")
                 .arg(shown)
                 .arg(c.points.size()),
             kTextWidth);
  }
  AddLines(items, CorrosionLegend(compared, sep), kTextWidth);
}

// The thickness map's pages, then the labels that name no grid place and how the places are filled.
void AddMap(SummaryContent& content, const Readings& readings, const std::vector<QString>& labels,
            const RegionalSeparators& sep) {
  const ThicknessMap map = BuildThicknessMap(readings, labels);
  std::vector<SummaryItem>& items = content.front;
  // A map too large to draw gets a heading and a message only. content.map stays empty, so Flow
  // finds no map pages.
  if (map.TooLarge()) {
    AddHeading(items, QStringLiteral("Карта толщин"));
    AddLines(items, ThicknessMapTooLargeText(map), kTextWidth);
    return;
  }
  content.map = SummaryMapOf(map, sep);
  // An empty map adds nothing, not even a Map item.
  if (content.map.IsEmpty()) return;
  // The Map item has zero height; Flow replaces it with the map's own pages.
  items.push_back({SummaryItemKind::Map, {}});
  AddLines(items, QStringLiteral("В ячейке — наименьшее измерение точки, мм; пустая ячейка — точки нет."), kTextWidth);
  // Checks whether any place of the map has the given class; the colour legend is printed only for
  // red or yellow places.
  const auto filled = [&](ThicknessClass c) {
    return std::find(content.map.classes.begin(), content.map.classes.end(), c) != content.map.classes.end();
  };
  if (filled(ThicknessClass::BelowMinimum) || filled(ThicknessClass::BelowNominal)) {
    AddLines(items, QStringLiteral("Красная ячейка — ниже минимальной толщины, жёлтая — ниже номинальной."),
             kTextWidth);
  }
  if (!content.map.otherLabels.isEmpty()) {
    AddLines(items, QStringLiteral("Точки вне сетки: ") + content.map.otherLabels.join(QStringLiteral(", ")) + '.',
             kTextWidth);
  }
}

// A comment of a labelled reading names its point first, so the comment is found on the object.
QString PointCommentText(const QString& label, const QString& comment) {
  return QStringLiteral("Точка %1: %2").arg(label, comment);
}

// The number and the date-time of a commented row, as the grid shows them.
QString NumberCell(const ProjectRows& rows, size_t row) {
  // A row without a number gets an empty cell.
  const std::optional<int32_t> number = rows.Number.At(row);
  return number ? TMainDataModule::cdsVELKNumberGetText(*number) : QString();
}

QString DateTimeCell(const ProjectRows& rows, size_t row, const RegionalSeparators& sep) {
  // A row without a date-time gets an empty cell; simplified() collapses the text's whitespace.
  return rows.HasDateTime(row) ? TMainDataModule::cdsVELKDateTimeGetText(rows.DateTime[row], sep).simplified()
                               : QString();
}

std::vector<SummaryItem> CommentItems(const ProjectRows& rows, const RegionalSeparators& sep) {
  std::vector<SummaryItem> items;
  AddHeading(items, QStringLiteral("Комментарии"));
  // Records the index of the captions item, so a list with no comment rows can be detected after
  // the loop.
  const size_t heading = items.size();
  items.push_back({SummaryItemKind::CommentsHeader, ColumnPrintTitles(kSummaryCommentColumns)});
  const ReportFont font{kSerif, 10, false};
  for (size_t position = 0; position < rows.comments.size(); ++position) {
    const QString& comment = rows.comments[position];
    if (comment.trimmed().isEmpty()) continue;
    // Labels are indexed by the same position as comments, so with labels present both lists are
    // taken to be equally long.
    const QString label = rows.hasLabels ? rows.labels[position] : QString();
    const QString text = label.isEmpty() ? comment.trimmed() : PointCommentText(label, comment.trimmed());
    const QStringList lines = BreakIntoLines(text, font, kCommentWidth);
    for (qsizetype i = 0; i < lines.size(); ++i) {
      // The first line of a comment is padded above and the last below. A one-line comment gets
      // both, for example 16 + 3 + 3 = 22 in height.
      uint8_t padding = kPadNone;
      if (i == 0) padding |= kPadAbove;
      if (i + 1 == lines.size()) padding |= kPadBelow;
      // Only the first line carries the number and the date-time; continuation lines leave those
      // cells empty.
      if (i == 0) {
        items.push_back({SummaryItemKind::Comment,
                         {NumberCell(rows, position), DateTimeCell(rows, position, sep), lines[i]},
                         padding});
      } else {
        items.push_back({SummaryItemKind::Comment, {QString(), QString(), lines[i]}, padding});
      }
    }
  }
  // When only the captions were added, they are removed and replaced by a "no comments" line. The
  // signatures are appended in every case.
  if (items.size() == heading + 1) {
    items.pop_back();
    AddLines(items, QStringLiteral("Комментариев нет."), kTextWidth);
  }
  AddSignatures(items, rows.details);
  return items;
}

bool IsTableHeader(SummaryItemKind kind) {
  return kind == SummaryItemKind::StatisticsHeader || kind == SummaryItemKind::CommentsHeader ||
         kind == SummaryItemKind::CorrosionHeader;
}

// An item of these kinds needs the next item's height to fit as well, so a heading or captions
// never end a page alone; the first signature stays with the second.
bool KeepsWithNext(SummaryItemKind kind) {
  return kind == SummaryItemKind::Title || kind == SummaryItemKind::Heading || IsTableHeader(kind) ||
         kind == SummaryItemKind::Signature;
}

bool IsTableRow(SummaryItemKind kind) {
  return kind == SummaryItemKind::StatisticsRow || kind == SummaryItemKind::Comment ||
         kind == SummaryItemKind::CorrosionRow;
}

// The map's pages: as many rows and columns as a page holds, the column names and the row names
// on every page; the rows of a band of columns run on before the next band starts.
std::vector<SummaryLayout::Page> MapPages(const SummaryMap& map) {
  std::vector<SummaryLayout::Page> pages;
  if (map.IsEmpty()) return pages;
  const int columnsPerPage = std::max(1, int((kMapWidth - kMapHeadWidth) / kMapCellWidth));
  const double room = SummaryLayout::FooterTop() - kTopMargin - kMapHeading - kMapRowHeight;
  const int rowsPerPage = std::max(1, int(room / kMapRowHeight));
  for (int column = 0; column < map.ColumnCount(); column += columnsPerPage) {
    for (int row = 0; row < map.RowCount(); row += rowsPerPage) {
      SummaryLayout::Page page;
      page.hasMap = true;
      page.mapFirstRow = row;
      page.mapRows = std::min(rowsPerPage, map.RowCount() - row);
      page.mapFirstColumn = column;
      page.mapColumns = std::min(columnsPerPage, map.ColumnCount() - column);
      pages.push_back(page);
    }
  }
  return pages;
}

// Places items one below the other and starts a new page when the next one does not fit; a
// table's captions come again at the top of a page its rows run on to. The map's pages come
// where its item is, each a page of its own; what follows goes on below the map's last rows.
class Flow {
 public:
  // The constructor opens the first page, so pages_.back() is valid from the start.
  Flow(std::vector<SummaryLayout::Page>& pages, const SummaryMap& map) : pages_(pages), map_(map) { NewPage(); }

  double Room() const { return SummaryLayout::FooterTop() - y_; }
  void NewPage() {
    pages_.emplace_back();
    y_ = kTopMargin;
  }
  void Advance(double height) { y_ += height; }
  double Y() const { return y_; }

  // `extra`: the height that must fit below the item as well (what it keeps with).
  void Place(const std::vector<SummaryItem>& items, int index, bool comments, double extra) {
    const SummaryItemKind kind = items[size_t(index)].kind;
    if (kind == SummaryItemKind::Map) {
      PlaceMap();
      return;
    }
    const double height = SummaryItemHeight(items[size_t(index)]);
    // A new page starts only when the item plus what it keeps with does not fit and the page is
    // not already fresh. An item taller than a whole page is therefore placed anyway, instead of
    // opening pages forever.
    if (height + extra > Room() && y_ > kTopMargin) {
      NewPage();
      // A Gap that caused the break is dropped.
      if (kind == SummaryItemKind::Gap) return;  // no gap at the top of a page
      // A table row that runs on to a new page first gets its remembered captions repeated;
      // header_ indexes into the same item list.
      if (IsTableRow(kind) && header_ >= 0) Put(header_, comments, SummaryItemHeight(items[size_t(header_)]));
    }
    Put(index, comments, height);
    // Captions are remembered through their rows and forgotten at any other item, so later text
    // never repeats them.
    if (IsTableHeader(kind)) {
      header_ = index;
    } else if (!IsTableRow(kind)) {
      header_ = -1;
    }
  }
  void PlaceMap() {
    std::vector<SummaryLayout::Page> mapPages = MapPages(map_);
    // The map is placed once; a second Map item, or a map with no pages, does nothing.
    if (mapPages.empty() || placedMap_) return;
    placedMap_ = true;
    // A fresh page is opened unless the current one is still empty and at its top. Each map page
    // then overwrites its own freshly opened page.
    if (y_ > kTopMargin || !pages_.back().items.empty()) NewPage();
    for (size_t i = 0; i < mapPages.size(); ++i) {
      if (i > 0) NewPage();
      pages_.back() = mapPages[i];
    }
    // Following items go on below the last map page's heading, column-name row and rows, plus the
    // gap. For example, with 10 rows: 40 + 30 + 16 × 11 + 6 = 252.
    y_ = kTopMargin + kMapHeading + kMapRowHeight * (1 + mapPages.back().mapRows) + kMapGapBelow;
    header_ = -1;
  }
  int MapPageCount() const { return placedMap_ ? int(MapPages(map_).size()) : 0; }
  // `extraAfterLast` is the height the list's last item must keep with when it keeps with the next
  // one, such as the table's captions and first row after the front part.
  void PlaceAll(const std::vector<SummaryItem>& items, bool comments, double extraAfterLast) {
    header_ = -1;
    for (size_t i = 0; i < items.size(); ++i) {
      double extra = 0;
      if (KeepsWithNext(items[i].kind)) {
        extra = i + 1 < items.size() ? SummaryItemHeight(items[i + 1]) : extraAfterLast;
      }
      Place(items, int(i), comments, extra);
    }
  }

 private:
  void Put(int index, bool comments, double height) {
    // Each placement records the item's index, which list it comes from and its top.
    pages_.back().items.push_back({index, comments, y_});
    y_ += height;
  }
  std::vector<SummaryLayout::Page>& pages_;
  const SummaryMap& map_;
  double y_ = kTopMargin;
  int header_ = -1;
  bool placedMap_ = false;
};

}  // namespace

// Heights are in the same units as kTopMargin and FooterTop. A value outside the listed kinds
// falls through to 16.
double SummaryItemHeight(SummaryItemKind kind) {
  switch (kind) {
    case SummaryItemKind::Title:
      return 36;
    case SummaryItemKind::Heading:
      return 26;
    case SummaryItemKind::Text:
    case SummaryItemKind::StatisticsRow:
    case SummaryItemKind::Comment:
    case SummaryItemKind::CorrosionRow:
      return 16;
    case SummaryItemKind::StatisticsHeader:
      return 34;  // two lines of 10 points
    case SummaryItemKind::CorrosionHeader:
      return 30;
    case SummaryItemKind::Chart:
      return 330;
    case SummaryItemKind::CommentsHeader:
      return 22;
    case SummaryItemKind::Gap:
      return 10;
    case SummaryItemKind::Map:
      return 0;
    case SummaryItemKind::Signature:
      return 46;
  }
  return 16;
}

double SummaryPaddingHeight() {
  return 3;
}

double SummaryItemHeight(const SummaryItem& item) {
  double height = SummaryItemHeight(item.kind);
  if (item.padding & kPadAbove) height += SummaryPaddingHeight();
  if (item.padding & kPadBelow) height += SummaryPaddingHeight();
  return height;
}

// A line is added only for a non-empty value. The comma joins the inspector's name and
// qualification only when both are present, so either one alone still yields the line.
QStringList ReportDetailLines(const ReportDetailValues& details) {
  QStringList lines;
  const auto add = [&](const QString& caption, const QString& value) {
    if (!value.isEmpty()) lines << caption + QStringLiteral(": ") + value;
  };
  const auto joined = [](const QString& first, const QString& second) {
    return first.isEmpty() || second.isEmpty() ? first + second : first + QStringLiteral(", ") + second;
  };
  add(QStringLiteral("Организация"), details.organisation);
  add(QStringLiteral("Объект"), details.object);
  add(QStringLiteral("НД на контроль"), details.standard);
  add(QStringLiteral("Исполнитель"),
      joined(details.inspector, QualificationText(details.inspectorLevel, details.inspectorCertificate)));
  add(QStringLiteral("Проверил"), QualificationText(details.checkerLevel, details.checkerCertificate));
  // The gauge line appears only when a serial number is set.
  add(QStringLiteral("Прибор"),
      details.gaugeSerial.isEmpty() ? QString() : QStringLiteral("VELK-R7, заводской № ") + details.gaugeSerial);
  return lines;
}

// This returns an empty string when both values are empty, which makes ReportDetailLines skip the
// line and a signature omit its third cell.
QString QualificationText(const QString& level, const QString& certificate) {
  QStringList parts;
  if (!level.isEmpty()) parts << QStringLiteral("уровень квалификации ") + level;
  if (!certificate.isEmpty()) parts << QStringLiteral("удостоверение № ") + certificate;
  return parts.join(QStringLiteral(", "));
}

// AddSignatures relies on this order: the first role is the inspector, the second the checker.
QStringList SignatureRoles() {
  return {QStringLiteral("Исполнитель"), QStringLiteral("Проверил")};
}

QString SummaryBelowMinimumMark() {
  return QStringLiteral("▼");
}

// Exposes the geometry constants used by this layout.
double SummaryLayout::TopMargin() {
  return kTopMargin;
}

double SummaryLayout::FooterTop() {
  return ReportLayout().FooterTop();
}

double SummaryLayout::MapHeadingHeight() {
  return kMapHeading;
}

double SummaryLayout::MapHeadWidth() {
  return kMapHeadWidth;
}

double SummaryLayout::MapCellWidth() {
  return kMapCellWidth;
}

double SummaryLayout::MapRowHeight() {
  return kMapRowHeight;
}

SummaryLayout::SummaryLayout(const SummaryContent& content, int rowCount) {
  const ReportTemplate& tpl = MainReport();
  const double rowHeight = tpl.data.height;
  rowsPerPage_ = ReportLayout().RowsPerPage();
  Flow flow(explicit_, content.map);
  // The last front item must keep with the table's captions plus one row, and with the captions
  // alone when the table has no rows.
  const double firstRows = kCaptionStrip + (rowCount > 0 ? rowHeight : 0);
  flow.PlaceAll(content.front, false, firstRows);

  // The table: on from the first part's page when its captions and a row still fit there.
  if (firstRows > flow.Room()) flow.NewPage();
  Page* page = &explicit_.back();
  page->hasTable = true;
  page->tableTop = flow.Y();
  // Counts the rows that fit below the captions, never fewer than zero. For example, with room 300
  // and row height 16: floor((300 − 24) / 16) = 17.
  const int fitting = std::max(0, int(std::floor((flow.Room() - kCaptionStrip) / rowHeight)));
  page->rows = std::min(rowCount, fitting);
  flow.Advance(kCaptionStrip + page->rows * rowHeight);
  int remaining = rowCount - page->rows;
  // Example with 100 rows, 17 on the first page and 40 rows per page: 83 remain, giving two middle
  // pages and a stored last page starting at row 97 with 3 rows. With exactly 80 remaining, full
  // becomes 1 and last becomes 40, so the last page is still stored.
  if (remaining > 0) {
    // Whole pages of rows in between are not stored; the last page of the table is, as the
    // comments go on from it.
    int full = remaining / rowsPerPage_;
    int last = remaining % rowsPerPage_;
    if (last == 0) {
      --full;
      last = rowsPerPage_;
    }
    // middleAt_ is the index the stored last table page would have; the middle pages are counted
    // in before it.
    middleAt_ = static_cast<int>(explicit_.size());
    middleCount_ = full;
    middleFirstRow_ = page->rows;
    flow.NewPage();
    page = &explicit_.back();
    page->hasTable = true;
    page->tableTop = kTopMargin;
    page->firstRow = rowCount - last;
    page->rows = last;
    flow.Advance(kCaptionStrip + last * rowHeight);
  }
  // Comments flow on below the table's last rows, and their last item keeps with nothing.
  flow.PlaceAll(content.comments, true, 0);
  mapPages_ = flow.MapPageCount();
}

// Pages before middleAt_ are stored ones; the next middleCount_ are computed; later indices are
// shifted back by middleCount_. For example, with middleAt_ 2 and middleCount_ 2, page 3 starts at
// middleFirstRow_ + 40 and page 4 is explicit_[2].
SummaryLayout::Page SummaryLayout::PageAt(int page) const {
  if (page < middleAt_) return explicit_.at(size_t(page));
  if (page < middleAt_ + middleCount_) {
    Page middle;
    middle.hasTable = true;
    middle.tableTop = kTopMargin;
    middle.firstRow = middleFirstRow_ + (page - middleAt_) * rowsPerPage_;
    middle.rows = rowsPerPage_;
    return middle;
  }
  return explicit_.at(size_t(page - middleCount_));
}

SummaryReport::SummaryReport(SummaryContent content, int rowCount)
    : content_(std::move(content)), layout_(content_, rowCount) {}

bool SummaryReport::IsBelowMinimum(int row) const {
  // binary_search needs the positions sorted; PrepareSummaryReport fills them in ascending order.
  return std::binary_search(content_.belowMinimum.begin(), content_.belowMinimum.end(), row);
}

QStringList BreakIntoLines(const QString& text, const ReportFont& font, double width) {
  // Lines are broken once, on a device of a fixed fine resolution, so every device draws the same
  // lines and the page count does not depend on where the report is shown.
  QImage device(1, 1, QImage::Format_RGB32);
  // 1200 dpi divided by 0.0254 metres per inch gives 47244 dots per metre.
  const int dotsPerMeter = qRound(kMeasureDpi / 0.0254);
  device.setDotsPerMeterX(dotsPerMeter);
  device.setDotsPerMeterY(dotsPerMeter);
  const QFont qfont = MakeReportFont(font);
  // The width in template units times inches per unit times dots per inch gives the line width in
  // device pixels.
  const double pixels = width * kTemplateUnitInch * kMeasureDpi;
  QString normalised = text;
  // CRLF is replaced first, so a CRLF becomes one break rather than two; lone CRs are then turned
  // into LF.
  normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QStringList lines;
  for (const QString& paragraph : normalised.split(QLatin1Char('\n'))) {
    // An empty paragraph keeps a blank line, so an empty text yields one empty line.
    if (paragraph.isEmpty()) {
      lines << QString();
      continue;
    }
    QTextLayout layout(paragraph, qfont, &device);
    QTextOption option;
    // A word longer than the width is split mid-word instead of running past the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(pixels);
      lines << paragraph.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
  }
  return lines;
}

std::optional<PreparedReport> PrepareSummaryReport(TMainDataModule& store, const ReportProgress& progress,
                                                   const ReportClock& clock, const ComparedSurveys* compared) {
  std::optional<PreparedReport> report = PrepareReport(store, progress, clock);
  // When the printed report cannot be prepared, no summary is built and the empty result is
  // returned.
  if (!report) return report;
  const RegionalSeparators sep = RegionalSeparators::System();
  // Everything beside the printed report's table comes from one read of the project.
  const ProjectRows rows = ReadProjectRows(store, RowComments::With);
  const Readings readings = ReadingsOf(rows);
  SummaryContent content;
  content.front = FrontItems(rows, readings, sep);
  // The corrosion section and the map follow the front part; the "Measurements" heading is added
  // last, so it keeps with the table's captions and first row.
  if (compared) AddCorrosion(content.front, *compared, sep);
  if (rows.hasLabels) AddMap(content, readings, rows.labels, sep);
  AddHeading(content.front, QStringLiteral("Измерения"));
  content.comments = CommentItems(rows, sep);
  content.chart = MakeChart(readings);
  if (rows.hasLabels) content.pointLabels = rows.labels;
  // Positions are pushed in ascending order, which keeps belowMinimum sorted for IsBelowMinimum.
  for (int position = 0; position < readings.size(); ++position) {
    if (readings.thicknessClass[size_t(position)] == ThicknessClass::BelowMinimum)
      content.belowMinimum.push_back(position);
  }
  report->summary = std::make_shared<SummaryReport>(std::move(content), report->RowCount());
  return report;
}

// Values and classes are stored flat, row by row, at row × ColumnCount + column. For example, with
// 16 columns, row 2, column 3 lands at 35. Places with no cell keep empty text and the Unrated
// class. The decimal point is replaced with the system's separator.
SummaryMap SummaryMapOf(const ThicknessMap& map, const RegionalSeparators& sep) {
  SummaryMap out;
  if (map.IsEmpty() || map.TooLarge()) return out;
  for (const QString& row : map.rows) out.rows << row;
  for (const int column : map.columns) out.columns << QString::number(column);
  const auto places = qsizetype(map.PlaceCount());
  out.values.resize(places);
  out.classes.assign(size_t(places), ThicknessClass::Unrated);
  for (const MapCell& cell : map.cells) {
    QString text = MapValueText(cell);
    text.replace(QLatin1Char('.'), sep.decimal);
    const qsizetype at = qsizetype(cell.row) * map.ColumnCount() + cell.column;
    out.values[at] = std::move(text);
    out.classes[size_t(at)] = cell.thicknessClass;
  }
  out.otherLabels = map.otherLabels;
  return out;
}

SummaryMap MakeSummaryMap(const Readings& readings, const std::vector<QString>& labels, const RegionalSeparators& sep) {
  return SummaryMapOf(BuildThicknessMap(readings, labels), sep);
}

QStringList SummaryCorrosionTitles() {
  // These ten titles match, in order, the ten columns SummaryCorrosionCells fills.
  return {QStringLiteral("Точка"),
          QStringLiteral("Материал"),
          QStringLiteral("Текущее измерение"),
          QStringLiteral("h, мм"),
          QStringLiteral("Потеря с первого, мм"),
          QStringLiteral("LT, мм/год"),
          QStringLiteral("ST, мм/год"),
          QStringLiteral("Ресурс, лет"),
          QStringLiteral("Следующий контроль"),
          QStringLiteral("Примечание")};
}

QStringList SummaryCorrosionCells(const CorrosionPoint& point, const RegionalSeparators& sep) {
  QStringList cells;
  for (const int column : {ccPoint, ccMaterial, ccCurrentDate, ccCurrent, ccLossSinceFirst, ccLongTermRate,
                           ccShortTermRate, ccRemainingLife, ccNextInspection, ccNote})
    cells << CorrosionCell(point, column, sep);
  return cells;
}

}  // namespace velk
