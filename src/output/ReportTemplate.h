#pragma once
// The measurement report's template as data: an A4 page without margins holding three bands (the
// table header, one data band per measurement, the page footer), each with its rules and text boxes.
// Positions and sizes are template units of 1.015/93 inch; horizontal positions from the left edge
// of the sheet, vertical ones from the top edge of the band.
#include <QRectF>
#include <QString>
#include <Qt>
#include <vector>

#include "project/MeasurementColumns.h"

namespace velk {

constexpr double kTemplateUnitInch = 1.015 / 93.0;

struct ReportFont {
  QString family;
  double pointSize = 10;
  bool bold = false;
};

struct ReportLine {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  double width = 1;
  bool doubled = false;  // two thin strokes, as under the table on every page
};

struct ReportTextBox {
  QRectF box;
  // A literal text that may hold the variables [DATE], [TIME] and [PAGE#]; ignored when `column`
  // names a report column, whose cell text then fills the box.
  QString text;
  int column = -1;
  ReportFont font;
  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
  double leftInset = 2;  // applies to left-aligned texts
};

struct ReportBand {
  QString name;
  double height = 0;
  std::vector<ReportLine> lines;
  std::vector<ReportTextBox> texts;
};

struct ReportTemplate {
  double pageWidth = 758;  // A4 portrait, 210 x 297 mm
  double pageHeight = 1071;
  ReportBand header;  // above the first row of every page
  ReportBand data;    // once per measurement
  ReportBand footer;  // at the bottom of every page
};

// The columns of the table, left to right (kReportColumns), and the field of cdsVELK each one shows.
constexpr int kReportColumnCount = static_cast<int>(kReportColumns.size());
int ReportColumnField(int column);

const ReportTemplate& MainReport();

// The same table with a column "Точка" (kLabelledReportColumns), for the summary report of a project with point
// labels; its text boxes for the label name this column.
constexpr int kReportLabelColumn = kReportColumnCount;
const ReportTemplate& LabelledReportTemplate();

}  // namespace velk
