#pragma once
// A snapshot of the measurements for the inspector's views: one entry per row of cdsVELK in its
// current order (the grid's order: date-time, then number), in plain arrays, with each reading's
// class against the project's limits. The statistics, the chart and velk-r7-cli stats all work
// from this one snapshot, so they cannot disagree.
#include <QString>
#include <cstdint>
#include <vector>

#include "project/MainDataModule.h"
#include "project/ProjectRows.h"
#include "project/ThicknessLimits.h"

namespace velk {

struct Readings {
  // Materials in the order of their first row in the grid's order; a row without a name belongs to
  // the material "" (the empty name).
  std::vector<QString> materials;

  // Per row, 0-based position in the grid's order.
  std::vector<double> H;          // metres; NaN for a row without a (finite) thickness
  std::vector<double> DateTime;   // NaN for a row without a date-time
  std::vector<int32_t> Number;    // 0 for a row without a number
  std::vector<int32_t> Accuracy;  // as stored; kMissingAccuracy for a row without one
  std::vector<int32_t> material;  // index into Materials
  std::vector<ThicknessClass> thicknessClass;

  ThicknessLimits limits;

  int size() const { return static_cast<int>(H.size()); }
  bool HasThickness(int position) const;
};

// Reads the open project's rows and limits; an empty snapshot while no project is open.
Readings ReadReadings(const TMainDataModule& store);
// The same snapshot of rows read already.
Readings ReadingsOf(ProjectRows rows);

// The decimals of a thickness text for an accuracy (0 to 18; any other accuracy shows 2).
int ThicknessPlaces(int32_t accuracy);

}  // namespace velk
