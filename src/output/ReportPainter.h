#pragma once
// Draws the pages of a prepared report on any paint device (PDF writer, printer, image), scaling
// template units to the device's resolution. Preview, printing, PDF and the command line share it.
#include <QImage>
#include <QString>
#include <functional>

#include "output/OutputFile.h"
#include "output/PreparedReport.h"

class QPainter;
class QPagedPaintDevice;

namespace velk {

// The texts of the page-footer variables replaced for page `page` (0-based); [PAGES#] is the page count.
QString ExpandReportText(const QString& text, const PreparedReport& report, int page);

// Draws page `page` (0-based) with the top-left corner of the sheet at the painter's origin.
void DrawReportPage(QPainter& painter, const PreparedReport& report, int page);

// The page as a white A4 picture at `dpi` dots per inch.
QImage RenderReportPage(const PreparedReport& report, int page, double dpi);

// Draws pages first..last (0-based, inclusive) on a paged device the painter is active on,
// starting a new sheet between pages. `keepGoing` is asked before each page; false stops.
void DrawReportPages(QPainter& painter, QPagedPaintDevice& device, const PreparedReport& report, int first, int last,
                     const std::function<bool(int page)>& keepGoing = {});

// Writes the whole report as an A4 PDF without margins, telling `progress` the pages drawn. Throws
// std::runtime_error (UTF-8 message) when the file cannot be created or written.
void WriteReportPdf(const PreparedReport& report, const QString& path, const OutputProgress& progress = {});

}  // namespace velk
