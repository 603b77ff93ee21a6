// The grid matrix of a survey: a header of lettered columns (A, B, C, …) above rows that start with their row
// names, each cell one reading labelled as the file names it, column letter then row name ("A1"), below any
// preamble that gives the survey's date and unit.
#include <algorithm>

#include "import/ImportFormat.h"
#include "import/ImportRows.h"

namespace velk {

namespace {

// Only the first 100 non-blank records are searched for the grid header.
constexpr int kHeaderSearchRecords = 100;

// isLetter and isUpper are Unicode checks, so a single capital Cyrillic letter also counts.
bool IsColumnLetter(QStringView cell) {
  return cell.size() == 1 && cell[0].isLetter() && cell[0].isUpper();
}

// Needs at least three cells. The corner must be blank or one of the listed words, every other
// non-blank cell must be one capital letter, and there must be at least two of them. For example
// ";A;B;C" passes, while "Row;A;b" fails.
bool IsGridHeader(const TextRecord& record) {
  if (record.cells.size() < 3) return false;
  const QString corner = record.cells[0].trimmed().toString().toLower();
  static const QStringList kCorners = {QString(),
                                       QStringLiteral("row"),
                                       QStringLiteral("ряд"),
                                       QStringLiteral("строка"),
                                       QStringLiteral("grid"),
                                       QStringLiteral("сетка"),
                                       QStringLiteral("#")};
  if (!kCorners.contains(corner)) return false;
  int letters = 0;
  for (size_t i = 1; i < record.cells.size(); ++i) {
    const QStringView cell = record.cells[i].trimmed();
    if (cell.isEmpty()) continue;
    if (!IsColumnLetter(cell)) return false;
    ++letters;
  }
  return letters >= 2;
}

struct GridHeader {
  QChar separator;
  int line = 0;
  QStringList names;
};

// The grid's header with the separator that makes it one; none when a line naming a thickness comes first.
GridHeader FindGridHeader(QStringView text) {
  for (const QChar separator : {QLatin1Char('\t'), QLatin1Char(';'), QLatin1Char(',')}) {
    RecordReader reader(text, separator);
    TextRecord record;
    for (int seen = 0; seen < kHeaderSearchRecords && reader.Next(record);) {
      if (record.IsBlank()) continue;
      ++seen;
      if (IsGridHeader(record)) return {separator, record.line, record.List()};
      try {
        if (ColumnMapping::FromHeader(record.List())) break;
      } catch (const ImportError&) {
        break;
      }
    }
  }
  return {};
}

class GridMatrixReader final : public ImportFormatReader {
 public:
  ImportFormat Kind() const override { return ImportFormat::GridMatrix; }
  QString Title() const override { return QStringLiteral("Сетка точек (столбцы A, B, C…)"); }

  bool Recognises(QStringView text, const ImportOptions& options) const override {
    // An explicit mapping always goes to the column reader instead.
    return !options.columns && FindGridHeader(text).line > 0;
  }

