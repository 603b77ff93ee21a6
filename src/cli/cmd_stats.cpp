// velk-r7-cli stats PROJECT: the wall-thickness statistics of the whole project and per material,
// from the same snapshot and statistics as the window's "Статистика" tab.
#include "cli/CliCommand.h"
#include "inspect/Statistics.h"

namespace velk::cli {
namespace {

int RunStats(const QStringList& args);

const Command kStats{"stats", "stats PROJECT",
                     "print the thickness statistics, one TAB-separated line per group (\"*\" for the whole project, "
                     "then each material in order of its first row): group, count, minimum, its number, its "
                     "date-time, maximum, mean, standard deviation, count below the minimum",
                     RunStats};

// A material name must not break its line into columns or lines.
QString OneCell(QString text) {
  text.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
  text.replace(QLatin1Char('\r'), QStringLiteral("\\n"));
  text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
  return text;
}

QString GroupLine(const TGroupTexts& t) {
  const QStringList cells{OneCell(t.Group), t.Count, t.Minimum,           t.MinimumNumber, t.MinimumDateTime,
                          t.Maximum,        t.Mean,  t.StandardDeviation, t.BelowMinimum};
  return cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
}

int RunStats(const QStringList& args) {
  if (args.size() != 1 || args.front().isEmpty() || args.front().startsWith(QLatin1String("--")))
    return UsageError(kStats);
  TMainDataModule store;
  if (!OpenProjectOrReport(store, args.front())) return kExitFailure;
  const RegionalSeparators sep = RegionalSeparators::System();
  QString out;
  for (const TGroupStatistics& group : ComputeStatistics(ReadReadings(store))) out += GroupLine(GroupTexts(group, sep));
  Out(out);
  // Statistics never write the project back.
  store.DiscardProject();
  return kExitOk;
}

}  // namespace
VELK_CLI_COMMAND(kStats);
}  // namespace velk::cli
