// velk-r7-cli points PROJECT [--number] [--set N=LABEL]...: shows or sets the measurement point labels.
// --set gives row N (1-based, in grid order) a label, an empty label removes it; --number then labels
// every unlabelled row 1, 2, 3, … within its material. With no option the labels are only shown (the
// file is not written); otherwise they are set, saved and shown. --from-object gives the rows without a label the
// labels of the object's template (the project's object in the history) that no row carries yet, in their order.
#include <QFileInfo>
#include <exception>

#include "base/PlainText.h"
#include "cli/CliCommand.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryDsn.h"
#include "history/HistoryError.h"
#include "history/ObjectTemplate.h"
#include "project/MainDataModule.h"
#include "project/MeasurementColumns.h"
#include "project/PointLabels.h"
#include "project/ProjectWorkflow.h"

namespace velk::cli {
namespace {

int RunPoints(const CommandLine& line);

const QCommandLineOption kNumber(
    QStringLiteral("number"),
    QStringLiteral("пронумеровать строки без метки: 1, 2, 3, … по порядку в своём материале"));
const QCommandLineOption kSet(QStringLiteral("set"),
                              QStringLiteral("метка строки с номером СТРОКА (с 1, в порядке таблицы); пустая метка "
                                             "удаляет её"),
                              QStringLiteral("СТРОКА=МЕТКА"));

const QCommandLineOption kFromObject(
    QStringLiteral("from-object"),
    QStringLiteral("дать строкам без метки по порядку метки шаблона объекта проекта (реквизит «объект»), которых "
                   "ещё нет в проекте; сколько измерений и меток осталось, пишется в поток ошибок"));
const QCommandLineOption kDatabase(QStringLiteral("database"),
                                   QStringLiteral("база истории вместо настройки [History] Database"),
                                   QStringLiteral("БАЗА"));

const Command kPoints{"points",
                      "points ПРОЕКТ [--number] [--set СТРОКА=МЕТКА]... [--from-object [--database БАЗА]]",
                      "показать или задать метки точек измерения и сохранить проект; строка заголовка, затем по "
                      "строке на измерение через TAB: номер строки, метка, материал, дата и время (через пробел), "
                      "толщина",
                      RunPoints,
                      {kNumber, kSet, kFromObject, kDatabase}};

// The labels of the project's object, read from the history; throws HistoryError.
ObjectTemplate ProjectObjectTemplate(const TMainDataModule& store, const QCommandLineParser& parser) {
  const QString object = ProjectObject(store);
  if (object.isEmpty()) {
    throw HistoryError(QStringLiteral("В реквизитах проекта не указан объект: метки точек взять неоткуда."));
  }
  const QString dsn =
      parser.isSet(kDatabase) ? parser.value(kDatabase) : ReadHistoryDatabaseSetting(WindowSettingsFilePath());
  HistoryDatabase database(ParseHistoryDsn(dsn));
  return ObjectTemplates(database).Load(object);
}

// "N=LABEL" as a 0-based row and its label; nothing when it is not of that form.
std::optional<std::pair<int, QString>> ParseSet(const QString& text) {
  const qsizetype equals = text.indexOf(QLatin1Char('='));
  if (equals <= 0) return std::nullopt;
  bool ok = false;
  const int row = text.left(equals).trimmed().toInt(&ok);
  if (!ok || row < 1) return std::nullopt;
  return std::pair<int, QString>{row - 1, text.mid(equals + 1)};
}

QString PointLines(const TMainDataModule& store) {
  const RegionalSeparators sep = RegionalSeparators::System();
  QString out = HeaderLine(QStringList{QStringLiteral("Строка")} + ColumnTitles(kPointsColumns));
  for (int position = 0; position < store.cdsVELK().RecordCount(); ++position) {
    QStringList cells{QString::number(position + 1)};
    for (const MeasurementColumnId column : kPointsColumns) cells << ColumnCell(store, position, column, sep);
    out += TabSeparatedLine(cells) + QLatin1Char('\n');
  }
  return out;
}

int RunPoints(const CommandLine& line) {
  if (const int status = CheckArguments(kPoints, line, 1); status != kExitOk) return status;
  std::vector<std::pair<int, QString>> sets;
  for (const QString& value : line.parser.values(kSet)) {
    const auto set = ParseSet(value);
    if (!set) return UsageError(kPoints, QStringLiteral("ожидается --set СТРОКА=МЕТКА, СТРОКА с 1: %1").arg(value));
    sets.push_back(*set);
  }
  if (line.parser.isSet(kDatabase) && !line.parser.isSet(kFromObject))
    return UsageError(kPoints, QStringLiteral("--database относится только к --from-object"));
  const bool changes = !sets.empty() || line.parser.isSet(kNumber) || line.parser.isSet(kFromObject);
  // Setting labels writes the project: it is opened under its lock then, and only read otherwise.
  CliProject project;
  TMainDataModule& store = project.store;
  const auto access = changes ? ProjectWorkflow::Access::Write : ProjectWorkflow::Access::Read;
  if (!project.workflow.Open(QFileInfo(line.front()).absoluteFilePath(), access)) return kExitFailure;
  if (changes) {
    try {
      store.Details().SetPointLabels(sets);
      if (line.parser.isSet(kFromObject)) {
        const TemplateLabelling labelling =
            LabelsFromTemplate(store.Details().PointLabelColumn(), ProjectObjectTemplate(store, line.parser));
        store.Details().SetPointLabels(labelling.labels);
        Err(QStringLiteral("velk-r7-cli: меток шаблона дано: %1; измерений без метки осталось: %2; меток шаблона "
                           "осталось: %3\n")
                .arg(labelling.labels.size())
                .arg(labelling.rowsLeft)
                .arg(labelling.labelsLeft));
      }
      if (line.parser.isSet(kNumber)) store.Details().SetPointLabels(NumberedPoints(store));
      if (store.IsModified() && !project.workflow.Save()) return kExitFailure;
    } catch (const std::exception& e) {
      Err(QString::fromUtf8(e.what()) + QLatin1Char('\n'));
      return kExitFailure;
    }
  }
  Out(PointLines(store));
  return kExitOk;
}

}  // namespace
VELK_CLI_COMMAND(kPoints);
}  // namespace velk::cli
