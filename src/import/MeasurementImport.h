#pragma once
// Measurements read from other files into rows of the project store.
//
// Two kinds of file are read:
// - the program's own CSV export (Windows-1251, "; " between the values, no header): date, time, number,
//   thickness in mm, "material", velocity, "transducer". The decimals of the thickness give the row's
//   "Accuracy", so a file exported and read back shows every row as before;
// - a delimited text file (UTF-8 or Windows-1251, told apart by the bytes; ";", tab or "," between the values;
//   a decimal comma or point) whose first line names its columns, or, without such a line, read by an explicit
//   column mapping ("date,time,thickness,number").
// A line that cannot be a measurement is refused with its number and the reason; the rest are read. A file
// that cannot be read at all (too large, not text, an encoding neither UTF-8 nor Windows-1251, no thickness
// column) raises ImportError and gives no rows.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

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

enum class ImportColumn : uint8_t { Skip, DateTime, Date, Time, Thickness, Number, Material, Velocity, Label, Comment };

// Which value each column of a line holds, from the first column on; columns beyond it are skipped.
struct ColumnMapping {
  std::vector<ImportColumn> columns;

  bool Has(ImportColumn column) const;
  // "date,time,thickness,-,number": the key of each column (see ColumnKey), "-" for one that is skipped.
  QString Text() const;
  // Throws ImportError for an unknown key, a column given twice, no thickness, or no date and time.
  static ColumnMapping Parse(const QString& text);
  // What a file's first line names, matched by the usual Russian and English column names ("Дата",
  // "Толщина, мм", "Thickness (mm)", "№", …); nothing when it names neither a thickness nor a date.
  static std::optional<ColumnMapping> FromHeader(const QStringList& names);
  bool operator==(const ColumnMapping&) const = default;
};
// The key of a column in a mapping's text: date, time, datetime, thickness, number, material, velocity, label,
// comment; "-" for Skip.
QString ColumnKey(ImportColumn column);
// The column's name as the dialog shows it ("Толщина, мм").
QString ColumnTitle(ImportColumn column);

enum class ImportFormat : uint8_t { OwnExport, Delimited };

struct ImportOptions {
  std::optional<ColumnMapping> columns;  // given: used instead of a header
  QString material;                      // for rows whose file names none
};

struct ImportedRow {
  int line = 0;  // 1-based line of the file
  NewRow row;
};

struct RefusedLine {
  int line = 0;
  QString reason;  // Russian, e.g. "нет такой даты: «31.02.2024»"
};

struct ImportReading {
  ImportFormat format = ImportFormat::Delimited;
  QString encoding;     // "UTF-8" or "Windows-1251"
  QChar separator;      // between the values
  bool header = false;  // the first line named the columns
  ColumnMapping mapping;
  int lines = 0;  // lines that hold a measurement or were refused (blank lines and the header not counted)
  std::vector<ImportedRow> rows;
  std::vector<RefusedLine> refused;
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

// "Прочитано строк: N", "Добавлено: A", "Пропущено (уже в проекте): S" and one line per refused line of the
// file ("Строка 12: …"), each ending with a newline: what velk-r7-cli prints and the dialog shows.
QString ImportSummaryText(const ImportReading& reading, const AddedRows& added);
QString RefusedLinesText(const std::vector<RefusedLine>& refused);

// What an import is called as one step of undo.
inline QString ImportEditText() {
  return QStringLiteral("Импорт измерений");
}

// Adds the rows read to the open project like a download (rows it holds already are skipped), as one undo step.
// The rows are handed over: `reading` keeps its counts and refused lines, not its rows.
AddedRows AddImportedRows(TMainDataModule& store, ImportReading& reading);

}  // namespace velk
