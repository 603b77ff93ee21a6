/*
 * Shows a prepared report one page at a time in a modal dialog. ReportPageView renders the current
 * page into an image at the dialog's scale and paints it inside a scroll area. The dialog keeps
 * the report, the 0-based page and the zoom mode. ShowPage clamps the page and keeps the page
 * field in step; UpdatePage asks PageScale for pixels per template unit and redraws; a resize
 * redraws only in the two fitting zoom modes. The toolbar commands open or save prepared reports,
 * write a PDF, and print through SetUpReportPrinter and PrintReportPages, showing any thrown error
 * in the engine's error box.
 */
#include "output/ui/ReportPreviewDialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <exception>

#include "base/FileIdentity.h"
#include "base/ui/Prompts.h"
#include "output/ReportFile.h"
#include "output/ReportLayout.h"
#include "output/ReportPainter.h"
#include "output/ui/ReportLanguage.h"
#include "output/ui/ReportProgressDialog.h"

namespace velk {

namespace {

constexpr int kViewMargin = 12;  // paper-free border around the page in the viewport

// Shared settings of the Open and Save dialogs for prepared reports; the caller sets the title,
// and OpenReport also turns off the overwrite prompt and requires an existing file.
FileDialogRequest PreparedReportDialog(const QString& title) {
  FileDialogRequest settings;
  settings.title = title;
  settings.filterLabel = ReportEngine::tr("Prepared report (*.vrp)");
  settings.filterPattern = QStringLiteral("*.vrp");
  settings.defaultSuffix = QString::fromLatin1(kPreparedReportSuffix);
  return settings;
}

}  // namespace

// Draws the current page at the dialog's zoom; the picture is made once per page and zoom.
class ReportPageView : public QWidget {
 public:
  // paintEvent fills every pixel with white before drawing the image, so Qt is told it need not
  // clear the background first.
  explicit ReportPageView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
  void SetPage(const PreparedReport& report, int page, double unitPixels) {
    const ReportTemplate& tpl = MainReport();
    // Pixels per template unit divided by kTemplateUnitInch gives pixels per inch; multiplying by
    // the device pixel ratio renders at the screen's physical density, and setting that ratio on
    // the image lets it paint at the widget's logical size.
    const double dpi = unitPixels / kTemplateUnitInch * devicePixelRatioF();
    picture_ = RenderReportPage(report, page, dpi);
    picture_.setDevicePixelRatio(devicePixelRatioF());
    // The fixed size in logical pixels is what the scroll area scrolls over, so the scroll bars
    // follow the page size at the current scale.
    setFixedSize(qRound(tpl.pageWidth * unitPixels), qRound(tpl.pageHeight * unitPixels));
    update();
  }
  const QImage& Picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.drawImage(QPointF(0, 0), picture_);
  }

 private:
  QImage picture_;
};