  void Read(QStringView text, const ImportOptions& options, int previewLines, ImportReading& reading) const override {
    const GridHeader header = FindGridHeader(text);
    reading.separator = header.separator;
    reading.header = true;
    reading.headerLine = header.line;
    reading.headerNames = header.names;
    // Column 0 holds the row names, and every other column is a thickness named by its letter. A
    // blank header cell makes its column Skip.
    reading.mapping.columns.assign(static_cast<size_t>(header.names.size()), ImportColumn::Thickness);
    reading.mapping.columns[0] = ImportColumn::Label;
    reading.mapping.readings.resize(reading.mapping.columns.size());
    for (qsizetype i = 1; i < header.names.size(); ++i) {
      reading.mapping.readings[static_cast<size_t>(i)] = header.names[i].trimmed();
      if (header.names[i].trimmed().isEmpty()) reading.mapping.columns[static_cast<size_t>(i)] = ImportColumn::Skip;
    }
    NewRow base;
    base.hasNumber = true;
    base.hasVelocity = false;
    base.hasTransducer = false;
    QString reason;
    // The material is checked once. If it fails, the whole import is aborted rather than refusing
    // every row.
    if (!SetMaterial(base, options.material, options.stripFormulaMarks, reason)) throw ImportError(reason);

    RecordReader reader(text, header.separator);
    TextRecord record;
    ThicknessReading how;
    bool started = false;
    while (reader.Next(record)) {
      if (static_cast<int>(reading.preview.size()) < previewLines && !record.IsBlank())
        reading.preview.push_back(record.List());
      reading.columnsInFile = std::max(reading.columnsInFile, static_cast<int>(record.cells.size()));
      if (record.line < header.line) {
        TakeFileSetting(record, false, reading);
        continue;
      }
      if (!started) {
        // The option's unit applies unless a preamble setting already gave one.
        if (reading.unitSource != SettingSource::File && options.unit) {
          reading.unit = *options.unit;
          reading.unitSource = SettingSource::Option;
        }
        // The decimal is '.' for a comma-separated grid and a null QChar otherwise.
        how = {reading.unit, header.separator == QLatin1Char(',') ? QLatin1Char('.') : QChar()};
        started = true;
      }
      if (record.line == header.line || record.IsBlank()) continue;
      // Setting lines are looked for below the header only when the record's quotes are closed.
      if (!record.unclosedQuote && TakeFileSetting(record, true, reading)) continue;
      ++reading.lines;
      if (!ReadGridRow(record, header, base, how, options, reading, reason))
        reading.refused.push_back({record.line, reason});
    }
  }

 private:
  static bool ReadGridRow(const TextRecord& record, const GridHeader& header, const NewRow& base,
                          const ThicknessReading& how, const ImportOptions& options, ImportReading& reading,
                          QString& reason) {
    if (record.unclosedQuote) {
      reason = QStringLiteral("кавычка открыта и не закрыта до конца файла");
      return false;
    }
    const QString rowName = record.cells.empty() ? QString() : record.cells[0].trimmed().toString();
    if (rowName.isEmpty()) {
      reason = QStringLiteral("нет имени ряда в первом столбце");
      return false;
    }
    // Trailing empty cells are ignored. With the header ";A;B" (3 cells), the row "1;5,2;5,1;6,0"
    // has 4 filled cells and is refused.
    size_t filled = record.cells.size();
    while (filled > 0 && record.cells[filled - 1].trimmed().isEmpty()) --filled;
    if (filled > static_cast<size_t>(header.names.size())) {
      reason = QStringLiteral("в строке больше значений (%1), чем столбцов в заголовке (%2)")
                   .arg(filled)
                   .arg(header.names.size());
      return false;
    }
    std::vector<ImportedRow> taken;
    int empty = 0;
    // Cells under a blank letter are skipped, and cells past the header are never reached, because
    // such rows were refused above.
    for (size_t i = 1; i < record.cells.size() && i < static_cast<size_t>(header.names.size()); ++i) {
      const QString letter = header.names[static_cast<qsizetype>(i)].trimmed();
      if (letter.isEmpty()) continue;
      if (IsNoReading(record.cells[i])) {
        ++empty;
        continue;
      }
      ImportedRow one;
      one.line = record.line;
      one.row = base;
      if (!TakeThickness(record.cells[i], how, one.row, reason) ||
          !SetLabel(one.row, letter + rowName, options.stripFormulaMarks, reason)) {
        // The failing cell's label is prefixed, for example "B3: …", whether the thickness or the
        // label failed.
        reason = QStringLiteral("%1%2: %3").arg(letter, rowName, reason);
        return false;
      }
      taken.push_back(std::move(one));
    }
    reading.emptyCells += empty;
    // A row whose cells are all empty is recorded as skipped but returns true. Rows are added only
    // when every cell has parsed.
    if (taken.empty()) reading.skipped.push_back({record.line, QStringLiteral("нет ни одного показания")});
    for (ImportedRow& one : taken) reading.rows.push_back(std::move(one));
    return true;
  }
};

}  // namespace

// The function-local static is built once, on the first call.
const ImportFormatReader& GridMatrixFormat() {
  static const GridMatrixReader reader;
  return reader;
}

}  // namespace velk
