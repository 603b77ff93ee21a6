#pragma once
// The columns of a measurement row, described once: per column its field of cdsVELK, its titles, its width and
// alignment in the grid, the function that makes its text, and the names a header of an imported file may give
// it. The grid, the printed report, the summary report, the workbook, velk-r7-cli list and points and the
// import all read their columns here, each in the order of its own list below.
//
// Adding a column: an entry of MeasurementColumnId and of the table in MeasurementColumns.cpp, and the id in the
// lists of the views that show it.
#include <QString>
#include <QStringList>
#include <Qt>
#include <array>
#include <cstdint>
#include <span>

#include "project/DataSet.h"

namespace velk {

class TMainDataModule;
struct RegionalSeparators;

enum class MeasurementColumnId : uint8_t {
  DateTime,
  Number,
  H,
  StuffName,
  StuffVelocity,
  PECType,
  Comment,
  Thinning,      // "Утонение, %": from the thickness and the nominal of the row's material
  BelowMinimum,  // "Ниже допуска": the workbook's flag of a reading below its minimum
  PointLabel,    // "Точка": the point label the project keeps beside the row
};

// The text of the value of a stored field of row `position` (0-based, in the current order) of cdsVELK; called only
// when the field holds a value. The row's other fields are at hand for a text that needs them (H its "Accuracy").
using ColumnTextFunction = QString (*)(const TFieldValue& value, const TDataSet& rows, int position,
                                       const RegionalSeparators& sep);

struct MeasurementColumn {
  MeasurementColumnId id;
  int field;                // the field of cdsVELK the column shows; -1 for one made from other data
  const char* title;        // UTF-8: the grid's header, velk-r7-cli's header lines
  const char* printTitle;   // UTF-8: the printed report's, the summary's and the workbook's caption
  int displayWidth;         // in the grid, in average characters
  Qt::Alignment alignment;  // in the grid
  ColumnTextFunction text;  // the display text of a stored field; null for a column made from other data
  // The import: the column's key in a mapping ("thickness"), its name in the import dialog, and the names (lower
  // case, without a unit) a header may give it. Empty for a column an import does not fill.
  const char* importKey;
  const char* importTitle;
  std::span<const char* const> importNames;

  QString Title() const { return QString::fromUtf8(title); }
  QString PrintTitle() const { return QString::fromUtf8(printTitle); }
};

// Every column, in the order of MeasurementColumnId.
std::span<const MeasurementColumn> MeasurementColumns();
const MeasurementColumn& ColumnOf(MeasurementColumnId id);
// The column that shows a field of cdsVELK; null for a field no column shows ("Accuracy").
const MeasurementColumn* ColumnOfField(int field);

// What each view shows, left to right.
// The grid: the stored fields, then the thinning while a nominal is set and the point labels while shown.
inline constexpr std::array kGridColumns = {
    MeasurementColumnId::DateTime,  MeasurementColumnId::Number,        MeasurementColumnId::H,
    MeasurementColumnId::StuffName, MeasurementColumnId::StuffVelocity, MeasurementColumnId::PECType,
    MeasurementColumnId::Thinning,  MeasurementColumnId::PointLabel};
// The printed report's table; the summary's, of a project with point labels, has the labels after the thickness.
inline constexpr std::array kReportColumns = {
    MeasurementColumnId::DateTime,  MeasurementColumnId::Number,        MeasurementColumnId::H,
    MeasurementColumnId::StuffName, MeasurementColumnId::StuffVelocity, MeasurementColumnId::PECType};
inline constexpr std::array kLabelledReportColumns = {
    MeasurementColumnId::DateTime,   MeasurementColumnId::Number,    MeasurementColumnId::H,
    MeasurementColumnId::PointLabel, MeasurementColumnId::StuffName, MeasurementColumnId::StuffVelocity,
    MeasurementColumnId::PECType};
// The workbook's sheet "Измерения": the stored fields with the comment, then the thinning and the flag while the
// project has limits, then the point labels while it has some.
inline constexpr std::array kWorkbookColumns = {
    MeasurementColumnId::DateTime,  MeasurementColumnId::Number,        MeasurementColumnId::H,
    MeasurementColumnId::StuffName, MeasurementColumnId::StuffVelocity, MeasurementColumnId::PECType,
    MeasurementColumnId::Comment};
inline constexpr std::array kWorkbookLimitColumns = {MeasurementColumnId::Thinning, MeasurementColumnId::BelowMinimum};
// velk-r7-cli list, and velk-r7-cli points after its row number.
inline constexpr std::array kListColumns = {
    MeasurementColumnId::DateTime,  MeasurementColumnId::Number,        MeasurementColumnId::H,
    MeasurementColumnId::StuffName, MeasurementColumnId::StuffVelocity, MeasurementColumnId::PECType,
    MeasurementColumnId::Comment};
inline constexpr std::array kPointsColumns = {MeasurementColumnId::PointLabel, MeasurementColumnId::StuffName,
                                              MeasurementColumnId::DateTime, MeasurementColumnId::H};
// The comments of the summary report.
inline constexpr std::array kSummaryCommentColumns = {MeasurementColumnId::Number, MeasurementColumnId::DateTime,
                                                      MeasurementColumnId::Comment};

// The position of a column in a list; -1 when the list does not hold it.
constexpr int PositionIn(std::span<const MeasurementColumnId> columns, MeasurementColumnId id) {
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i] == id) return static_cast<int>(i);
  return -1;
}

// The titles, or the printed titles, of a list of columns.
QStringList ColumnTitles(std::span<const MeasurementColumnId> columns);
QStringList ColumnPrintTitles(std::span<const MeasurementColumnId> columns);

// The display text of a stored column of a row: the column's text function; "" for a null field.
QString ColumnText(const TDataSet& rows, int position, const MeasurementColumn& column, const RegionalSeparators& sep);

}  // namespace velk
