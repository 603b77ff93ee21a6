// velk-r7-cli export PROJECT FILE.csv|FILE.xlsx: the project's measurements as the export command writes them,
// the kind of file chosen by its extension.
#include <QFileInfo>
#include <exception>

#include "cli/CliCommand.h"
#include "output/CsvExport.h"
#include "output/XlsxExport.h"
#include "project/MainDataModule.h"

namespace velk::cli {
namespace {

int RunExport(const QStringList& args);

const Command kExport{"export", "export PROJECT FILE.csv|FILE.xlsx",
                      "write the measurements as the program's CSV export: Windows-1251, \"; \" between values, "
                      "byte 13 after every line, no header; or, for a FILE ending in .xlsx, as an Excel workbook "
                      "with the sheets \"Измерения\" and \"Статистика\"; an existing FILE is replaced",
                      RunExport};

int RunExport(const QStringList& args) {
  if (const int status = CheckProjectAndOutputArgs(kExport, args); status != kExitOk) return status;
  TMainDataModule store;
  if (!OpenProjectOrReport(store, args[0])) return kExitFailure;
  int status = kExitOk;
  try {
    const QString path = QFileInfo(args[1]).absoluteFilePath();
    if (IsXlsxPath(path)) {
      ExportXlsx(store, path);
    } else {
      ExportCsv(store, path);
    }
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
