// Drawing the summary report's pages: its items, the table slice of a page, the chart as vector
// graphics, and the footer with the page count.
#include <QPainter>
#include <QPainterPath>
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
constexpr std::array<double, 10> kCorrosionBorders = {56, 156, 266, 332, 384, 454, 516, 578, 638, 740};

ReportLine Rule(double x1, double y1, double x2, double y2, double width = 1) {
  return {x1, y1, x2, y2, width, false};
}

void Text(QPainter& painter, const UnitScale& scale, const QRectF& box, double top, const QString& text,
          const ReportFont& font, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
  if (text.isEmpty()) return;
  // Lines were broken to fit when the report was prepared: nothing is cut here.
  QRectF frame = scale.Rect(box, top);
  if (alignment & Qt::AlignLeft) frame.setLeft(frame.left() + 2 * scale.sx);
  if (alignment & Qt::AlignRight) frame.setRight(frame.right() - 2 * scale.sx);
  painter.setFont(MakeReportFont(font));
  painter.setPen(Qt::black);
  painter.drawText(frame, int(alignment) | Qt::TextDontClip | Qt::TextWordWrap, text);
}

template <size_t N>
void Borders(QPainter& painter, const UnitScale& scale, const std::array<double, N>& borders, double top,
             double height) {
  for (double x : borders) DrawReportLine(painter, Rule(x, 0, x, height), top, scale);
}

template <size_t N>
void Cells(QPainter& painter, const UnitScale& scale, const std::array<double, N>& borders, double top, double height,
           const QStringList& cells, const ReportFont& font, const std::vector<int>& rightAligned = {}) {
  for (size_t c = 0; c + 1 < N && c < size_t(cells.size()); ++c) {
    const bool right = std::find(rightAligned.begin(), rightAligned.end(), int(c)) != rightAligned.end();
    const QRectF box(borders[c] + 2, 0, borders[c + 1] - borders[c] - 4, height);
    Text(painter, scale, box, top, cells[int(c)], font, (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  }
}

QString AxisNumber(double value, double step) {
  const int places = step >= 1 ? 0 : std::min(6, int(std::ceil(-std::log10(step))));
  return QLocale::system().toString(value, 'f', places);
}

void DrawChart(QPainter& painter, const UnitScale& scale, const SummaryChart& chart, double top) {
  const QRectF plot(kLeft + 44, top + 14, kRight - kLeft - 52, SummaryItemHeight(SummaryItemKind::Chart) - 14 - 40);
  const ReportFont small{kSerif, 8, false};

  double yLow = std::numeric_limits<double>::infinity(), yHigh = -yLow;
  for (const QPointF& p : chart.line) {
    yLow = std::min(yLow, p.y());
    yHigh = std::max(yHigh, p.y());
  }
  for (const std::optional<double>& limit : {chart.nominal, chart.minimum}) {
    if (!limit) continue;
    yLow = std::min(yLow, *limit);
    yHigh = std::max(yHigh, *limit);
  }
  if (!(yLow <= yHigh)) yLow = 0, yHigh = 1;
  if (yHigh - yLow < 1e-9) yLow -= 0.5, yHigh += 0.5;
  const double pad = (yHigh - yLow) * 0.05;
  yLow -= pad;
  yHigh += pad;
  double xLow = chart.xFrom, xHigh = chart.xTo;
  if (xHigh - xLow < 1) xLow -= 0.5, xHigh += 0.5;

  const auto at = [&](double x, double y) {
    return scale.Point(plot.left() + (x - xLow) / (xHigh - xLow) * plot.width(),
                       plot.bottom() - (y - yLow) / (yHigh - yLow) * plot.height());
  };

  // Grid and axis labels.
  painter.setPen(QPen(QColor(0xC8, 0xC8, 0xC8), 0.5 * scale.sy));
  const double yStep = NiceStep((yHigh - yLow) / 6);
  for (double y = std::ceil(yLow / yStep) * yStep; y <= yHigh; y += yStep) {
    painter.drawLine(at(xLow, y), at(xHigh, y));
    const double unitY = plot.bottom() - (y - yLow) / (yHigh - yLow) * plot.height();
    Text(painter, scale, QRectF(kLeft, unitY - 8, 40, 16), 0, AxisNumber(y, yStep), small,
         Qt::AlignRight | Qt::AlignVCenter);
    painter.setPen(QPen(QColor(0xC8, 0xC8, 0xC8), 0.5 * scale.sy));
  }
  // Positions are shown as the row's number in the table, from 1.
  const double xStep = std::max(1.0, NiceStep((xHigh - xLow) / 8));
  for (double x = std::ceil((xLow + 1) / xStep) * xStep; x - 1 <= xHigh; x += xStep) {
    if (x - 1 < xLow) continue;
    painter.drawLine(at(x - 1, yLow), at(x - 1, yHigh));
    const double unitX = plot.left() + (x - 1 - xLow) / (xHigh - xLow) * plot.width();
    Text(painter, scale, QRectF(unitX - 40, plot.bottom() + 2, 80, 14), 0, AxisNumber(x, 1), small, Qt::AlignCenter);
    painter.setPen(QPen(QColor(0xC8, 0xC8, 0xC8), 0.5 * scale.sy));
  }
  painter.setPen(QPen(Qt::black, 1 * scale.sy));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRectF(at(xLow, yHigh), at(xHigh, yLow)));
  Text(painter, scale, QRectF(kLeft, top, 120, 14), 0, QStringLiteral("h, мм"), small);
  Text(painter, scale, QRectF(plot.left(), plot.bottom() + 18, plot.width(), 14), 0,
       QStringLiteral("Измерение (номер строки в таблице)"), small, Qt::AlignCenter);

  painter.save();
  painter.setClipRect(QRectF(at(xLow, yHigh), at(xHigh, yLow)));
  const auto limitLine = [&](const std::optional<double>& value, const QColor& color, const QString& label) {
    if (!value) return;
    painter.setPen(QPen(color, 1 * scale.sy, Qt::DashLine));
    painter.drawLine(at(xLow, *value), at(xHigh, *value));
    const QPointF p = at(xLow, *value);
    painter.setFont(MakeReportFont(small));
    painter.drawText(QRectF(p.x() + 4 * scale.sx, p.y() - 12 * scale.sy, 196 * scale.sx, 11 * scale.sy),
                     Qt::AlignLeft | Qt::AlignBottom, label);
  };
  if (chart.line.size() == 1) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1F, 0x4E, 0x9A));
    painter.drawEllipse(at(chart.line[0].x(), chart.line[0].y()), 1.5 * scale.sx, 1.5 * scale.sy);
  } else if (!chart.line.empty()) {
    QPainterPath path(at(chart.line[0].x(), chart.line[0].y()));
    for (size_t i = 1; i < chart.line.size(); ++i) path.lineTo(at(chart.line[i].x(), chart.line[i].y()));
    painter.setPen(QPen(QColor(0x1F, 0x4E, 0x9A), 0.6 * scale.sy));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
  }
  limitLine(chart.nominal, QColor(0x2E, 0x7D, 0x32), QStringLiteral("номинальная"));
  limitLine(chart.minimum, QColor(0xC6, 0x28, 0x28), QStringLiteral("минимальная"));
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xC6, 0x28, 0x28));
  for (const QPointF& p : chart.below) painter.drawEllipse(at(p.x(), p.y()), 1.6 * scale.sx, 1.6 * scale.sy);
  painter.restore();
  if (chart.line.empty()) {
    Text(painter, scale, plot, 0, QStringLiteral("Нет измерений с толщиной"), ReportFont{kSerif, 10, false},
         Qt::AlignCenter);
  }
}

