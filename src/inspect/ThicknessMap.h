#pragma once
// The thickness map ("Карта толщин"): the readings of points whose labels name places on a grid, laid
// out as that grid, each place showing its least reading. A label names a grid place when it is
//   - letters (Latin or Cyrillic) then a number, optionally joined by "-" or ".": "A1", "Б12", "AA-3"
//     (the letters name the row, the number the column), or
//   - two numbers joined by ".", "-", "/" or "x": "3.14", "12-4", "5x7" (row, then column).
// Rows and columns run in natural order: numbers by value, letters shorter first and then
// alphabetically (Latin before Cyrillic, Ё after Е): A, B, …, Z, AA. Between the least and the greatest
// number the map shows every number, so a gap in the numbering stays a blank place. Labels that name
// no grid place are listed beside the map, never dropped or guessed.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "inspect/Readings.h"

namespace velk {

struct GridPlace {
  QString row;     // letters in upper case, or a number's digits without leading zeros
  int column = 0;  // the number
  bool operator==(const GridPlace&) const = default;
};

// The grid place a label names; nothing for a label that names none.
std::optional<GridPlace> GridPlaceOf(const QString& label);

// Whether row name `a` comes before `b` in the map's natural order.
bool GridRowBefore(const QString& a, const QString& b);

struct MapCell {
  int readings = 0;        // readings with a thickness at this place; 0: a blank place
  int position = -1;       // the grid row (0-based) of the least reading
  double millimetres = 0;  // the least reading as it is shown (rounded to its decimals)
  int32_t Accuracy = 0;    // its decimals, as its row stores them
  ThicknessClass thicknessClass = ThicknessClass::Unrated;
  QString label;     // the label of the least reading as typed
  QString material;  // the material of the least reading
  int row = 0;       // its place on the map
  int column = 0;
  bool IsBlank() const { return readings == 0; }
};

// A map shows at most this many places (rows × columns, blank ones included); a larger one is only said to be
// too large (TooLarge, ThicknessMapTooLargeText), as no window, report page or script could show it.
inline constexpr int64_t kMapLargestPlaces = 250000;

// The places are kept only where readings are, so a map costs what its points cost, however far apart their
// labels lie.
struct ThicknessMap {
  std::vector<QString> rows;   // row names in natural order
  std::vector<int> columns;    // column numbers, ascending
  std::vector<MapCell> cells;  // the places with readings, row after row, columns ascending
  QStringList otherLabels;     // labels that name no grid place, each once, in grid order

  bool IsEmpty() const { return rows.empty(); }
  int RowCount() const { return static_cast<int>(rows.size()); }
  int ColumnCount() const { return static_cast<int>(columns.size()); }
  int64_t PlaceCount() const { return int64_t(rows.size()) * int64_t(columns.size()); }
  bool TooLarge() const { return PlaceCount() > kMapLargestPlaces; }
  // The index in `cells` of the place, or -1 for a blank one.
  int CellIndex(int row, int column) const;
  // A blank cell where no reading is.
  const MapCell& At(int row, int column) const;
};

// A map wider than this many columns (or taller than this many rows) shows only the numbers that
// occur, without the blank ones between them.
inline constexpr int kMapLargestSpan = 1024;

// The map of the readings with their labels (one per reading, "" for none); with a material, only
// that material's readings count.
ThicknessMap BuildThicknessMap(const Readings& readings, const std::vector<QString>& labels,
                               const std::optional<QString>& material = std::nullopt);

// The map as velk-r7-cli map prints it: a line with an empty cell and the column numbers, a line per
// row with its values (a dot, the reading's own decimals; empty for a blank place), all TAB-separated;
// then a line "# LABEL" per label that names no grid place. Each line ends with a newline. A map that is TooLarge
// has no lines of its own, only the labels.
QString ThicknessMapText(const ThicknessMap& map);

// What the window, velk-r7-cli and the reports say instead of a map that is TooLarge.
QString ThicknessMapTooLargeText(const ThicknessMap& map);

// A least reading with a dot and its decimals ("9.05").
QString MapValueText(const MapCell& cell);

}  // namespace velk
