#pragma once
// The report engine's modal preview: one page at a time, opened at a zoom that shows the whole
// page; zoom, open a saved prepared report, save it (or as PDF), print, close. Page Up/Page Down,
// Ctrl+Home/Ctrl+End, the wheel at the page's ends and the page field move between pages.
#include <QDialog>
#include <QImage>
#include <functional>

#include "output/PreparedReport.h"

class QLabel;
class QPrinter;
class QScrollArea;
class QSpinBox;
class QToolButton;

namespace velk {

class ReportPageView;

class ReportPreviewDialog : public QDialog {
  Q_OBJECT
 public:
  enum class ZoomMode { WholePage, PageWidth, Percent };

  explicit ReportPreviewDialog(const PreparedReport& report, QWidget* parent = nullptr);

  const PreparedReport& Report() const { return report_; }
  int CurrentPage() const { return page_; }  // 0-based
  void ShowPage(int page);
  ZoomMode Zoom() const { return zoomMode_; }
  void SetZoom(ZoomMode mode, int percent = 100);
  double PageScale() const;  // screen pixels of the page per template unit

  // A file the saves must never write (the open project, under any of its names); `refusal` gives
  // the message for a path that leads to it.
  void SetProtectedFile(const QString& path, std::function<QString(const QString&)> refusal);
  // The file name "Save as PDF" offers, e.g. the project's name with ".pdf"; none by default.
  void SetPdfName(const QString& name) { pdfName_ = name; }

  // The buttons' commands.
  void OpenReport();
  void SaveReport();
  void SavePdf();
  void PrintReport();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void SetReport(PreparedReport report);
  void UpdatePage();
  bool RefuseProtected(const QString& path);

  PreparedReport report_;
  int page_ = 0;
  ZoomMode zoomMode_ = ZoomMode::WholePage;
  int zoomPercent_ = 100;
  QScrollArea* scroll_;
  ReportPageView* view_;
  QSpinBox* pageField_;
  QLabel* pageCount_;
  QString protectedFile_;
  std::function<QString(const QString&)> refusal_;
  QString pdfName_;
};

// The printer reports go to: "Microsoft XPS Document Writer" when installed, else the default.
QString ReportPrinterName();
// That printer, the whole A4 sheet without margins, pages 1..pages offered.
void SetUpReportPrinter(QPrinter& printer, int pages);
// Prints pages first..last (0-based) with a progress window that can cancel; false when the
// printer cannot start.
bool PrintReportPages(QPrinter& printer, const PreparedReport& report, int first, int last, QWidget* owner);

}  // namespace velk
