// velk-r7-cli points PROJECT [--number] [--set N=LABEL]...: shows or sets the measurement point labels.
// --set gives row N (1-based, in grid order) a label, an empty label removes it; --number then labels
// every unlabelled row 1, 2, 3, … within its material. With no option the labels are only shown (the
// file is not written); otherwise they are set, saved and shown.
#include <QFileInfo>
#include <exception>

#include "base/PlainText.h"
#include "cli/CliCommand.h"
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

const Command kPoints{"points",
                      "points ПРОЕКТ [--number] [--set СТРОКА=МЕТКА]...",
                      "показать или задать метки точек измерения и сохранить проект; строка заголовка, затем по "
                      "строке на измерение через TAB: номер строки, метка, материал, дата и время (через пробел), "
                      "толщина",
                      RunPoints,
                      {kNumber, kSet}};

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
  const bool changes = !sets.empty() || line.parser.isSet(kNumber);
  // Setting labels writes the project: it is opened under its lock then, and only read otherwise.
  CliProject project;
  TMainDataModule& store = project.store;
  const auto access = changes ? ProjectWorkflow::Access::Write : ProjectWorkflow::Access::Read;
  if (!project.workflow.Open(QFileInfo(line.front()).absoluteFilePath(), access)) return kExitFailure;
  if (changes) {
    try {
      store.Details().SetPointLabels(sets);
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
