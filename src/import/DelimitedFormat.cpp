// Delimited text (";", "," or tab) whose header names its columns, below any preamble ("Inspection Date: …"),
// or read by an explicit column mapping; one reading per row, or several (angles, tml-1…n) labelled from the
// row's label and their column.
#include <algorithm>
#include <cmath>

#include "import/ImportFormat.h"
#include "import/ImportRows.h"

namespace velk {

namespace {

// A preamble is short: the header is looked for among the first records only.
constexpr int kHeaderSearchRecords = 100;
// The decimal separator is told from the first rows' numbers.
constexpr int kDecimalSearchRecords = 500;
// Velocities above this are no sound velocity in a solid.
constexpr double kMaxVelocity = 99999;

// The result of scanning with one separator. A line of 0 means no header was found. named counts
// the non-Skip columns and is used to break ties between separators. error and namesDate feed the
// message when no mapping is found.
struct HeaderFound {
  QChar separator;
  int line = 0;
  int named = 0;
  std::optional<ColumnMapping> mapping;
  QStringList names;
  QString error;  // the header names a unit the import does not know
  bool namesDate = false;
};

// Counts the columns that map to something, so "Thickness;Foo;Comment" gives 2.
int NamedColumns(const ColumnMapping& mapping) {
  return static_cast<int>(std::count_if(mapping.columns.begin(), mapping.columns.end(),
                                        [](ImportColumn c) { return c != ImportColumn::Skip; }));
}

// Scans at most 100 non-blank records, since blanks do not count toward the limit. It stops at the
// first record that FromHeader accepts, or at the first whose unit makes it throw; in that case
// the line and the message are kept, so the error can be reported later.
HeaderFound FindHeaderWith(QStringView text, QChar separator) {
  HeaderFound found;
  found.separator = separator;
  RecordReader reader(text, separator);
  TextRecord record;
  for (int seen = 0; seen < kHeaderSearchRecords && reader.Next(record);) {
    if (record.IsBlank()) continue;
    ++seen;
    const QStringList names = record.List();
    try {
      if (std::optional<ColumnMapping> mapping = ColumnMapping::FromHeader(names)) {
        found.line = record.line;
        found.named = NamedColumns(*mapping);
        found.mapping = std::move(mapping);
        found.names = names;
        return found;
      }
    } catch (const ImportError& e) {
      found.line = record.line;
      found.error = e.Message();
      found.names = names;
      return found;
    }
    // Only records that produced no mapping get here. A "date" or "дата" cell anywhere marks the
    // file as having a date but no thickness column.
    for (const QString& name : names) {
      const QString lower = name.trimmed().toLower();
      found.namesDate = found.namesDate || lower == u"дата" || lower == u"date";
    }
  }
  return found;
}

// The first line that names a thickness column, with the separator that makes it one.
HeaderFound FindHeader(QStringView text) {
  // Tries tab, ';' and ',' in turn. The earliest header line wins. On the same line the separator
  // naming more columns wins, and on equal counts the one tried first wins. namesDate is combined
  // over all three scans, whichever separator is chosen.
  HeaderFound best;
  bool namesDate = false;
  for (const QChar separator : {QLatin1Char('\t'), QLatin1Char(';'), QLatin1Char(',')}) {
    HeaderFound found = FindHeaderWith(text, separator);
    namesDate = namesDate || found.namesDate;
    if (found.line == 0) continue;
    if (best.line == 0 || found.line < best.line || (found.line == best.line && found.named > best.named))
      best = std::move(found);
  }
  best.namesDate = namesDate;
  return best;
}

// Returns SeparatorOf the first non-blank line, or ';' when the text is blank. With CRLF endings
// the '\n' after a '\r' yields an empty line, which is skipped.
QChar FirstLineSeparator(QStringView text) {
  qsizetype start = 0;
  while (start < text.size()) {
    qsizetype end = start;
    while (end < text.size() && text[end] != QLatin1Char('\n') && text[end] != QLatin1Char('\r')) ++end;
    const QStringView line = text.sliced(start, end - start);
    if (!line.trimmed().isEmpty()) return SeparatorOf(line);
    start = end + 1;
  }
  return QLatin1Char(';');
}

// ',' or '.' as the numbers of the first rows show it; a comma-separated file has decimal points.
QChar DecimalOf(QStringView text, QChar separator, const ColumnMapping& mapping, int headerLine) {
  // With ',' as the separator a decimal comma would split the cell, so the numbers must use
  // points.
  if (separator == QLatin1Char(',')) return QLatin1Char('.');
  // Counts commas and points in the thickness cells of up to 500 non-blank records below the
  // header. For example, three "1,5" cells against one "2.0" give ','. A tie goes to '.', and a
  // null QChar is returned when no thickness cell holds either.
  int commas = 0, points = 0;
  RecordReader reader(text, separator);
  TextRecord record;
  for (int seen = 0; seen < kDecimalSearchRecords && reader.Next(record);) {
    if (record.line <= headerLine || record.IsBlank()) continue;
    ++seen;
    for (size_t i = 0; i < mapping.columns.size() && i < record.cells.size(); ++i) {
      if (mapping.columns[i] != ImportColumn::Thickness) continue;
      commas += record.cells[i].contains(QLatin1Char(','));
      points += record.cells[i].contains(QLatin1Char('.'));
    }
  }
  if (commas > points) return QLatin1Char(',');
  return points > 0 ? QLatin1Char('.') : QChar();
}

// Per-file values shared by every ReadRecord call. options and mapping are references, so they
// must outlive the context. headerCells is 0 under an explicit mapping, which turns off the
// extra-cells check.
struct RowContext {
  const ImportOptions& options;
  const ColumnMapping& mapping;
  QChar decimal;
  size_t headerCells = 0;              // 0: no header
  std::vector<size_t> readingColumns;  // the thickness columns, in order
};

// Trailing empty cells do not count. With the header "Label,Thickness" (2 cells), the row "A1,1,5"
// has 3 filled cells and gets this reason, while "A1,1.5," trims to 2 and passes.
QString MoreCellsReason(const TextRecord& record, size_t headerCells) {
  size_t filled = record.cells.size();
  while (filled > headerCells && record.cells[filled - 1].trimmed().isEmpty()) --filled;
  if (filled <= headerCells) return {};
  return QStringLiteral(
             "в строке больше значений (%1), чем столбцов в заголовке (%2): лишний разделитель или "
             "десятичная запятая без кавычек")
      .arg(filled)
      .arg(headerCells);
}

// The values of one record; its readings become rows. False with `reason` refuses the whole line.
bool ReadRecord(const TextRecord& record, const RowContext& context, QString& lastMaterial, ImportReading& reading,
                QString& reason) {
  // Fills one base row from the non-thickness columns. The first bad cell sets reason and returns
  // false, and the caller then refuses the whole line.
  const ColumnMapping& mapping = context.mapping;
  ImportedRow base;
  base.line = record.line;
  NewRow& row = base.row;
  // A number is always present. Velocity and transducer stay off unless a column sets them.
  row.hasNumber = true;
  row.hasVelocity = false;
  row.hasTransducer = false;
  QString material = context.options.material;
  QString label;
  std::optional<ThicknessUnit> rowUnit;
  const std::vector<size_t>& readings = context.readingColumns;
  // Columns past the end of the record read as empty, so short rows are allowed.
  for (size_t i = 0; i < mapping.columns.size(); ++i) {
    const QStringView cell = i < record.cells.size() ? record.cells[i].trimmed() : QStringView();
    switch (mapping.columns[i]) {
      case ImportColumn::Skip:
        break;
      case ImportColumn::DateTime: {
        if (cell.isEmpty()) break;
        // The date and time are split at the first space, or else at 'T'. A cell with neither is
        // read as a date alone and leaves the time unset.
        qsizetype split = cell.indexOf(QLatin1Char(' '));
        if (split < 0) split = cell.indexOf(QLatin1Char('T'));
        const std::optional<DateParts> date = ParseDateParts(split < 0 ? cell : cell.first(split), reason);
        if (!date) return false;
        base.date = *date;
        if (split >= 0) {
          const std::optional<int> seconds = ParseTimeOfDay(cell.sliced(split + 1), reason);
          if (!seconds) return false;
          base.seconds = *seconds;
          base.ownTime = true;
        }
        break;
      }
      case ImportColumn::Date:
        if (cell.isEmpty()) break;
        if (const std::optional<DateParts> date = ParseDateParts(cell, reason))
          base.date = *date;
        else
          return false;
        break;
      case ImportColumn::Time:
        if (cell.isEmpty()) break;
        if (const std::optional<int> seconds = ParseTimeOfDay(cell, reason)) {
          base.seconds = *seconds;
          base.ownTime = true;
        } else {
          return false;
        }
        break;
      // Thickness cells are read after this loop, because a Unit column further right can change
      // how they are read.
      case ImportColumn::Thickness:
        break;
      case ImportColumn::Number: {
        if (cell.isEmpty()) break;
        bool ok = false;
        const int number = cell.toInt(&ok);
        if (!ok) {
          reason = QStringLiteral("номер не целое число: %1").arg(Quoted(cell));
          return false;
        }
        row.measurement.Number = number;
        base.ownNumber = true;
        break;
      }
      case ImportColumn::Material:
        if (!cell.isEmpty()) {
          // A blank cell keeps the option's material, not the previous row's. lastMaterial is
          // replaced only when the text changes, so a run of equal cells reuses one QString.
          if (cell != lastMaterial) lastMaterial = cell.toString();
          material = lastMaterial;
        }
        break;
      case ImportColumn::Velocity: {
        if (cell.isEmpty()) break;
        QStringView rest;
        // The number comes first and any unit follows it. With no unit the header's factor
        // applies, or 1, so "5920" becomes 5920.
        const std::optional<DecimalValue> value = ParseDecimalPrefix(cell, context.decimal, rest);
        std::optional<double> factor =
            rest.isEmpty() ? mapping.velocityFactor.value_or(1.0) : VelocityFactorNamed(rest);
        if (!value || !factor) {
          reason = !value ? QStringLiteral("скорость не число: %1").arg(Quoted(cell))
                          : QStringLiteral("единица скорости не распознана: %1").arg(Quoted(rest));
          return false;
        }
        // The velocity is rounded to a whole value. Anything below 0 or above 99999 is refused.
        const double velocity = std::round(value->value * *factor);
        if (velocity < 0 || velocity > kMaxVelocity) {
          reason = QStringLiteral("скорость вне пределов 0…%1 м/с: %2").arg(kMaxVelocity).arg(Quoted(cell));
          return false;
        }
        row.measurement.StuffVelocity = static_cast<int32_t>(velocity);
        row.hasVelocity = true;
        break;
      }
      case ImportColumn::Label:
        label = cell.toString();
        break;
      case ImportColumn::Comment:
        row.comment = cell.toString();
        if (!CleanOutsideText(row.comment, QStringLiteral("комментарий"), context.options.stripFormulaMarks, reason))
          return false;
        break;
      case ImportColumn::Unit:
        if (cell.isEmpty()) break;
        rowUnit = ThicknessUnitNamed(cell);
        if (!rowUnit) {
          reason = QStringLiteral("единица толщины не распознана: %1").arg(Quoted(cell));
          return false;
        }
        // Once any row names its own unit, the reading reports units as given in the cells.
        reading.unitInCells = true;
        break;
    }
  }
  // The material is set after the loop, so the option's material applies when no Material cell
  // filled it.
  if (!SetMaterial(row, material, context.options.stripFormulaMarks, reason)) return false;
  // A unit given in the row's own Unit cell beats the unit settled for the file.
  const ThicknessReading how{rowUnit.value_or(reading.unit), context.decimal};
  const auto cellOf = [&record](size_t i) { return i < record.cells.size() ? record.cells[i] : QStringView(); };
  // With one reading the row keeps the file's number and label unchanged.
  if (readings.size() == 1) {
    if (!TakeThickness(cellOf(readings[0]), how, row, reason)) return false;
    if (!label.isEmpty() && !SetLabel(row, label, context.options.stripFormulaMarks, reason)) return false;
    // A thickness cell that ends in a non-digit, such as "5.2 mm", also counts as a unit given in
    // the cells.
    if (cellOf(readings[0]).trimmed().size() > 0 && !cellOf(readings[0]).trimmed().back().isDigit())
      reading.unitInCells = true;
    reading.rows.push_back(std::move(base));
    return true;
  }
  // Several readings: one row each, told apart by their labels; the file's number is the line's, not theirs.
  base.ownNumber = false;
  std::vector<ImportedRow> taken;
  int empty = 0;
  for (const size_t i : readings) {
    // Cells without a reading are counted in emptyCells and are not refused.
    if (IsNoReading(cellOf(i))) {
      ++empty;
      continue;
    }
    ImportedRow one = base;
    if (!TakeThickness(cellOf(i), how, one.row, reason)) {
      // The reason is prefixed with the reading's name, giving for example "45°: …".
      reason = QStringLiteral("%1: %2").arg(mapping.ReadingName(i), reason);
      return false;
    }
    const QString name = mapping.ReadingName(i);
    // The label "P1" with the reading "45°" gives "P1-45°". With no label the row is just "45°".
    const QString full = label.isEmpty() ? name : QStringLiteral("%1-%2").arg(label, name);
    if (!SetLabel(one.row, full, context.options.stripFormulaMarks, reason)) return false;
    taken.push_back(std::move(one));
  }
  reading.emptyCells += empty;
  // A line where every reading is empty goes to skipped, not refused, and still counts as read.
  if (taken.empty()) {
    reading.skipped.push_back({record.line, QStringLiteral("нет ни одного показания")});
    return true;
  }
  // Rows are added only after every reading has parsed, so one bad cell adds nothing from the
  // line.
  for (ImportedRow& one : taken) reading.rows.push_back(std::move(one));
  return true;
}

// The unit of thicknesses that name none: the header's, a preamble's, the option's, or millimetres.
void SettleUnit(const ColumnMapping& mapping, const ImportOptions& options, ImportReading& reading) {
  // A unit from the header wins over everything. The option is used only if a preamble setting did
  // not already mark the unit as coming from the file. Otherwise reading.unit keeps whatever it
  // held.
  if (mapping.thicknessUnit) {
    reading.unit = *mapping.thicknessUnit;
    reading.unitSource = SettingSource::File;
  } else if (reading.unitSource != SettingSource::File && options.unit) {
    reading.unit = *options.unit;
    reading.unitSource = SettingSource::Option;
  }
}

// Recognises accepts any text.
class DelimitedReader final : public ImportFormatReader {
 public:
  ImportFormat Kind() const override { return ImportFormat::Delimited; }
  QString Title() const override { return QStringLiteral("Текст со столбцами"); }
  bool Recognises(QStringView, const ImportOptions&) const override { return true; }

