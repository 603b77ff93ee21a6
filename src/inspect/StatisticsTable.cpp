#include "inspect/StatisticsTable.h"

namespace velk {

QStringList StatisticsTitles() {
  return {QStringLiteral("Группа"),
          QStringLiteral("Количество"),
          QStringLiteral("Минимум, мм"),
          QStringLiteral("№ минимума"),
          QStringLiteral("Дата, время минимума"),
          QStringLiteral("Максимум, мм"),
          QStringLiteral("Среднее, мм"),
          QStringLiteral("Ст. отклонение, мм"),
          QStringLiteral("Ниже минимума"),
          QStringLiteral("Доля ниже минимума, %")};
}

QString StatisticsGroupTitle(const GroupStatistics& group) {
  if (group.WholeProject) return QStringLiteral("Весь проект");
  return group.Material.isEmpty() ? QStringLiteral("(без названия)") : group.Material;
}

QStringList StatisticsCells(const GroupStatistics& group, const RegionalSeparators& sep) {
  const GroupStatisticsTexts t = GroupTexts(group, sep);
  return {StatisticsGroupTitle(group),
          t.Count,
          t.Minimum,
          t.MinimumNumber,
          t.MinimumDateTime,
          t.Maximum,
          t.Mean,
          t.StandardDeviation,
          t.BelowMinimum,
          t.BelowMinimumShare};
}

}  // namespace velk
