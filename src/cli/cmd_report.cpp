// velk-r7-cli report PROJECT FILE.pdf [--summary]: the printed measurement report, or the summary report, as
// an A4 PDF.
#include <QFileInfo>
#include <exception>

#include "cli/CliCommand.h"
#include "output/ReportLayout.h"
#include "output/ReportPainter.h"
#include "output/SummaryReport.h"
#include "project/MainDataModule.h"

namespace velk::cli {
namespace {

int RunReport(const CommandLine& line);

const QCommandLineOption kSummary(QStringLiteral("summary"), QStringLiteral("записать сводный отчёт"));

const Command kReport{"report",
                      "report ПРОЕКТ ФАЙЛ.pdf [--summary]",
                      "записать отчёт об измерениях (те страницы, что показывает предварительный просмотр и "
                      "печатает принтер) в PDF формата A4 без полей, а с --summary — сводный отчёт (описание, "
                      "период, допуски, статистика, диаграмма, таблица, комментарии); существующий ФАЙЛ заменяется",
                      RunReport,
                      {kSummary}};

int RunReport(const CommandLine& args) {
  const bool summary = args.parser.isSet(kSummary);
  if (const int status = CheckProjectAndOutputArgs(kReport, args); status != kExitOk) return status;
  TMainDataModule store;
  if (!OpenProjectOrReport(store, args[0])) return kExitFailure;
  int status = kExitOk;
  try {
    const std::optional<PreparedReport> report = summary ? PrepareSummaryReport(store) : PrepareReport(store);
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
