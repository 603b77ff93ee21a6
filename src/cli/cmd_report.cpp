// velk-r7-cli report PROJECT FILE.pdf: the printed measurement report as an A4 PDF.
#include <QFileInfo>
#include <exception>

#include "cli/CliCommand.h"
#include "output/ReportLayout.h"
#include "output/ReportPainter.h"
#include "project/MainDataModule.h"

namespace velk::cli {
namespace {

int RunReport(const QStringList& args);

const Command kReport{"report", "report PROJECT FILE.pdf",
                      "write the measurement report (the pages the preview shows and the printer prints) as an "
                      "A4 PDF without margins; an existing FILE is replaced",
                      RunReport};

int RunReport(const QStringList& args) {
  if (args.size() != 2 || args[0].isEmpty() || args[1].isEmpty() || args[1].startsWith(QLatin1String("--"))) {
    return UsageError(kReport);
  }
  // Writing over the project it reads would lose the project.
  if (WouldOverwriteProject(args[0], args[1])) return kExitFailure;
  TMainDataModule store;
  if (!OpenProjectOrReport(store, args[0])) return kExitFailure;
  int status = kExitOk;
  try {
    const std::optional<PreparedReport> report = PrepareReport(store);
    if (report) WriteReportPdf(*report, QFileInfo(args[1]).absoluteFilePath());
  } catch (const std::exception& error) {
    Err(QString::fromUtf8(error.what()) + QLatin1Char('\n'));
    status = kExitFailure;
  }
  store.DiscardProject();
  return status;
}

}  // namespace
VELK_CLI_COMMAND(kReport);
}  // namespace velk::cli
