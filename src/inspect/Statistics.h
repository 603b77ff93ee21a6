#pragma once
// Statistics of the wall thickness for the whole project and per material: count, thinnest and
// thickest reading with their rows, mean, standard deviation, readings below the minimum.
//
// Groups come in one order everywhere (tab, command line, reports): the whole project first, then
// each material in the order of its first row in the grid's order (date-time, then number). Rows
// without a thickness belong to their group's Rows but to none of its figures.
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "inspect/Readings.h"

namespace velk {

// One reading named by its row.
struct ReadingRef {
  double H = 0;       // metres
  int position = -1;  // 0-based in the grid's order
  int32_t Number = 0;
  double DateTime = 0;  // NaN for a row without a date-time
  int32_t Accuracy = 0;
};

struct GroupStatistics {
  bool wholeProject = false;
  QString material;                         // the stored name; empty for the whole project
  int rows = 0;                             // rows of the group, with or without a thickness
  int count = 0;                            // readings with a thickness
  std::optional<ReadingRef> minimum;       // the first of equal thinnest readings
  std::optional<ReadingRef> maximum;       // the first of equal thickest readings
  std::optional<double> mean;               // metres
  std::optional<double> standardDeviation;  // metres; the sample deviation (n − 1), from two readings
  int finestPlaces = -1;                    // the most decimals any reading of the group shows; -1 without readings
  // Readings that have a minimum to compare with (their material's or the project's), and those of
  // them shown below it, and those shown below the nominal but not below the minimum.
  int rated = 0;
  int belowMinimum = 0;
  int belowNominal = 0;

  // BelowMinimum / Rated; nothing when no reading of the group is rated.
  std::optional<double> BelowMinimumShare() const;
};

// Groups[0] is the whole project; then one group per material of readings.Materials, in its order.
std::vector<GroupStatistics> ComputeStatistics(const Readings& readings);

// The texts of one group as the statistics tab and velk-r7-cli show them. Thicknesses are in
// millimetres with the regional decimal separator: the thinnest and thickest as their rows show
// them, the mean and the deviation with kStatisticsPlaces decimals (a hundredth of a millimetre is
// finer than the gauge measures; more decimals would only suggest a precision it has not).
// A figure the group does not have is the empty text.
inline constexpr int kStatisticsPlaces = 2;

struct GroupStatisticsTexts {
  QString group;  // "*" for the whole project, else the material name
  QString count;
  QString minimum;
  QString minimumNumber;
  QString minimumDateTime;  // the grid's date-time text
  QString maximum;
  QString mean;
  QString standardDeviation;
  QString belowMinimum;       // empty when no reading of the group is rated
  QString belowMinimumShare;  // percent with one decimal, e.g. "12,5"
};

GroupStatisticsTexts GroupTexts(const GroupStatistics& group, const RegionalSeparators& sep = RegionalSeparators::System());

// A millimetre value of a thickness in metres with a fixed number of decimals (0 to 18).
QString MillimetreText(double hMetres, int places, const RegionalSeparators& sep);

}  // namespace velk
