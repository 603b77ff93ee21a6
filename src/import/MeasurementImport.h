#pragma once
// Measurements read from other files into rows of the project store.
//
// The kinds of file (one reader each, ImportFormat.h): the program's own CSV export; delimited text whose
// header names its columns, below any preamble, with one or several readings per row; the lettered grid
// matrix of a survey. The text is decoded and split by ImportText.h, its values read by ImportValues.h. The
// unit, the day and month order and the date of the whole file are settled for the whole file, never row by
// row, and the reading says which were used. A line that cannot be a measurement is refused with its number
// and the reason; the rest are read. A file that cannot be read at all raises ImportError and gives no rows.
#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "import/ImportValues.h"
#include "project/MainDataModule.h"

namespace velk {

// A file that cannot be imported at all; the message is Russian (UTF-8).
class ImportError : public std::runtime_error {
 public:
  explicit ImportError(const QString& message) : std::runtime_error(message.toStdString()) {}
  QString Message() const { return QString::fromUtf8(what()); }
};

// Larger files are refused before they are read: a project holds at most some million rows, whose
// text is far smaller.
constexpr qint64 kMaxImportBytes = qint64(512) * 1024 * 1024;

enum class ImportColumn : uint8_t {
  Skip,
  DateTime,
  Date,
  Time,
  Thickness,
  Number,
  Material,
  Velocity,
  Label,
  Comment,
  Unit  // the unit of the row's thicknesses ("in", "mm")
};

// Which value each column of a line holds, from the first column on; columns beyond it are skipped.
struct ColumnMapping {
  std::vector<ImportColumn> columns;
  // Per column, for a file with several readings per row: the name a reading of that thickness column adds to
  // its row's label ("45°", "tml-3"); empty for the one thickness of a row. Empty, or as long as `columns`.
  std::vector<QString> readings;
  std::optional<ThicknessUnit> thicknessUnit;  // as the header names it
  std::optional<double> velocityFactor;        // m/s per unit of the velocity column, as the header names it

