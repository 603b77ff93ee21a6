// velk-r7-cli import PROJECT FILE: measurements of another file added to a project like a download (rows it
// holds already, by date-time and number, are skipped), through the same store path as the window's
// "Импорт измерений…", and the project saved once.
#include <QFileInfo>
#include <exception>

#include "cli/CliCommand.h"
#include "import/MeasurementImport.h"

namespace velk::cli {
namespace {

int RunImport(const CommandLine& line);

const QCommandLineOption kColumns(QStringLiteral("columns"),
                                  QStringLiteral("столбцы файла по порядку, через запятую: date, time, datetime, "
                                                 "thickness, number, material, velocity, label, comment, "
                                                 "«-» — пропустить столбец; нужны для файла без заголовка"),
                                  QStringLiteral("СТОЛБЦЫ"));
const QCommandLineOption kMaterial(QStringLiteral("material"),
                                   QStringLiteral("материал строк, для которых файл его не называет"),
                                   QStringLiteral("ИМЯ"));
const QCommandLineOption kSkipBad(QStringLiteral("skip-bad"),
                                  QStringLiteral("добавить верные строки, пропустив ошибочные (без него при "
                                                 "ошибочных строках не добавляется ничего)"));
const QCommandLineOption kDryRun(QStringLiteral("dry-run"), QStringLiteral("только прочитать файл и вывести итог; "
                                                                           "проект не изменяется"));

const Command kImport{
    "import",
    "import ПРОЕКТ ФАЙЛ [--columns СТОЛБЦЫ] [--material ИМЯ] [--skip-bad] [--dry-run]",
    "добавить в проект измерения из файла: экспорта CSV этой программы или текстового файла со столбцами через "
    "«;», «,» или табуляцию (UTF-8 или Windows-1251) с заголовком (Дата, Время, Толщина, мм, №, Материал, "
    "Скорость, Точка, Комментарий) или с --columns; измерения, которые в проекте уже есть (та же дата, время "
    "и номер), пропускаются; проект сохраняется; выводит число прочитанных, добавленных и пропущенных строк и "
    "для каждой ошибочной строки её номер и причину",
    RunImport,
    {kColumns, kMaterial, kSkipBad, kDryRun}};

int RunImport(const CommandLine& line) {
  if (const int status = CheckArguments(kImport, line, 2); status != kExitOk) return status;
  ImportOptions options;
  try {
    if (line.parser.isSet(kColumns)) options.columns = ColumnMapping::Parse(line.parser.value(kColumns));
  } catch (const ImportError& e) {
    return OptionValueError(kImport, QStringLiteral("columns"), line.parser.value(kColumns), e.Message());
  }
  options.material = line.parser.value(kMaterial).trimmed();
  const bool skipBad = line.parser.isSet(kSkipBad);
  const bool dryRun = line.parser.isSet(kDryRun);

  // The file is read before the project is opened: a file that cannot be imported leaves the project alone.
  ImportReading reading;
  try {
    reading = ReadImportFile(QFileInfo(line[1]).absoluteFilePath(), options);
  } catch (const ImportError& e) {
    Err(e.Message() + QLatin1Char('\n'));
    return kExitFailure;
  }
  const bool refuse = !reading.refused.empty() && !skipBad;

  CliProject project;
  const auto access = dryRun || refuse ? ProjectWorkflow::Access::Read : ProjectWorkflow::Access::Write;
  if (!project.workflow.Open(QFileInfo(line[0]).absoluteFilePath(), access)) return kExitFailure;
  TMainDataModule& store = project.store;
  AddedRows added;
  try {
    if (!refuse) added = AddImportedRows(store, reading);
    if (!dryRun && !refuse && added.added > 0 && !project.workflow.Save()) return kExitFailure;
  } catch (const std::exception& e) {
    Err(QString::fromUtf8(e.what()) + QLatin1Char('\n'));
    return kExitFailure;
  }
  project.workflow.Discard();
  Out(ImportSummaryText(reading, added));
  if (refuse) {
    Err(QStringLiteral("В файле есть строки с ошибками: ничего не добавлено (--skip-bad добавит остальные)\n"));
    return kExitFailure;
  }
  if (dryRun) Out(QStringLiteral("Проверка (--dry-run): проект не изменён\n"));
  return kExitOk;
}

}  // namespace
VELK_CLI_COMMAND(kImport);
}  // namespace velk::cli
