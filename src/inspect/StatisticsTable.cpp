/*
 * Supplies the statistics table's captions and, for each group, the row of cells in the same
 * column order. The cells are GroupTexts' texts, except that the first column holds a readable
 * group name instead of "*".
 */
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
  if (group.wholeProject) return QStringLiteral("Весь проект");
  return group.material.isEmpty() ? QStringLiteral("(без названия)") : group.material;
}

QStringList StatisticsCells(const GroupStatistics& group, const RegionalSeparators& sep) {
  const GroupStatisticsTexts t = GroupTexts(group, sep);
  // The order must match StatisticsTitles(): ten captions and ten cells, so each text sits under
  // its caption.
  return {StatisticsGroupTitle(group),
          t.count,
          t.minimum,
          t.minimumNumber,
          t.minimumDateTime,
          t.maximum,
          t.mean,
          t.standardDeviation,
          t.belowMinimum,
          t.belowMinimumShare};
}

}  // namespace velk
