#pragma once
// CSV export of the measurements: one line per row of cdsVELK, "; " between the values, the material
// and transducer names in double quotes, byte 13 after every line, Windows-1251, no header.
#include <QByteArray>
#include <QString>

#include "output/OutputFile.h"
#include "project/MainDataModule.h"

namespace velk {

// The text of one measurement line, without its end-of-line byte. Values are those of a stored
// row; a field without a value is passed as its zero value.
QString CsvLine(TDateTime dateTime, int32_t number, int32_t accuracy, double h, const QString& stuffName,
                int32_t stuffVelocity, int32_t pecType, const RegionalSeparators& sep);

// Windows-1251 bytes of `text`; a character that Windows-1251 cannot hold becomes "?".
QByteArray EncodeWindows1251(const QString& text);

// The whole file, from the first row of cdsVELK to the last, in index order. Reads the rows by
// position, so the cursor does not move.
QByteArray BuildCsv(const TMainDataModule& store, const RegionalSeparators& sep = RegionalSeparators::System(),
                    const OutputProgress& progress = {});

// Creates `path` (a new, empty file) and writes `bytes` with one write. Throws std::runtime_error:
// "Cannot create file "<path>". <reason>" or "Stream write error". A file created before a failed
// write stays.
void WriteCsvFile(const QString& path, const QByteArray& bytes);

// The export of the open project into `path`: detaches the grid, keeps the current row, builds and
// writes the file, then puts the row back and reattaches the grid, also when the write throws.
void ExportCsv(TMainDataModule& store, const QString& path,
               const RegionalSeparators& sep = RegionalSeparators::System(), const OutputProgress& progress = {});

}  // namespace velk
