#pragma once
// The statistics table as the tab shows it and the outputs print it: its captions and texts, one
// row per group in the statistics' order.
#include <QStringList>

#include "inspect/Statistics.h"

namespace velk {

QStringList StatisticsTitles();
// "Весь проект", the material's name, or "(без названия)" for rows without one.
QString StatisticsGroupTitle(const GroupStatistics& group);
// The row's texts under StatisticsTitles().
QStringList StatisticsCells(const GroupStatistics& group, const RegionalSeparators& sep);

}  // namespace velk
