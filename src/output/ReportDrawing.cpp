#include "output/ReportDrawing.h"

#include <QPainter>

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

void DrawReportText(QPainter& painter, const ReportTextBox& box, const QString& text, double top,
                    const UnitScale& scale) {
  if (text.isEmpty()) return;
  const QRectF frame = scale.Rect(box.box, top);
  QRectF inner = frame;
  if (box.alignment & Qt::AlignLeft) inner.setLeft(frame.left() + box.leftInset * scale.sx);
  painter.setFont(MakeReportFont(box.font));
  painter.setPen(Qt::black);
  // Bands keep their heights: a text that needs more room is cut at its box.
  painter.save();
  painter.setClipRect(frame, Qt::IntersectClip);
  painter.drawText(inner, int(box.alignment) | Qt::TextWordWrap, text);
  painter.restore();
}

}  // namespace velk