void DrawItem(QPainter& painter, const UnitScale& scale, const SummaryContent& content,
              const std::vector<SummaryItem>& items, int index, double top, bool lastOnPage) {
  const SummaryItem& item = items[size_t(index)];
  const double height = SummaryItemHeight(item.kind);
  const QString first = item.cells.value(0);
  const ReportFont body{kSerif, 10, false};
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
      Cells(painter, scale, kStatisticsBorders, top, height, item.cells, {kSerif, 8, false});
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
      Cells(painter, scale, kCommentBorders, top, height, item.cells, {kSerif, 10, false});
      return;
    case SummaryItemKind::Comment: {
      Borders(painter, scale, kCommentBorders, top, height);
      // A rule under a comment's last line, and at the foot of a page it runs over.
      const bool continues = size_t(index) + 1 < items.size() && items[size_t(index) + 1].kind == item.kind &&
                             items[size_t(index) + 1].cells.value(0).isEmpty();
      if (!continues || lastOnPage) DrawReportLine(painter, Rule(kLeft, height, kRight, height), top, scale);
      Cells(painter, scale, kCommentBorders, top, height, item.cells, body);
      return;
    }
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
      return;
  }
}

// The printed report's header band without its product title: rules and column captions.
void DrawCaptionStrip(QPainter& painter, const UnitScale& scale, double stripTop) {
  const ReportBand& header = MeasurementReportTemplate().header;
  const double bandTop = stripTop - (header.height - 24);
  for (const ReportLine& line : header.lines) DrawReportLine(painter, line, bandTop, scale);
  for (size_t i = 1; i < header.texts.size(); ++i)
    DrawReportText(painter, header.texts[i], header.texts[i].text, bandTop, scale);
}

void DrawTableRows(QPainter& painter, const UnitScale& scale, const PreparedReport& report,
                   const SummaryLayout::Page& page) {
  const ReportTemplate& tpl = MeasurementReportTemplate();
  const SummaryReport& summary = *report.summary;
  for (int i = 0; i < page.rows; ++i) {
    const int row = page.firstRow + i;
    const double top = page.tableTop + 24 + i * tpl.data.height;
    const bool below = summary.IsBelowMinimum(row);
    for (const ReportLine& line : tpl.data.lines) DrawReportLine(painter, line, top, scale);
    for (ReportTextBox box : tpl.data.texts) {
      box.font.bold = below;
      DrawReportText(painter, box, report.rows->Cell(row, box.column), top, scale);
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

const ReportBand& SummaryFooter() {
  static const ReportBand footer = [] {
    ReportBand band = MeasurementReportTemplate().footer;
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
  const ReportTemplate& tpl = MeasurementReportTemplate();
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
    DrawCaptionStrip(painter, scale, layout.tableTop);
    DrawTableRows(painter, scale, report, layout);
  }
  const ReportBand& footer = SummaryFooter();
  const double footerTop = SummaryLayout::FooterTop();
  for (const ReportLine& line : footer.lines) DrawReportLine(painter, line, footerTop, scale);
  for (const ReportTextBox& box : footer.texts)
    DrawReportText(painter, box, ExpandReportText(box.text, report, page), footerTop, scale);
  painter.restore();
}

}  // namespace velk