  void Read(QStringView text, const ImportOptions& options, int previewLines, ImportReading& reading) const override {
    const HeaderFound header = FindHeader(text);
    // An unknown unit in a header is fatal only when there is no explicit mapping to fall back on.
    if (!header.error.isEmpty() && !options.columns) throw ImportError(header.error);
    if (options.columns) {
      reading.mapping = *options.columns;
      // An explicit mapping still uses a found header's separator. Without a header it guesses
      // from the first line.
      reading.separator = header.line > 0 ? header.separator : FirstLineSeparator(text);
    } else if (header.mapping) {
      reading.mapping = *header.mapping;
      reading.separator = header.separator;
    } else if (header.namesDate) {
      throw ImportError(QStringLiteral("В файле нет столбца толщины"));
    } else {
      throw ImportError(
          QStringLiteral("В файле нет названий столбцов (толщины, даты) ни в одной из первых строк: укажите, какие "
                         "в нём столбцы"));
    }
    reading.header = header.line > 0;
    reading.headerLine = header.line;
    reading.headerNames = header.names;
    const ColumnMapping& mapping = reading.mapping;
    // The decimal is guessed only after the mapping is known, because only thickness cells are
    // examined.
    RowContext context{options,
                       mapping,
                       DecimalOf(text, reading.separator, mapping, header.line),
                       options.columns ? 0 : static_cast<size_t>(header.names.size()),
                       {}};
    for (size_t i = 0; i < mapping.columns.size(); ++i)
      if (mapping.columns[i] == ImportColumn::Thickness) context.readingColumns.push_back(i);

    // About one row per line, so that the vector is not grown a million times.
    reading.rows.reserve(static_cast<size_t>(std::max(text.count(QLatin1Char('\n')), text.count(QLatin1Char('\r')))) *
                             static_cast<size_t>(std::max(1, mapping.Readings())) +
                         1);
    RecordReader reader(text, reading.separator);
    TextRecord record;
    QString lastMaterial;
    bool unitSettled = false;
    while (reader.Next(record)) {
      // The preview takes the first non-blank records as split, preamble and header included.
      if (static_cast<int>(reading.preview.size()) < previewLines && !record.IsBlank())
        reading.preview.push_back(record.List());
      reading.columnsInFile = std::max(reading.columnsInFile, static_cast<int>(record.cells.size()));
      // Records above the header are preamble settings. With no header, header.line is 0 and
      // nothing counts as preamble.
      if (record.line < header.line) {
        TakeFileSetting(record, false, reading);
        continue;
      }
      // The unit is settled once, at the first record at or below the header. By then every
      // preamble setting has been read, so a preamble unit is not overridden by the option.
      if (!unitSettled) {
        SettleUnit(mapping, options, reading);
        unitSettled = true;
      }
      if (record.line == header.line || record.IsBlank()) continue;
      // A record whose quote never closes is counted as a line and refused.
      if (record.unclosedQuote) {
        ++reading.lines;
        reading.refused.push_back({record.line, QStringLiteral("кавычка открыта и не закрыта до конца файла")});
        continue;
      }
      // A record with no thickness cells may be a setting line below the header. If
      // TakeFileSetting takes it, it is not counted as a data line.
      if (HasNoReadings(record, mapping) && TakeFileSetting(record, true, reading)) continue;
      ++reading.lines;
      QString reason;
      // The extra-cells check runs first. Its reason, or else the one from ReadRecord, is what
      // gets stored for the refused line.
      if (context.headerCells > 0) reason = MoreCellsReason(record, context.headerCells);
      if (reason.isEmpty() && ReadRecord(record, context, lastMaterial, reading, reason)) continue;
      reading.refused.push_back({record.line, reason});
    }
    // This covers a text that ends before reaching the header line.
    if (!unitSettled) SettleUnit(mapping, options, reading);
  }

 private:
  // True when every thickness cell of the record is blank, including when the record is shorter
  // than those columns.
  static bool HasNoReadings(const TextRecord& record, const ColumnMapping& mapping) {
    for (size_t i = 0; i < mapping.columns.size() && i < record.cells.size(); ++i)
      if (mapping.columns[i] == ImportColumn::Thickness && !record.cells[i].trimmed().isEmpty()) return false;
    return true;
  }
};

}  // namespace

// Uses the same search as Read, so a caller sees the separator the import would pick.
QChar DelimitedSeparatorOf(QStringView text) {
  const HeaderFound header = FindHeader(text);
  return header.line > 0 ? header.separator : FirstLineSeparator(text);
}

const ImportFormatReader& DelimitedFormat() {
  // The function-local static is built once, on the first call.
  static const DelimitedReader reader;
  return reader;
}

}  // namespace velk