  bool Has(ImportColumn column) const;
  // "date,time,thickness,-,number": the key of each column (see ColumnKey), "-" for one that is skipped.
  QString Text() const;
  int Readings() const;  // thickness columns
  QString ReadingName(size_t column) const;
  // Throws ImportError for an unknown key, a column other than thickness given twice, or no thickness.
  static ColumnMapping Parse(const QString& text);
  // What a header line names, matched by the usual Russian and English column names ("Дата", "Толщина, мм",
  // "Thickness (in)", "№", "CML", "0°", "tml-3", …), with the units the names give; nothing when it names no
  // thickness. Throws ImportError for a thickness or velocity unit it does not know.
  static std::optional<ColumnMapping> FromHeader(const QStringList& names);
  bool operator==(const ColumnMapping&) const = default;
};
// The key of a column in a mapping's text: date, time, datetime, thickness, number, material, velocity, label,
// comment; "-" for Skip.
QString ColumnKey(ImportColumn column);
// The column's name as the dialog shows it ("Толщина, мм").
QString ColumnTitle(ImportColumn column);

enum class ImportFormat : uint8_t { OwnExport, Delimited, GridMatrix };

struct ImportOptions {
  std::optional<ColumnMapping> columns;  // given: used instead of a header
  QString material;                      // for rows whose file names none
  std::optional<ThicknessUnit> unit;     // for a file that names no unit (mm when none is given)
  std::optional<DateOrder> dateOrder;    // for a file whose dates do not settle it (day first when none is given)
  std::optional<QDate> date;             // for rows without a date, when the file gives none
  // Texts that would start a spreadsheet formula or break a quoted cell ("=", "+", "-", "@" in front, a
  // double quote anywhere) are taken without those characters; without it their lines are refused.
  bool stripFormulaMarks = false;
};

struct ImportedRow {
  int line = 0;  // 1-based line of the file
  NewRow row;
  bool ownNumber = false;  // the file gives the number; else it is given on adding
  bool ownTime = false;    // the file gives the time of day
  bool implausible = false;
  // The date as written, until the file's day and month order is settled.
  DateParts date;
  int seconds = 0;  // time of day
};

struct RefusedLine {
  int line = 0;
  QString reason;  // Russian, e.g. "нет такой даты: «31.02.2024»"
};

// Where a setting of the whole file came from.
enum class SettingSource : uint8_t { File, Option, Default };

struct ImportReading {
  ImportFormat format = ImportFormat::Delimited;
  QString encoding;         // "UTF-8", "UTF-16", "Windows-1251" or "Windows-1252"
  QChar separator;          // between the values
  bool header = false;      // a line named the columns
  int headerLine = 0;       // its line; lines above it are the preamble
  QStringList headerNames;  // the header's cells
  int columnsInFile = 0;    // the most cells a line has
  ColumnMapping mapping;
  ThicknessUnit unit = ThicknessUnit::Millimetre;  // of thicknesses that name none
  SettingSource unitSource = SettingSource::Default;
  bool unitInCells = false;  // some thicknesses name their own unit (a units column, "0.100 in")
  DateOrder dateOrder = DateOrder::DayMonthYear;
  SettingSource dateOrderSource = SettingSource::Default;
  std::optional<QDate> fileDate;  // of rows without a date
  SettingSource fileDateSource = SettingSource::Default;
  std::optional<DateParts> writtenDate;  // the file's date as its preamble or footer writes it
  int writtenDateLine = 0;
  int lines = 0;       // lines that hold a measurement or were refused (blank lines, preamble and header not counted)
  int emptyCells = 0;  // empty and "N/A" readings of rows with several
  std::vector<ImportedRow> rows;
  std::vector<RefusedLine> refused;
  std::vector<RefusedLine> skipped;      // lines not added, and why (already in the project, twice in the file)
  std::vector<RefusedLine> implausible;  // readings ten times off their material's median
  int duplicates = 0;                    // of the skipped lines: rows the project or the file holds already
  bool planned = false;                  // numbers given and duplicates found (PlanImport)
  // The first lines of the file as its cells, for the dialog's preview (at most `previewLines`).
  std::vector<QStringList> preview;
};

// Reads the bytes of a whole file. Throws ImportError when the file cannot be read at all.
ImportReading ReadImportBytes(const QByteArray& bytes, const ImportOptions& options, int previewLines = 0);
// Reads the file at `path`; refuses one larger than kMaxImportBytes before reading it.
ImportReading ReadImportFile(const QString& path, const ImportOptions& options, int previewLines = 0);
// The bytes of the file at `path`, refused as ReadImportFile refuses them (ImportError naming the file).
QByteArray ReadImportFileBytes(const QString& path);
// The first lines of a file as the cells a delimited file splits them into, whatever the header says: what
// the dialog shows while the columns are still to be named. Throws ImportError for bytes that are no text.
std::vector<QStringList> ImportPreviewCells(const QByteArray& bytes, int lines);

// "Прочитано строк: N", "Добавлено: A", "Пропущено (уже в проекте): S", the unit, date order and encoding
// used, and one line per refused, skipped and implausible line of the file ("Строка 12: …"), each ending with a
// newline: what velk-r7-cli prints and the dialog shows.
QString ImportSummaryText(const ImportReading& reading, const AddedRows& added);
QString RefusedLinesText(const std::vector<RefusedLine>& refused);
// What was settled for the whole file: kind, encoding, unit, date order, file date and which column holds
// what, one per line.
QString ImportSettingsText(const ImportReading& reading);
// The first `count` rows as they would be stored: date and time, number, label, thickness in mm, material.
QString ImportRowsText(const ImportReading& reading, int count);
// The cells of such a row, for the dialog's table.
QStringList ImportRowCells(const ImportedRow& row);
QStringList ImportRowTitles();
// Leaves out the rows named implausible.
void DropImplausibleRows(ImportReading& reading);

// What an import is called as one step of undo.
inline QString ImportEditText() {
  return QStringLiteral("Импорт измерений");
}

// Gives the rows without a number of their own numbers that set them apart from every row of the project and
// of the file, and moves the rows the project holds already to `skipped` with their lines: a row with its own
// number by its date-time and number, a row without one by its date-time, label and thickness. A row that
// repeats an earlier one of the file is skipped too.
void PlanImport(const TMainDataModule& store, ImportReading& reading);
// Adds the rows read to the open project (after PlanImport, when not done yet), as one undo step. The rows
// are handed over: `reading` keeps its counts, refused and skipped lines, not its rows.
AddedRows AddImportedRows(TMainDataModule& store, ImportReading& reading);

}  // namespace velk
