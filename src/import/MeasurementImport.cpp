/*
 * Turns the bytes of a measurement file into an ImportReading, then merges that reading into a
 * project. ReadImportFile loads the bytes under a size limit and passes them to ReadImportBytes.
 * That function decodes the text, lets the first format reader that recognises it fill the rows,
 * settles the file's date order and dates, flags readings far from their material's median, and
 * sorts the refused and skipped lists by line. The text functions describe that reading for the
 * user. PlanImport then drops rows already in the project or repeated in the file and numbers the
 * rest, and AddImportedRows plans if needed before moving the rows into the store.
 */
#include "import/MeasurementImport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include "import/ImportFormat.h"
#include "import/ImportText.h"
#include "project/DateTimeValue.h"
#include "project/ProjectRows.h"

namespace velk {

namespace {

// A reading this many times above or below the median of its material in the file is named implausible.
constexpr double kImplausibleFactor = 10;
// The median means something from this many readings of a material on.
constexpr size_t kImplausibleSample = 3;

// File gives the caller's wording `fromFile`, and Option gives a fixed phrase; Default, or any
// other value, falls through to the closing default phrase.
QString SourceText(SettingSource source, const QString& fromFile) {
  switch (source) {
    case SettingSource::File:
      return fromFile;
    case SettingSource::Option:
      return QStringLiteral("задана пользователем");
    case SettingSource::Default:
      break;
  }
  return QStringLiteral("файл её не называет, взята по умолчанию");
}

// The day and month order of the whole file from its dates; a file with both orders is refused naming a line
// of each.
void SettleDateOrder(const ImportOptions& options, ImportReading& reading) {
  // For the program's own export format, the order is left as the reading already holds it; no
  // evidence or option is consulted.
  if (reading.format == ImportFormat::OwnExport) return;
  int dayFirst = 0, monthFirst = 0;
  const auto look = [&](const DateParts& parts, int line) {
    // first == 0 marks a row with no date of its own (SettleDates gives it the file's date), so it
    // says nothing about the order.
    if (parts.first == 0) return;
    const std::optional<DateOrder> evidence = parts.Evidence();
    if (evidence == DateOrder::DayMonthYear && dayFirst == 0) dayFirst = line;
    if (evidence == DateOrder::MonthDayYear && monthFirst == 0) monthFirst = line;
  };
  if (reading.writtenDate) look(*reading.writtenDate, reading.writtenDateLine);
  for (const ImportedRow& r : reading.rows) {
    look(r.date, r.line);
    // With both kinds seen the outcome is decided, so the rest of a long file is not scanned.
    if (dayFirst != 0 && monthFirst != 0) break;
  }
  if (dayFirst != 0 && monthFirst != 0)
    throw ImportError(QStringLiteral("В файле даты записаны в двух порядках: в строке %1 первым стоит день, в "
                                     "строке %2 — месяц. Исправьте файл, чтобы все даты были в одном порядке")
                          .arg(dayFirst)
                          .arg(monthFirst));
  // Evidence from the dates beats the option; with neither, dateOrder and its source keep whatever
  // the reading already held. Dates like "05.03.2024", where both numbers are 12 or less, give no
  // evidence.
  if (dayFirst != 0 || monthFirst != 0) {
    reading.dateOrder = dayFirst != 0 ? DateOrder::DayMonthYear : DateOrder::MonthDayYear;
    reading.dateOrderSource = SettingSource::File;
  } else if (options.dateOrder) {
    reading.dateOrder = *options.dateOrder;
    reading.dateOrderSource = SettingSource::Option;
  }
}

// Every row's date and time, in the file's order; rows without a date take the file's.
void SettleDates(const ImportOptions& options, ImportReading& reading) {
  // The order must be settled first, because every In() below reads it.
  SettleDateOrder(options, reading);
  // A date written above the rows outranks the option, and an impossible written date fails the
  // whole import rather than one line.
  if (reading.writtenDate) {
    const QDate date = reading.writtenDate->In(reading.dateOrder);
    if (!date.isValid())
      throw ImportError(QStringLiteral("Строка %1: нет такой даты: %2")
                            .arg(reading.writtenDateLine)
                            .arg(Quoted(reading.writtenDate->Text())));
    reading.fileDate = date;
    reading.fileDateSource = SettingSource::File;
  } else if (options.date) {
    reading.fileDate = options.date;
    reading.fileDateSource = SettingSource::Option;
  }
  // A file date is needed only when some row lacks its own; a file whose rows are all dated
  // imports without one.
  const bool undated =
      std::any_of(reading.rows.begin(), reading.rows.end(), [](const ImportedRow& r) { return r.date.first == 0; });
  if (undated && !reading.fileDate)
    throw ImportError(
        QStringLiteral("В файле нет даты измерений (ни в строках, ни над ними): укажите её "
                       "(velk-r7-cli: --date ДАТА; в окне импорта: поле «Дата измерений»)"));
  std::set<int> refusedLines;
  for (ImportedRow& r : reading.rows) {
    // For undated rows fileDate is set here, because the check above throws otherwise.
    const QDate date = r.date.first == 0 ? *reading.fileDate : r.date.In(reading.dateOrder);
    if (!date.isValid()) {
      QString reason = QStringLiteral("нет такой даты: %1").arg(Quoted(r.date.Text()));
      // The order is named for month-first dates so the user can see why, for example,
      // "13/04/2024" in month-day-year order fails (month 13); year-first dates have one order and
      // day-first is not named.
      if (reading.dateOrder != DateOrder::DayMonthYear && !r.date.yearFirst)
        reason += QStringLiteral(" (порядок %1)").arg(DateOrderText(reading.dateOrder));
      // The set keeps one refused entry per line, even when a line yields several rows that all
      // fail.
      if (refusedLines.insert(r.line).second) reading.refused.push_back({r.line, reason});
      continue;
    }
    // r.seconds counts seconds since midnight, so it is turned into milliseconds for QTime;
    // refused rows skip this and are erased below.
    r.row.measurement.DateTime = ToDateTime(date, QTime::fromMSecsSinceStartOfDay(r.seconds * 1000));
  }
  // A refused reading of a line refuses the line's others too: nothing of a line goes in half.
  if (!refusedLines.empty())
    std::erase_if(reading.rows, [&](const ImportedRow& r) { return refusedLines.count(r.line) > 0; });
}

// The text from ThicknessText is trimmed so it can sit inside a sentence.
QString Millimetres(double metres, int places) {
  return TMainDataModule::ThicknessText(places, metres).trimmed();
}

// Readings ten times above or below the median of their material in the file.
void FindImplausible(ImportReading& reading) {
  // Thicknesses are grouped by material name; all readings with an empty name form one group.
  std::unordered_map<QString, std::vector<double>> byMaterial;
  for (const ImportedRow& r : reading.rows) byMaterial[r.row.measurement.StuffName].push_back(r.row.measurement.H);
  std::unordered_map<QString, double> medians;
  for (auto& [material, values] : byMaterial) {
    // Materials with fewer than three readings get no median, so none of their readings can be
    // flagged.
    if (values.size() < kImplausibleSample) continue;
    // nth_element only reorders this grouped copy, not the rows; for an even count it takes the
    // upper middle value: readings 1, 2, 3, 40 give median 3.
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    medians[material] = *middle;
  }
  for (ImportedRow& r : reading.rows) {
    const auto median = medians.find(r.row.measurement.StuffName);
    // !(> 0) also skips a NaN median, along with zero and negative ones, since no ratio can be
    // taken from them.
    if (median == medians.end() || !(median->second > 0)) continue;
    const double h = r.row.measurement.H, m = median->second;
    // The bounds are inclusive: with median 2, readings from 0.2 to 20 pass, while 25 is flagged
    // as 13 times larger (12.5 rounded away from zero).
    if (h <= m * kImplausibleFactor && h >= m / kImplausibleFactor) continue;
    // Flagged rows stay in rows; only DropImplausibleRows removes them, when the caller asks.
    r.implausible = true;
    const QString material =
        r.row.measurement.StuffName.isEmpty() ? QStringLiteral("без названия") : Quoted(r.row.measurement.StuffName);
    // Both the reading and the median are written with the row's own Accuracy as decimals.
    reading.implausible.push_back(
        {r.line, QStringLiteral("%1 мм%2 — в %3 раз %4 медианы материала %5 (%6 мм)")
                     .arg(Millimetres(h, r.row.measurement.Accuracy),
                          r.row.label.isEmpty() ? QString() : QStringLiteral(" (точка %1)").arg(r.row.label))
                     .arg(h > m ? std::round(h / m) : std::round(m / h))
                     .arg(h > m ? QStringLiteral("больше") : QStringLiteral("меньше"), material,
                          Millimetres(m, r.row.measurement.Accuracy))});
  }
}

// A stable sort keeps several entries of the same line in the order they were added.
void SortByLine(std::vector<RefusedLine>& lines) {
  std::stable_sort(lines.begin(), lines.end(),
                   [](const RefusedLine& a, const RefusedLine& b) { return a.line < b.line; });
}

}  // namespace

// --- Kinds of file -------------------------------------------------------------------------------

std::vector<const ImportFormatReader*> ImportFormatReaders() {
  // The order matters: ReadImportBytes takes the first reader that recognises the text, so the
  // delimited reader, tried last, gets only what the other two turn down.
  return {&OwnCsvFormat(), &GridMatrixFormat(), &DelimitedFormat()};
}

// A kind with no reader falls back to the delimited one, so callers always get a reader for
// Title().
const ImportFormatReader& ReaderOf(ImportFormat format) {
  for (const ImportFormatReader* reader : ImportFormatReaders())
    if (reader->Kind() == format) return *reader;
  return DelimitedFormat();
}

// --- Reading -------------------------------------------------------------------------------------

ImportReading ReadImportBytes(const QByteArray& bytes, const ImportOptions& options, int previewLines) {
  // The material name is limited to 16 QString units and is checked before the bytes are decoded.
  if (options.material.size() > 16) throw ImportError(QStringLiteral("Название материала длиннее %1 знаков").arg(16));
  ImportReading reading;
  DecodedText decoded = DecodeImportText(bytes);
  reading.encoding = decoded.encoding;
  const QStringView text(decoded.text);
  // Text of only whitespace is refused here rather than yielding an empty reading.
  if (text.trimmed().isEmpty()) throw ImportError(QStringLiteral("В файле нет ни одной строки с измерением"));
  // When no reader recognises the text, nothing is read, format keeps its default and rows stay
  // empty; the steps below still run.
  for (const ImportFormatReader* reader : ImportFormatReaders()) {
    if (!reader->Recognises(text, options)) continue;
    reading.format = reader->Kind();
    reader->Read(text, options, previewLines, reading);
    break;
  }
  // Dates come first: their refused lines are erased before FindImplausible, so they do not take
  // part in the medians.
  SettleDates(options, reading);
  FindImplausible(reading);
  // Readers and SettleDates append entries out of line order, so both lists are sorted for the
  // messages.
  SortByLine(reading.refused);
  SortByLine(reading.skipped);
  return reading;
}

QByteArray ReadImportFileBytes(const QString& path) {
  const QString shown = QDir::toNativeSeparators(path);
  const QFileInfo info(path);
  // A path that exists but is not a regular file is refused before opening; a missing path reaches
  // open(), and its error text is reported.
  if (info.exists() && !info.isFile())
    throw ImportError(QStringLiteral("«%1» не файл, а папка или устройство").arg(shown));
  const auto tooLarge = [&shown] {
    return ImportError(QStringLiteral("Файл «%1» слишком велик для импорта (не больше %2 МБ)")
                           .arg(shown)
                           .arg(kMaxImportBytes / (1024 * 1024)));
  };
  // A file whose size is known to be too big is refused without reading it.
  if (info.exists() && info.size() > kMaxImportBytes) throw tooLarge();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw ImportError(QStringLiteral("Не удалось прочитать файл «%1»: %2").arg(shown, file.errorString()));
  // At most one byte beyond the limit is read: getting that byte proves the file is too large
  // without reading all of it, even when the size check above did not catch it.
  QByteArray bytes = file.read(kMaxImportBytes + 1);
  if (file.error() != QFileDevice::NoError)
    throw ImportError(QStringLiteral("Не удалось прочитать файл «%1»: %2").arg(shown, file.errorString()));
  if (bytes.size() > kMaxImportBytes) throw tooLarge();
  return bytes;
}

ImportReading ReadImportFile(const QString& path, const ImportOptions& options, int previewLines) {
  const QByteArray bytes = ReadImportFileBytes(path);
  try {
    return ReadImportBytes(bytes, options, previewLines);
  } catch (const ImportError& e) {
    // Errors from reading the bytes already name the file and are thrown before the try; only
    // errors from ReadImportBytes get the file name prefixed.
    throw ImportError(QStringLiteral("Файл «%1»: %2").arg(QDir::toNativeSeparators(path), e.Message()));
  }
}

// The preview splits by the separator guessed for delimited text, whatever format the file turns
// out to be; blank records are skipped and do not count toward `lines`.
std::vector<QStringList> ImportPreviewCells(const QByteArray& bytes, int lines) {
  const DecodedText decoded = DecodeImportText(bytes);
  RecordReader reader(decoded.text, DelimitedSeparatorOf(decoded.text));
  std::vector<QStringList> cells;
  TextRecord record;
  while (static_cast<int>(cells.size()) < lines && reader.Next(record))
    if (!record.IsBlank()) cells.push_back(record.List());
  return cells;
}

// --- Texts ---------------------------------------------------------------------------------------

QString RefusedLinesText(const std::vector<RefusedLine>& refused) {
  QString text;
  // Each entry ends in a newline, so an empty list gives an empty string.
  for (const RefusedLine& r : refused) text += QStringLiteral("Строка %1: %2\n").arg(r.line).arg(r.reason);
  return text;
}

QString ImportSettingsText(const ImportReading& reading) {
  QString text =
      QStringLiteral("Вид файла: %1\nКодировка: %2\n").arg(ReaderOf(reading.format).Title(), reading.encoding);
  QString unit = QStringLiteral("Единица толщины: %1 (%2)")
                     .arg(ThicknessUnitText(reading.unit),
                          SourceText(reading.unitSource, reading.format == ImportFormat::OwnExport
                                                             ? QStringLiteral("формат экспорта")
                                                             : QStringLiteral("указана в файле")));
  // unitInCells means some values carried their own unit in the cell, which overrides the
  // file-wide one shown here.
  if (reading.unitInCells) unit += QStringLiteral("; у части значений единица указана в ячейке");
  text += unit + QLatin1Char('\n');
  text += QStringLiteral("Порядок дат: %1 (%2)\n")
              .arg(DateOrderText(reading.dateOrder),
                   reading.dateOrderSource == SettingSource::File ? QStringLiteral("по датам файла")
                   : reading.dateOrderSource == SettingSource::Option
                       ? QStringLiteral("задан пользователем")
                       : QStringLiteral("даты файла его не определяют, взят по умолчанию"));
  if (reading.fileDate)
    text += QStringLiteral("Дата строк без даты: %1 (%2)\n")
                .arg(TMainDataModule::DateText(ToDateTime(*reading.fileDate, QTime(0, 0))),
                     reading.fileDateSource == SettingSource::File
                         ? QStringLiteral("из строки %1 файла").arg(reading.writtenDateLine)
                         : QStringLiteral("задана пользователем"));
  // Own export files have fixed columns, so the column list and the header line are written only
  // for other formats.
  if (reading.format != ImportFormat::OwnExport) {
    QStringList columns;
    constexpr size_t kListedColumns = 40;
    size_t listed = 0;
    for (size_t i = 0; i < reading.mapping.columns.size(); ++i) {
      const ImportColumn column = reading.mapping.columns[i];
      if (column == ImportColumn::Skip) continue;
      // Skipped columns do not count; the 41st mapped column becomes "…" and the listing stops.
      if (++listed > kListedColumns) {
        columns << QStringLiteral("…");
        break;
      }
      // headerNames may be shorter than the mapping (no header, or a short one); the name is then
      // empty and simplified() drops the double space it leaves. Column numbers are shown from 1.
      const QString name = i < static_cast<size_t>(reading.headerNames.size())
                               ? Quoted(reading.headerNames[static_cast<qsizetype>(i)].trimmed())
                               : QString();
      QString title = ColumnTitle(column);
      // A thickness column whose mapping names a reading gets that name in parentheses.
      if (const QString reading_ = reading.mapping.ReadingName(i);
          column == ImportColumn::Thickness && !reading_.isEmpty())
        title += QStringLiteral(" (%1)").arg(reading_);
      columns << QStringLiteral("%1 %2 → %3").arg(i + 1).arg(name, title).simplified();
    }
    text += QStringLiteral("Столбцы: %1\n").arg(columns.join(QStringLiteral("; ")));
    if (reading.header) text += QStringLiteral("Заголовок: строка %1\n").arg(reading.headerLine);
  }
  return text;
}

QStringList ImportRowTitles() {
  return {QStringLiteral("Строка"), QStringLiteral("Дата, время"), QStringLiteral("№"),
          QStringLiteral("Точка"),  QStringLiteral("H, мм"),       QStringLiteral("Материал")};
}

QStringList ImportRowCells(const ImportedRow& r) {
  const TMeasurement& m = r.row.measurement;
  return {QString::number(r.line),
          TMainDataModule::DateText(m.DateTime) + QLatin1Char(' ') + TMainDataModule::TimeText(m.DateTime),
          r.ownNumber || m.Number != 0 ? QString::number(m.Number) : QStringLiteral("(новый)"),
          r.row.label,
          Millimetres(m.H, m.Accuracy),
          m.StuffName};
}

QString ImportRowsText(const ImportReading& reading, int count) {
  QString text =
      QStringLiteral("Первые строки, как они будут записаны (%1):\n").arg(ImportRowTitles().join(QStringLiteral("; ")));
  // A count of zero or less lists no rows, only the title line.
  for (size_t i = 0; i < reading.rows.size() && static_cast<int>(i) < count; ++i)
    text += QStringLiteral("  ") + ImportRowCells(reading.rows[i]).join(QStringLiteral("; ")) + QLatin1Char('\n');
  return text;
}

QString ImportSummaryText(const ImportReading& reading, const AddedRows& added) {
  // After AddImportedRows, added.skipped already includes the duplicates PlanImport found.
  QString text = QStringLiteral("Прочитано строк: %1\nДобавлено: %2\nПропущено (уже в проекте): %3\n")
                     .arg(reading.lines)
                     .arg(added.added)
                     .arg(added.skipped);
  text += QStringLiteral("Единица толщины: %1; порядок дат: %2; кодировка: %3\n")
              .arg(ThicknessUnitText(reading.unit), DateOrderText(reading.dateOrder), reading.encoding);
  if (reading.emptyCells > 0) text += QStringLiteral("Пустых ячеек и N/A (пропущены): %1\n").arg(reading.emptyCells);
  if (!reading.refused.empty())
    text += QStringLiteral("Строк с ошибками: %1\n").arg(reading.refused.size()) + RefusedLinesText(reading.refused);
  if (!reading.skipped.empty())
    text += QStringLiteral("Пропущенные строки: %1\n").arg(reading.skipped.size()) + RefusedLinesText(reading.skipped);
  if (!reading.implausible.empty())
    text += QStringLiteral("Неправдоподобные показания: %1\n").arg(reading.implausible.size()) +
            RefusedLinesText(reading.implausible);
  return text;
}

// Calling this before PlanImport keeps the dropped rows out of the duplicate checks and the
// numbering; once a reading is planned, PlanImport does not run again.
void DropImplausibleRows(ImportReading& reading) {
  for (const ImportedRow& r : reading.rows)
    if (r.implausible)
      reading.skipped.push_back({r.line, QStringLiteral("неправдоподобное показание оставлено без импорта")});
  std::erase_if(reading.rows, [](const ImportedRow& r) { return r.implausible; });
  SortByLine(reading.skipped);
}

// --- Into the project ----------------------------------------------------------------------------

namespace {

// A row without a number of its own is known by its moment, label and thickness (to the nanometre).
struct ContentKey {
  TDateTime dateTime;
  QString label;
  // Comes from Nanometres, so a non-finite thickness is stored as -1.
  long long nanometres;
  bool operator<(const ContentKey& o) const {
    // The multiset is searched for an exact match, so any strict order over all three fields will
    // do.
    return std::tie(dateTime, nanometres, label) < std::tie(o.dateTime, o.nanometres, o.label);
  }
};

long long Nanometres(double metres) {
  return std::isfinite(metres) ? std::llround(metres * 1e9) : -1;
}

// The rows of the file that repeat an earlier row's own date-time and number: index → the earlier row's line.
std::unordered_map<size_t, int> RepeatedInTheFile(const std::vector<ImportedRow>& rows) {
  // Only rows with their own number take part; PlanImport matches unnumbered rows by content
  // instead.
  std::vector<size_t> numbered;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].ownNumber) numbered.push_back(i);
  const auto key = [&rows](size_t i) {
    return std::pair{rows[i].row.measurement.DateTime, rows[i].row.measurement.Number};
  };
  std::stable_sort(numbered.begin(), numbered.end(), [&](size_t a, size_t b) { return key(a) < key(b); });
  std::unordered_map<size_t, int> repeated;
  size_t runStart = 0;  // the first row of a run of equal keys, in the file's order
  for (size_t k = 1; k < numbered.size(); ++k) {
    if (key(numbered[k]) != key(numbered[runStart])) {
      runStart = k;
      continue;
    }
    repeated.emplace(numbered[k], rows[numbered[runStart]].line);
  }
  return repeated;
}

}  // namespace

