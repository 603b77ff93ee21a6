#include "output/ReportPainter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <stdexcept>

#include "base/AtomicFile.h"
#include "output/ReportLayout.h"

namespace velk {

namespace {

// Template units to device pixels, from the device's own resolution.
struct UnitScale {
  double sx;
  double sy;
  explicit UnitScale(const QPaintDevice& device)
      : sx(device.logicalDpiX() * kTemplateUnitInch), sy(device.logicalDpiY() * kTemplateUnitInch) {}
  QPointF Point(double x, double y) const { return {x * sx, y * sy}; }
  QRectF Rect(const QRectF& r, double top) const {
    return QRectF(r.x() * sx, (r.y() + top) * sy, r.width() * sx, r.height() * sy);
  }
};

QFont MakeFont(const ReportFont& font) {
  QFont result(font.family);
  result.setPointSizeF(font.pointSize);
  result.setBold(font.bold);
  result.setStyleHint(font.family.contains(QLatin1String("Arial")) ? QFont::SansSerif : QFont::Serif);
  return result;
}

void DrawLine(QPainter& painter, const ReportLine& line, double top, const UnitScale& scale) {
  const bool horizontal = line.y1 == line.y2;
  const double across = horizontal ? scale.sy : scale.sx;
  QPen pen(Qt::black, line.width * across, Qt::SolidLine, Qt::FlatCap);
  painter.setPen(pen);
  if (!line.doubled) {
    painter.drawLine(scale.Point(line.x1, line.y1 + top), scale.Point(line.x2, line.y2 + top));
    return;
  }
  // Two strokes of the line's width with one width of paper between them, centred on the line.
  const double offset = line.width;
  const double dx = horizontal ? 0 : offset;
  const double dy = horizontal ? offset : 0;
  for (double sign : {-1.0, 1.0}) {
    painter.drawLine(scale.Point(line.x1 + sign * dx, line.y1 + top + sign * dy),
                     scale.Point(line.x2 + sign * dx, line.y2 + top + sign * dy));
  }
}

// A text without blanks between its characters (a number, with the leading blanks that indent it):
// it must never be broken across lines.
bool IsOneWord(const QString& text) {
  const QString word = text.trimmed();
  return !word.isEmpty() && std::none_of(word.begin(), word.end(), [](QChar c) { return c.isSpace(); });
}

// Smallest share of its size a one-word text is shrunk to; a text still too wide is cut at its box.
constexpr double kMinShrink = 0.6;

QFont FontFittingOneLine(const QFont& font, const QString& text, double width, QPaintDevice* device) {
  const double needed = QFontMetricsF(font, device).horizontalAdvance(text);
  if (needed <= width || needed <= 0) return font;
  // Sizes do not scale quite linearly (hinting, rounded sizes): step down until the text fits.
  QFont smaller = font;
  for (double share = std::max(kMinShrink, width / needed);; share = std::max(kMinShrink, share - 0.02)) {
    smaller.setPointSizeF(font.pointSizeF() * share);
    if (share <= kMinShrink || QFontMetricsF(smaller, device).horizontalAdvance(text) <= width) return smaller;
  }
}

void DrawText(QPainter& painter, const ReportTextBox& box, const QString& text, double top, const UnitScale& scale) {
  if (text.isEmpty()) return;
  const QRectF frame = scale.Rect(box.box, top);
  QRectF inner = frame;
  if (box.alignment & Qt::AlignLeft) inner.setLeft(frame.left() + box.leftInset * scale.sx);
  const bool oneLine = IsOneWord(text);
  const QFont font = MakeFont(box.font);
  // A one-word text keeps a unit of paper before the box's right edge, as it has its inset on the left.
  painter.setFont(oneLine ? FontFittingOneLine(font, text, inner.width() - scale.sx, painter.device()) : font);
  painter.setPen(Qt::black);
  // Bands keep their heights: a text that needs more room is cut at its box.
  painter.save();
  painter.setClipRect(frame, Qt::IntersectClip);
  painter.drawText(inner, int(box.alignment) | (oneLine ? Qt::TextSingleLine : Qt::TextWordWrap), text);
  painter.restore();
}

template <typename TextOf>
void DrawBand(QPainter& painter, const ReportBand& band, double top, const UnitScale& scale, TextOf textOf) {
  for (const ReportLine& line : band.lines) DrawLine(painter, line, top, scale);
  for (const ReportTextBox& box : band.texts) DrawText(painter, box, textOf(box), top, scale);
}

std::runtime_error Utf8Error(const QString& message) {
  return std::runtime_error(message.toUtf8().toStdString());
}

}  // namespace

QString ExpandReportText(const QString& text, const PreparedReport& report, int page) {
  QString result = text;
  result.replace(QLatin1String("[DATE]"), report.dateText);
  result.replace(QLatin1String("[TIME]"), report.timeText);
  result.replace(QLatin1String("[PAGE#]"), QString::number(page + 1));
  return result;
}

void DrawReportPage(QPainter& painter, const PreparedReport& report, int page) {
  const ReportLayout layout;
  const ReportTemplate& tpl = layout.Template();
  const UnitScale scale(*painter.device());
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  auto literal = [&](const ReportTextBox& box) { return ExpandReportText(box.text, report, page); };
  DrawBand(painter, tpl.header, layout.HeaderTop(), scale, literal);
  const int first = layout.FirstRowOfPage(page);
  const int count = layout.RowsOnPage(page, report.RowCount());
  for (int i = 0; i < count; ++i) {
    const int row = first + i;
    DrawBand(painter, tpl.data, layout.RowTop(i), scale, [&](const ReportTextBox& box) {
      return box.column >= 0 ? report.rows->Cell(row, box.column) : literal(box);
    });
  }
  DrawBand(painter, tpl.footer, layout.FooterTop(), scale, literal);
  painter.restore();
}

QImage RenderReportPage(const PreparedReport& report, int page, double dpi) {
  const ReportTemplate& tpl = MeasurementReportTemplate();
  const double unitPixels = dpi * kTemplateUnitInch;
  QImage image(qMax(1, qRound(tpl.pageWidth * unitPixels)), qMax(1, qRound(tpl.pageHeight * unitPixels)),
               QImage::Format_RGB32);
  const int dotsPerMeter = qRound(dpi / 0.0254);
  image.setDotsPerMeterX(dotsPerMeter);
  image.setDotsPerMeterY(dotsPerMeter);
  image.fill(Qt::white);
  QPainter painter(&image);
  DrawReportPage(painter, report, page);
  return image;
}

void DrawReportPages(QPainter& painter, QPagedPaintDevice& device, const PreparedReport& report, int first, int last,
                     const std::function<bool(int page)>& keepGoing) {
  for (int page = first; page <= last; ++page) {
    if (keepGoing && !keepGoing(page)) return;
    if (page != first) device.newPage();
    DrawReportPage(painter, report, page);
  }
}

void WriteReportPdf(const PreparedReport& report, const QString& path) {
  TAtomicFile file(path);
  try {
    file.Begin();
  } catch (const TFileWriteError& error) {
    throw Utf8Error(OutputFileErrorText(error));
  }
  {
    // The PDF streams into the file page by page; nothing reaches the target before the commit.
    QPdfWriter writer(&file);
    writer.setTitle(QStringLiteral("VELK-R7"));
    writer.setCreator(QStringLiteral("VELK-R7"));
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPainter painter;
    if (!painter.begin(&writer)) throw Utf8Error(QStringLiteral("Stream write error"));
    DrawReportPages(painter, writer, report, 0, report.PageCount() - 1);
    painter.end();
  }
  try {
    file.Commit();
  } catch (const TFileWriteError& error) {
    throw Utf8Error(OutputFileErrorText(error));
  }
}

}  // namespace velk
