#pragma once
// The window's commands on the survey history: adding the open project as a survey of an object, and
// reading an object's surveys for the comparison. The history is the one velk-r7-cli uses: the setting
// [History] Database of the settings file (empty: the SQLite file of this user).
#include <QString>
#include <optional>
#include <vector>

#include "history/HistoryDsn.h"
#include "history/ObjectTemplate.h"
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

// "Новое обследование объекта…", the history's side: asks for one of the history's objects and reads its template.
// Nothing when the user cancelled; throws HistoryError when the history cannot be read or holds no object.
struct ObjectTemplateChoice {
  QString object;
  ObjectTemplate objectTemplate;
};
std::optional<ObjectTemplateChoice> PickObjectTemplate(MainContext& context, const HistoryDsn& dsn);

// "Метки точек из шаблона объекта": gives the open project's rows without a label the labels of its object's
// template that no row carries yet, in their order (one undoable change), and says how many readings and labels
// were left over. Throws HistoryError when the project names no object or the history cannot be read.
void LabelsFromObjectActionExecute(MainContext& context, const HistoryDsn& dsn);

// After a download into a project that is a survey of an object with a template: when the readings do not fit it
// (more readings than points, materials it lacks, dates more than `maxDaysApart` days apart), says so in a message
// of its own. `added` are the rows the download added (0-based, grid order). Nothing when the project names no
// object of the history or the object has no template; a history that cannot be read is not in the way of a
// download and is only logged.
void CheckDownloadAgainstObject(MainContext& context, const HistoryDsn& dsn, const std::vector<int>& added,
                                int maxDaysApart);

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
