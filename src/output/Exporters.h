#pragma once
// The export formats as one table: each format's file suffix, the file dialog's filter, the words velk-r7-cli's
// usage gives it, and the function that writes it. The window's export command and velk-r7-cli export both pick
// the format of a file from this table.
//
// Adding an export format: a writer of its own (output/<Format>Export.{h,cpp}) and a row of the table in
// Exporters.cpp.
#include <QString>
#include <span>

#include "output/OutputFile.h"

namespace velk {

class TMainDataModule;
struct ComparedSurveys;

// What an export is given besides the project and the file.
struct ExportRequest {
  const ComparedSurveys* compared = nullptr;  // the comparison with earlier surveys, for a format that carries it
  OutputProgress progress;
};

// Writes the open project's measurements into `path`; the file appears whole or not at all. Throws
// std::runtime_error with a UTF-8 message when it cannot be written.
using ExportFunction = void (*)(TMainDataModule& store, const QString& path, const ExportRequest& request);

struct Exporter {
  const char* suffix;       // without the dot: "csv"
  const char* filterLabel;  // UTF-8, the file dialog's: "Файлы (*.csv)"
  const char* usage;        // UTF-8, velk-r7-cli export's words for the file it writes
  ExportFunction write;
  // A file that cannot be replaced (read-only) ends the window's command without a word rather than with an error.
  bool quietWhenNotReplaceable;

  QString Suffix() const { return QString::fromLatin1(suffix); }
  QString Pattern() const { return QStringLiteral("*.") + Suffix(); }
};

// Every format; the first is the default, for a file whose suffix names none of them.
std::span<const Exporter> Exporters();
// The format of a file, by its suffix (whatever its case).
const Exporter& ExporterOf(const QString& path);

// velk-r7-cli export's arguments ("ПРОЕКТ ФАЙЛ.csv|ФАЙЛ.xlsx") and the description of what it writes.
QString ExportUsageArguments();
QString ExportUsageText();

}  // namespace velk
