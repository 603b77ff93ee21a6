#pragma once
// The corrosion table as the "Динамика" tab shows it and the summary report prints it: its captions
// and the texts of a point, in the system's number syntax (the fixed syntax of files and velk-r7-cli
// is in Corrosion.h).
#include <QStringList>

#include "inspect/Corrosion.h"
#include "project/MainDataModule.h"

namespace velk {

enum CorrosionColumn : int {
  ccPoint = 0,
  ccMaterial,
  ccFirstDate,
  ccFirst,
  ccPreviousDate,
  ccPrevious,
  ccCurrentDate,
  ccCurrent,
  ccLossSincePrevious,
  ccLossSinceFirst,
  ccLongTermRate,
  ccShortTermRate,
  ccRemainingLife,
  ccNextInspection,
  ccNote,  // PointNoteText
  kCorrosionColumnCount
};

QStringList CorrosionTitles();
// One text; thicknesses and losses with the decimals of the readings, rates with 3, lives with 1.
QString CorrosionCell(const CorrosionPoint& point, int column, const RegionalSeparators& sep);
QStringList CorrosionCells(const CorrosionPoint& point, const RegionalSeparators& sep);

// Captions and texts of the list of unmatched rows: survey, row, point, material, date-time,
// thickness, reason.
QStringList UnmatchedTitles();
QStringList UnmatchedCells(const UnmatchedRow& row, const std::vector<Survey>& surveys, const RegionalSeparators& sep);

}  // namespace velk
