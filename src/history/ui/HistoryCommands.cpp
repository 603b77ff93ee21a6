#include "history/ui/HistoryCommands.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QScreen>

#include "base/AppSettings.h"
#include "base/ui/MainContext.h"
#include "base/ui/Prompts.h"
#include "history/HistoryComparison.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryError.h"
#include "history/HistoryPush.h"
#include "history/HistoryStore.h"
#include "history/ui/HistoryDialogs.h"
#include "history/ui/HistoryTask.h"
#include "history/ui/HistoryWindow.h"
#include "history/ui/HistoryWindowSettings.h"
#include "project/MainDataModule.h"

namespace velk {

namespace {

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
  for (size_t i = 0; i < surveys.size(); ++i) {
    result[i].name =
        QStringLiteral("%1 (№ %2)").arg(QFileInfo(surveys[i].info.projectFile).fileName()).arg(surveys[i].info.id);
  }
  return result;
}

// The object's surveys as the comparison takes them; nothing when the program is ending meanwhile.
std::optional<HistoryComparisonSource> ReadComparisonSource(MainContext& context, const HistoryDsn& dsn,
                                                            const QString& object) {
  auto source = std::make_shared<HistoryComparisonSource>();
  source->object = object;
  const bool done =
      RunHistoryTask(context.Window(), QStringLiteral("Чтение обследований объекта «%1»…").arg(source->object), 0, dsn,
                     [source](HistoryStore& store, std::atomic<int>&) {
                       source->surveys = ReadComparisonSurveys(store, source->object);
                     });
  if (!done) return std::nullopt;
  if (source->surveys.size() < 2) {
    throw HistoryError(
        QStringLiteral("У объекта «%1» в истории одно обследование: сравнивать его не с чем.").arg(source->object));
  }
  return std::move(*source);
}

QString WhereText(const HistoryDsn& dsn) {
  return QStringLiteral("База истории: %1.").arg(dsn.Description());
}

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
  const QString question = QStringLiteral(
                               "Удалить из истории объекта «%1» обследование %2? Его измерения будут удалены из "
                               "истории; файл проекта не изменится.")
                               .arg(survey.object, SurveyTitle(survey));
  if (Prompts().Message(window, QMessageBox::Question, question, QMessageBox::Yes | QMessageBox::No) !=
      QMessageBox::Yes)
    return false;
  const int64_t id = survey.id;
  return RunHistoryTask(window, QStringLiteral("Удаление обследования из истории…"), 0, dsn,
                        [id](HistoryStore& store, std::atomic<int>&) { store.RemoveSurvey(id); });
}

bool SameHistory(const HistoryDsn& a, const HistoryDsn& b) {
  if (a.Engine != b.Engine) return false;
  return a.Engine == HistoryDsn::EngineKind::SQLite
             ? QFileInfo(a.sqlitePath).absoluteFilePath() == QFileInfo(b.sqlitePath).absoluteFilePath()
             : a.connectOptions == b.connectOptions;
}

// As large as its columns want, within the screen the main window is on.
void FitToScreen(HistoryWindow& window) {
  QSize size = window.sizeHint().expandedTo(QSize(window.PreferredWidth(), 420));
  if (const QWidget* parent = window.parentWidget(); parent && parent->screen()) {
    size = size.boundedTo(parent->screen()->availableGeometry().size() * 0.95);
  }
  window.resize(size);
}

}  // namespace

HistoryDsn WindowHistoryDsn(const QString& iniPath) {
  return ParseHistoryDsn(ReadHistoryDatabaseSetting(iniPath));
}

bool AddToHistoryActionExecute(MainContext& context, const HistoryDsn& dsn) {
  TMainDataModule& store = context.DataModule();
  if (!store.IsProjectOpen()) return false;
  store.PostPendingEdits();
  // What the window shows now, unsaved edits included, is what is added: the copy is the survey.
  auto survey = std::make_shared<NewSurvey>(NewSurveyFromStore(store));
  if (survey->readings.empty())
    throw HistoryError(QStringLiteral("В проекте нет измерений: добавлять в историю нечего."));
  const std::vector<HistoryObject> objects = ReadObjects(context.Window(), dsn);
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
  auto id = std::make_shared<int64_t>(0);
  const int total = static_cast<int>(survey->readings.size());
  const bool done = RunHistoryTask(context.Window(), QStringLiteral("Добавление обследования в историю…"), total, dsn,
                                   [survey, id](HistoryStore& history, std::atomic<int>& progress) {
                                     *id = history.AddSurvey(*survey, [&progress](int written) {
                                       progress.store(written, std::memory_order_relaxed);
                                     });
                                   });
  if (!done) return false;
  ShowInformation(context.Window(), QStringLiteral("Обследование %1 добавлено в историю объекта «%2»: измерений %3.")
                                        .arg(*id)
                                        .arg(survey->object)
                                        .arg(total));
  RememberSurveyAuthor(SettingsFilePath(), survey->inspector, survey->gaugeSerial);
  return true;
}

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

bool PushToSharedHistoryActionExecute(MainContext& context, const HistoryDsn& dsn) {
  HistoryPushDialog dialog(dsn.Description(), ReadHistoryWindowSettings(SettingsReadPath()).pushTarget,
                           context.Window());
  if (dialog.exec() != QDialog::Accepted) return false;
  HistoryDsn target = ParseHistoryDsn(dialog.Target());
  if (SameHistory(dsn, target)) {
    throw HistoryError(QStringLiteral("Общая история совпадает с историей этого компьютера (%1): отправлять некуда.")
                           .arg(dsn.Description()));
  }
  // Kept before sending, so that a failed push need not be typed again; the text holds no password.
  RememberPushTarget(SettingsFilePath(), dialog.Target());
  target.password = dialog.Password();
  auto result = std::make_shared<PushResult>();
  const bool done = RunTask(context.Window(), QStringLiteral("Отправка обследований в общую историю…"), 0,
                            [result, dsn, target](std::atomic<int>&) {
                              HistoryDatabase sourceDatabase(dsn);
                              HistoryDatabase targetDatabase(target);
                              const HistoryStore source(sourceDatabase);
                              HistoryStore shared(targetDatabase);
                              *result = PushSurveys(source, shared);
                            });
  if (!done) return false;
  ShowInformation(context.Window(),
                  QStringLiteral("Отправлено обследований: %1, уже были: %2").arg(result->sent).arg(result->present));
  return true;
}

std::optional<HistoryComparisonSource> HistoryWindowExecute(MainContext& context, const HistoryDsn& dsn,
                                                            const CorrosionSettings& settings) {
  HistoryWindow window(WhereText(dsn), context.Window());
  window.Show(ReadOverview(context.Window(), dsn, settings));
  QString compared;
  QObject::connect(&window, &HistoryWindow::compareRequested, &window, [&](const QString& object) {
    compared = object;
    window.accept();
  });
  // The window stays open over failures: they are shown, not thrown through its event loop.
  QObject::connect(&window, &HistoryWindow::removeRequested, &window, [&](const HistorySurveyInfo& survey) {
    try {
      if (RemoveAfterQuestion(&window, dsn, survey)) window.Show(ReadOverview(&window, dsn, settings));
    } catch (const std::exception& error) {
      ShowError(&window, QString::fromUtf8(error.what()));
    }
  });
  FitToScreen(window);
  if (window.exec() != QDialog::Accepted || compared.isEmpty()) return std::nullopt;
  return ReadComparisonSource(context, dsn, compared);
}

}  // namespace velk
