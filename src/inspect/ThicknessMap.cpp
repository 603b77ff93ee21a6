#include "inspect/ThicknessMap.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <climits>
#include <cmath>

#include "base/PlainText.h"
#include "project/PointLabels.h"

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

// Letters that only one alphabet has decide the alphabet of a row name; look-alike letters (Cyrillic А and Latin
// A, see LatinLookAlike) are written in it. A name of look-alikes alone keeps the alphabet it was typed in (of its
// first letter, when they are mixed). Nothing when the name needs letters of both alphabets.
std::optional<QString> OneAlphabet(QString letters) {
  bool cyrillicOnly = false;
  bool latinOnly = false;
  for (const QChar c : letters) {
    if (IsCyrillic(c) && LatinLookAlike(c) == c) cyrillicOnly = true;
    if (IsLatin(c) && CyrillicLookAlike(c) == c) latinOnly = true;
  }
  if (cyrillicOnly && latinOnly) return std::nullopt;
  const bool cyrillic = cyrillicOnly || (!latinOnly && IsCyrillic(letters.front()));
  for (QChar& c : letters) c = cyrillic ? CyrillicLookAlike(c) : LatinLookAlike(c);
  return letters;
}

bool OnlyLookAlikes(const QString& row) {
  return std::all_of(row.begin(), row.end(), [](QChar c) { return LatinLookAlike(c) != CyrillicLookAlike(c); });
}

QString InAlphabet(QString row, bool cyrillic) {
  for (QChar& c : row) c = cyrillic ? CyrillicLookAlike(c) : LatinLookAlike(c);
  return row;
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
  // Letters, an optional joiner, a number.
  qsizetype lettersEnd = 0;
  while (lettersEnd < text.size() && (IsLatin(text[lettersEnd]) || IsCyrillic(text[lettersEnd]))) ++lettersEnd;
  if (lettersEnd == 0) return std::nullopt;
  qsizetype numberFrom = lettersEnd;
  if (numberFrom < text.size() && (text[numberFrom] == QLatin1Char('-') || text[numberFrom] == QLatin1Char('.')))
    ++numberFrom;
  const std::optional<int> column = NumberOf(text.sliced(numberFrom));
  if (!column) return std::nullopt;
  const std::optional<QString> row = OneAlphabet(text.first(lettersEnd).toString().toUpper());
  if (!row) return std::nullopt;
  return GridPlace{*row, *column};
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

int ThicknessMap::CellIndex(int row, int column) const {
  const auto it = std::lower_bound(cells.begin(), cells.end(), std::pair{row, column},
                                   [](const MapCell& cell, const std::pair<int, int>& place) {
                                     return std::pair{cell.row, cell.column} < place;
                                   });
  return it != cells.end() && it->row == row && it->column == column ? static_cast<int>(it - cells.begin()) : -1;
}

const MapCell& ThicknessMap::At(int row, int column) const {
  static const MapCell blank;
  const int index = CellIndex(row, column);
  return index < 0 ? blank : cells[static_cast<size_t>(index)];
}

namespace {

// A label laid on the map: its grid row (index into the rows found) and column number.
struct LaidLabel {
  int position;
  int row;
  int column;
};

// The rows the labels name, each once: labels that look the same name one row ("A" and Cyrillic "А").
struct FoundRows {
  QHash<QString, int> index;  // by the row's name with look-alikes in Latin
  std::vector<QString> names;
  int typedCyrillic = 0;  // labels of rows of look-alikes alone, by the alphabet they were typed in
  int typedLatin = 0;

  int Add(const GridPlace& place, const QString& label) {
    if (!IsNumberRow(place.row) && OnlyLookAlikes(place.row)) {
      const QStringView typed = QStringView(label).trimmed();
      ++(IsCyrillic(typed.front()) ? typedCyrillic : typedLatin);
    }
    const QString key = PointLabelIdentity(place.row);
    auto it = index.constFind(key);
    if (it == index.cend()) {
      it = index.insert(key, static_cast<int>(names.size()));
      names.push_back(place.row);
    }
    return *it;
  }

  // Rows of look-alikes alone are written in the alphabet of the map: the one most of their labels were typed in,
  // or else that of most rows that need one, so that they sort among the map's other rows.
  void WriteInOneAlphabet() {
    int cyrillicRows = 0, latinRows = 0;
    for (const QString& name : names) {
      if (IsNumberRow(name) || OnlyLookAlikes(name)) continue;
      ++(std::any_of(name.begin(), name.end(), IsCyrillic) ? cyrillicRows : latinRows);
    }
    const bool cyrillic = typedCyrillic != typedLatin ? typedCyrillic > typedLatin : cyrillicRows > latinRows;
    for (QString& name : names)
      if (!IsNumberRow(name) && OnlyLookAlikes(name)) name = InAlphabet(name, cyrillic);
  }
};

// Every number between the least and the greatest row number, when the span is modest, so that a gap in the
// numbering stays a blank row.
void FillNumberRows(std::vector<QString>& rows, const QHash<QString, int>& found) {
  std::vector<int> numbers;
  for (const QString& row : rows)
    if (IsNumberRow(row)) numbers.push_back(row.toInt());
  if (numbers.empty()) return;
  const auto [least, greatest] = std::minmax_element(numbers.begin(), numbers.end());
  if (*greatest - *least >= kMapLargestSpan || static_cast<int>(numbers.size()) >= *greatest - *least + 1) return;
  for (int n = *least; n <= *greatest; ++n) {
    const QString name = QString::number(n);
    if (!found.contains(name)) rows.push_back(name);
  }
}

}  // namespace

ThicknessMap BuildThicknessMap(const Readings& readings, const std::vector<QString>& labels,
                               const std::optional<QString>& material) {
  ThicknessMap map;
  std::optional<int32_t> onlyMaterial;
  if (material) {
    const auto it = std::find(readings.materials.begin(), readings.materials.end(), *material);
    if (it == readings.materials.end()) return map;
    onlyMaterial = static_cast<int32_t>(it - readings.materials.begin());
  }
  FoundRows found;
  std::vector<LaidLabel> laid;
  QSet<QString> others;
  int leastColumn = INT_MAX;
  int greatestColumn = -1;
  const int count = std::min(readings.size(), static_cast<int>(labels.size()));
  laid.reserve(static_cast<size_t>(count));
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
    laid.push_back({position, found.Add(*place, label), place->column});
    leastColumn = std::min(leastColumn, place->column);
    greatestColumn = std::max(greatestColumn, place->column);
  }
  if (laid.empty()) return map;
  found.WriteInOneAlphabet();

  // Rows in natural order; number rows fill the gaps between them when the span is modest.
  std::vector<QString> rows = found.names;
  QHash<QString, int> byName;
  for (size_t i = 0; i < found.names.size(); ++i) byName.insert(found.names[i], static_cast<int>(i));
  FillNumberRows(rows, byName);
  std::sort(rows.begin(), rows.end(), GridRowBefore);
  std::vector<int> rowOrder(found.names.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto it = byName.constFind(rows[i]);
    if (it != byName.cend()) rowOrder[static_cast<size_t>(*it)] = static_cast<int>(i);
  }
  map.rows = std::move(rows);

  // Columns: every number from the least to the greatest, or only those that occur over a wide span.
  if (greatestColumn - leastColumn < kMapLargestSpan) {
    for (int n = leastColumn; n <= greatestColumn; ++n) map.columns.push_back(n);
  } else {
    for (const LaidLabel& p : laid) map.columns.push_back(p.column);
    std::sort(map.columns.begin(), map.columns.end());
    map.columns.erase(std::unique(map.columns.begin(), map.columns.end()), map.columns.end());
  }
  const bool dense = map.columns.size() == static_cast<size_t>(greatestColumn - leastColumn + 1);
  const auto columnIndex = [&](int number) {
    if (dense) return number - leastColumn;
    return static_cast<int>(std::lower_bound(map.columns.begin(), map.columns.end(), number) - map.columns.begin());
  };

  // Each place's readings side by side, in grid order within it; the least one stands for the place.
  std::vector<LaidLabel> shown;
  shown.reserve(laid.size());
  for (const LaidLabel& p : laid) {
    if (std::isnan(readings.H[static_cast<size_t>(p.position)])) continue;
    shown.push_back({p.position, rowOrder[static_cast<size_t>(p.row)], columnIndex(p.column)});
  }
  std::stable_sort(shown.begin(), shown.end(), [](const LaidLabel& a, const LaidLabel& b) {
    return std::pair{a.row, a.column} < std::pair{b.row, b.column};
  });
  map.cells.reserve(shown.size());  // grown one by one, a large map would be copied over and over
  for (const LaidLabel& p : shown) {
    const int32_t accuracy = readings.Accuracy[static_cast<size_t>(p.position)];
    const std::optional<double> value = ShownMillimetres(accuracy, readings.H[static_cast<size_t>(p.position)]);
    if (!value) continue;
    if (map.cells.empty() || map.cells.back().row != p.row || map.cells.back().column != p.column) {
      map.cells.emplace_back();
      map.cells.back().row = p.row;
      map.cells.back().column = p.column;
    }
    MapCell& cell = map.cells.back();
    ++cell.readings;
    if (cell.readings > 1 && !(*value < cell.millimetres)) continue;
    cell.position = p.position;
    cell.millimetres = *value;
    cell.Accuracy = accuracy;
    cell.thicknessClass = readings.thicknessClass[static_cast<size_t>(p.position)];
    cell.label = labels[static_cast<size_t>(p.position)];
    cell.material = readings.materials[static_cast<size_t>(readings.material[static_cast<size_t>(p.position)])];
  }
  return map;
}

