/*
 * Carries out the main window's output commands. Export asks for a file through a dialog built
 * from the exporter list, refuses the open project's own file, picks the exporter by the path and
 * writes under a wait cursor. The two report commands share one path: PreviewPrepared holds a
 * BulkUpdate on the store, PrepareWithProgress runs the given prepare function behind a progress
 * dialog and turns a thrown error into a message, and only a prepared report reaches the modal
 * preview. The summary command differs only in its prepare function, which also receives the
 * comparison, and in the PDF name it offers.
 */
#include "output/ui/OutputCommands.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

#include "base/AtomicFile.h"
#include "base/FileIdentity.h"
#include "base/ui/MainContext.h"
#include "base/ui/Prompts.h"
#include "output/Exporters.h"
#include "output/ReportLayout.h"
#include "output/SummaryReport.h"
#include "output/ui/ReportLanguage.h"
#include "output/ui/ReportPreviewDialog.h"
#include "output/ui/ReportProgressDialog.h"
#include "project/MainDataModule.h"

namespace velk {

namespace {

// The first entry of Exporters() becomes the dialog's default filter and suffix, and each later
// entry is offered as a further type, so the order of that list decides what the dialog
// preselects.
FileDialogRequest ExportDialog(const MainContext& context) {
  FileDialogRequest settings;
  settings.title = QStringLiteral("Файл экспорта");
  const Exporter& first = Exporters().front();
  settings.filterLabel = QString::fromUtf8(first.filterLabel);
  settings.filterPattern = first.Pattern();
  settings.defaultSuffix = first.Suffix();
  settings.initialFolder = context.GetProjectPath();
  // The dialog only confirms overwriting in general, so the project's own file is still refused
  // separately in ExportActionExecute.
  settings.confirmOverwrite = true;
  for (const Exporter& more : Exporters().subspan(1))
    settings.moreTypes.push_back({QString::fromUtf8(more.filterLabel), more.Pattern(), more.Suffix()});
  return settings;
}

using PrepareFunction =
    std::function<std::optional<PreparedReport>(TMainDataModule&, const ReportProgress&, const ReportClock&)>;

std::optional<PreparedReport> PrepareWithProgress(TMainDataModule& store, QWidget* owner,
                                                  const PrepareFunction& prepare) {
  ReportProgressDialog progress(ReportEngine::tr("Preparing report"), owner);
  progress.show();
  try {
    // The progress callback passes on whatever Step returns, and the clock handed to prepare reads
    // the current date and time.
    return prepare(
        store, [&](int done, int total) { return progress.Step(done, total); }, &QDateTime::currentDateTime);
  } catch (const std::exception& error) {
    // A thrown error ends the run with a message and no report; the progress dialog is hidden
    // before the message appears.
    progress.hide();
    ShowReportEngineError(owner, QString::fromUtf8(error.what()));
    return std::nullopt;
  }
}

QString ProjectFileRefusal(const QString& path) {
  return QStringLiteral("Cannot create file \"%1\". It is the file of the open project.")
      .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
}

// `pdfName`: the file name "Save as PDF" offers; empty for none.
void PreviewPrepared(MainContext& context, const PrepareFunction& prepare, const QString& pdfName = {}) {
  TMainDataModule& store = context.DataModule();
  // Detached grid for the whole report run.
  const BulkUpdate bulk(store);
  const std::optional<PreparedReport> report = PrepareWithProgress(store, context.Window(), prepare);
  // Without a prepared report, whether from an error or from prepare returning none, no preview is
  // shown.
  if (!report) return;
  ReportPreviewDialog preview(*report, context.Window());
  // The preview receives the project's file name and the function that words the refusal, so it
  // can decline to save over that file.
  preview.SetProtectedFile(store.FileName(), ProjectFileRefusal);
  preview.SetPdfName(pdfName);
  preview.exec();
}

// Every format replaces an existing file only once the new one is complete, so nothing is deleted first.
void ExportWithWaitCursor(MainContext& context, const Exporter& exporter, const QString& path,
                          const ComparedSurveys* compared) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The guard restores the cursor even when write throws, so an error reaching the window's
  // handler never leaves the wait cursor on.
  const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
  exporter.write(context.DataModule(), path, ExportRequest{compared, {}});
}

}  // namespace

void ExportActionExecute(MainContext& context, const ComparedSurveys* compared) {
  const QString path = Prompts().SaveFileName(context.Window(), ExportDialog(context));
  // An empty path means the dialog was cancelled.
  if (path.isEmpty()) return;
  if (WouldOverwriteProject(path, context.DataModule().FileName())) {
    throw std::runtime_error(ProjectFileRefusal(path).toStdString());
  }
  const Exporter& exporter = ExporterOf(path);
  // A CSV file that cannot be replaced (read-only) ends the command without a word, as one that cannot be deleted
  // does.
  if (exporter.quietWhenNotReplaceable && !ReplaceRefusal(path).isEmpty()) return;
  ExportWithWaitCursor(context, exporter, path, compared);
  ShowInformation(context.Window(), QStringLiteral("Экспорт завершён"));
}

void PrintReportActionExecute(MainContext& context) {
  PreviewPrepared(context, &PrepareReport);
}

// The summary is filed beside its project: "Save as PDF" offers the project's name.
void SummaryReportActionExecute(MainContext& context, const ComparedSurveys* compared) {
  PreviewPrepared(
      context,
      [compared](TMainDataModule& store, const ReportProgress& progress, const ReportClock& clock) {
        return PrepareSummaryReport(store, progress, clock, compared);
      },
      QFileInfo(context.DataModule().FileName()).completeBaseName() + QStringLiteral(".pdf"));
}

void LoadReportLanguage(const QString& path) {
  InstallReportLanguage(path);
}

}  // namespace velk
