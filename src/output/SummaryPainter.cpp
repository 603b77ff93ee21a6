// Drawing the summary report's pages: its items, the table slice of a page, the chart as vector
// graphics, and the footer with the page count.
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>

#include "inspect/ChartData.h"
#include "output/ReportDrawing.h"
#include "output/ReportPainter.h"
#include "output/SummaryReport.h"

namespace velk {

namespace {

constexpr double kLeft = 56;
constexpr double kRight = 740;

const QString kSerif = QStringLiteral("Times New Roman");

// Column borders of the statistics and the comments tables.
constexpr std::array<double, 11> kStatisticsBorders = {56, 136, 196, 248, 298, 410, 462, 522, 592, 648, 740};
constexpr std::array<double, 4> kCommentBorders = {56, 116, 296, 740};
constexpr std::array<double, 11> kCorrosionBorders = {56, 140, 224, 284, 328, 384, 434, 484, 530, 594, 740};

ReportLine Rule(double x1, double y1, double x2, double y2, double width = 1) {
  return {x1, y1, x2, y2, width, false};
}

// One laid-out line in its box. Lines were broken when the report was prepared, measured at one fine
// resolution; on a coarse device (the preview's whole page) or another one the glyphs' rounded
// advances can make a line a little wider than its box. It is then drawn narrowed to the box, never
// wrapped: a wrapped line would grow over the lines above and below it.
void Text(QPainter& painter, const UnitScale& scale, const QRectF& box, double top, const QString& text,
          const ReportFont& font, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
  if (text.isEmpty()) return;
  QRectF frame = scale.Rect(box, top);
  if (alignment & Qt::AlignLeft) frame.setLeft(frame.left() + 2 * scale.sx);
  if (alignment & Qt::AlignRight) frame.setRight(frame.right() - 2 * scale.sx);
  const QFont qfont = MakeReportFont(font);
  painter.setFont(qfont);
  painter.setPen(Qt::black);
  constexpr int kOneLine = Qt::TextDontClip | Qt::TextSingleLine;
  const double needed = QFontMetricsF(qfont, painter.device()).horizontalAdvance(text);
  if (needed <= frame.width() || frame.width() <= 0) {
    painter.drawText(frame, int(alignment) | kOneLine, text);
    return;
  }
  painter.save();
  painter.translate(frame.left(), 0);
  painter.scale(frame.width() / needed, 1);
  const Qt::Alignment vertical = alignment & Qt::AlignVertical_Mask;
  painter.drawText(QRectF(0, frame.top(), needed, frame.height()), int(Qt::AlignLeft | vertical) | kOneLine, text);
  painter.restore();
}

constexpr int kFittedFlags = Qt::TextWordWrap;

QRectF FittedFrame(const UnitScale& scale, const QRectF& box, double top) {
  QRectF frame = scale.Rect(box, top);
  frame.adjust(2 * scale.sx, 0, -2 * scale.sx, 0);
  return frame;
}

// The largest size, from the font's own down to 5 points, at which `text` broken into lines at its
// blanks fits the frame: every word within its width, all lines within its height.
double FittingSize(QPainter& painter, const QRectF& frame, const QString& text, const ReportFont& font) {
  constexpr double kSmallest = 5;
  QFont qfont = MakeReportFont(font);
  double size = font.pointSize;
  for (; size > kSmallest; size -= 0.5) {
    qfont.setPointSizeF(size);
    const QFontMetricsF metrics(qfont, painter.device());
    // A word wider than the cell would be broken inside it: measured alone, each must fit.
    bool fits = true;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
      fits = fits && metrics.horizontalAdvance(word) <= frame.width();
    if (fits && metrics.boundingRect(frame, kFittedFlags, text).height() <= frame.height()) break;
  }
  return size;
}

// A cell's text, wrapped at blanks, at the given size: never cut, never over the cell's edge.
void FittedText(QPainter& painter, const QRectF& frame, const QString& text, ReportFont font, double size,
                Qt::Alignment alignment) {
  if (text.isEmpty()) return;
  font.pointSize = size;
  painter.setFont(MakeReportFont(font));
  painter.setPen(Qt::black);
  painter.drawText(frame, int(alignment) | kFittedFlags, text);
}

template <size_t N>
void Borders(QPainter& painter, const UnitScale& scale, const std::array<double, N>& borders, double top,
             double height) {
  for (double x : borders) DrawReportLine(painter, Rule(x, 0, x, height), top, scale);
}

// The cells of a row; like the printed report's, each text box sits 4 units inside its column. The
// whole row takes the one size at which every cell fits (wrapped at blanks, then smaller).
template <size_t N>
void Cells(QPainter& painter, const UnitScale& scale, const std::array<double, N>& borders, double top, double height,
           const QStringList& cells, const ReportFont& font, const std::vector<int>& rightAligned = {}) {
  const size_t count = std::min(N - 1, size_t(cells.size()));
  std::vector<QRectF> frames;
  double size = font.pointSize;
  for (size_t c = 0; c < count; ++c) {
    frames.push_back(FittedFrame(scale, QRectF(borders[c] + 2, 0, borders[c + 1] - borders[c] - 4, height), top));
    if (!cells[int(c)].isEmpty()) size = std::min(size, FittingSize(painter, frames.back(), cells[int(c)], font));
  }
  for (size_t c = 0; c < count; ++c) {
    const bool right = std::find(rightAligned.begin(), rightAligned.end(), int(c)) != rightAligned.end();
    FittedText(painter, frames[c], cells[int(c)], font, size,
               (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  }
}

QString AxisNumber(double value, double step) {
  const int places = step >= 1 ? 0 : std::min(6, int(std::ceil(-std::log10(step) - 1e-9)));
  return QLocale::system().toString(value, 'f', places);
}

const QColor kLineColor(0x1F, 0x4E, 0x9A);
const QColor kNominalColor(0x2E, 0x7D, 0x32);
const QColor kBelowColor(0xC6, 0x28, 0x28);
const QColor kMinimumColor(0x78, 0x00, 0x00);  // darker than the marks below it
const QColor kGridColor(0xC8, 0xC8, 0xC8);

// The chart's legend above its plot: a stroke for the thickness and for each kind of limit line
// drawn, a dot for the readings below their minimum.
void DrawLegend(QPainter& painter, const UnitScale& scale, const SummaryChart& chart, double right, double top) {
  struct Entry {
    QString text;
    QColor color;
    Qt::PenStyle style;  // Qt::NoPen: a dot
  };
  std::vector<Entry> entries{{QStringLiteral("толщина"), kLineColor, Qt::SolidLine}};
  const auto any = [&](auto member) {
    return std::any_of(chart.limits.begin(), chart.limits.end(),
                       [&](const LimitSegment& s) { return (s.limits.*member).has_value(); });
  };
  if (any(&LimitPair::nominal)) entries.push_back({QStringLiteral("номинальная"), kNominalColor, Qt::DashLine});
  if (any(&LimitPair::minimum)) entries.push_back({QStringLiteral("минимальная"), kMinimumColor, Qt::DashLine});
  if (!chart.below.empty()) entries.push_back({QStringLiteral("ниже минимума"), kBelowColor, Qt::NoPen});
  const ReportFont small{kSerif, 8, false};
  constexpr double kEntryWidth = 96;
  double x = right - kEntryWidth * double(entries.size());
  for (const Entry& e : entries) {
    const double y = top + 7;
    if (e.style == Qt::NoPen) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(e.color);
      painter.drawEllipse(scale.Point(x + 10, y), 2.2 * scale.sx, 2.2 * scale.sy);
    } else {
      painter.setPen(QPen(e.color, (e.style == Qt::SolidLine ? 0.8 : 1.2) * scale.sy, e.style, Qt::FlatCap));
      painter.drawLine(scale.Point(x, y), scale.Point(x + 20, y));
    }
    Text(painter, scale, QRectF(x + 22, top, kEntryWidth - 24, 14), 0, e.text, small);
    x += kEntryWidth;
  }
}

void DrawChart(QPainter& painter, const UnitScale& scale, const SummaryChart& chart, double top) {
  const QRectF plot(kLeft + 44, top + 18, kRight - kLeft - 52, SummaryItemHeight(SummaryItemKind::Chart) - 18 - 40);
  const ReportFont small{kSerif, 8, false};

  // The thickness axis from 0 or a round value below the thinnest reading, on round ticks, with
  // every limit line drawn.
  double yLow = std::numeric_limits<double>::infinity(), yHigh = -yLow;
  for (const QPointF& p : chart.line) {
    yLow = std::min(yLow, p.y());
    yHigh = std::max(yHigh, p.y());
  }
  for (const LimitSegment& segment : chart.limits) {
    for (const std::optional<double>& limit : {segment.limits.nominal, segment.limits.minimum}) {
      if (!limit) continue;
      yLow = std::min(yLow, *limit);
      yHigh = std::max(yHigh, *limit);
    }
  }
  const AxisScale yScale = yLow <= yHigh ? RoundScale(yLow, yHigh, 6) : AxisScale{};
  const double yMin = yScale.min, yMax = yScale.max;
  // Row numbers from 1.
  double xLow = chart.xFrom, xHigh = chart.xTo;
  if (xHigh - xLow < 1) xHigh = xLow + 1;

  const auto at = [&](double x, double y) {
    return scale.Point(plot.left() + (x - xLow) / (xHigh - xLow) * plot.width(),
                       plot.bottom() - (y - yMin) / (yMax - yMin) * plot.height());
  };

  // Grid and axis labels.
  const QPen gridPen(kGridColor, 0.5 * scale.sy);
  painter.setPen(gridPen);
  for (double y = yMin; y <= yMax + yScale.step * 1e-6; y += yScale.step) {
    painter.setPen(gridPen);
    painter.drawLine(at(xLow, y), at(xHigh, y));
    const double unitY = plot.bottom() - (y - yMin) / (yMax - yMin) * plot.height();
    Text(painter, scale, QRectF(kLeft, unitY - 8, 40, 16), 0, AxisNumber(y, yScale.step), small,
         Qt::AlignRight | Qt::AlignVCenter);
  }
  const double xStep = std::max(1.0, RoundTickStep(xLow, xHigh, 8));
  std::vector<double> ticks{xLow};
  for (double x = std::ceil(xLow / xStep) * xStep; x <= xHigh + 1e-9; x += xStep) {
    // The first row's number stands at the axis' start; a round tick too close to it gives way.
    if (x - xLow >= xStep * 0.4) ticks.push_back(x);
  }
  for (double x : ticks) {
    painter.setPen(gridPen);
    painter.drawLine(at(x, yMin), at(x, yMax));
    const double unitX = plot.left() + (x - xLow) / (xHigh - xLow) * plot.width();
    Text(painter, scale, QRectF(unitX - 40, plot.bottom() + 2, 80, 14), 0, AxisNumber(x, 1), small, Qt::AlignCenter);
  }
  painter.setPen(QPen(Qt::black, 1 * scale.sy));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRectF(at(xLow, yMax), at(xHigh, yMin)));
  Text(painter, scale, QRectF(kLeft, top + 2, 120, 14), 0, QStringLiteral("h, мм"), small);
  DrawLegend(painter, scale, chart, plot.right(), top + 2);
  Text(painter, scale, QRectF(plot.left(), plot.bottom() + 18, plot.width(), 14), 0,
       QStringLiteral("Номер строки в таблице измерений"), small, Qt::AlignCenter);

  painter.save();
  painter.setClipRect(QRectF(at(xLow, yMax), at(xHigh, yMin)));
  if (chart.line.size() == 1) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(kLineColor);
    painter.drawEllipse(at(chart.line[0].x(), chart.line[0].y()), 1.5 * scale.sx, 1.5 * scale.sy);
  } else if (!chart.line.empty()) {
    QPainterPath path(at(chart.line[0].x(), chart.line[0].y()));
    for (size_t i = 1; i < chart.line.size(); ++i) path.lineTo(at(chart.line[i].x(), chart.line[i].y()));
    painter.setPen(QPen(kLineColor, 0.6 * scale.sy));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
  }
  // Each material's lines over its own readings.
  for (const LimitSegment& segment : chart.limits) {
    const auto limitLine = [&](const std::optional<double>& value, const QColor& color) {
      if (!value) return;
      painter.setPen(QPen(color, 1.2 * scale.sy, Qt::DashLine, Qt::FlatCap));
      painter.drawLine(at(segment.from, *value), at(segment.to, *value));
    };
    limitLine(segment.limits.nominal, kNominalColor);
    limitLine(segment.limits.minimum, kMinimumColor);
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(kBelowColor);
  for (const QPointF& p : chart.below) painter.drawEllipse(at(p.x(), p.y()), 1.6 * scale.sx, 1.6 * scale.sy);
  painter.restore();
  if (chart.line.empty()) {
    Text(painter, scale, plot, 0, QStringLiteral("Нет измерений с толщиной"), ReportFont{kSerif, 10, false},
         Qt::AlignCenter);
  }
}

// A role, the name printed above its line, and lines to write the name, sign and date on.
void DrawSignature(QPainter& painter, const UnitScale& scale, const SummaryItem& item, double top) {
  const ReportFont body{kSerif, 10, false};
  const ReportFont small{kSerif, 7, false};
  constexpr double kLineY = 24;
  Text(painter, scale, QRectF(kLeft, kLineY - 16, 110, 16), top, item.cells.value(0), {kSerif, 10, true});
  struct Blank {
    double from;
    double to;
    const char* caption;
  };
  const Blank blanks[] = {{170, 430, "фамилия, инициалы"}, {450, 600, "подпись"}, {620, 740, "дата"}};
  for (const Blank& blank : blanks) {
    DrawReportLine(painter, Rule(blank.from, kLineY, blank.to, kLineY, 0.7), top, scale);
    Text(painter, scale, QRectF(blank.from, kLineY + 1, blank.to - blank.from, 11), top,
         QStringLiteral("(%1)").arg(QString::fromUtf8(blank.caption)), small, Qt::AlignHCenter | Qt::AlignTop);
  }
  Text(painter, scale, QRectF(blanks[0].from, kLineY - 16, blanks[0].to - blanks[0].from, 15), top, item.cells.value(1),
       body, Qt::AlignLeft | Qt::AlignBottom);
  // The qualification under the role, on two lines at most, in the room the captions leave.
  const QString qualification = item.cells.value(2);
  if (!qualification.isEmpty()) {
    const QRectF frame = FittedFrame(scale, QRectF(kLeft, kLineY + 1, blanks[0].from - kLeft - 4, 20), top);
    FittedText(painter, frame, qualification, small, FittingSize(painter, frame, qualification, small),
               Qt::AlignLeft | Qt::AlignTop);
  }
}

void DrawItem(QPainter& painter, const UnitScale& scale, const SummaryContent& content,
              const std::vector<SummaryItem>& items, int index, double top, bool lastOnPage) {
  const SummaryItem& item = items[size_t(index)];
  const double height = SummaryItemHeight(item.kind);
  const QString first = item.cells.value(0);
  const ReportFont body{kSerif, 10, false};
  // Captions as the printed report has them: 10 points regular.
  const ReportFont caption{kSerif, 10, false};
  switch (item.kind) {
    case SummaryItemKind::Title:
      Text(painter, scale, QRectF(kLeft, 6, kRight - kLeft, 24), top, first, {kSerif, 14, true}, Qt::AlignCenter);
      return;
    case SummaryItemKind::Heading:
      Text(painter, scale, QRectF(kLeft, 6, kRight - kLeft, 20), top, first, {kSerif, 11, true});
      return;
    case SummaryItemKind::Text:
      Text(painter, scale, QRectF(kLeft, 0, kRight - kLeft, height), top, first, body);
      return;
    case SummaryItemKind::StatisticsHeader:
      DrawReportLine(painter, Rule(kLeft, 0, kRight, 0, 2), top, scale);
      DrawReportLine(painter, Rule(kLeft, height, kRight, height, 2), top, scale);
      Borders(painter, scale, kStatisticsBorders, top, height);
      Cells(painter, scale, kStatisticsBorders, top, height, item.cells, caption);
      return;
    case SummaryItemKind::StatisticsRow:
      Borders(painter, scale, kStatisticsBorders, top, height);
      DrawReportLine(painter, Rule(kLeft, height, kRight, height), top, scale);
      Cells(painter, scale, kStatisticsBorders, top, height, item.cells, {kSerif, 8, false}, {1, 2, 3, 5, 6, 7, 8, 9});
      return;
    case SummaryItemKind::Chart:
      DrawChart(painter, scale, content.chart, top);
      return;
    case SummaryItemKind::CommentsHeader:
      DrawReportLine(painter, Rule(kLeft, 0, kRight, 0, 2), top, scale);
      DrawReportLine(painter, Rule(kLeft, height, kRight, height, 2), top, scale);
      Borders(painter, scale, kCommentBorders, top, height);
      Cells(painter, scale, kCommentBorders, top, height, item.cells, caption);
      return;
    case SummaryItemKind::Comment: {
      const double full = SummaryItemHeight(item);
      const double above = (item.padding & kPadAbove) ? SummaryPaddingHeight() : 0;
      Borders(painter, scale, kCommentBorders, top, full);
      // A rule under a comment's last line, and at the foot of a page it runs over.
      const bool continues = size_t(index) + 1 < items.size() && items[size_t(index) + 1].kind == item.kind &&
                             items[size_t(index) + 1].cells.value(0).isEmpty();
      if (!continues || lastOnPage) DrawReportLine(painter, Rule(kLeft, full, kRight, full), top, scale);
      Cells(painter, scale, kCommentBorders, top + above, height, item.cells, body);
      return;
    }
    case SummaryItemKind::Signature:
      DrawSignature(painter, scale, item, top);
      return;
    case SummaryItemKind::CorrosionHeader:
      DrawReportLine(painter, Rule(kLeft, 0, kRight, 0, 2), top, scale);
      DrawReportLine(painter, Rule(kLeft, height, kRight, height, 2), top, scale);
      Borders(painter, scale, kCorrosionBorders, top, height);
      Cells(painter, scale, kCorrosionBorders, top, height, item.cells, {kSerif, 8, false});
      return;
    case SummaryItemKind::CorrosionRow:
      Borders(painter, scale, kCorrosionBorders, top, height);
      DrawReportLine(painter, Rule(kLeft, height, kRight, height), top, scale);
      Cells(painter, scale, kCorrosionBorders, top, height, item.cells, {kSerif, 8, false}, {3, 4, 5, 6, 7});
      return;
    case SummaryItemKind::Gap:
    case SummaryItemKind::Map:  // the map has pages of its own
      return;
  }
}

// The printed report's header band without its product title: rules and column captions, their
// texts, places and size as printed there, in the one family of this report's other texts.
const ReportTemplate& TableTemplate(const SummaryContent& content) {
  return content.pointLabels.empty() ? MainReport() : LabelledReportTemplate();
}

void DrawCaptionStrip(QPainter& painter, const UnitScale& scale, const ReportTemplate& tpl, double stripTop) {
  const ReportBand& header = tpl.header;
  const double bandTop = stripTop - (header.height - 24);
  for (const ReportLine& line : header.lines) DrawReportLine(painter, line, bandTop, scale);
  for (size_t i = 1; i < header.texts.size(); ++i) {
    ReportTextBox box = header.texts[i];
    box.font.family = kSerif;
    DrawReportText(painter, box, box.text, bandTop, scale);
  }
}

void DrawTableRows(QPainter& painter, const UnitScale& scale, const PreparedReport& report,
                   const SummaryLayout::Page& page) {
  const SummaryReport& summary = *report.summary;
  const std::vector<QString>& labels = summary.Content().pointLabels;
  const ReportTemplate& tpl = TableTemplate(summary.Content());
  for (int i = 0; i < page.rows; ++i) {
    const int row = page.firstRow + i;
    const double top = page.tableTop + 24 + i * tpl.data.height;
    const bool below = summary.IsBelowMinimum(row);
    for (const ReportLine& line : tpl.data.lines) DrawReportLine(painter, line, top, scale);
    for (ReportTextBox box : tpl.data.texts) {
      box.font.bold = below;
      const QString text =
          box.column == kReportLabelColumn ? labels[static_cast<size_t>(row)] : report.rows->Cell(row, box.column);
      DrawReportText(painter, box, text, top, scale);
    }
    if (below) {
      const ReportTextBox mark{QRectF(40, 0, 16, tpl.data.height),
                               SummaryBelowMinimumMark(),
                               -1,
                               ReportFont{QStringLiteral("DejaVu Sans"), 7, false},
                               Qt::AlignCenter,
                               0};
      DrawReportText(painter, mark, mark.text, top, scale);
    }
  }
}

// A page of the thickness map: its heading (with the rows and columns it shows when the map takes
// more than one page), the column names along the top and the row names down the left on every
// page, each place's least reading on the grid's fill.
void DrawMapPage(QPainter& painter, const UnitScale& scale, const SummaryMap& map, const SummaryLayout::Page& page,
                 bool onePage) {
  const double top = SummaryLayout::TopMargin();
  QString heading = QStringLiteral("Карта толщин");
  if (!onePage) {
    const int lastRow = page.mapFirstRow + page.mapRows - 1;
    const int lastColumn = page.mapFirstColumn + page.mapColumns - 1;
    heading += QStringLiteral(": строки %1–%2, столбцы %3–%4")
                   .arg(map.rows.value(page.mapFirstRow), map.rows.value(lastRow),
                        map.columns.value(page.mapFirstColumn), map.columns.value(lastColumn));
  }
  Text(painter, scale, QRectF(kLeft, 4, kRight - kLeft, 20), top, heading, {kSerif, 11, true});

  const double head = SummaryLayout::MapHeadWidth();
  const double width = SummaryLayout::MapCellWidth();
  const double height = SummaryLayout::MapRowHeight();
  const double gridTop = top + SummaryLayout::MapHeadingHeight();
  const double right = kLeft + head + width * page.mapColumns;
  const double bottom = gridTop + height * (1 + page.mapRows);
  const ReportFont names{kSerif, 8, true};
  const ReportFont values{kSerif, 8, false};
  const auto cell = [&](int column) { return kLeft + head + width * column; };

  // Fills first, the rules and texts over them.
  painter.setPen(Qt::NoPen);
  for (int r = 0; r < page.mapRows; ++r) {
    for (int c = 0; c < page.mapColumns; ++c) {
      const size_t at = size_t(page.mapFirstRow + r) * size_t(map.ColumnCount()) + size_t(page.mapFirstColumn + c);
      const ThicknessClass thicknessClass = map.classes[at];
      if (thicknessClass != ThicknessClass::BelowMinimum && thicknessClass != ThicknessClass::BelowNominal) continue;
      const uint32_t fill = thicknessClass == ThicknessClass::BelowMinimum ? kBelowMinimumFill : kBelowNominalFill;
      painter.fillRect(scale.Rect(QRectF(cell(c), height * (1 + r), width, height), gridTop), QColor::fromRgb(fill));
    }
  }
  for (int r = 0; r <= page.mapRows + 1; ++r) {
    const double y = gridTop + height * r;
    DrawReportLine(painter, Rule(kLeft, y, right, y, r == 1 ? 1.5 : 0.7), 0, scale);
  }
  DrawReportLine(painter, Rule(kLeft, gridTop, kLeft, bottom, 0.7), 0, scale);
  for (int c = 0; c <= page.mapColumns; ++c)
    DrawReportLine(painter, Rule(cell(c), gridTop, cell(c), bottom, c == 0 ? 1.5 : 0.7), 0, scale);

  for (int c = 0; c < page.mapColumns; ++c) {
    Text(painter, scale, QRectF(cell(c), 0, width, height), gridTop, map.columns.value(page.mapFirstColumn + c), names,
         Qt::AlignCenter);
  }
  for (int r = 0; r < page.mapRows; ++r) {
    const double y = gridTop + height * (1 + r);
    Text(painter, scale, QRectF(kLeft, 0, head, height), y, map.rows.value(page.mapFirstRow + r), names,
         Qt::AlignCenter);
    for (int c = 0; c < page.mapColumns; ++c) {
      const qsizetype at = qsizetype(page.mapFirstRow + r) * map.ColumnCount() + (page.mapFirstColumn + c);
      Text(painter, scale, QRectF(cell(c), 0, width, height), y, map.values.value(at), values, Qt::AlignCenter);
    }
  }
}

const ReportBand& SummaryFooter() {
  static const ReportBand footer = [] {
    ReportBand band = MainReport().footer;
    for (ReportTextBox& box : band.texts) {
      if (box.text.contains(QLatin1String("[PAGE#]"))) box.text = QStringLiteral("Страница [PAGE#] из [PAGES#]");
    }
    return band;
  }();
  return footer;
}

}  // namespace

void DrawSummaryPage(QPainter& painter, const PreparedReport& report, int page) {
  const SummaryReport& summary = *report.summary;
  const SummaryContent& content = summary.Content();
  const ReportTemplate& tpl = MainReport();
  const UnitScale scale(*painter.device());
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  const ReportTextBox& product = tpl.header.texts.front();
  DrawReportText(painter, product, product.text, 0, scale);

  const SummaryLayout::Page layout = summary.Layout().PageAt(page);
  for (size_t i = 0; i < layout.items.size(); ++i) {
    const SummaryLayout::Placed& placed = layout.items[i];
    const std::vector<SummaryItem>& items = placed.comments ? content.comments : content.front;
    DrawItem(painter, scale, content, items, placed.item, placed.top, i + 1 == layout.items.size());
  }
  if (layout.hasTable) {
    DrawCaptionStrip(painter, scale, TableTemplate(content), layout.tableTop);
    DrawTableRows(painter, scale, report, layout);
  }
  if (layout.hasMap) DrawMapPage(painter, scale, content.map, layout, summary.Layout().MapPageCount() == 1);
  const ReportBand& footer = SummaryFooter();
  const double footerTop = SummaryLayout::FooterTop();
  for (const ReportLine& line : footer.lines) DrawReportLine(painter, line, footerTop, scale);
  for (const ReportTextBox& box : footer.texts)
    DrawReportText(painter, box, ExpandReportText(box.text, report, page), footerTop, scale);
  painter.restore();
}

}  // namespace velk
