// velk-r7-cli new PROJECT [--force] [--object OBJECT [--database DSN]]: creates an empty project file, as the
// window's "Создать" does. A file that is already there is left alone unless --force says to replace it (the
// window asks first; a command cannot). With --object the project is a new survey of the history's object: it
// takes the object's limits and report details, and its points wait for the readings (points --from-object).
#include <QDir>
#include <QFileInfo>

#include "cli/CliCommand.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryDsn.h"
#include "history/HistoryError.h"
#include "history/ObjectTemplate.h"
#include "project/MainDataModule.h"

namespace velk::cli {
namespace {

int RunNew(const CommandLine& line);

const QCommandLineOption kForce(QStringLiteral("force"), QStringLiteral("заменить существующий файл пустым проектом"));

const QCommandLineOption kObject(QStringLiteral("object"),
                                 QStringLiteral("объект истории, новое обследование которого начинается: проект "
                                                "получает его допуски и реквизиты"),
                                 QStringLiteral("ОБЪЕКТ"));
const QCommandLineOption kDatabase(QStringLiteral("database"),
                                   QStringLiteral("база истории вместо настройки [History] Database"),
                                   QStringLiteral("БАЗА"));

const Command kNew{"new",
                   "new ПРОЕКТ [--force] [--object ОБЪЕКТ [--database БАЗА]]",
                   "создать пустой файл проекта; существующий файл не трогается, а с --force заменяется пустым "
                   "проектом (его измерения теряются); с --object проект — новое обследование объекта истории: "
                   "он получает допуски и реквизиты объекта, а метки его точек по порядку даёт points --from-object",
                   RunNew,
                   {kForce, kObject, kDatabase}};

// The object's template, read before anything is created: an object the history lacks leaves no file behind.
std::optional<ObjectTemplate> ReadTemplate(const CommandLine& line) {
  const QString dsnText = line.parser.isSet(kDatabase) ? line.parser.value(kDatabase)
                                                       : ReadHistoryDatabaseSetting(WindowSettingsFilePath());
  try {
    HistoryDatabase database(ParseHistoryDsn(dsnText));
    return ObjectTemplates(database).Load(line.parser.value(kObject));
  } catch (const HistoryError& error) {
    Err(QStringLiteral("velk-r7-cli: %1\n").arg(error.Message()));
    return std::nullopt;
  }
}

// Something is at the path: a file, a folder, or a link (even one that leads nowhere).
bool SomethingAt(const QFileInfo& file) {
  return file.exists() || file.isSymLink();
}

int RunNew(const CommandLine& line) {
  if (const int status = CheckArguments(kNew, line, 1); status != kExitOk) return status;
  const bool fromObject = line.parser.isSet(kObject);
  if (fromObject && line.parser.value(kObject).trimmed().isEmpty())
    return UsageError(kNew, QStringLiteral("не указано имя объекта (--object ОБЪЕКТ)"));
  if (line.parser.isSet(kDatabase) && !fromObject)
    return UsageError(kNew, QStringLiteral("--database относится только к --object"));
  const QFileInfo file(line.front());
  const QString path = file.absoluteFilePath();
  if (SomethingAt(file) && !line.parser.isSet(kForce)) {
    Err(QStringLiteral("velk-r7-cli: файл %1 уже существует и не заменён; чтобы заменить его пустым проектом, "
                       "добавьте --force\n")
            .arg(QDir::toNativeSeparators(path)));
    return kExitFailure;
  }
  // The window's "Создать": lock, replace, write, open; opening the new file checks that it reads back.
  std::optional<ObjectTemplate> objectTemplate;
  if (fromObject && !(objectTemplate = ReadTemplate(line))) return kExitFailure;
  CliProject project;
  if (!project.workflow.Create(path)) return kExitFailure;
  if (!project.store.IsProjectOpen()) return kExitFailure;
  if (!objectTemplate) return kExitOk;
  ApplyObjectTemplate(project.store, line.parser.value(kObject), *objectTemplate);
  if (project.store.IsModified() && !project.workflow.Save()) return kExitFailure;
  Out(QStringLiteral("Проект создан по шаблону объекта «%1»: %2\n")
          .arg(line.parser.value(kObject).trimmed(), TemplateSummary(*objectTemplate)));
  return kExitOk;
}

}  // namespace
VELK_CLI_COMMAND(kNew);
}  // namespace velk::cli
