// velk-r7-cli report PROJECT FILE.pdf [--summary [--compare EARLIER.cdsm]...]: the printed measurement report,
// or the summary report, as an A4 PDF; the summary with earlier surveys has the corrosion section the
// window prints while a comparison is active.
#include <QFileInfo>
#include <exception>

#include "cli/CliCommand.h"
#include "output/ReportLayout.h"
#include "output/ReportPainter.h"
#include "output/SummaryReport.h"
#include "project/MainDataModule.h"

namespace velk::cli {
namespace {

// Declared ahead so that kReport can name it as its run function.
int RunReport(const CommandLine& line);

const QCommandLineOption kSummary(QStringLiteral("summary"), QStringLiteral("записать сводный отчёт"));
// Repeatable: each --compare adds one project path, and values() returns them in the order given
// on the command line.
const QCommandLineOption kCompareWith(QStringList{QStringLiteral("compare")},
                                      QStringLiteral("сравнить с более ранним обследованием (проектом) для раздела "
                                                     "«Скорость коррозии и остаточный ресурс»; можно повторять"),
                                      QStringLiteral("ПРОЕКТ"));

// Registers the report command's usage, description, run function and options; kMaxIntervalOption
// is the shared option that CorrosionSettingsOf reads.
const Command kReport{"report",
                      "report ПРОЕКТ ФАЙЛ.pdf [--summary [--compare РАНЕЕ.cdsm]... [--max-interval ЛЕТ]]",
                      "записать отчёт об измерениях (те страницы, что показывает предварительный просмотр и "
                      "печатает принтер) в PDF формата A4 без полей, а с --summary — сводный отчёт (описание, "
                      "период, допуски, статистика, диаграмма, таблица, комментарии; с --compare — и скорость "
                      "коррозии по более ранним обследованиям, как при активном сравнении в окне); существующий "
                      "ФАЙЛ заменяется; на терминале показывает ход подготовки и записи",
                      RunReport,
                      {kSummary, kCompareWith, kMaxIntervalOption}};

// The earlier surveys named by --compare with the project as the latest, as the window compares them.
std::optional<ComparedSurveys> ComparedWithEarlier(const CommandLine& args, const TMainDataModule& store,
                                                   const CorrosionSettings& settings) {
  std::vector<Survey> earlier;
  // Reading happens inside RunReport's try block, so an exception from any file ends the command
  // with its message and exit status 1.
  for (const QString& path : args.parser.values(kCompareWith)) earlier.push_back(ReadSurveyFile(path));
  return CompareWithProject(std::move(earlier), store, settings);
}

int RunReport(const CommandLine& args) {
  const bool summary = args.parser.isSet(kSummary);
  // The project and output arguments are checked before the option rules below, so their usage
  // errors are reported first.
  if (const int status = CheckProjectAndOutputArgs(kReport, args); status != kExitOk) return status;
  const bool compare = args.parser.isSet(kCompareWith);
  if ((compare || args.parser.isSet(kMaxIntervalOption)) && !summary)
    return UsageError(kReport,
                      QStringLiteral("--compare и --max-interval относятся только к сводному отчёту (--summary)"));
  // An empty --compare value, as in --compare "", is a usage error with no separate reason.
  if (args.parser.values(kCompareWith).contains(QString())) return UsageError(kReport);
  QString problem;
  // On failure the settings are empty and problem holds the reason that goes into the usage error.
  const std::optional<CorrosionSettings> settings = CorrosionSettingsOf(args.parser, &problem);
  if (!settings) return UsageError(kReport, problem);
  TMainDataModule store;
  // OpenProjectOrReport prints its own reason, so only the exit status is returned here.
  if (!OpenProjectOrReport(store, args[0])) return kExitFailure;
  int status = kExitOk;
  // Any std::exception from reading surveys, preparing or writing becomes exit status 1, and the
  // project is still discarded afterwards.
  try {
    const std::optional<ComparedSurveys> compared =
        compare ? ComparedWithEarlier(args, store, *settings) : std::optional<ComparedSurveys>{};
    // One bar: the walk over the rows is its first half, the pages written the second.
    ProgressBar bar;
    const ReportProgress preparing = [&bar](int done, int total) {
      // Doubling the total maps the rows onto the first half: row 50 of 100 becomes step 50 of
      // 200. The callback returns true on each call.
      bar.Step(done, 2 * int64_t{total});
      return true;
    };
    const std::optional<PreparedReport> report =
        summary ? PrepareSummaryReport(store, preparing, &QDateTime::currentDateTime, compared ? &*compared : nullptr)
                : PrepareReport(store, preparing);
    // Pages are offset by the total: page 3 of 10 becomes step 13 of 20, which continues the same
    // bar.
    const OutputProgress writing = [&bar](int done, int total) { bar.Step(total + int64_t{done}, 2 * int64_t{total}); };
    // When no report was prepared, nothing is written and the status stays kExitOk.
    if (report) WriteReportPdf(*report, QFileInfo(args[1]).absoluteFilePath(), writing);
  } catch (const std::exception& error) {
    Err(QString::fromUtf8(error.what()) + QLatin1Char('\n'));
    status = kExitFailure;
  }
  // Runs both on success and after a caught exception.
  store.DiscardProject();
  return status;
}

}  // namespace
VELK_CLI_COMMAND(kReport);
}  // namespace velk::cli
