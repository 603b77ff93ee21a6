// velk-r7-cli history …: the survey history of objects in a SQLite file or on a PostgreSQL server.
//   history add PROJECT --object NAME [--description TEXT] [--inspector NAME] [--serial TEXT] [--update-template]
//   history objects                                  each object with its interval and next inspection
//   history object OBJECT [--interval YEARS]         the object's template and interval; sets the interval
//   history surveys OBJECT
//   history rates OBJECT [--max-interval YEARS]   the compare output over every survey of the object
//   history remove-survey ID
//   history due [--within DAYS] [--object NAME] [--max-interval YEARS]   points due for inspection
//   history push --to DSN                                                 surveys the other history lacks
// Every sub-command takes --database DSN instead of the setting [History] Database.
#include <QDateTime>
#include <QMap>
#include <cmath>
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
#include "history/ObjectTemplate.h"
#include "inspect/Corrosion.h"
#include "inspect/CorrosionTable.h"
#include "project/MainDataModule.h"

namespace velk::cli {
namespace {

int RunHistory(const CommandLine& line);

const QCommandLineOption kDatabase(QStringLiteral("database"),
                                   QStringLiteral("база истории вместо настройки [History] Database: "
                                                  "«sqlite:ФАЙЛ» или «postgresql:host=… dbname=… user=…»"),
                                   QStringLiteral("БАЗА"));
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
                             QStringLiteral("БАЗА"));
const QCommandLineOption kInterval(QStringLiteral("interval"),
                                   QStringLiteral("object: срок между обследованиями объекта по его правилам, лет "
                                                  "(0 — не задан)"),
                                   QStringLiteral("ЛЕТ"));
const QCommandLineOption kUpdateTemplate(QStringLiteral("update-template"),
                                         QStringLiteral("add: заменить шаблон объекта (точки, допуски, реквизиты) "
                                                        "тем, что даёт проект"));
constexpr int kDefaultDueDays = 90;

const Command kHistory{
    "history",
    "history add ПРОЕКТ --object ОБЪЕКТ [--description ТЕКСТ] [--inspector ИМЯ] [--serial НОМЕР] "
    "[--update-template]\n"
    "               velk-r7-cli history objects\n"
    "               velk-r7-cli history object ОБЪЕКТ [--interval ЛЕТ]\n"
    "               velk-r7-cli history surveys ОБЪЕКТ\n"
    "               velk-r7-cli history rates ОБЪЕКТ [--max-interval ЛЕТ]\n"
    "               velk-r7-cli history remove-survey НОМЕР_ОБСЛЕДОВАНИЯ\n"
    "               velk-r7-cli history due [--within ДНЕЙ] [--object ОБЪЕКТ] [--max-interval ЛЕТ]\n"
    "               velk-r7-cli history push --to БАЗА\n"
    "               (каждая с необязательным --database БАЗА)",
    "история обследований объектов: add добавляет проект как обследование объекта (файл проекта только "
    "читается), а с --update-template заменяет и шаблон объекта; objects выводит объекты со сроком между "
    "обследованиями и датой ближайшего контроля; object — шаблон объекта (точки по порядку, допуски, реквизиты) и "
    "его срок между обследованиями, с --interval задаёт этот срок; surveys — обследования объекта (обе — со строкой "
    "заголовка, даты и время "
    "как у list); rates — скорость коррозии и остаточный ресурс "
    "по всем обследованиям объекта (вывод как у compare); remove-survey удаляет обследование; due выводит точки, "
    "срок следующего контроля которых (как его считает compare по обследованиям объекта, но не позже последнего "
    "обследования точки и срока объекта) наступает не позже чем "
    "через --within дней, начиная с самого раннего; столбцы: объект, материал, точка, дата последнего "
    "обследования, текущая толщина в мм, остаточный ресурс в годах, дата следующего контроля, «просрочен» для "
    "срока, который уже прошёл; push отправляет в базу --to обследования, которых в ней нет (каждое целиком "
    "или никак: прерванную отправку довершает следующая). "
    "База — настройка [History] Database (пусто: файл SQLite в ~/.local/share/velk-r7/history.sqlite) или "
    "--database",
    RunHistory,
    {kDatabase, kObject, kDescription, kInspector, kSerial, kMaxIntervalOption, kWithin, kTo, kInterval,
     kUpdateTemplate}};

// Takes --database when it is given, even over a set [History] Database. Otherwise reads that
// setting from the window's settings file, so the command and the window use the same history by
// default.
HistoryDsn ChosenDatabase(const QCommandLineParser& parser) {
  if (parser.isSet(kDatabase)) return ParseHistoryDsn(parser.value(kDatabase));
  return ParseHistoryDsn(ReadHistoryDatabaseSetting(WindowSettingsFilePath()));
}

// The options each sub-command accepts besides --database.
const QMap<QString, QList<const QCommandLineOption*>>& SubcommandOptions() {
  // Built once on first use. Its keys are also the list of known sub-commands that RunHistory
  // checks against. --database is left out of every list because all sub-commands accept it.
  static const QMap<QString, QList<const QCommandLineOption*>> options{
      {QStringLiteral("add"), {&kObject, &kDescription, &kInspector, &kSerial, &kUpdateTemplate}},
      {QStringLiteral("objects"), {}},
      {QStringLiteral("object"), {&kInterval}},
      {QStringLiteral("surveys"), {}},
      {QStringLiteral("rates"), {&kMaxIntervalOption}},
      {QStringLiteral("remove-survey"), {}},
      {QStringLiteral("due"), {&kWithin, &kObject, &kMaxIntervalOption}},
      {QStringLiteral("push"), {&kTo}},
  };
  return options;
}

// objects, due and push take no positional argument. add, object, surveys, rates and remove-survey
// take exactly one: the project file, the object name or the survey number.
int ArgumentCount(const QString& subcommand) {
  static const QStringList withoutArguments{QStringLiteral("objects"), QStringLiteral("due"), QStringLiteral("push")};
  return withoutArguments.contains(subcommand) ? 0 : 1;
}

// The project is read before the history is opened: a project that cannot be read leaves no new database behind.
int Add(const CommandLine& line) {
  // A value of only spaces counts as no object. The same trimmed name is stored on the survey
  // below, so " Tank 1 " and "Tank 1" name one object.
  if (!line.parser.isSet(kObject) || line.parser.value(kObject).trimmed().isEmpty())
    return UsageError(kHistory, QStringLiteral("не указан объект (--object ОБЪЕКТ)"));
  // Reads the project with its row comments. A read failure throws ProjectReadError, which
  // RunHistory reports, before any database is opened.
  const ProjectRows rows = ReadProjectRowsFile(line.at(1), RowComments::With);
  NewSurvey survey = NewSurveyOf(rows);
  survey.object = line.parser.value(kObject).trimmed();
  survey.objectDescription = line.parser.value(kDescription);
  survey.inspector = line.parser.value(kInspector);
  survey.gaugeSerial = line.parser.value(kSerial);
  // The survey is stored before the template is looked at. Without --update-template it is still
  // added, and only the template stays as it was.
  HistoryDatabase database(ChosenDatabase(line.parser));
  const int64_t id = HistoryStore(database).AddSurvey(survey);
  Out(QStringLiteral("Обследование %1 добавлено в историю объекта «%2»: измерений %3\n")
          .arg(id)
          .arg(TabSeparatedCell(survey.object))
          .arg(survey.readings.size()));
  // The template changes only when asked: a survey of part of the object must not shrink it unnoticed.
  ObjectTemplates templates(database);
  // Builds the template that this survey would give (points, limits and the project's details) and
  // compares it with the stored one. When they are equal nothing more is printed, whatever
  // --update-template says.
  const ObjectTemplate offered = TemplateOfSurvey(survey, ObjectDetailsOf(rows.details));
  if (templates.Load(survey.object) == offered) return kExitOk;
  if (line.parser.isSet(kUpdateTemplate)) {
    templates.Save(survey.object, offered);
    Out(QStringLiteral("Шаблон объекта заменён: %1\n").arg(TemplateSummary(offered)));
  } else {
    Out(QStringLiteral("Шаблон объекта не изменён; чтобы заменить его тем, что даёт проект (%1), добавьте "
                       "--update-template\n")
            .arg(TemplateSummary(offered)));
  }
  return kExitOk;
}

// Dates and times as velk-r7-cli list prints them; empty when there is none.
QString DateCell(std::optional<TDateTime> value) {
  // A missing date becomes an empty cell, not a placeholder, so the tab-separated columns keep
  // their positions.
  return value ? TMainDataModule::DateText(*value) : QString();
}
QString DateTimeCellOf(std::optional<TDateTime> value, const RegionalSeparators& sep) {
  return value ? DateTimeCell(*value, sep) : QString();
}
// When a survey was added, kept in UTC ("2026-03-05T09:12:44Z"), in the user's local time.
QString AddedAtCell(const QString& utc, const RegionalSeparators& sep) {
  // A string that is not ISO-8601 is printed as stored rather than dropped.
  const QDateTime when = QDateTime::fromString(utc, Qt::ISODate);
  if (!when.isValid()) return utc;
  const QDateTime local = when.toLocalTime();
  // Turns the local time into days since 1899-12-30 with the time of day as a fraction, the form
  // DateTimeCell takes. For example, 1900-01-01 12:00 local gives 2 days + 43200000/86400000 =
  // 2.5.
  const TDateTime days =
      static_cast<double>(QDate(1899, 12, 30).daysTo(local.date())) + local.time().msecsSinceStartOfDay() / 86400000.0;
  return DateTimeCell(days, sep);
}

// Years as the user typed them ("5", "2,5" in a Russian locale); empty when unset.
QString YearsCell(std::optional<double> years, const RegionalSeparators& sep) {
  if (!years) return {};
  // Uses up to six significant digits and no trailing zeros. With a comma as the decimal
  // separator, 2.5 prints as "2,5" and 5.0 prints as "5". ObjectDetails also uses it for
  // millimetre limits.
  QString text = QString::number(*years, 'g', 6);
  text.replace(QLatin1Char('.'), sep.decimal);
  return text;
}

// The object's earliest next inspection over all its points; empty when none has one.
QString NextInspectionCell(const HistoryStore& store, const QString& object, const CorrosionSettings& settings) {
  // With no day limit the query returns every point of the object that has a next inspection. The
  // cell takes the first one, which is the earliest in the order DueInspections gives, the same
  // order Due prints.
  DueQuery query;
  query.withinDays = std::nullopt;
  query.object = object;
  query.settings = settings;
  const std::vector<DueInspection> due = DueInspections(store, query);
  return due.empty() ? QString() : TMainDataModule::DateText(*due.front().point.nextInspection);
}

// Prints one row per stored object. The "next inspection" cell runs a separate due query for each
// object with the same corrosion settings, so a --max-interval given here changes that column.
int Objects(HistoryStore& store, const CorrosionSettings& settings) {
  const RegionalSeparators sep = RegionalSeparators::System();
  QString out =
      HeaderLine({QStringLiteral("Объект"), QStringLiteral("Обследований"), QStringLiteral("Первое измерение"),
                  QStringLiteral("Последнее измерение"), QStringLiteral("Описание"),
                  QStringLiteral("Срок между обследованиями, лет"), QStringLiteral("Следующий контроль")});
  for (const HistoryObject& o : store.Objects()) {
    out += TabSeparatedLine({o.name, QString::number(o.surveyCount), DateCell(o.firstReading), DateCell(o.lastReading),
                             o.description, YearsCell(o.intervalYears, sep),
                             NextInspectionCell(store, o.name, settings)}) +
           QLatin1Char('\n');
  }
  Out(out);
  return kExitOk;
}

// --interval as years: none for 0 (the object's rules set none).
std::optional<std::optional<double>> IntervalOf(const QString& text, QString* problem) {
  // A comma is taken as the decimal point, so "2,5" and "2.5" both give 2.5.
  QString value = text.trimmed();
  value.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  const double years = value.toDouble(&ok);
  // Rejects non-numbers, NaN and infinity, negatives and anything over 100 years. For example,
  // "101" and "-1" fail and fill *problem with the option's name and the text as typed.
  if (!ok || !std::isfinite(years) || years < 0 || years > 100) {
    *problem = OptionValueProblem(QStringLiteral("interval"), text,
                                  QStringLiteral("не является числом лет от 0 до 100 (0 — срок не задан)"));
    return std::nullopt;
  }
  // The outer optional is empty only on bad input. The inner one is empty for 0, which clears the
  // interval. So "0" gives {nullopt} and "3" gives {3.0}.
  return years == 0 ? std::optional<double>() : std::optional<double>(years);
}

// The object's template and interval as "name TAB value" lines, then its points in their order.
int ObjectDetails(HistoryDatabase& database, const QString& object, const CommandLine& line,
                  const CorrosionSettings& settings) {
  HistoryStore store(database);
  ObjectTemplates templates(database);
  const RegionalSeparators sep = RegionalSeparators::System();
  // The interval is saved before the template and interval are read back, so the printed lines
  // already show the value just set.
  if (line.parser.isSet(kInterval)) {
    QString problem;
    const std::optional<std::optional<double>> years = IntervalOf(line.parser.value(kInterval), &problem);
    if (!years) return UsageError(kHistory, problem);
    templates.SetInterval(object, *years);
  }
  const ObjectTemplate objectTemplate = templates.Load(object);
  QString out = HeaderLine({QStringLiteral("Свойство"), QStringLiteral("Значение")});
  const auto add = [&out](const QString& name, const QString& value) {
    out += TabSeparatedLine({name, value}) + QLatin1Char('\n');
  };
  // The name, interval and next inspection lines are always printed, even for an object with no
  // stored template.
  add(QStringLiteral("Объект"), object.trimmed());
  add(QStringLiteral("Срок между обследованиями, лет"), YearsCell(templates.Interval(object), sep));
  add(QStringLiteral("Следующий контроль"), NextInspectionCell(store, object.trimmed(), settings));
  const auto mm = [&sep](std::optional<double> v) { return YearsCell(v, sep); };
  const ThicknessLimits& limits = objectTemplate.limits;
  // The project-wide limits line appears only when at least one of nominal and minimum is set. A
  // missing side prints as blank, for example "12 / " when only the nominal is known.
  if (limits.project.nominal || limits.project.minimum) {
    add(QStringLiteral("Допуски проекта, мм"),
        QStringLiteral("%1 / %2").arg(mm(limits.project.nominal), mm(limits.project.minimum)));
  }
  // Each material's limits follow in the template's order, then the free-form details, then the
  // points numbered from 1 in their stored order.
  for (const MaterialLimits& m : limits.materials) {
    add(QStringLiteral("Допуски «%1», мм").arg(m.material),
        QStringLiteral("%1 / %2").arg(mm(m.limits.nominal), mm(m.limits.minimum)));
  }
  for (const auto& [name, value] : objectTemplate.details) add(name, value);
  for (size_t i = 0; i < objectTemplate.points.size(); ++i) {
    const TemplatePoint& p = objectTemplate.points[i];
    add(QStringLiteral("Точка %1").arg(i + 1),
        p.material.isEmpty() ? p.label : p.label + QStringLiteral(" (") + p.material + QLatin1Char(')'));
  }
  Out(out);
  return kExitOk;
}

// Prints one row per survey of the object. The first and last reading dates include the time, and
// "Добавлено" is the UTC time it was added, shown in local time.
int Surveys(HistoryStore& store, const QString& object) {
  const RegionalSeparators sep = RegionalSeparators::System();
  QString out =
      HeaderLine({QStringLiteral("Номер"), QStringLiteral("Первое измерение"), QStringLiteral("Последнее измерение"),
                  QStringLiteral("Измерений"), QStringLiteral("Файл проекта"), QStringLiteral("Исполнитель"),
                  QStringLiteral("Заводской номер прибора"), QStringLiteral("Добавил"), QStringLiteral("Добавлено")});
  for (const HistorySurveyInfo& s : store.Surveys(object)) {
    out += TabSeparatedLine({QString::number(s.id), DateTimeCellOf(s.firstReading, sep),
                             DateTimeCellOf(s.lastReading, sep), QString::number(s.readingCount), s.projectFile,
                             s.inspector, s.gaugeSerial, s.addedBy, AddedAtCell(s.addedAt, sep)}) +
           QLatin1Char('\n');
  }
  Out(out);
  return kExitOk;
}

// The same lines as velk-r7-cli compare over the object's surveys, oldest first.
int Rates(HistoryStore& store, const QString& object, const CorrosionSettings& settings) {
  // Loads only the reading fields the comparison needs and turns the stored surveys into the
  // Survey form that CompareSurveys and the compare command share. That makes the output the same
  // as compare on the projects themselves.
  const std::vector<Survey> surveys =
      ComparisonSurveys(store.LoadSurveys(object, HistoryStore::ReadingFields::ForComparison));
  const CorrosionComparison comparison = CompareSurveys(surveys, settings);
  QString out = CorrosionHeaderLine() + QLatin1Char('\n');
  for (const CorrosionPoint& point : comparison.points) out += CorrosionLine(point) + QLatin1Char('\n');
  // Rows that match no point across the surveys follow the point lines, as in compare.
  // UnmatchedLine needs the survey list to name where each row came from.
  for (const UnmatchedRow& row : comparison.unmatched) out += UnmatchedLine(row, surveys) + QLatin1Char('\n');
  Out(out);
  return kExitOk;
}

// Only the text is checked here. A non-number, 0 or a negative number is a usage error and never
// reaches the store.
int RemoveSurvey(HistoryStore& store, const QString& idText) {
  bool ok = false;
  const qlonglong id = idText.toLongLong(&ok);
  if (!ok || id <= 0) return UsageError(kHistory, QStringLiteral("номер обследования — целое число больше нуля"));
  store.RemoveSurvey(id);
  Out(QStringLiteral("Обследование %1 удалено из истории\n").arg(id));
  return kExitOk;
}

// The column order here must match DueLine's cells, and the header is printed once above them.
QString DueHeaderLine() {
  return TabSeparatedLine({QStringLiteral("Объект"), QStringLiteral("Материал"), QStringLiteral("Точка"),
                           QStringLiteral("Последнее обследование"), QStringLiteral("Толщина, мм"),
                           QStringLiteral("Ресурс, лет"), QStringLiteral("Следующий контроль"),
                           QStringLiteral("Просрочен")});
}

// The date of the point's current measurement is printed as the last inspection. The last column
// holds "просрочен" for a date that has already passed and is otherwise empty.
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
  // --to with only spaces counts as missing, the same as --object in Add.
  if (!line.parser.isSet(kTo) || line.parser.value(kTo).trimmed().isEmpty())
    return UsageError(kHistory, QStringLiteral("не указана база, в которую отправить обследования (--to БАЗА)"));
  // The target DSN is parsed before either database is opened. Opening the source and then the
  // target, both before PushSurveys, is what keeps an unreachable target from sending anything.
  const HistoryDsn targetDsn = ParseHistoryDsn(line.parser.value(kTo));
  HistoryDatabase sourceDatabase(ChosenDatabase(line.parser));
  HistoryDatabase targetDatabase(targetDsn);
  const HistoryStore source(sourceDatabase);
  HistoryStore target(targetDatabase);
  // Reports both counts. Surveys already in the target are counted as present, not sent again, so
  // running push twice sends nothing the second time.
  const PushResult result = PushSurveys(source, target);
  Out(QStringLiteral("Отправлено обследований: %1, уже были: %2\n").arg(result.sent).arg(result.present));
  return kExitOk;
}

