#pragma once
// The tables of the survey history and their versions. Version n is what the steps 1 to n build; a database
// records its version in history_schema, and opening it applies the steps it lacks, in one transaction.
#include <QStringList>
#include <vector>

#include "history/SqlDialect.h"

namespace velk {

constexpr int kHistorySchemaVersion = 2;

// The statements of step `version` (1 to kHistorySchemaVersion) for the engine: the same texts for both
// engines but for the key columns, which the dialect names.
QStringList SchemaStep(int version, const SqlDialect& dialect);

}  // namespace velk
