#pragma once
// What the readers of every kind of file share: a thickness cell turned into the row's metres and decimals,
// texts from outside checked before they reach the project, a date for the whole file found in a preamble.
#include <QChar>
#include <QString>
#include <QStringView>
#include <optional>

#include "import/ImportText.h"
#include "import/MeasurementImport.h"

namespace velk {

// The longest material name a row holds ("StuffName").
constexpr int kMaterialLength = 16;

// How the thickness cells of a file are read: the unit of a cell that names none, the decimal separator.
struct ThicknessReading {
  ThicknessUnit unit = ThicknessUnit::Millimetre;
  QChar decimal;
};

// "0,797", "0.100 in", "20 mm" in `unit` unless the cell names its own; the row gets metres and the decimals the
// file's precision keeps in millimetres. False with `reason` for no number, an unknown unit, or a thickness
// outside (0, 10 000] mm.
bool TakeThickness(QStringView cell, const ThicknessReading& how, NewRow& row, QString& reason);
// Whether a cell holds no reading: empty, "N/A", "—".
bool IsNoReading(QStringView cell);

// A material, label or comment from the file: one that starts with "=", "+", "-" or "@" would be a formula in a
// spreadsheet, and a double quote would break the quoted material of the program's CSV. Stripped of them when
// `strip`; else false with `reason` naming `what`.
bool CleanOutsideText(QString& text, const QString& what, bool strip, QString& reason);
bool SetMaterial(NewRow& row, QString material, bool strip, QString& reason);
// The material of a line of the program's own export: quotes and semicolons come back as the export wrote them;
// only a piece that would make a cell of its own starting a formula (x";=1+1;"y) is refused or stripped.
bool CleanOwnExportMaterial(QString& material, bool strip, QString& reason);
// A material already checked: only its length.
bool SetCheckedMaterial(NewRow& row, QString material, QString& reason);
bool SetLabel(NewRow& row, const QString& label, bool strip, QString& reason);

// A line above the header (or below the rows) that gives the date of the whole file ("Inspection Date:
// 11/4/2025", "Дата контроля: 4.11.2025") or its unit ("Units: in"); applied to `reading` when it does. With
// `needColon`, only "Name: value" counts (a line among the rows).
bool TakeFileSetting(const TextRecord& record, bool needColon, ImportReading& reading);

}  // namespace velk
