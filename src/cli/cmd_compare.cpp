// velk-r7-cli compare PROJECT PROJECT [PROJECT...] [--max-interval YEARS]: corrosion rate, remaining
// life and next inspection of every measurement point over the surveys the projects hold. The files
// are only read: no lock is taken and nothing is written.
#include <exception>

#include "cli/CliCommand.h"
#include "inspect/Corrosion.h"

namespace velk::cli {
namespace {

int RunCompare(const CommandLine& line);

const Command kCompare{"compare",
                       "compare ПРОЕКТ ПРОЕКТ [ПРОЕКТ...] [--max-interval ЛЕТ]",
                       "скорость коррозии и остаточный ресурс по обследованиям, для программ (даты ISO: «2020-06-01 "
                       "10:00:00», числа с точкой): строка заголовка, по строке на "
                       "точку через TAB (точка, материал, первое, предыдущее и текущее измерение с датами, потери, "
                       "LT, ST, ресурс, следующий контроль), затем строки без пары, начинающиеся с «#»",
                       RunCompare,
                       {kMaxIntervalOption}};

int RunCompare(const CommandLine& line) {
  if (const int status = CheckArguments(kCompare, line, 2, true); status != kExitOk) return status;
  QString problem;
  const std::optional<CorrosionSettings> settings = CorrosionSettingsOf(line.parser, &problem);
  if (!settings) return UsageError(kCompare, problem);
  std::vector<Survey> surveys;
  try {
    for (const QString& path : line) {
      surveys.push_back(ReadSurveyFile(path));
      surveys.back().name = path;
    }
  } catch (const std::exception& e) {
    Err(QString::fromUtf8(e.what()) + QLatin1Char('\n'));
    return kExitFailure;
  }
  const CorrosionComparison comparison = CompareSurveys(surveys, *settings);
  QString out = CorrosionHeaderLine() + QLatin1Char('\n');
  for (const CorrosionPoint& point : comparison.points) out += CorrosionLine(point) + QLatin1Char('\n');
  for (const UnmatchedRow& row : comparison.unmatched) out += UnmatchedLine(row, surveys) + QLatin1Char('\n');
  Out(out);
  return kExitOk;
}

}  // namespace
VELK_CLI_COMMAND(kCompare);
}  // namespace velk::cli