void PlanImport(const TMainDataModule& store, ImportReading& reading) {
  // PlanImport drops and numbers rows, so a second call returns at once; AddImportedRows relies on
  // this when the caller has already planned.
  if (reading.planned) return;
  reading.planned = true;
  const ProjectRows project = ReadProjectRows(store);
  // Sorted, and looked up by halving: a project and a file may hold a million rows each.
  std::vector<std::pair<TDateTime, int32_t>> keys;
  std::multiset<ContentKey> contents;
  keys.reserve(static_cast<size_t>(project.size()));
  // Starting at 0 means new numbers begin at 1 in an empty project, and negative numbers never
  // lower the start.
  int64_t largest = 0;
  for (int i = 0; i < project.size(); ++i) {
    const size_t row = static_cast<size_t>(i);
    // A project row without a number counts as 0.
    const int32_t number = project.Number.ValueOr(row, 0);
    keys.emplace_back(project.DateTime[row], number);
    contents.insert({project.DateTime[row], project.labels[row], Nanometres(project.H[row])});
    largest = std::max<int64_t>(largest, number);
  }
  std::sort(keys.begin(), keys.end());
  // Numbers in the file raise the start too, including those of rows later skipped, so new numbers
  // never meet a number the file keeps.
  for (const ImportedRow& r : reading.rows)
    if (r.ownNumber) largest = std::max<int64_t>(largest, r.row.measurement.Number);

  const std::unordered_map<size_t, int> repeated = RepeatedInTheFile(reading.rows);
  std::vector<ImportedRow> kept;
  kept.reserve(reading.rows.size());
  int64_t next = largest + 1;
  for (size_t i = 0; i < reading.rows.size(); ++i) {
    ImportedRow& r = reading.rows[i];
    TMeasurement& m = r.row.measurement;
    if (r.ownNumber) {
      // The project check runs before the in-file one, so a repeated row that is already in the
      // project is reported as in the project.
      if (std::binary_search(keys.begin(), keys.end(), std::pair{m.DateTime, m.Number})) {
        reading.skipped.push_back(
            {r.line, QStringLiteral("уже в проекте (та же дата, время и номер %1)").arg(m.Number)});
        ++reading.duplicates;
        continue;
      }
      if (const auto earlier = repeated.find(i); earlier != repeated.end()) {
        reading.skipped.push_back(
            {r.line, QStringLiteral("повторяет строку %1 файла (та же дата, время и номер)").arg(earlier->second)});
        ++reading.duplicates;
        continue;
      }
    } else {
      // Equal rows are found by an exact match on all three fields; erasing one lets two identical
      // file rows against one project row skip the first and keep the second. Unnumbered file rows
      // are not compared with each other.
      const auto same = contents.find({m.DateTime, r.row.label, Nanometres(m.H)});
      if (same != contents.end()) {
        contents.erase(same);  // one project row answers for one row of the file
        reading.skipped.push_back({r.line, QStringLiteral("уже в проекте (та же дата, точка и толщина)")});
        ++reading.duplicates;
        continue;
      }
      // Fails on the first unnumbered row once numbering would pass the int32 range, for example
      // when the largest number is already 2147483647.
      if (next > std::numeric_limits<int32_t>::max())
        throw ImportError(QStringLiteral("Номера измерений исчерпаны: в проекте или файле есть номер %1").arg(largest));
      // New numbers go in file order and are consecutive from largest + 1.
      m.Number = static_cast<int32_t>(next++);
    }
    kept.push_back(std::move(r));
  }
  reading.rows = std::move(kept);
  // skipped already held entries from reading and dropping, so the new ones are sorted in with
  // them.
  SortByLine(reading.skipped);
}

AddedRows AddImportedRows(TMainDataModule& store, ImportReading& reading) {
  PlanImport(store, reading);
  std::vector<NewRow> rows;
  rows.reserve(reading.rows.size());
  // The rows are moved out and reading.rows is emptied and shrunk, so a large file's rows are not
  // held twice while the store adds them.
  for (ImportedRow& r : reading.rows) rows.push_back(std::move(r.row));
  reading.rows.clear();
  reading.rows.shrink_to_fit();
  AddedRows added = store.AddRows(rows, ImportEditText());
  // Rows skipped by PlanImport are added to the store's own skipped count, so the summary's
  // skipped total covers both.
  added.skipped += reading.duplicates;
  return added;
}

}  // namespace velk