ReportPreviewDialog::ReportPreviewDialog(const PreparedReport& report, QWidget* parent)
    : QDialog(parent), report_(report) {
  setObjectName(QStringLiteral("ReportPreviewDialog"));
  setWindowTitle(ReportEngine::tr("Preview"));
  setModal(true);
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  // Tall enough for a readable whole page, never larger than the screen.
  const QSize screenSize = screen() ? screen()->availableGeometry().size() : QSize(1280, 1024);
  // For example, on a 1920x1080 free area the dialog becomes min(900, 1728) = 900 wide and 972
  // high.
  resize(std::min(900, screenSize.width() * 9 / 10), screenSize.height() * 9 / 10);

  auto* bar = new QToolBar(this);
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // Adds a text-only tool button with an object name to the bar and returns it, so the caller can
  // connect it or give it a menu.
  auto add = [&](const QString& name, const QString& text) {
    auto* button = new QToolButton(bar);
    button->setObjectName(name);
    button->setText(text);
    bar->addWidget(button);
    return button;
  };

  QToolButton* zoom = add(QStringLiteral("ZoomButton"), ReportEngine::tr("Zoom"));
  auto* zoomMenu = new QMenu(zoom);
  zoomMenu->addAction(ReportEngine::tr("Whole page"), this, [this] { SetZoom(ZoomMode::WholePage); });
  zoomMenu->addAction(ReportEngine::tr("Page width"), this, [this] { SetZoom(ZoomMode::PageWidth); });
  for (int percent : {50, 75, 100, 150, 200}) {
    zoomMenu->addAction(QStringLiteral("%1%").arg(percent), this,
                        [this, percent] { SetZoom(ZoomMode::Percent, percent); });
  }
  zoom->setMenu(zoomMenu);
  // With InstantPopup a click on Zoom only opens the menu; Save below uses MenuButtonPopup, so its
  // click saves the prepared report and its arrow opens the menu.
  zoom->setPopupMode(QToolButton::InstantPopup);

  connect(add(QStringLiteral("OpenButton"), ReportEngine::tr("Open")), &QToolButton::clicked, this,
          &ReportPreviewDialog::OpenReport);
  QToolButton* save = add(QStringLiteral("SaveButton"), ReportEngine::tr("Save"));
  auto* saveMenu = new QMenu(save);
  saveMenu->addAction(ReportEngine::tr("Save prepared report"), this, &ReportPreviewDialog::SaveReport);
  saveMenu->addAction(ReportEngine::tr("Save as PDF"), this, &ReportPreviewDialog::SavePdf);
  save->setMenu(saveMenu);
  save->setPopupMode(QToolButton::MenuButtonPopup);
  connect(save, &QToolButton::clicked, this, &ReportPreviewDialog::SaveReport);
  connect(add(QStringLiteral("PrintButton"), ReportEngine::tr("Print")), &QToolButton::clicked, this,
          &ReportPreviewDialog::PrintReport);
  bar->addSeparator();
  bar->addWidget(new QLabel(ReportEngine::tr("Page") + QLatin1Char(' '), bar));
  pageField_ = new QSpinBox(bar);
  pageField_->setObjectName(QStringLiteral("PageField"));
  // Without keyboard tracking valueChanged fires on Enter or focus loss, not per digit, so typing
  // "12" does not first jump to page 1.
  pageField_->setKeyboardTracking(false);
  bar->addWidget(pageField_);
  pageCount_ = new QLabel(bar);
  bar->addWidget(pageCount_);
  bar->addSeparator();
  connect(add(QStringLiteral("CloseButton"), ReportEngine::tr("Close")), &QToolButton::clicked, this, &QDialog::reject);
  // The field counts from 1, ShowPage from 0.
  connect(pageField_, &QSpinBox::valueChanged, this, [this](int value) { ShowPage(value - 1); });

  scroll_ = new QScrollArea(this);
  scroll_->setAlignment(Qt::AlignCenter);
  scroll_->setBackgroundRole(QPalette::Dark);
  view_ = new ReportPageView(scroll_);
  scroll_->setWidget(view_);
  // The filter sees wheel events on the viewport before the scroll area scrolls, which eventFilter
  // needs to turn pages at the ends.
  scroll_->viewport()->installEventFilter(this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar);
  layout->addWidget(scroll_, 1);
  // Runs last because SetReport and ShowPage use the page field, the count label, the view and the
  // scroll area created above.
  SetReport(report_);
}

void ReportPreviewDialog::SetReport(PreparedReport report) {
  report_ = std::move(report);
  const int pages = report_.PageCount();
  // Blocks valueChanged while setRange may clamp the field's value, so ShowPage is not called with
  // the old page number before page_ is reset.
  const QSignalBlocker block(pageField_);
  pageField_->setRange(1, pages);
  pageCount_->setText(QLatin1Char(' ') + ReportEngine::tr("of %1").arg(pages) + QLatin1Char(' '));
  // With page_ at -1, ShowPage(0) never hits its early return, so the new report is drawn even
  // when the old one was also on page 0.
  page_ = -1;
  ShowPage(0);
}

void ReportPreviewDialog::ShowPage(int page) {
  // Out-of-range requests stop at the first or last page, so Page Up/Down and the wheel need no
  // bounds checks of their own.
  page = std::clamp(page, 0, report_.PageCount() - 1);
  // An unchanged page returns before re-rendering.
  if (page == page_) return;
  page_ = page;
  // Keeps setValue from emitting valueChanged and calling ShowPage again.
  const QSignalBlocker block(pageField_);
  pageField_->setValue(page + 1);
  UpdatePage();
  scroll_->verticalScrollBar()->setValue(0);
}

