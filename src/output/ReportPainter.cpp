/*
 * Draws prepared reports. DrawReportPage hands summary reports to DrawSummaryPage; otherwise it
 * draws the main template's header, the page's slice of data rows and the footer at ReportLayout's
 * positions, scaled to the painter's device. RenderReportPage and DrawReportPages wrap it for
 * images and paged devices. WriteReportPdf draws every page through a QPdfWriter into an
 * AtomicFile and commits only after the last page, logging and rethrowing failures as UTF-8
 * std::runtime_error.
 */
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
#include "output/OutputLog.h"
#include "output/ReportDrawing.h"
#include "output/ReportLayout.h"
#include "output/SummaryReport.h"

namespace velk {

namespace {

// Rules are drawn before texts, so texts lie over them; `textOf` picks each box's text.
template <typename TextOf>
void DrawBand(QPainter& painter, const ReportBand& band, double top, const UnitScale& scale, TextOf textOf) {
  for (const ReportLine& line : band.lines) DrawReportLine(painter, line, top, scale);
  for (const ReportTextBox& box : band.texts) DrawReportText(painter, box, textOf(box), top, scale);
}

std::runtime_error Utf8Error(const QString& message) {
  return std::runtime_error(message.toUtf8().toStdString());
}

}  // namespace

// `page` is 0-based, so page 0 prints as "1"; the page count is only asked for when the text holds
// [PAGES#].
QString ExpandReportText(const QString& text, const PreparedReport& report, int page) {
  QString result = text;
  result.replace(QLatin1String("[DATE]"), report.dateText);
  result.replace(QLatin1String("[TIME]"), report.timeText);
  result.replace(QLatin1String("[PAGE#]"), QString::number(page + 1));
  if (result.contains(QLatin1String("[PAGES#]")))
    result.replace(QLatin1String("[PAGES#]"), QString::number(report.PageCount()));
  return result;
}

void DrawReportPage(QPainter& painter, const PreparedReport& report, int page) {
  if (report.summary) {
    DrawSummaryPage(painter, report, page);
    return;
  }
  // Example: with 40 rows per page and 95 rows, page 2 starts at row 80 and draws the remaining
  // 15.
  const ReportLayout layout;
  const ReportTemplate& tpl = layout.Template();
  const UnitScale scale(*painter.device());
  // Saved and restored so the render hints set here do not leak to the caller's painter.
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
      // Boxes bound to a column show that row's cell; literal boxes (column -1) get their
      // variables expanded.
      return box.column >= 0 ? report.rows->Cell(row, box.column) : literal(box);
    });
  }
  DrawBand(painter, tpl.footer, layout.FooterTop(), scale, literal);
  painter.restore();
}

QImage RenderReportPage(const PreparedReport& report, int page, double dpi) {
  const ReportTemplate& tpl = MainReport();
  // Example: 758 units × 1.015/93 inch ≈ 8.27 inch, so at 100 dpi the page is about 827 × 1169
  // pixels; qMax keeps tiny dpi from giving an empty image.
  const double unitPixels = dpi * kTemplateUnitInch;
  QImage image(qMax(1, qRound(tpl.pageWidth * unitPixels)), qMax(1, qRound(tpl.pageHeight * unitPixels)),
               QImage::Format_RGB32);
  // Converts dots per inch to dots per meter, so the image reports `dpi` as its resolution.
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
    // The first page uses the sheet the device already has.
    if (page != first) device.newPage();
    DrawReportPage(painter, report, page);
  }
}

void WriteReportPdf(const PreparedReport& report, const QString& path, const OutputProgress& progress) {
  AtomicFile file(path);
  try {
    file.Begin();
  } catch (const FileWriteError& error) {
    LogOutputRefused("report PDF", path, error.Reason());
    throw Utf8Error(OutputFileErrorText(error));
  }
  {
    // The PDF streams into the file page by page; nothing reaches the target before the commit.
    QPdfWriter writer(&file);
    writer.setTitle(QStringLiteral("VELK-R7"));
    writer.setCreator(QStringLiteral("VELK-R7"));
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPainter painter;
    if (!painter.begin(&writer)) {
      LogOutputRefused("report PDF", path, QStringLiteral("the PDF writer did not start"));
      throw Utf8Error(QStringLiteral("Stream write error"));
    }
    const int pages = report.PageCount();
    // The callback never stops; progress hears each page's index before it is drawn, then (pages,
    // pages) once all are done.
    DrawReportPages(painter, writer, report, 0, pages - 1, [&](int page) {
      if (progress) progress(page, pages);
      return true;
    });
    // The inner block destroys the writer after the painter ends, before Commit.
    painter.end();
    if (progress) progress(pages, pages);
  }
  try {
    file.Commit();
  } catch (const FileWriteError& error) {
    LogOutputRefused("report PDF", path, error.Reason());
    throw Utf8Error(OutputFileErrorText(error));
  }
  LogOutputWritten("report PDF", path);
}

}  // namespace velk
