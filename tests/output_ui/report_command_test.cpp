/*
 * Exercises the print and summary report commands, the modal preview dialog and its progress
 * window, the report language file, and printing to PDF. Command tests run the real event loop:
 * WhenWindowAppears polls for the progress or preview window, records what it shows and closes it.
 * The test then checks that the current row and grid state were restored. ReportPreview tests
 * prepare a 100-row report in SetUp and drive the dialog directly through keys, wheel events,
 * saving and opening. The loaded language persists across dialogs, so tests that switch it end by
 * loading a missing path, which gives the English texts.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QPrinter>
#include <QScrollArea>
#include <QToolButton>
#include <QWheelEvent>

#include "output/ReportFile.h"
#include "output/ReportLayout.h"
#include "output/ui/OutputCommands.h"
#include "output/ui/ReportPreviewDialog.h"
#include "output/ui/ReportProgressDialog.h"
#include "output_ui/OutputUiFixture.h"

namespace velk {
namespace {

using testing::FakeMainContext;
using testing::ScriptedPrompts;
using testing::StoreFixture;
using testing::WhenWindowAppears;

// The real language file, looked up next to the running test program.
QString LanguageFile() {
  return QCoreApplication::applicationDirPath() + QStringLiteral("/FR_Rus.dll");
}

// Returns a marker when no tool button has that object name, so a missing button fails the text
// comparison visibly.
QString ButtonText(const QWidget& window, const char* name) {
  const auto* button = window.findChild<QToolButton*>(QString::fromLatin1(name));
  return button ? button->text() : QStringLiteral("<missing>");
}

class ReportCommand : public ::testing::Test {
 protected:
  StoreFixture f;
  FakeMainContext context{f.Store(), f.Dir()};
  ScriptedPrompts prompts;
};

// 49 rows fill two pages. The handler records the preview's state while it is open, including that
// the grid controls are disabled, then rejects it. Afterwards RecNo is 49, the last row, although
// First was called beforehand, and the controls are enabled again.
TEST_F(ReportCommand, ShowsTheWholeFirstPageModallyAndLeavesTheLastRowCurrent) {
  f.AddRows(49);
  f.Store().cdsVELK().First();
  int pages = 0;
  int page = -1;
  bool wholePage = false;
  bool modal = false;
  bool detached = false;
  WhenWindowAppears<ReportPreviewDialog> close([&](ReportPreviewDialog* preview) {
    pages = preview->Report().PageCount();
    page = preview->CurrentPage();
    wholePage = preview->Zoom() == ReportPreviewDialog::ZoomMode::WholePage;
    modal = preview->isModal();
    detached = f.Store().cdsVELK().ControlsDisabled();
    preview->reject();
  });
  PrintReportActionExecute(context);
  ASSERT_TRUE(close.Seen());
  EXPECT_EQ(pages, 2);
  EXPECT_EQ(page, 0);
  EXPECT_TRUE(wholePage);
  EXPECT_TRUE(modal);
  EXPECT_TRUE(detached) << "the grid stays detached while the preview is open";
  EXPECT_EQ(f.Store().cdsVELK().RecNo(), 49);
  EXPECT_FALSE(f.Store().cdsVELK().ControlsDisabled());
}

// The summary report is checked for a non-null summary in the prepared report and, for 49 rows, a
// page count of at least two.
TEST_F(ReportCommand, SummaryReportOpensTheSamePreviewWithItsOwnPages) {
  f.AddRows(49);
  int pages = 0;
  bool summary = false;
  WhenWindowAppears<ReportPreviewDialog> close([&](ReportPreviewDialog* preview) {
    pages = preview->Report().PageCount();
    summary = preview->Report().summary != nullptr;
    preview->reject();
  });
  SummaryReportActionExecute(context);
  ASSERT_TRUE(close.Seen());
  EXPECT_TRUE(summary);
  EXPECT_GE(pages, 2);
  EXPECT_EQ(f.Store().cdsVELK().RecNo(), 49);
  EXPECT_FALSE(f.Store().cdsVELK().ControlsDisabled());
}

// 20000 rows give the progress window a chance to appear. Cancelling it must mean no preview ever
// shows, and the grid controls are enabled again.
TEST_F(ReportCommand, CancelInTheProgressWindowGivesNoPreview) {
  f.AddRows(20000);
  WhenWindowAppears<ReportProgressDialog> cancel([](ReportProgressDialog* progress) { progress->Cancel(); });
  WhenWindowAppears<ReportPreviewDialog> preview([](ReportPreviewDialog* dialog) { dialog->reject(); });
  PrintReportActionExecute(context);
  EXPECT_TRUE(cancel.Seen());
  EXPECT_FALSE(preview.Seen());
  EXPECT_FALSE(f.Store().cdsVELK().ControlsDisabled());
}

// The engine's error boxes speak its language: "Error" as their caption, "Ошибка" with the language
// file, and the texts of the preview's own messages from the same file.
TEST_F(ReportCommand, EngineErrorsAreCaptionedAndWordedByTheLanguageFile) {
  // BeforePost throws. The command, run with an edit of Comment pending, must show exactly that
  // text as its only message, a Critical one, and open no preview.
  f.AddRows(3);
  TDataSet& rows = f.Store().cdsVELK();
  rows.BeforePost = [](TDataSet&) { throw std::runtime_error("Строка не записана"); };
  struct Case {
    bool language;
    const char* caption;
    const char* damaged;
  };
  // Each case runs once without the language file (a path that does not exist) and once with it,
  // expecting the caption and the damaged-file wording in that language.
  for (const Case c : {Case{false, "Error", "is not a prepared report or is damaged."},
                       Case{true, "Ошибка", "не является подготовленным отчётом или повреждён."}}) {
    LoadReportLanguage(c.language ? LanguageFile() : f.FilePath(QStringLiteral("missing.dll")));
    prompts.messages.clear();
    rows.Edit();
    rows.SetValue(rows.FieldIndex(QStringLiteral("Comment")), QStringLiteral("x"));
    WhenWindowAppears<ReportPreviewDialog> preview([](ReportPreviewDialog* dialog) { dialog->reject(); });
    PrintReportActionExecute(context);
    // Cancel drops the failed edit, so the next case's Edit starts from browsing again.
    rows.Cancel();
    EXPECT_FALSE(preview.Seen()) << "no preview after a failed preparation";
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].icon, QMessageBox::Critical);
    EXPECT_EQ(prompts.messages[0].text, QStringLiteral("Строка не записана"));
    EXPECT_EQ(prompts.messages[0].caption, QString::fromUtf8(c.caption));

    // The second message comes from the preview's OpenReport on a file that is not a report. Its
    // text must end with the language's damaged wording and carry the same caption as the first.
    const PreparedReport report = *PrepareReport(f.Store());
    ReportPreviewDialog dialog(report);
    QFile damaged(f.FilePath(QStringLiteral("damaged.vrp")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("not a report");
    damaged.close();
    prompts.nextPath = damaged.fileName();
    dialog.OpenReport();
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_TRUE(prompts.messages[1].text.endsWith(QString::fromUtf8(c.damaged)))
        << prompts.messages[1].text.toStdString();
    EXPECT_EQ(prompts.messages[1].caption, QString::fromUtf8(c.caption));
  }
  // Leaves the English texts loaded for the tests that follow.
  LoadReportLanguage(f.FilePath(QStringLiteral("missing.dll")));
}

class ReportPreview : public ReportCommand {
 protected:
  // Prepares 100 rows, which later tests see as three pages; each test builds its dialog from a
  // copy of this report.
  void SetUp() override {
    f.AddRows(100);
    report = *PrepareReport(f.Store());
  }
  QString WriteFile(const QString& name, const QByteArray& bytes) {
    const QString path = f.FilePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }
  PreparedReport report;
};

// At the opening whole-page zoom the scaled page fits the window in both directions. PageDown
// moves one page, Ctrl+End goes to index 2, the last of three, and PageDown there stays put. At
// 200 percent the page is taller than the window.
TEST_F(ReportPreview, WholePageFitsTheWindowAndKeysTurnPages) {
  ReportPreviewDialog preview(report);
  preview.resize(800, 700);
  preview.show();
  QCoreApplication::processEvents();
  const ReportTemplate& tpl = MainReport();
  EXPECT_LE(preview.PageScale() * tpl.pageHeight, preview.height());
  EXPECT_LE(preview.PageScale() * tpl.pageWidth, preview.width());
  QKeyEvent next(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
  QCoreApplication::sendEvent(&preview, &next);
  EXPECT_EQ(preview.CurrentPage(), 1);
  QKeyEvent last(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
  QCoreApplication::sendEvent(&preview, &last);
  EXPECT_EQ(preview.CurrentPage(), 2);
  QCoreApplication::sendEvent(&preview, &next);
  EXPECT_EQ(preview.CurrentPage(), 2) << "no page after the last";
  preview.SetZoom(ReportPreviewDialog::ZoomMode::Percent, 200);
  EXPECT_GT(preview.PageScale() * tpl.pageHeight, preview.height());
}

// A delta of -120 is one notch down. While the whole page fits, each notch turns a page, stopping
// at page 0 going up. At 200 percent the same notch scrolls within page 0 instead.
TEST_F(ReportPreview, WheelTurnsPagesAtThePageEnds) {
  ReportPreviewDialog preview(report);
  preview.resize(800, 700);
  preview.show();
  QCoreApplication::processEvents();
  auto* scroll = preview.findChild<QScrollArea*>();
  ASSERT_TRUE(scroll);
  auto wheel = [&](int delta) {
    QWheelEvent event(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(scroll->viewport(), &event);
  };
  wheel(-120);  // the whole page is visible: straight to the next one
  EXPECT_EQ(preview.CurrentPage(), 1);
  wheel(120);
  EXPECT_EQ(preview.CurrentPage(), 0);
  wheel(120);
  EXPECT_EQ(preview.CurrentPage(), 0) << "no page before the first";
  preview.SetZoom(ReportPreviewDialog::ZoomMode::Percent, 200);
  QCoreApplication::processEvents();
  wheel(-120);  // scrolls within the taller page first
  EXPECT_EQ(preview.CurrentPage(), 0);
}

// A damaged .vrp must be refused with one Critical message, keeping the shown report (the same
// rows pointer). Opening the saved file replaces rows with a new object holding the same 100 rows
// and returns to page 0.
TEST_F(ReportPreview, SavedReportOpensAgainAndDamagedFilesAreRefusedWithAMessage) {
  ReportPreviewDialog preview(report);
  prompts.nextPath = f.FilePath(QStringLiteral("saved.vrp"));
  preview.SaveReport();
  ASSERT_TRUE(QFile::exists(prompts.nextPath));
  EXPECT_EQ(prompts.dialogs.back().defaultSuffix, QStringLiteral("vrp"));

  prompts.nextPath = WriteFile(QStringLiteral("damaged.vrp"), QByteArray("VELKRPT\x1A garbage"));
  preview.OpenReport();
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].icon, QMessageBox::Critical);
  EXPECT_EQ(preview.Report().rows, report.rows) << "the shown report stays";

  prompts.nextPath = f.FilePath(QStringLiteral("saved.vrp"));
  preview.OpenReport();
  EXPECT_NE(preview.Report().rows, report.rows);
  EXPECT_EQ(preview.Report().RowCount(), 100);
  EXPECT_EQ(preview.Report().rows->Cell(99, 0), report.rows->Cell(99, 0));
  EXPECT_EQ(preview.CurrentPage(), 0);
}

TEST_F(ReportPreview, SavesThePdfOfAllPages) {
  ReportPreviewDialog preview(report);
  prompts.nextPath = f.FilePath(QStringLiteral("report.pdf"));
  preview.SavePdf();
  QFile pdf(prompts.nextPath);
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  const QByteArray bytes = pdf.readAll();
  EXPECT_TRUE(bytes.startsWith("%PDF"));
  // A space, newline or return after /Type /Page matches page objects but not the /Pages tree
  // node, whose next character is s.
  EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), 3)
      << "three A4 pages";
  EXPECT_TRUE(prompts.messages.empty());
}

// A path with no file gives English and the real file gives Russian. A file of that name with bad
// contents replaces the loaded Russian with English, and a missing path after the real file also
// gives English. None of these shows a message.
TEST_F(ReportPreview, LanguageFileGivesRussianTextsAndAMissingOrBrokenOneEnglish) {
  auto expectTexts = [&](const char* title, const char* print, const char* close, const char* cancel) {
    ReportPreviewDialog preview(report);
    EXPECT_EQ(preview.windowTitle(), QString::fromUtf8(title));
    EXPECT_EQ(ButtonText(preview, "PrintButton"), QString::fromUtf8(print));
    EXPECT_EQ(ButtonText(preview, "CloseButton"), QString::fromUtf8(close));
    // Built with an empty caption only to read its cancel button's text.
    ReportProgressDialog progress{QString()};
    const auto* button = progress.findChild<QAbstractButton*>(QStringLiteral("CancelButton"));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), QString::fromUtf8(cancel));
  };
  ASSERT_TRUE(QFile::exists(LanguageFile())) << "the build puts the language file next to the programs";
  LoadReportLanguage(f.FilePath(QStringLiteral("FR_Rus.dll")));
  expectTexts("Preview", "Print", "Close", "Cancel");
  LoadReportLanguage(LanguageFile());
  expectTexts("Предварительный просмотр", "Печать", "Закрыть", "Отмена");
  // A broken file replaces the loaded one: English again, no message.
  LoadReportLanguage(WriteFile(QStringLiteral("FR_Rus.dll"), QByteArray("MZ not a translation")));
  expectTexts("Preview", "Print", "Close", "Cancel");
  LoadReportLanguage(LanguageFile());
  LoadReportLanguage(f.FilePath(QStringLiteral("missing.dll")));
  expectTexts("Preview", "Print", "Close", "Cancel");
  EXPECT_TRUE(prompts.messages.empty());
}

// SetUpReportPrinter must give a full-page, borderless A4 portrait layout with toPage equal to the
// page count, 3 here. Printing with 1 and 2 to a PDF must produce exactly two page objects.
TEST_F(ReportPreview, PrinterPrintsWholeA4SheetsOfTheChosenPages) {
  QPrinter printer(QPrinter::HighResolution);
  SetUpReportPrinter(printer, report.PageCount());
  EXPECT_TRUE(printer.fullPage());
  EXPECT_EQ(printer.pageLayout().pageSize().id(), QPageSize::A4);
  EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Portrait);
  EXPECT_EQ(printer.pageLayout().margins(), QMarginsF(0, 0, 0, 0));
  EXPECT_EQ(printer.toPage(), 3);
  printer.setOutputFormat(QPrinter::PdfFormat);
  const QString path = f.FilePath(QStringLiteral("printed.pdf"));
  printer.setOutputFileName(path);
  ASSERT_TRUE(PrintReportPages(printer, report, 1, 2, nullptr));
  QFile pdf(path);
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  const QByteArray bytes = pdf.readAll();
  EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page "), 2) << "pages 2 and 3";
}

}  // namespace
}  // namespace velk