double ReportPreviewDialog::PageScale() const {
  const ReportTemplate& tpl = MainReport();
  // The viewport size the scroll area could offer, less the margin on each side; e.g. 900x1000
  // leaves 876x976.
  const QSize area = scroll_->maximumViewportSize() - QSize(2 * kViewMargin, 2 * kViewMargin);
  switch (zoomMode_) {
    case ZoomMode::WholePage:
      // Fits both sides; for a page 200 by 300 units in 876x976, min(4.38, 3.25) = 3.25 pixels per
      // unit. The 0.05 floor keeps the scale positive when the viewport is smaller than its
      // margins.
      return std::max(0.05, std::min(area.width() / tpl.pageWidth, area.height() / tpl.pageHeight));
    case ZoomMode::PageWidth:
      // Leaves room for the vertical scroll bar that appears once the page is taller than the
      // viewport.
      return std::max(0.05, (area.width() - scroll_->verticalScrollBar()->sizeHint().width()) / tpl.pageWidth);
    case ZoomMode::Percent:
      break;
  }
  // At 100% the page is drawn at its physical size at the screen's logical DPI.
  return logicalDpiX() * kTemplateUnitInch * zoomPercent_ / 100.0;
}

void ReportPreviewDialog::SetZoom(ZoomMode mode, int percent) {
  zoomMode_ = mode;
  zoomPercent_ = percent;
  UpdatePage();
}

void ReportPreviewDialog::UpdatePage() {
  // page_ is -1 only inside SetReport, before its ShowPage(0).
  if (page_ < 0) return;
  view_->SetPage(report_, page_, PageScale());
}

void ReportPreviewDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // A percent scale does not depend on the viewport, so only the fitting modes re-render on
  // resize.
  if (zoomMode_ != ZoomMode::Percent) UpdatePage();
}

// The wheel scrolls within the page and turns to the next or previous page at its ends.
bool ReportPreviewDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched != scroll_->viewport() || event->type() != QEvent::Wheel) return QDialog::eventFilter(watched, event);
  // Negative y means rolling towards the user, i.e. scrolling down.
  const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
  QScrollBar* bar = scroll_->verticalScrollBar();
  if (delta < 0 && bar->value() >= bar->maximum() && page_ + 1 < report_.PageCount()) {
    ShowPage(page_ + 1);
    // Returning true consumes the event so the scroll area does not also scroll the new page.
    return true;
  }
  if (delta > 0 && bar->value() <= bar->minimum() && page_ > 0) {
    ShowPage(page_ - 1);
    // After ShowPage has scrolled to the top, this moves to the bottom of the previous page, so
    // scrolling up continues smoothly.
    bar->setValue(bar->maximum());
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void ReportPreviewDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_PageDown:
      ShowPage(page_ + 1);
      return;
    case Qt::Key_PageUp:
      ShowPage(page_ - 1);
      return;
    case Qt::Key_Home:
      // Home and End without Ctrl are consumed and do nothing.
      if (event->modifiers() & Qt::ControlModifier) ShowPage(0);
      return;
    case Qt::Key_End:
      if (event->modifiers() & Qt::ControlModifier) ShowPage(report_.PageCount() - 1);
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void ReportPreviewDialog::OpenReport() {
  FileDialogRequest settings = PreparedReportDialog(ReportEngine::tr("Open"));
  settings.confirmOverwrite = false;
  settings.fileMustExist = true;
  const QString path = Prompts().OpenFileName(this, settings);
  if (path.isEmpty()) return;
  try {
    // SetReport runs only after loading returns, so a failed load leaves the current report shown.
    SetReport(LoadPreparedReport(path));
  } catch (const std::exception& error) {
    ShowReportEngineError(this, QString::fromUtf8(error.what()));
  }
}

void ReportPreviewDialog::SetProtectedFile(const QString& path, std::function<QString(const QString&)> refusal) {
  protectedFile_ = path;
  refusal_ = std::move(refusal);
}

bool ReportPreviewDialog::RefuseProtected(const QString& path) {
  // When WouldOverwriteProject reports that the path leads to the protected file, shows the
  // refusal text (the bare path when no callback was set) and returns true so the save stops.
  if (!WouldOverwriteProject(path, protectedFile_)) return false;
  ShowReportEngineError(this, refusal_ ? refusal_(path) : path);
  return true;
}

void ReportPreviewDialog::SaveReport() {
  const QString path = Prompts().SaveFileName(this, PreparedReportDialog(ReportEngine::tr("Save")));
  if (path.isEmpty() || RefuseProtected(path)) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    SavePreparedReport(report_, path);
    // The wait cursor is restored on both paths before any error box appears.
    QApplication::restoreOverrideCursor();
  } catch (const std::exception& error) {
    QApplication::restoreOverrideCursor();
    ShowReportEngineError(this, QString::fromUtf8(error.what()));
  }
}

