// velk-r7-cli stats PROJECT: the wall-thickness statistics of the whole project and per material,
// from the same snapshot and statistics as the window's "Статистика" tab.
#include <cmath>

#include "base/PlainText.h"
#include "cli/CliCommand.h"
#include "inspect/Statistics.h"
#include "inspect/StatisticsTable.h"

namespace velk::cli {
namespace {

int RunStats(const QStringList& args);

const Command kStats{"stats", "stats ПРОЕКТ",
                     "вывести статистику толщины: строка заголовка, затем по строке на группу («*» — весь проект, "
                     "затем каждый материал в "
                     "порядке его первого измерения); столбцы: группа, число измерений, минимум в мм, номер и дата "
                     "и время (через пробел) измерения с минимумом, максимум, среднее, стандартное отклонение, "
                     "число измерений ниже допуска",
                     RunStats};

// The window's texts, but a field of its own never pads: the date and the time of the minimum are one
// space apart, as the list command prints them.
QString GroupLine(const GroupStatistics& group, const RegionalSeparators& sep) {
  const GroupStatisticsTexts t = GroupTexts(group, sep);
  const QString minimumAt =
      group.minimum && !std::isnan(group.minimum->DateTime) ? DateTimeCell(group.minimum->DateTime, sep) : QString();
  const QStringList cells{t.group,   t.count, t.minimum,           t.minimumNumber, minimumAt,
                          t.maximum, t.mean,  t.standardDeviation, t.belowMinimum};
  return TabSeparatedLine(cells) + QLatin1Char('\n');
}

int RunStats(const QStringList& args) {
  if (const int status = CheckArguments(kStats, args, 1); status != kExitOk) return status;
  if (args.front().startsWith(QLatin1String("--"))) return UsageError(kStats);
  TMainDataModule store;
  if (!OpenProjectOrReport(store, args.front())) return kExitFailure;
  const RegionalSeparators sep = RegionalSeparators::System();
  // The tab's captions, but for its last column, which the command does not print.
  QString out = HeaderLine(StatisticsTitles().first(9));
  for (const GroupStatistics& group : ComputeStatistics(ReadReadings(store))) out += GroupLine(group, sep);
  Out(out);
  // Statistics never write the project back.
  store.DiscardProject();
  return kExitOk;
}

}  // namespace
VELK_CLI_COMMAND(kStats);
}  // namespace velk::cli