// The 90-day default applies when --within is absent. RunHistory rejects --within for every
// sub-command but due, so only due can reach the error here.
std::optional<int> WithinDays(const QCommandLineParser& parser, QString* problem) {
  if (!parser.isSet(kWithin)) return kDefaultDueDays;
  const QString text = parser.value(kWithin);
  bool ok = false;
  // Spaces around the number are allowed and 0 is accepted, which means points due today or
  // already overdue. For example, " 30 " gives 30, while "-5" and "1.5" fail.
  const int days = text.trimmed().toInt(&ok);
  if (!ok || days < 0) {
    *problem = OptionValueProblem(QStringLiteral("within"), text, QStringLiteral("не является целым числом дней от 0"));
    return std::nullopt;
  }
  return days;
}

// Checks run in a fixed order before anything is opened: the sub-command name, its argument count,
// its options, then the option values. Any mistake ends in a usage error without touching a
// database.
int RunHistory(const CommandLine& line) {
  if (line.isEmpty()) return UsageError(kHistory);
  const QString subcommand = line.front();
  const auto known = SubcommandOptions().find(subcommand);
  if (known == SubcommandOptions().end())
    return UsageError(kHistory, QStringLiteral("неизвестная команда истории «%1»").arg(subcommand));
  // For example, "history surveys" with no object has size 1, not the 2 required. An empty
  // argument such as "" is also refused.
  if (line.size() != 1 + ArgumentCount(subcommand) || (line.size() > 1 && line.at(1).isEmpty()))
    return UsageError(kHistory);
  // --database is not in this list because every sub-command accepts it. Each other option that is
  // set must be in the sub-command's own list.
  for (const QCommandLineOption* option : {&kObject, &kDescription, &kInspector, &kSerial, &kMaxIntervalOption,
                                           &kWithin, &kTo, &kInterval, &kUpdateTemplate}) {
    if (line.parser.isSet(*option) && !known->contains(option)) {
      return UsageError(
          kHistory,
          QStringLiteral("параметр --%1 не относится к «history %2»").arg(option->names().front(), subcommand));
    }
  }
  QString problem;
  // Corrosion settings and --within are parsed for every sub-command. Since options that do not
  // belong were refused above, these fall back to their defaults where they are not used.
  const std::optional<CorrosionSettings> settings = CorrosionSettingsOf(line.parser, &problem);
  if (!settings) return UsageError(kHistory, problem);
  const std::optional<int> within = WithinDays(line.parser, &problem);
  if (!within) return UsageError(kHistory, problem);
  try {
    // add and push open their own databases. add does so after reading the project, and push opens
    // both the source and the target. The other sub-commands share the one database opened below.
    if (subcommand == QLatin1String("add")) return Add(line);
    if (subcommand == QLatin1String("push")) return Push(line);
    HistoryDatabase database(ChosenDatabase(line.parser));
    HistoryStore store(database);
    if (subcommand == QLatin1String("objects")) return Objects(store, *settings);
    if (subcommand == QLatin1String("object")) return ObjectDetails(database, line.at(1), line, *settings);
    if (subcommand == QLatin1String("surveys")) return Surveys(store, line.at(1));
    if (subcommand == QLatin1String("rates")) return Rates(store, line.at(1), *settings);
    if (subcommand == QLatin1String("due")) {
      DueQuery query;
      query.withinDays = *within;
      query.object = line.parser.value(kObject);
      query.settings = *settings;
      return Due(store, query);
    }
    // Every other known name has been handled above, so reaching here means remove-survey.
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
