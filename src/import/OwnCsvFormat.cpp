// The program's own CSV export read back: Windows-1251, "; " between the values, no header, one line per row
// ending with CR: date; time; number; thickness in mm; "material"; velocity; "transducer". The decimals of the
// thickness give the row's "Accuracy", so a file exported and read back shows every row as before.
#include <array>

#include "import/ImportFormat.h"
#include "import/ImportRows.h"

namespace velk {

namespace {

std::optional<int32_t> TransducerCode(QStringView name) {
  for (int32_t code = 0; code <= 3; ++code)
    if (name == TMainDataModule::TransducerText(code)) return code;
  if (name == u"?") return -1;  // a code the program has no name for: it shows "?" again
  return std::nullopt;
}

std::optional<int32_t> ParseInteger(QStringView text, const QString& what, QString& reason) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  if (!ok) {
    reason = QStringLiteral("%1 не целое число: %2").arg(what, Quoted(text.trimmed()));
    return std::nullopt;
  }
  return value;
}

// Calls `line(number, text)` for every line, whatever ends it: CR (the export), LF or CR LF.
template <typename Line>
void ForEachLine(QStringView text, Line line) {
  int number = 0;
  qsizetype start = 0;
  while (start < text.size()) {
    qsizetype end = start;
    while (end < text.size() && text[end] != QLatin1Char('\n') && text[end] != QLatin1Char('\r')) ++end;
    ++number;
    if (!line(number, text.sliced(start, end - start))) return;
    if (end < text.size() && text[end] == QLatin1Char('\r') && end + 1 < text.size() &&
        text[end + 1] == QLatin1Char('\n'))
      ++end;
    start = end + 1;
  }
}

// A line as the export writes it. The material may hold quotes and semicolons: it is found from both ends.
bool ParseOwnLine(QStringView line, bool strip, ImportedRow& imported, QString& reason) {
  const QString notOwn = QStringLiteral("строка не в формате экспорта программы");
  const QStringView sep = u"; ";
  std::array<QStringView, 4> head;
  qsizetype at = 0;
  for (QStringView& part : head) {
    const qsizetype next = line.indexOf(sep, at);
    if (next < 0) {
      reason = notOwn;
      return false;
    }
    part = line.sliced(at, next - at);
    at = next + sep.size();
  }
  const QStringView rest = line.sliced(at);
  const qsizetype lastOpen = rest.lastIndexOf(u"; \"");
  if (rest.size() < 2 || !rest.startsWith(QLatin1Char('"')) || !rest.endsWith(QLatin1Char('"')) || lastOpen <= 0) {
    reason = notOwn;
    return false;
  }
  const QStringView transducer = rest.sliced(lastOpen + 3, rest.size() - lastOpen - 4);
  const QStringView middle = rest.sliced(1, lastOpen - 1);  // material"; velocity
  const qsizetype close = middle.lastIndexOf(u"\"; ");
  if (close < 0) {
    reason = notOwn;
    return false;
  }
  const std::optional<DateParts> date = ParseDateParts(head[0], reason);
  if (!date) return false;
  const std::optional<int> seconds = ParseTimeOfDay(head[1], reason);
  if (!seconds) return false;
  const std::optional<int32_t> number = ParseInteger(head[2], QStringLiteral("номер"), reason);
  if (!number) return false;
  NewRow& row = imported.row;
  if (!TakeThickness(head[3], {}, row, reason)) return false;
  const std::optional<int32_t> velocity = ParseInteger(middle.sliced(close + 3), QStringLiteral("скорость"), reason);
  if (!velocity) return false;
  const std::optional<int32_t> code = TransducerCode(transducer);
  if (!code) {
    reason = QStringLiteral("ПЭП не распознан: %1").arg(Quoted(transducer));
    return false;
  }
  imported.date = *date;
  imported.seconds = *seconds;
  imported.ownNumber = true;
  imported.ownTime = true;
  row.measurement.Number = *number;
  row.measurement.StuffVelocity = *velocity;
  row.measurement.PECType = *code;
  QString material = middle.first(close).toString();
  return CleanOwnExportMaterial(material, strip, reason) && SetCheckedMaterial(row, std::move(material), reason);
}

class OwnCsvReader final : public ImportFormatReader {
 public:
  ImportFormat Kind() const override { return ImportFormat::OwnExport; }
  QString Title() const override { return QStringLiteral("Экспорт этой программы"); }

  bool Recognises(QStringView text, const ImportOptions& options) const override {
    if (options.columns) return false;
    bool own = false;
    ForEachLine(text, [&own](int, QStringView line) {
      if (line.trimmed().isEmpty()) return true;
      ImportedRow probe;
      QString reason;
      // A material that is refused still shows the line's form.
      own = ParseOwnLine(line, true, probe, reason);
      return false;
    });
    return own;
  }

  void Read(QStringView text, const ImportOptions& options, int previewLines, ImportReading& reading) const override {
    reading.separator = QLatin1Char(';');
    // The export writes its dates day first, whatever else the file holds.
    reading.dateOrder = DateOrder::DayMonthYear;
    reading.dateOrderSource = SettingSource::File;
    reading.unitSource = SettingSource::File;
    reading.columnsInFile = 7;
    ForEachLine(text, [&](int number, QStringView line) {
      if (line.trimmed().isEmpty()) return true;
      if (static_cast<int>(reading.preview.size()) < previewLines) reading.preview.push_back({line.toString()});
      ++reading.lines;
      ImportedRow imported;
      imported.line = number;
      QString why;
      if (ParseOwnLine(line, options.stripFormulaMarks, imported, why))
        reading.rows.push_back(std::move(imported));
      else
        reading.refused.push_back({number, why});
      return true;
    });
  }
};

}  // namespace

const ImportFormatReader& OwnCsvFormat() {
  static const OwnCsvReader reader;
  return reader;
}

}  // namespace velk
