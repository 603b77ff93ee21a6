#pragma once
// The window's commands on the survey history: adding the open project as a survey of an object, and
// reading an object's surveys for the comparison. The history is the one velk-r7-cli uses: the setting
// [History] Database of the settings file (empty: the SQLite file of this user).
#include <QString>
#include <optional>
#include <vector>

#include "history/HistoryDsn.h"
#include "inspect/Corrosion.h"

namespace velk {

class MainContext;

// The history named by [History] Database of the settings file at iniPath. Throws HistoryError for a value
// it cannot use.
HistoryDsn WindowHistoryDsn(const QString& iniPath);

// "Добавить в историю…": asks for the object (and its description, the inspector, the gauge's serial),
// then stores the open project as it is shown, as one survey, in one transaction. The project file is not
// touched. Says what was added; throws HistoryError (a survey that is there already, a database that
// cannot be reached or written) for the window's error handler. Returns whether a survey was added.
bool AddToHistoryActionExecute(MainContext& context, const HistoryDsn& dsn);

struct HistoryComparisonSource {
  QString object;
  std::vector<Survey> surveys;  // oldest first
};

// "Сравнить с историей объекта…": asks for one of the history's objects and reads its surveys as the
// comparison takes them. Nothing when the user cancelled; throws HistoryError when the history cannot be
// read or holds fewer than two surveys of the object.
std::optional<HistoryComparisonSource> PickHistoryComparison(MainContext& context, const HistoryDsn& dsn);

// "Отправить в общую историю…": asks where to (offering the history it was last sent to, kept in the settings
// without any password) and, for a server, a password for this connection alone; then sends every survey of the
// window's history that the other lacks, each whole, and says how many went and how many were there already.
// Throws HistoryError (a target that cannot be used or reached, the same history as the source) for the window's
// error handler. Returns whether it sent.
bool PushToSharedHistoryActionExecute(MainContext& context, const HistoryDsn& dsn);

// "История обследований…": the history's objects with their surveys and nearest inspections (the points
// compared with `settings`). A survey removed there is gone once the user said yes to the question naming it.
// Returns the object whose surveys the user chose to compare, read as the comparison takes them; nothing when
// the window was closed. Throws HistoryError when the history cannot be read.
std::optional<HistoryComparisonSource> HistoryWindowExecute(MainContext& context, const HistoryDsn& dsn,
                                                            const CorrosionSettings& settings);

}  // namespace velk
