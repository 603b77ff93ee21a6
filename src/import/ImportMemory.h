#pragma once
// The import dialog's choices remembered per header, section [Import] of the settings file: the unit, the date
// order and the columns chosen for a file whose header reads the same, so that the next file from the same gauge
// or program imports at once. The section is written only once a choice was remembered.
#include <QString>
#include <QStringList>
#include <optional>

#include "import/MeasurementImport.h"

namespace velk {

struct ImportChoices {
  std::optional<ThicknessUnit> unit;
  std::optional<DateOrder> dateOrder;
  std::optional<ColumnMapping> columns;  // only when the user changed what the header says
  bool operator==(const ImportChoices&) const = default;
};

// The key of a header: the same for headers that read the same (case and spaces aside).
QString ImportHeaderKey(const QStringList& names);
std::optional<ImportChoices> RecallImportChoices(const QString& iniPath, const QString& headerKey);
// Throws std::runtime_error when the settings file cannot be written.
void RememberImportChoices(const QString& iniPath, const QString& headerKey, const ImportChoices& choices);

}  // namespace velk
