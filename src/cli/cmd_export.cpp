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

const Command kExport{"export", "export ПРОЕКТ ФАЙЛ.csv|ФАЙЛ.xlsx",
                      "записать измерения, как их экспортирует программа: CSV в кодировке Windows-1251, «; » между "
                      "значениями, байт 13 после каждой строки, без заголовка; для ФАЙЛА с расширением .xlsx — "
                      "книгу Excel с листами «Измерения» и «Статистика»; существующий ФАЙЛ заменяется; на терминале "
                      "показывает ход записи",
                      RunExport};

int RunExport(const QStringList& args) {
  if (const int status = CheckProjectAndOutputArgs(kExport, args); status != kExitOk) return status;
  TMainDataModule store;
  if (!OpenProjectOrReport(store, args[0])) return kExitFailure;
  int status = kExitOk;
  try {
    ProgressBar bar;
    const OutputProgress progress = [&bar](int done, int total) { bar.Step(done, total); };
    const QString path = QFileInfo(args[1]).absoluteFilePath();
    if (IsXlsxPath(path)) {
      ExportXlsx(store, path, nullptr, progress);
    } else {
      ExportCsv(store, path, RegionalSeparators::System(), progress);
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
