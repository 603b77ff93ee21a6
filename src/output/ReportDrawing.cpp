#include "output/ReportDrawing.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

namespace velk {

QFont MakeReportFont(const ReportFont& font) {
  QFont result(font.family);
  result.setPointSizeF(font.pointSize);
  result.setBold(font.bold);
  result.setStyleHint(font.family.contains(QLatin1String("Arial")) ? QFont::SansSerif : QFont::Serif);
  return result;
}

void DrawReportLine(QPainter& painter, const ReportLine& line, double top, const UnitScale& scale) {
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

namespace {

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

}  // namespace

void DrawReportText(QPainter& painter, const ReportTextBox& box, const QString& text, double top,
                    const UnitScale& scale) {
  if (text.isEmpty()) return;
  const QRectF frame = scale.Rect(box.box, top);
  QRectF inner = frame;
  if (box.alignment & Qt::AlignLeft) inner.setLeft(frame.left() + box.leftInset * scale.sx);
  const bool oneLine = IsOneWord(text);
  const QFont font = MakeReportFont(box.font);
  // A one-word text keeps a unit of paper before the box's right edge, as it has its inset on the left.
  painter.setFont(oneLine ? FontFittingOneLine(font, text, inner.width() - scale.sx, painter.device()) : font);
  painter.setPen(Qt::black);
  // Bands keep their heights: a text that needs more room is cut at its box.
  painter.save();
  painter.setClipRect(frame, Qt::IntersectClip);
  painter.drawText(inner, int(box.alignment) | (oneLine ? Qt::TextSingleLine : Qt::TextWordWrap), text);
  painter.restore();
}

}  // namespace velk
