#include "inspect/ThicknessMap.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <climits>
#include <cmath>

#include "base/PlainText.h"

namespace velk {

namespace {

// Grid numbers have at most this many digits: longer ones are no grid place.
constexpr int kMaxDigits = 6;

bool IsLatin(QChar c) {
  return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

bool IsCyrillic(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 0x0410 && u <= 0x044F) || u == 0x0401 || u == 0x0451;  // А…я, Ё, ё
}

bool IsDigit(QChar c) {
  return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The number of a run of digits, or nothing when it is empty or too long.
std::optional<int> NumberOf(QStringView digits) {
  if (digits.isEmpty() || digits.size() > kMaxDigits) return std::nullopt;
  int value = 0;
  for (const QChar c : digits) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + (c.unicode() - u'0');
  }
  return value;
}

qsizetype DigitRun(QStringView text, qsizetype from) {
  qsizetype end = from;
  while (end < text.size() && IsDigit(text[end])) ++end;
  return end;
}

// The place of a letter in the map's order: Latin A…Z, then Cyrillic А…Я with Ё after Е.
int LetterRank(QChar c) {
  const char16_t u = c.unicode();
  if (u < 0x80) return u - u'A';
  if (u == 0x0401) return 100 + (0x0415 - 0x0410) * 2 + 1;  // Ё right after Е
  return 100 + (u - 0x0410) * 2;
}

bool IsNumberRow(const QString& row) {
  return !row.isEmpty() && IsDigit(row.front());
}

}  // namespace

std::optional<GridPlace> GridPlaceOf(const QString& label) {
  const QStringView text = QStringView(label).trimmed();
  if (text.isEmpty()) return std::nullopt;
  if (IsDigit(text.front())) {
    // Number, joiner, number.
    const qsizetype firstEnd = DigitRun(text, 0);
    if (firstEnd + 1 >= text.size()) return std::nullopt;
    const QChar joiner = text[firstEnd];
    if (joiner != QLatin1Char('.') && joiner != QLatin1Char('-') && joiner != QLatin1Char('/') &&
        joiner != QLatin1Char('x') && joiner != QLatin1Char('X') && joiner != QChar(0x0445) /* х */)
      return std::nullopt;
    const std::optional<int> row = NumberOf(text.first(firstEnd));
    const std::optional<int> column = NumberOf(text.sliced(firstEnd + 1));
    if (!row || !column) return std::nullopt;
    return GridPlace{QString::number(*row), *column};
  }
  // Letters of one alphabet, an optional joiner, a number.
  const bool latin = IsLatin(text.front());
  if (!latin && !IsCyrillic(text.front())) return std::nullopt;
  qsizetype lettersEnd = 0;
  while (lettersEnd < text.size() && (latin ? IsLatin(text[lettersEnd]) : IsCyrillic(text[lettersEnd]))) ++lettersEnd;
  qsizetype numberFrom = lettersEnd;
  if (numberFrom < text.size() && (text[numberFrom] == QLatin1Char('-') || text[numberFrom] == QLatin1Char('.')))
    ++numberFrom;
  const std::optional<int> column = NumberOf(text.sliced(numberFrom));
  if (!column) return std::nullopt;
  return GridPlace{text.first(lettersEnd).toString().toUpper(), *column};
}

bool GridRowBefore(const QString& a, const QString& b) {
  const bool aNumber = IsNumberRow(a);
  const bool bNumber = IsNumberRow(b);
  if (aNumber != bNumber) return aNumber;                                  // number rows first
  if (aNumber) return a.size() != b.size() ? a.size() < b.size() : a < b;  // no leading zeros: by length, then digits
  if (a.size() != b.size()) return a.size() < b.size();
  for (qsizetype i = 0; i < a.size(); ++i) {
    const int ra = LetterRank(a[i]);
    const int rb = LetterRank(b[i]);
    if (ra != rb) return ra < rb;
  }
  return false;
}

ThicknessMap BuildThicknessMap(const Readings& readings, const std::vector<QString>& labels,
                               const std::optional<QString>& material) {
  struct Placed {
    int position;
    int row;  // index into rowNames
    int column;
  };
  ThicknessMap map;
  std::optional<int32_t> onlyMaterial;
  if (material) {
    const auto it = std::find(readings.materials.begin(), readings.materials.end(), *material);
    if (it == readings.materials.end()) return map;
    onlyMaterial = static_cast<int32_t>(it - readings.materials.begin());
  }
  QHash<QString, int> rowIndex;
  std::vector<QString> rowNames;
  std::vector<Placed> placed;
  QSet<QString> others;
  int leastColumn = INT_MAX;
  int greatestColumn = -1;
  const int count = std::min(readings.size(), static_cast<int>(labels.size()));
  for (int position = 0; position < count; ++position) {
    const QString& label = labels[static_cast<size_t>(position)];
    if (label.isEmpty()) continue;
    if (onlyMaterial && readings.material[static_cast<size_t>(position)] != *onlyMaterial) continue;
    const std::optional<GridPlace> place = GridPlaceOf(label);
    if (!place) {
      if (!others.contains(label)) {
        others.insert(label);
        map.otherLabels << label;
      }
      continue;
    }
    auto it = rowIndex.constFind(place->row);
    if (it == rowIndex.cend()) {
      it = rowIndex.insert(place->row, static_cast<int>(rowNames.size()));
      rowNames.push_back(place->row);
    }
    placed.push_back({position, *it, place->column});
    leastColumn = std::min(leastColumn, place->column);
    greatestColumn = std::max(greatestColumn, place->column);
  }
  if (placed.empty()) return map;

  // Rows in natural order; number rows fill the gaps between them when the span is modest.
  std::vector<QString> rows = rowNames;
  std::vector<int> numberRows;
  for (const QString& row : rowNames)
    if (IsNumberRow(row)) numberRows.push_back(row.toInt());
  if (!numberRows.empty()) {
    const auto [least, greatest] = std::minmax_element(numberRows.begin(), numberRows.end());
    if (*greatest - *least < kMapLargestSpan && static_cast<int>(numberRows.size()) < *greatest - *least + 1) {
      for (int n = *least; n <= *greatest; ++n) {
        const QString name = QString::number(n);
        if (!rowIndex.contains(name)) rows.push_back(name);
      }
    }
  }
  std::sort(rows.begin(), rows.end(), GridRowBefore);
  std::vector<int> rowOrder(rowNames.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto it = rowIndex.constFind(rows[i]);
    if (it != rowIndex.cend()) rowOrder[static_cast<size_t>(*it)] = static_cast<int>(i);
  }
  map.rows = std::move(rows);

  // Columns: every number from the least to the greatest, or only those that occur over a wide span.
  std::vector<int> columnOf;  // by number - leastColumn, when every number is shown
  if (greatestColumn - leastColumn < kMapLargestSpan) {
    for (int n = leastColumn; n <= greatestColumn; ++n) map.columns.push_back(n);
  } else {
    for (const Placed& p : placed) map.columns.push_back(p.column);
    std::sort(map.columns.begin(), map.columns.end());
    map.columns.erase(std::unique(map.columns.begin(), map.columns.end()), map.columns.end());
  }
  const bool dense = map.columns.size() == static_cast<size_t>(greatestColumn - leastColumn + 1);
  const auto columnIndex = [&](int number) {
    if (dense) return number - leastColumn;
    return static_cast<int>(std::lower_bound(map.columns.begin(), map.columns.end(), number) - map.columns.begin());
  };

  map.cells.resize(map.rows.size() * map.columns.size());
  for (const Placed& p : placed) {
    const double h = readings.H[static_cast<size_t>(p.position)];
    if (std::isnan(h)) continue;
    const int32_t accuracy = readings.Accuracy[static_cast<size_t>(p.position)];
    const std::optional<double> shown = ShownMillimetres(accuracy, h);
    if (!shown) continue;
    MapCell& cell = map.cells[static_cast<size_t>(rowOrder[static_cast<size_t>(p.row)]) * map.columns.size() +
                              static_cast<size_t>(columnIndex(p.column))];
    ++cell.readings;
    if (cell.readings > 1 && !(*shown < cell.millimetres)) continue;
    cell.position = p.position;
    cell.millimetres = *shown;
    cell.Accuracy = accuracy;
    cell.thicknessClass = readings.thicknessClass[static_cast<size_t>(p.position)];
    cell.label = labels[static_cast<size_t>(p.position)];
    cell.material = readings.materials[static_cast<size_t>(readings.material[static_cast<size_t>(p.position)])];
  }
  return map;
}

QString MapValueText(const MapCell& cell) {
  return QString::number(cell.millimetres, 'f', ThicknessPlaces(cell.Accuracy));
}

QString ThicknessMapText(const ThicknessMap& map) {
  QString out;
  if (!map.IsEmpty()) {
    QStringList header{QString()};
    for (const int column : map.columns) header << QString::number(column);
    out += TabSeparatedLine(header) + QLatin1Char('\n');
    for (int row = 0; row < map.RowCount(); ++row) {
      QStringList cells{map.rows[static_cast<size_t>(row)]};
      for (int column = 0; column < map.ColumnCount(); ++column) {
        const MapCell& cell = map.At(row, column);
        cells << (cell.IsBlank() ? QString() : MapValueText(cell));
      }
      out += TabSeparatedLine(cells) + QLatin1Char('\n');
    }
  }
  for (const QString& label : map.otherLabels)
    out += QStringLiteral("# ") + TabSeparatedCell(label) + QLatin1Char('\n');
  return out;
}

}  // namespace velk