QString ThicknessMapTooLargeText(const ThicknessMap& map) {
  return QStringLiteral(
             "Карта толщин слишком велика, чтобы её показать: %1 × %2 мест (строк × столбцов), а можно "
             "не больше %3. Метки точек называют места сетки слишком далеко друг от друга; выберите "
             "материал или исправьте метки.")
      .arg(map.RowCount())
      .arg(map.ColumnCount())
      .arg(kMapLargestPlaces);
}

QString MapValueText(const MapCell& cell) {
  return QString::number(cell.millimetres, 'f', ThicknessPlaces(cell.Accuracy));
}

QString ThicknessMapText(const ThicknessMap& map) {
  QString out;
  if (!map.IsEmpty() && !map.TooLarge()) {
    QStringList header{QString()};
    for (const int column : map.columns) header << QString::number(column);
    out += TabSeparatedLine(header) + QLatin1Char('\n');
    auto next = map.cells.begin();  // the cells come in the order the places are written
    for (int row = 0; row < map.RowCount(); ++row) {
      QStringList cells{map.rows[static_cast<size_t>(row)]};
      for (int column = 0; column < map.ColumnCount(); ++column) {
        const bool here = next != map.cells.end() && next->row == row && next->column == column;
        cells << (here ? MapValueText(*next++) : QString());
      }
      out += TabSeparatedLine(cells) + QLatin1Char('\n');
    }
  }
  for (const QString& label : map.otherLabels)
    out += QStringLiteral("# ") + TabSeparatedCell(label) + QLatin1Char('\n');
  return out;
}

}  // namespace velk