void ReportPreviewDialog::SavePdf() {
  FileDialogRequest settings;
  settings.title = ReportEngine::tr("Save as PDF");
  settings.filterLabel = ReportEngine::tr("PDF files (*.pdf)");
  settings.filterPattern = QStringLiteral("*.pdf");
  settings.defaultSuffix = QStringLiteral("pdf");
  const QString path = Prompts().SaveFileName(this, settings);
  if (path.isEmpty() || RefuseProtected(path)) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    WriteReportPdf(report_, path);
    QApplication::restoreOverrideCursor();
  } catch (const std::exception& error) {
    QApplication::restoreOverrideCursor();
    ShowReportEngineError(this, QString::fromUtf8(error.what()));
  }
}

QString ReportPrinterName() {
  // Prefers the printer installed under this exact name; otherwise the default printer's name,
  // which is empty when there is none.
  const QPrinterInfo xps = QPrinterInfo::printerInfo(QStringLiteral("Microsoft XPS Document Writer"));
  if (!xps.isNull()) return xps.printerName();
  return QPrinterInfo::defaultPrinter().printerName();
}

void SetUpReportPrinter(QPrinter& printer, int pages) {
  const QString name = ReportPrinterName();
  if (!name.isEmpty()) printer.setPrinterName(name);
  printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
  // After the layout, which would otherwise bring back the printer's own minimum margins.
  printer.setFullPage(true);
  printer.setDocName(QStringLiteral("VELK-R7"));
  // Offers the whole report, 1..pages, as the page range in the print dialog.
  printer.setFromTo(1, pages);
}

bool PrintReportPages(QPrinter& printer, const PreparedReport& report, int first, int last, QWidget* owner) {
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  ReportProgressDialog progress(ReportEngine::tr("Printing"), owner);
  progress.show();
  DrawReportPages(painter, printer, report, first, last,
                  [&](int page) { return page == first || progress.Step(page - first, last - first + 1); });
  if (progress.Cancelled()) {
    // A cancelled job is aborted rather than ended; the function still returns true because the
    // printer did start.
    printer.abort();
  } else {
    painter.end();
  }
  return true;
}

void ReportPreviewDialog::PrintReport() {
  const int pages = report_.PageCount();
  QPrinter printer(QPrinter::HighResolution);
  SetUpReportPrinter(printer, pages);
  QPrintDialog dialog(&printer, this);
  dialog.setMinMax(1, pages);
  dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, true);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
  if (dialog.exec() != QDialog::Accepted) return;

  int first = 0;
  int last = pages - 1;
  if (printer.printRange() == QPrinter::PageRange) {
    // The dialog's page numbers count from 1; both are clamped into 1..pages and the last to at
    // least the first, e.g. with 10 pages, from 12 to 3 gives first = last = 9.
    first = std::clamp(printer.fromPage(), 1, pages) - 1;
    last = std::clamp(printer.toPage(), first + 1, pages) - 1;
  } else if (printer.printRange() == QPrinter::CurrentPage) {
    // Prints the page now shown in the preview.
    first = last = page_;
  }
  if (!PrintReportPages(printer, report_, first, last, this)) {
    ShowReportEngineError(this, ReportEngine::tr("The printer could not be started."));
  }
}

}  // namespace velk
