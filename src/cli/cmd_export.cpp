// velk-r7-cli export PROJECT FILE: the project's measurements as the export command writes them, the kind of file
// chosen by its extension (see output/Exporters.h).
#include <QFileInfo>
#include <exception>

#include "cli/CliCommand.h"
#include "output/Exporters.h"
#include "project/MainDataModule.h"

namespace velk::cli {
namespace {

int RunExport(const QStringList& args);

// The usage is made of the table of formats once, before the command registers.
const QByteArray kExportUsage = (QStringLiteral("export ") + ExportUsageArguments()).toUtf8();
const QByteArray kExportSummary = ExportUsageText().toUtf8();
const Command kExport{"export", kExportUsage.constData(), kExportSummary.constData(), RunExport};

int RunExport(const QStringList& args) {
  if (const int status = CheckProjectAndOutputArgs(kExport, args); status != kExitOk) return status;
  TMainDataModule store;
  if (!OpenProjectOrReport(store, args[0])) return kExitFailure;
  int status = kExitOk;
  try {
    ProgressBar bar;
    const OutputProgress progress = [&bar](int done, int total) { bar.Step(done, total); };
    const QString path = QFileInfo(args[1]).absoluteFilePath();
    ExporterOf(path).write(store, path, ExportRequest{nullptr, progress});
  } catch (const std::exception& error) {
    Err(QString::fromUtf8(error.what()) + QLatin1Char('\n'));
    status = kExitFailure;
  }
  // Exporting never writes the project back.
  store.DiscardProject();
  return status;
}

}  // namespace
VELK_CLI_COMMAND(kExport);
}  // namespace velk::cli
