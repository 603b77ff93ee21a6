#pragma once
// Drawing primitives of the report engine shared by its page kinds: template units scaled to the
// device's resolution, the template's fonts, rules and text boxes.
#include <QFont>
#include <QPaintDevice>
#include <QPointF>
#include <QRectF>

#include "output/ReportTemplate.h"

class QPainter;

namespace velk {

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

QFont MakeReportFont(const ReportFont& font);

// A rule of a band whose top edge is at `top`.
void DrawReportLine(QPainter& painter, const ReportLine& line, double top, const UnitScale& scale);
// A text box of a band whose top edge is at `top`; the text is cut at the box.
void DrawReportText(QPainter& painter, const ReportTextBox& box, const QString& text, double top,
                    const UnitScale& scale);

}  // namespace velk
