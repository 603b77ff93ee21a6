// velk-r7-cli history …: the survey history of objects in a SQLite file or on a PostgreSQL server.
//   history add PROJECT --object NAME [--description TEXT] [--inspector NAME] [--serial TEXT]
//   history objects
//   history surveys OBJECT
//   history rates OBJECT [--max-interval YEARS]   the compare output over every survey of the object
//   history remove-survey ID
//   history due [--within DAYS] [--object NAME] [--max-interval YEARS]   points due for inspection
//   history push --to DSN                                                 surveys the other history lacks
// Every sub-command takes --database DSN instead of the setting [History] Database.
#include <QMap>
#include <memory>

#include "base/PlainText.h"
#include "cli/CliCommand.h"
#include "history/HistoryComparison.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryDsn.h"
#include "history/HistoryDue.h"
#include "history/HistoryError.h"
#include "history/HistoryPush.h"
#include "history/HistoryStore.h"
#include "inspect/Corrosion.h"
#include "inspect/CorrosionTable.h"
#include "project/MainDataModule.h"

namespace velk::cli {
namespace {

int RunHistory(const CommandLine& line);

const QCommandLineOption kDatabase(QStringLiteral("database"),
                                   QStringLiteral("база истории вместо настройки [History] Database: "
                                                  "«sqlite:ФАЙЛ» или «postgresql:host=… dbname=… user=…»"),
                                   QStringLiteral("DSN"));
const QCommandLineOption kObject(QStringLiteral("object"),
                                 QStringLiteral("объект: для add — к которому относится обследование, для due — чьи "
                                                "точки вывести"),
                                 QStringLiteral("ОБЪЕКТ"));
const QCommandLineOption kDescription(QStringLiteral("description"), QStringLiteral("описание объекта"),
                                      QStringLiteral("ТЕКСТ"));
const QCommandLineOption kInspector(QStringLiteral("inspector"), QStringLiteral("кто проводил обследование"),
                                    QStringLiteral("ИМЯ"));
const QCommandLineOption kSerial(QStringLiteral("serial"), QStringLiteral("заводской номер прибора"),
                                 QStringLiteral("НОМЕР"));
const QCommandLineOption kWithin(
    QStringLiteral("within"),
    QStringLiteral("due: точки, срок контроля которых наступает не позже чем через столько "
                   "дней (по умолчанию 90)"),
    QStringLiteral("ДНЕЙ"));
const QCommandLineOption kTo(QStringLiteral("to"),
                             QStringLiteral("push: база, в которую отправить обследования, в том же виде, что и "
                                            "--database"),
                             QStringLiteral("DSN"));
constexpr int kDefaultDueDays = 90;

const Command kHistory{
    "history",
    "history add ПРОЕКТ --object ОБЪЕКТ [--description ТЕКСТ] [--inspector ИМЯ] [--serial НОМЕР]\n"
    "               velk-r7-cli history objects\n"
    "               velk-r7-cli history surveys ОБЪЕКТ\n"
    "               velk-r7-cli history rates ОБЪЕКТ [--max-interval ЛЕТ]\n"
    "               velk-r7-cli history remove-survey НОМЕР_ОБСЛЕДОВАНИЯ\n"
    "               velk-r7-cli history due [--within ДНЕЙ] [--object ОБЪЕКТ] [--max-interval ЛЕТ]\n"
    "               velk-r7-cli history push --to DSN\n"
    "               (каждая с необязательным --database DSN)",
    "история обследований объектов: add добавляет проект как обследование объекта (файл проекта только "
    "читается); objects выводит объекты; surveys — обследования объекта; rates — скорость коррозии и остаточный ресурс "
    "по всем обследованиям объекта (вывод как у compare); remove-survey удаляет обследование; due выводит точки, "
    "срок следующего контроля которых (как его считает compare по обследованиям объекта) наступает не позже чем "
    "через --within дней, начиная с самого раннего; столбцы: объект, материал, точка, дата последнего "
    "обследования, текущая толщина в мм, остаточный ресурс в годах, дата следующего контроля, «просрочен» для "
    "срока, который уже прошёл; push отправляет в базу --to обследования, которых в ней нет (каждое целиком "
    "или никак: прерванную отправку довершает следующая). "
    "База — настройка [History] Database (пусто: файл SQLite в ~/.local/share/velk-r7/history.sqlite) или "
    "--database",
    RunHistory,
    {kDatabase, kObject, kDescription, kInspector, kSerial, kMaxIntervalOption, kWithin, kTo}};

HistoryDsn ChosenDatabase(const QCommandLineParser& parser) {
  if (parser.isSet(kDatabase)) return ParseHistoryDsn(parser.value(kDatabase));
  return ParseHistoryDsn(ReadHistoryDatabaseSetting(WindowSettingsFilePath()));
}

// The options each sub-command accepts besides --database.
const QMap<QString, QList<const QCommandLineOption*>>& SubcommandOptions() {
  static const QMap<QString, QList<const QCommandLineOption*>> options{
      {QStringLiteral("add"), {&kObject, &kDescription, &kInspector, &kSerial}},
      {QStringLiteral("objects"), {}},
      {QStringLiteral("surveys"), {}},
      {QStringLiteral("rates"), {&kMaxIntervalOption}},
      {QStringLiteral("remove-survey"), {}},
      {QStringLiteral("due"), {&kWithin, &kObject, &kMaxIntervalOption}},
      {QStringLiteral("push"), {&kTo}},
  };
  return options;
}

int ArgumentCount(const QString& subcommand) {
  static const QStringList withoutArguments{QStringLiteral("objects"), QStringLiteral("due"), QStringLiteral("push")};
  return withoutArguments.contains(subcommand) ? 0 : 1;
}

// The project is read before the history is opened: a project that cannot be read leaves no new database behind.
int Add(const CommandLine& line) {
  if (!line.parser.isSet(kObject) || line.parser.value(kObject).trimmed().isEmpty())
    return UsageError(kHistory, QStringLiteral("не указан объект (--object NAME)"));
  NewSurvey survey = NewSurveyFromFile(line.at(1));
  survey.object = line.parser.value(kObject).trimmed();
  survey.objectDescription = line.parser.value(kDescription);
  survey.inspector = line.parser.value(kInspector);
  survey.gaugeSerial = line.parser.value(kSerial);
  HistoryDatabase database(ChosenDatabase(line.parser));
  const int64_t id = HistoryStore(database).AddSurvey(survey);
  Out(QStringLiteral("Обследование %1 добавлено в историю объекта «%2»: измерений %3\n")
          .arg(id)
          .arg(TabSeparatedCell(survey.object))
          .arg(survey.readings.size()));
  return kExitOk;
}

int Objects(HistoryStore& store) {
  QString out;
  for (const HistoryObject& o : store.Objects()) {
    out += TabSeparatedLine({o.name, QString::number(o.surveyCount), IsoDateText(o.firstReading),
                             IsoDateText(o.lastReading), o.description}) +
           QLatin1Char('\n');
  }
  Out(out);
  return kExitOk;
}

int Surveys(HistoryStore& store, const QString& object) {
  QString out;
  for (const HistorySurveyInfo& s : store.Surveys(object)) {
    out += TabSeparatedLine({QString::number(s.id), IsoDateTimeText(s.firstReading), IsoDateTimeText(s.lastReading),
                             QString::number(s.readingCount), s.projectFile, s.inspector, s.gaugeSerial, s.addedBy,
                             s.addedAt}) +
           QLatin1Char('\n');
  }
  Out(out);
  return kExitOk;
}

// The same lines as velk-r7-cli compare over the object's surveys, oldest first.
int Rates(HistoryStore& store, const QString& object, const CorrosionSettings& settings) {
  const std::vector<Survey> surveys =
      ComparisonSurveys(store.LoadSurveys(object, HistoryStore::ReadingFields::ForComparison));
  const CorrosionComparison comparison = CompareSurveys(surveys, settings);
  QString out = CorrosionHeaderLine() + QLatin1Char('\n');
  for (const CorrosionPoint& point : comparison.points) out += CorrosionLine(point) + QLatin1Char('\n');
  for (const UnmatchedRow& row : comparison.unmatched) out += UnmatchedLine(row, surveys) + QLatin1Char('\n');
  Out(out);
  return kExitOk;
}

int RemoveSurvey(HistoryStore& store, const QString& idText) {
  bool ok = false;
  const qlonglong id = idText.toLongLong(&ok);
  if (!ok || id <= 0) return UsageError(kHistory, QStringLiteral("номер обследования — целое число больше нуля"));
  store.RemoveSurvey(id);
  Out(QStringLiteral("Обследование %1 удалено из истории\n").arg(id));
  return kExitOk;
}

QString DueHeaderLine() {
  return TabSeparatedLine({QStringLiteral("Объект"), QStringLiteral("Материал"), QStringLiteral("Точка"),
                           QStringLiteral("Последнее обследование"), QStringLiteral("Толщина, мм"),
                           QStringLiteral("Ресурс, лет"), QStringLiteral("Следующий контроль"),
                           QStringLiteral("Просрочен")});
}

QString DueLine(const DueInspection& due, const RegionalSeparators& sep) {
  const CorrosionPoint& point = due.point;
  return TabSeparatedLine({due.object, point.material, PointText(point),
                           TMainDataModule::DateText(point.Current().DateTime), CorrosionCell(point, ccCurrent, sep),
                           CorrosionCell(point, ccRemainingLife, sep), TMainDataModule::DateText(*point.nextInspection),
                           due.overdue ? QStringLiteral("просрочен") : QString()});
}

// The points due within the period, earliest first, as the history window lists them.
int Due(HistoryStore& store, const DueQuery& query) {
  const RegionalSeparators sep = RegionalSeparators::System();
  QString out = DueHeaderLine() + QLatin1Char('\n');
  for (const DueInspection& due : DueInspections(store, query)) out += DueLine(due, sep) + QLatin1Char('\n');
  Out(out);
  return kExitOk;
}

// Both histories are open before anything is sent: a target that cannot be reached sends nothing.
int Push(const CommandLine& line) {
  if (!line.parser.isSet(kTo) || line.parser.value(kTo).trimmed().isEmpty())
    return UsageError(kHistory, QStringLiteral("не указана база, в которую отправить обследования (--to DSN)"));
  const HistoryDsn targetDsn = ParseHistoryDsn(line.parser.value(kTo));
  HistoryDatabase sourceDatabase(ChosenDatabase(line.parser));
  HistoryDatabase targetDatabase(targetDsn);
  const HistoryStore source(sourceDatabase);
  HistoryStore target(targetDatabase);
  const PushResult result = PushSurveys(source, target);
  Out(QStringLiteral("Отправлено обследований: %1, уже были: %2\n").arg(result.sent).arg(result.present));
  return kExitOk;
}

std::optional<int> WithinDays(const QCommandLineParser& parser, QString* problem) {
  if (!parser.isSet(kWithin)) return kDefaultDueDays;
  const QString text = parser.value(kWithin);
  bool ok = false;
  const int days = text.trimmed().toInt(&ok);
  if (!ok || days < 0) {
    *problem = OptionValueProblem(QStringLiteral("within"), text, QStringLiteral("не является целым числом дней от 0"));
    return std::nullopt;
  }
  return days;
}

int RunHistory(const CommandLine& line) {
  if (line.isEmpty()) return UsageError(kHistory);
  const QString subcommand = line.front();
  const auto known = SubcommandOptions().find(subcommand);
  if (known == SubcommandOptions().end())
    return UsageError(kHistory, QStringLiteral("неизвестная команда истории «%1»").arg(subcommand));
  if (line.size() != 1 + ArgumentCount(subcommand) || (line.size() > 1 && line.at(1).isEmpty()))
    return UsageError(kHistory);
  for (const QCommandLineOption* option :
       {&kObject, &kDescription, &kInspector, &kSerial, &kMaxIntervalOption, &kWithin, &kTo}) {
    if (line.parser.isSet(*option) && !known->contains(option)) {
      return UsageError(
          kHistory,
          QStringLiteral("параметр --%1 не относится к «history %2»").arg(option->names().front(), subcommand));
    }
  }
  QString problem;
  const std::optional<CorrosionSettings> settings = CorrosionSettingsOf(line.parser, &problem);
  if (!settings) return UsageError(kHistory, problem);
  const std::optional<int> within = WithinDays(line.parser, &problem);
  if (!within) return UsageError(kHistory, problem);
  try {
    if (subcommand == QLatin1String("add")) return Add(line);
    if (subcommand == QLatin1String("push")) return Push(line);
    HistoryDatabase database(ChosenDatabase(line.parser));
    HistoryStore store(database);
    if (subcommand == QLatin1String("objects")) return Objects(store);
    if (subcommand == QLatin1String("surveys")) return Surveys(store, line.at(1));
    if (subcommand == QLatin1String("rates")) return Rates(store, line.at(1), *settings);
    if (subcommand == QLatin1String("due")) {
      DueQuery query;
      query.withinDays = *within;
      query.object = line.parser.value(kObject);
      query.settings = *settings;
      return Due(store, query);
    }
    return RemoveSurvey(store, line.at(1));
  } catch (const HistoryError& error) {
    Err(QStringLiteral("velk-r7-cli: %1\n").arg(error.Message()));
    return kExitFailure;
  } catch (const ProjectReadError& error) {
    Err(QStringLiteral("velk-r7-cli: %1\n").arg(error.Message()));
    return kExitFailure;
  }
}

}  // namespace
VELK_CLI_COMMAND(kHistory);
}  // namespace velk::cli
