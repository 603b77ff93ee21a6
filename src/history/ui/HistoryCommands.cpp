/*
 * Carries out the window's history commands: each reads or writes the history through
 * RunHistoryTask, whose lambda fills a result held in a shared_ptr that the command reads once the
 * task has returned. The command then asks or reports through dialogs and message boxes. Small
 * helpers read objects, templates, the overview and an object's surveys, and the commands share
 * them. A command that finds nothing to work on throws HistoryError for the caller, while one the
 * user cancels returns false or nothing. The open project's pending edits are posted before the
 * project is read, so the history and the checks see what the window shows.
 */
#include "history/ui/HistoryCommands.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "base/AppSettings.h"
#include "base/ui/MainContext.h"
#include "base/ui/Prompts.h"
#include "history/HistoryComparison.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryError.h"
#include "history/HistoryPush.h"
#include "history/HistoryStore.h"
#include "history/ObjectTemplate.h"
#include "history/ui/HistoryDialogs.h"
#include "history/ui/HistoryTask.h"
#include "history/ui/HistoryWindow.h"
#include "history/ui/HistoryWindowSettings.h"
#include "project/MainDataModule.h"
#include "project/ProjectRows.h"

namespace velk {

namespace {

// The lambda holds its own copy of the shared_ptr, so the vector it fills stays alive as long as
// any copy of the lambda does; this function moves the vector out after the call.
std::vector<HistoryObject> ReadObjects(QWidget* window, const HistoryDsn& dsn) {
  auto objects = std::make_shared<std::vector<HistoryObject>>();
  RunHistoryTask(window, QStringLiteral("Чтение истории обследований…"), 0, dsn,
                 [objects](HistoryStore& store, std::atomic<int>&) { *objects = store.Objects(); });
  return std::move(*objects);
}

// The object's surveys, oldest first, each named by its project file's name and its number: each year's
// project often has the same file name in another folder.
std::vector<Survey> ReadComparisonSurveys(HistoryStore& store, const QString& object) {
  const std::vector<HistorySurvey> surveys = store.LoadSurveys(object, HistoryStore::ReadingFields::ForComparison);
  std::vector<Survey> result = ComparisonSurveys(surveys);
  // ComparisonSurveys must give one entry per survey in the same order, since result[i] is renamed
  // from surveys[i]. Example: project file /data/2024/line.prj with id 7 names its entry "line.prj
  // (№ 7)".
  for (size_t i = 0; i < surveys.size(); ++i) {
    result[i].name =
        QStringLiteral("%1 (№ %2)").arg(QFileInfo(surveys[i].info.projectFile).fileName()).arg(surveys[i].info.id);
  }
  return result;
}

// The object's surveys as the comparison takes them; nothing when the program is ending meanwhile.
std::optional<HistoryComparisonSource> ReadComparisonSource(MainContext& context, const HistoryDsn& dsn,
                                                            const QString& object) {
  // The object is stored in the shared struct before the task, so the lambda reads it from there
  // and fills the surveys beside it.
  auto source = std::make_shared<HistoryComparisonSource>();
  source->object = object;
  const bool done =
      RunHistoryTask(context.Window(), QStringLiteral("Чтение обследований объекта «%1»…").arg(source->object), 0, dsn,
                     [source](HistoryStore& store, std::atomic<int>&) {
                       source->surveys = ReadComparisonSurveys(store, source->object);
                     });
  // A task that did not finish gives nothing. The count is checked only after a finished read,
  // because a single survey leaves nothing to compare it with.
  if (!done) return std::nullopt;
  if (source->surveys.size() < 2) {
    throw HistoryError(
        QStringLiteral("У объекта «%1» в истории одно обследование: сравнивать его не с чем.").arg(source->object));
  }
  return std::move(*source);
}

// Appended to the no-objects errors and shown at the top of the object dialogs and the history
// window, so the user sees which database was read.
QString WhereText(const HistoryDsn& dsn) {
  return QStringLiteral("База истории: %1.").arg(dsn.Description());
}

// settings is captured by value, so the task's lambda carries its own copy into
// ReadHistoryOverview.
std::vector<HistoryOverviewObject> ReadOverview(QWidget* window, const HistoryDsn& dsn,
                                                const CorrosionSettings& settings) {
  auto overview = std::make_shared<std::vector<HistoryOverviewObject>>();
  RunHistoryTask(window, QStringLiteral("Чтение истории обследований…"), 0, dsn,
                 [overview, settings](HistoryStore& store, std::atomic<int>&) {
                   *overview = ReadHistoryOverview(store, settings);
                 });
  return std::move(*overview);
}

// Asks, naming the survey; removes it when the answer is yes. Returns whether it was removed.
bool RemoveAfterQuestion(QWidget* window, const HistoryDsn& dsn, const HistorySurveyInfo& survey) {
  // The object and the title go through one arg() call, so a % sign inside the object's name is
  // not taken for the title's placeholder.
  const QString question = QStringLiteral(
                               "Удалить из истории объекта «%1» обследование %2? Его измерения будут удалены из "
                               "истории; файл проекта не изменится.")
                               .arg(survey.object, SurveyTitle(survey));
  if (Prompts().Message(window, QMessageBox::Question, question, QMessageBox::Yes | QMessageBox::No) !=
      QMessageBox::Yes)
    return false;
  // Only the id is captured, so the task does not depend on the caller's survey record. The
  // function returns false when the answer is No or the task did not finish.
  const int64_t id = survey.id;
  return RunHistoryTask(window, QStringLiteral("Удаление обследования из истории…"), 0, dsn,
                        [id](HistoryStore& store, std::atomic<int>&) { store.RemoveSurvey(id); });
}

// Two DSNs name the same history when the engines match and, for SQLite, the files resolve to the
// same absolute path: history.db opened from /home/u matches /home/u/history.db. For a server, the
// connection options must be the same text. Used to refuse a push onto the source itself.
bool SameHistory(const HistoryDsn& a, const HistoryDsn& b) {
  if (a.Engine != b.Engine) return false;
  return a.Engine == HistoryDsn::EngineKind::SQLite
             ? QFileInfo(a.sqlitePath).absoluteFilePath() == QFileInfo(b.sqlitePath).absoluteFilePath()
             : a.connectOptions == b.connectOptions;
}

// As large as its columns want, within the screen the main window is on.
void FitToScreen(HistoryWindow& window) {
  // With no parent on a screen, the limit stays at the widget maximum and leaves FirstSize
  // unbounded. With one, it is 95% of the screen's available area: 1920×1040 gives 1824×988.
  QSize available(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  if (const QWidget* parent = window.parentWidget(); parent && parent->screen())
    available = parent->screen()->availableGeometry().size() * 0.95;
  window.resize(window.FirstSize(available));
}

// The object the project is a survey of heads the list, so that the inspector need not look for it.
void OwnObjectFirst(std::vector<HistoryObject>& objects, const QString& own) {
  // Only the first object with the name moves. rotate puts it at the front and shifts the ones
  // before it down by one: [A, B, C] with own C gives [C, A, B]. Without a match the list is
  // unchanged.
  const auto it = std::find_if(objects.begin(), objects.end(), [&](const HistoryObject& o) { return o.name == own; });
  if (it != objects.end()) std::rotate(objects.begin(), it, it + 1);
}

// A task that did not finish leaves the default-constructed template.
ObjectTemplate ReadTemplate(QWidget* window, const HistoryDsn& dsn, const QString& object) {
  auto result = std::make_shared<ObjectTemplate>();
  RunHistoryTask(window, QStringLiteral("Чтение шаблона объекта «%1»…").arg(object), 0, dsn,
                 [result, object](HistoryStore& store, std::atomic<int>&) {
                   *result = ObjectTemplates(store.Database()).Load(object);
                 });
  return std::move(*result);
}

// Asks before the object's template changes: a survey of a part of the object must not shrink it unnoticed.
void OfferTemplateUpdate(MainContext& context, const HistoryDsn& dsn, const QString& object,
                         const ObjectTemplate& offered) {
  // Reads the stored template first, and an identical one asks nothing. An empty stored template
  // gets a question to save; any other template gets a question to replace it, showing both
  // summaries. The save runs only on Yes.
  const ObjectTemplate kept = ReadTemplate(context.Window(), dsn, object);
  if (kept == offered) return;
  const QString question =
      kept.IsEmpty() ? QStringLiteral(
                           "Сохранить точки, допуски и реквизиты этого проекта как шаблон объекта «%1» для следующих "
                           "обследований (%2)?")
                           .arg(object, TemplateSummary(offered))
                     : QStringLiteral(
                           "Шаблон объекта «%1» для следующих обследований (%2) отличается от того, что даёт этот "
                           "проект (%3). Заменить шаблон?")
                           .arg(object, TemplateSummary(kept), TemplateSummary(offered));
  if (Prompts().Message(context.Window(), QMessageBox::Question, question, QMessageBox::Yes | QMessageBox::No) !=
      QMessageBox::Yes)
    return;
  RunHistoryTask(context.Window(), QStringLiteral("Сохранение шаблона объекта…"), 0, dsn,
                 [object, offered](HistoryStore& store, std::atomic<int>&) {
                   ObjectTemplates(store.Database()).Save(object, offered);
                 });
}

}  // namespace

// Reuses the comparison's object dialog under another title and button text. With no object stored
// it throws before showing the dialog; the template is read only after a choice, in a second task.
std::optional<ObjectTemplateChoice> PickObjectTemplate(MainContext& context, const HistoryDsn& dsn) {
  const std::vector<HistoryObject> objects = ReadObjects(context.Window(), dsn);
  if (objects.empty()) {
    throw HistoryError(QStringLiteral("В истории ещё нет объектов. Добавьте обследования командой «Добавить в "
                                      "историю…». %1")
                           .arg(WhereText(dsn)));
  }
  HistoryObjectDialog dialog(WhereText(dsn), objects, context.Window());
  dialog.setWindowTitle(QStringLiteral("Новое обследование объекта"));
  dialog.CompareButton->setText(QStringLiteral("Создать проект…"));
  if (dialog.exec() != QDialog::Accepted || dialog.Chosen().isEmpty()) return std::nullopt;
  ObjectTemplateChoice choice;
  choice.object = dialog.Chosen();
  choice.objectTemplate = ReadTemplate(context.Window(), dsn, choice.object);
  return choice;
}

void LabelsFromObjectActionExecute(MainContext& context, const HistoryDsn& dsn) {
  TMainDataModule& store = context.DataModule();
  // Without an open project there is nothing to label and no message. Pending edits are posted
  // first, so the object and the rows' labels are read as typed.
  if (!store.IsProjectOpen()) return;
  store.PostPendingEdits();
  const QString object = ProjectObject(store);
  if (object.isEmpty()) {
    throw HistoryError(
        QStringLiteral("В реквизитах отчёта проекта не указан объект: метки точек взять неоткуда. "
                       "Укажите объект (Правка → Реквизиты отчёта…) или создайте проект командой "
                       "«Новое обследование объекта…»."));
  }
  const ObjectTemplate objectTemplate = ReadTemplate(context.Window(), dsn, object);
  if (objectTemplate.points.empty()) {
    throw HistoryError(QStringLiteral("В шаблоне объекта «%1» нет точек: добавьте в историю обследование с метками "
                                      "точек и сохраните их как шаблон.")
                           .arg(object));
  }
  // Labels are written only when there are some, so a template whose points are all in use changes
  // nothing. The three counts are reported either way.
  const TemplateLabelling labelling = LabelsFromTemplate(store.Details().PointLabelColumn(), objectTemplate);
  if (!labelling.labels.empty()) store.Details().SetPointLabels(labelling.labels);
  ShowInformation(context.Window(), QStringLiteral("Метки точек объекта «%1» даны измерениям: %2. Измерений без "
                                                   "метки осталось: %3, меток шаблона осталось: %4.")
                                        .arg(object)
                                        .arg(labelling.labels.size())
                                        .arg(labelling.rowsLeft)
                                        .arg(labelling.labelsLeft));
}

void CheckDownloadAgainstObject(MainContext& context, const HistoryDsn& dsn, const std::vector<int>& added,
                                int maxDaysApart) {
  TMainDataModule& store = context.DataModule();
  if (added.empty() || !store.IsProjectOpen()) return;
  const QString object = ProjectObject(store);
  if (object.isEmpty()) return;
  // A history that was never made is not made by a download.
  if (dsn.Engine == HistoryDsn::EngineKind::SQLite && !QFileInfo::exists(dsn.sqlitePath)) return;
  // Stays empty when the history lacks the object, so a template is loaded only for an object the
  // history knows.
  auto found = std::make_shared<std::optional<ObjectTemplate>>();
  try {
    RunHistoryTask(context.Window(), QStringLiteral("Сверка с шаблоном объекта «%1»…").arg(object), 0, dsn,
                   [found, object](HistoryStore& store, std::atomic<int>&) {
                     if (!store.HasObject(object)) return;
                     *found = ObjectTemplates(store.Database()).Load(object);
                   });
  } catch (const HistoryError& error) {
    ShowError(
        context.Window(),
        QStringLiteral("Считанные измерения не сверены с шаблоном объекта «%1»: %2").arg(object, error.Message()));
    return;
  }
  if (!*found || (*found)->IsEmpty()) return;
  const ProjectRows rows = ReadProjectRows(store);
  std::vector<QString> materials;
  std::vector<TDateTime> times;
  // Added rows outside the project's range are skipped, so materials and times stay the same
  // length, one pair per usable row. rows.size() is passed separately as the count of all rows.
  for (const int row : added) {
    if (row < 0 || row >= rows.size()) continue;
    materials.push_back(rows.MaterialOf(static_cast<size_t>(row)));
    times.push_back(rows.DateTime[static_cast<size_t>(row)]);
  }
  const QStringList misfits = TemplateMisfits(**found, rows.size(), materials, times, maxDaysApart);
  if (misfits.isEmpty()) return;
  Prompts().Message(context.Window(), QMessageBox::Warning,
                    QStringLiteral("Считанные измерения (%1) не подходят к шаблону объекта «%2»: %3. Проверьте, то ли "
                                   "обследование считано в этот проект.")
                        .arg(added.size())
                        .arg(object, misfits.join(QStringLiteral("; "))),
                    QMessageBox::Ok);
}

HistoryDsn WindowHistoryDsn(const QString& iniPath) {
  return ParseHistoryDsn(ReadHistoryDatabaseSetting(iniPath));
}

bool AddToHistoryActionExecute(MainContext& context, const HistoryDsn& dsn) {
  TMainDataModule& store = context.DataModule();
  if (!store.IsProjectOpen()) return false;
  store.PostPendingEdits();
  // What the window shows now, unsaved edits included, is what is added: the copy is the survey.
  auto survey = std::make_shared<NewSurvey>(NewSurveyFromStore(store));
  // An empty project throws before the history is read or any dialog is shown.
  if (survey->readings.empty())
    throw HistoryError(QStringLiteral("В проекте нет измерений: добавлять в историю нечего."));
  std::vector<HistoryObject> objects = ReadObjects(context.Window(), dsn);
  OwnObjectFirst(objects, ProjectObject(store));
  const QString what = QStringLiteral(
                           "Проект «%1» (измерений: %2) будет добавлен в историю как одно обследование "
                           "объекта; файл проекта не изменится.")
                           .arg(QFileInfo(store.FileName()).fileName())
                           .arg(survey->readings.size());
  HistoryAddDialog dialog(what, dsn.Description(), objects, context.Window());
  // The project's own report details first; without them, who measured last time and with which gauge.
  const ReportDetailValues& details = store.Details().ReportDetails();
  const HistoryWindowSettings remembered = ReadHistoryWindowSettings(SettingsReadPath());
  dialog.ObjectBox->setEditText(details.object);
  dialog.InspectorEdit->setText(details.inspector.isEmpty() ? remembered.inspector : details.inspector);
  dialog.GaugeSerialEdit->setText(details.gaugeSerial.isEmpty() ? remembered.gaugeSerial : details.gaugeSerial);
  if (dialog.exec() != QDialog::Accepted) return false;
  dialog.Fill(*survey);
  // id stays 0 until AddSurvey returns; it is read only after a finished task.
  auto id = std::make_shared<int64_t>(0);
  // The task's progress range is the number of readings, and AddSurvey's callback stores the count
  // written so far. Relaxed order suffices for a lone counter that guards no other data.
  const int total = static_cast<int>(survey->readings.size());
  const bool done = RunHistoryTask(context.Window(), QStringLiteral("Добавление обследования в историю…"), total, dsn,
                                   [survey, id](HistoryStore& history, std::atomic<int>& progress) {
                                     *id = history.AddSurvey(*survey, [&progress](int written) {
                                       progress.store(written, std::memory_order_relaxed);
                                     });
                                   });
  // The author and the template are handled only after a finished add: a cancelled or failed add
  // remembers nothing and offers no template.
  if (!done) return false;
  ShowInformation(context.Window(), QStringLiteral("Обследование %1 добавлено в историю объекта «%2»: измерений %3.")
                                        .arg(*id)
                                        .arg(survey->object)
                                        .arg(total));
  RememberSurveyAuthor(SettingsFilePath(), survey->inspector, survey->gaugeSerial);
  OfferTemplateUpdate(context, dsn, survey->object, TemplateOfSurvey(*survey, ObjectDetailsOf(details)));
  return true;
}

// Same empty-history guard as PickObjectTemplate. The chosen object's surveys are read in a second
// task after the dialog closes.
std::optional<HistoryComparisonSource> PickHistoryComparison(MainContext& context, const HistoryDsn& dsn) {
  const std::vector<HistoryObject> objects = ReadObjects(context.Window(), dsn);
  if (objects.empty()) {
    throw HistoryError(QStringLiteral("В истории ещё нет объектов. Добавьте обследования командой «Добавить в "
                                      "историю…». %1")
                           .arg(WhereText(dsn)));
  }
  HistoryObjectDialog dialog(WhereText(dsn), objects, context.Window());
  if (dialog.exec() != QDialog::Accepted || dialog.Chosen().isEmpty()) return std::nullopt;
  return ReadComparisonSource(context, dsn, dialog.Chosen());
}

// send is the dialog's sender and runs inside the dialog's TrySend. It captures sent, shown and
// result by reference; shown is set right after the dialog is built and before exec, which is when
// send can be called.
bool PushToSharedHistoryActionExecute(MainContext& context, const HistoryDsn& dsn) {
  auto result = std::make_shared<PushResult>();
  bool sent = false;
  HistoryPushDialog* shown = nullptr;
  const auto send = [&](const HistoryDsn& target) {
    // The check comes before the target is remembered, so the local history is not stored as a
    // push target.
    if (SameHistory(dsn, target)) {
      throw HistoryError(QStringLiteral("Общая история совпадает с историей этого компьютера (%1): отправлять некуда.")
                             .arg(dsn.Description()));
    }
    // Kept before sending, so that a failed push need not be typed again; the text holds no password.
    RememberPushTarget(SettingsFilePath(), shown->Target());
    // Both databases are opened inside the task. The source store is const, so pushing reads it
    // only through that const store.
    sent = RunTask(shown, QStringLiteral("Отправка обследований в общую историю…"), 0,
                   [result, dsn, target](std::atomic<int>&) {
                     HistoryDatabase sourceDatabase(dsn);
                     HistoryDatabase targetDatabase(target);
                     const HistoryStore source(sourceDatabase);
                     HistoryStore shared(targetDatabase);
                     *result = PushSurveys(source, shared);
                   });
  };
  HistoryPushDialog dialog(dsn.Description(), ReadHistoryWindowSettings(SettingsReadPath()).pushTarget, send,
                           context.Window());
  shown = &dialog;
  // Acceptance comes from TrySend after send returned without throwing; sent tells whether the
  // task also finished.
  if (dialog.exec() != QDialog::Accepted || !sent) return false;
  ShowInformation(context.Window(),
                  QStringLiteral("Отправлено обследований: %1, уже были: %2").arg(result->sent).arg(result->present));
  return true;
}

std::optional<HistoryComparisonSource> HistoryWindowExecute(MainContext& context, const HistoryDsn& dsn,
                                                            const CorrosionSettings& settings) {
  HistoryWindow window(WhereText(dsn), context.Window());
  window.Show(ReadOverview(context.Window(), dsn, settings));
  QString compared;
  // compareRequested records the object and closes the window. The surveys are read after exec
  // returns, with the main window as parent.
  QObject::connect(&window, &HistoryWindow::compareRequested, &window, [&](const QString& object) {
    compared = object;
    window.accept();
  });
  // The window stays open over failures: they are shown, not thrown through its event loop.
  QObject::connect(&window, &HistoryWindow::removeRequested, &window, [&](const HistorySurveyInfo& survey) {
    // Any std::exception is caught here, not only HistoryError. After a removal the overview is
    // read again, so the window stops listing the survey.
    try {
      if (RemoveAfterQuestion(&window, dsn, survey)) window.Show(ReadOverview(&window, dsn, settings));
    } catch (const std::exception& error) {
      ShowError(&window, QString::fromUtf8(error.what()));
    }
  });
  FitToScreen(window);
  // Closing without a compare request leaves compared empty and gives nothing.
  if (window.exec() != QDialog::Accepted || compared.isEmpty()) return std::nullopt;
  return ReadComparisonSource(context, dsn, compared);
}

}  // namespace velk
