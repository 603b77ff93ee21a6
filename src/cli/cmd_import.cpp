// velk-r7-cli import PROJECT FILE: measurements of another file added to a project like a download, through the
// same store path as the window's "Импорт измерений…", and the project saved once. Rows the project holds
// already are skipped and listed; with --dry-run nothing is stored and the file is shown as it would be.
#include <QFileInfo>
#include <exception>

#include "cli/CliCommand.h"
#include "import/MeasurementImport.h"

namespace velk::cli {
namespace {

int RunImport(const CommandLine& line);

// Rows --dry-run shows as they would be stored.
constexpr int kDryRunRows = 20;

const QCommandLineOption kColumns(QStringLiteral("columns"),
                                  QStringLiteral("столбцы файла по порядку, через запятую: date, time, datetime, "
                                                 "thickness, number, material, velocity, label, comment, unit, "
                                                 "«-» — пропустить столбец; нужны для файла без заголовка"),
                                  QStringLiteral("СТОЛБЦЫ"));
const QCommandLineOption kMaterial(QStringLiteral("material"),
                                   QStringLiteral("материал строк, для которых файл его не называет"),
                                   QStringLiteral("ИМЯ"));
const QCommandLineOption kUnit(QStringLiteral("unit"),
                               QStringLiteral("единица толщины файла, который её не называет: mm, in или mils "
                                              "(без него — mm)"),
                               QStringLiteral("ЕДИНИЦА"));
const QCommandLineOption kDateOrder(QStringLiteral("date-order"),
                                    QStringLiteral("порядок дат файла, даты которого его не определяют: dmy, mdy "
                                                   "или ymd (без него — dmy)"),
                                    QStringLiteral("ПОРЯДОК"));
const QCommandLineOption kDate(QStringLiteral("date"),
                               QStringLiteral("дата строк без даты, если файл её не даёт (ГГГГ-ММ-ДД или ДД.ММ.ГГГГ)"),
                               QStringLiteral("ДАТА"));
const QCommandLineOption kStripFormulas(QStringLiteral("strip-formulas"),
                                        QStringLiteral("убрать из материала, точки и комментария знаки формул («=», "
                                                       "«+», «-», «@» в начале) и кавычки (без него такие строки "
                                                       "ошибочны)"));
const QCommandLineOption kSkipImplausible(QStringLiteral("skip-implausible"),
                                          QStringLiteral("не добавлять показания, в 10 раз большие или меньшие "
                                                         "медианы своего материала в файле"));
const QCommandLineOption kSkipBad(QStringLiteral("skip-bad"),
                                  QStringLiteral("добавить верные строки, пропустив ошибочные (без него при "
                                                 "ошибочных строках не добавляется ничего)"));
const QCommandLineOption kDryRun(QStringLiteral("dry-run"),
                                 QStringLiteral("только прочитать файл и показать, как он будет записан: единицу, "
                                                "порядок дат, кодировку, столбцы, первые 20 строк, итог и все "
                                                "ошибочные и пропущенные строки; проект не изменяется"));

const Command kImport{
    "import",
    "import ПРОЕКТ ФАЙЛ [--columns СТОЛБЦЫ] [--material ИМЯ] [--unit mm|in|mils] [--date-order dmy|mdy|ymd] "
    "[--date ДАТА] [--strip-formulas] [--skip-implausible] [--skip-bad] [--dry-run]",
    "добавить в проект измерения из файла: экспорта CSV этой программы, текстового файла со столбцами через «;», "
    "«,» или табуляцию (UTF-8 с BOM или без, UTF-16 с BOM, Windows-1251 или Windows-1252) с заголовком — "
    "можно под шапкой с датой контроля — или с --columns, или сетки точек со столбцами A, B, C…; толщина "
    "переводится в мм из единицы заголовка, столбца единиц или ячейки; несколько показаний в строке (углы, "
    "tml-1…n) дают по измерению на каждое. Примеры файлов:\n"
    "  Дата;Время;Точка;Толщина, мм;Материал\n  05.03.2024;9:05;Т-1;12,34;Сталь 20\n"
    "  Inspection Date: 11/4/2025\n  CML,Thickness (in)\n  1,0.797\n"
    "  CML,0°,45°,90°,Tact\n  6,0.512,0.508,N/A,0.508\n"
    "  TML,tml-1,tml-2,tml-3\n  Shell Crs 1,0.375,0.371,0.380\n"
    "  Date: 4.11.2025\n  ;A;B;C\n  1;12,1;12,0;11,9\n"
    "измерения, которые в проекте уже есть (та же дата, время и номер, а у строк без номера — та же дата, "
    "точка и толщина), пропускаются и перечисляются; строкам без номера даются новые номера; проект "
    "сохраняется; выводит число прочитанных, добавленных и пропущенных строк, единицу, порядок дат, кодировку "
    "и для каждой ошибочной или пропущенной строки её номер и причину",
    RunImport,
    {kColumns, kMaterial, kUnit, kDateOrder, kDate, kStripFormulas, kSkipImplausible, kSkipBad, kDryRun}};

// Turns the --date text into a date. Text whose parts are not year-first but read as month-first
// by their own evidence is refused, because the option only promises ДД.ММ.ГГГГ or ГГГГ-ММ-ДД.
// Otherwise the parts are read day-month-year, and a combination QDate calls invalid also gives
// nothing.
std::optional<QDate> OptionDate(const QString& text) {
  QString reason;
  const std::optional<DateParts> parts = ParseDateParts(text, reason);
  if (!parts || (!parts->yearFirst && parts->Evidence() == DateOrder::MonthDayYear)) return std::nullopt;
  const QDate date = parts->In(DateOrder::DayMonthYear);
  return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

int RunImport(const CommandLine& line) {
  // CheckArguments is given 2 here, and below line[0] is used as the project and line[1] as the
  // file to read.
  if (const int status = CheckArguments(kImport, line, 2); status != kExitOk) return status;
  ImportOptions options;
  try {
    // The --columns text is parsed before anything is read or opened. A mapping
    // ColumnMapping::Parse rejects comes back as an ImportError and is reported as a bad value of
    // "columns".
    if (line.parser.isSet(kColumns)) options.columns = ColumnMapping::Parse(line.parser.value(kColumns));
  } catch (const ImportError& e) {
    return OptionValueError(kImport, QStringLiteral("columns"), line.parser.value(kColumns), e.Message());
  }
  // The parsed key is stored in options.unit and tested in the same expression. An unknown key
  // leaves it empty, so the command stops with an option value error.
  if (line.parser.isSet(kUnit) && !(options.unit = ThicknessUnitFromKey(line.parser.value(kUnit))))
    return OptionValueError(kImport, QStringLiteral("unit"), line.parser.value(kUnit),
                            QStringLiteral("ожидается mm, in или mils"));
  // Works like --unit: DateOrderFromKey fills options.dateOrder, and an empty result is an option
  // value error.
  if (line.parser.isSet(kDateOrder) && !(options.dateOrder = DateOrderFromKey(line.parser.value(kDateOrder))))
    return OptionValueError(kImport, QStringLiteral("date-order"), line.parser.value(kDateOrder),
                            QStringLiteral("ожидается dmy, mdy или ymd"));
  // OptionDate both parses and validates the date. An empty result means the text was refused, and
  // the command stops before the file is read.
  if (line.parser.isSet(kDate) && !(options.date = OptionDate(line.parser.value(kDate))))
    return OptionValueError(kImport, QStringLiteral("date"), line.parser.value(kDate),
                            QStringLiteral("ожидается дата ГГГГ-ММ-ДД или ДД.ММ.ГГГГ"));
  // When --material is absent, value() gives an empty string, and trimming makes a whitespace-only
  // name empty as well.
  options.material = line.parser.value(kMaterial).trimmed();
  options.stripFormulaMarks = line.parser.isSet(kStripFormulas);
  const bool skipBad = line.parser.isSet(kSkipBad);
  const bool dryRun = line.parser.isSet(kDryRun);

  // The file is read before the project is opened: a file that cannot be imported leaves the project alone.
  ImportReading reading;
  try {
    // The file path is made absolute from the current directory. ReadImportFile throws ImportError
    // for a file it cannot import, and that message is the command's only output.
    reading = ReadImportFile(QFileInfo(line[1]).absoluteFilePath(), options);
  } catch (const ImportError& e) {
    Err(e.Message() + QLatin1Char('\n'));
    return kExitFailure;
  }
  // This runs before `refuse` is computed and before the project is opened. Whatever it drops from
  // `reading` is therefore neither stored, planned nor shown.
  if (line.parser.isSet(kSkipImplausible)) DropImplausibleRows(reading);
  // Any refused row without --skip-bad blocks storing. The project is still opened read-only, so
  // the summary and the refused rows can be printed.
  const bool refuse = !reading.refused.empty() && !skipBad;

  CliProject project;
  // Write access is asked for only when rows may really be stored, meaning neither --dry-run nor a
  // refusal.
  const auto access = dryRun || refuse ? ProjectWorkflow::Access::Read : ProjectWorkflow::Access::Write;
  if (!project.workflow.Open(QFileInfo(line[0]).absoluteFilePath(), access)) return kExitFailure;
  TMainDataModule& store = project.store;
  AddedRows added;
  try {
    if (dryRun) {
      // PlanImport runs against the opened store before reading.duplicates is taken as the skipped
      // count, so the dry run reports the rows the project already holds.
      PlanImport(store, reading);
      // What the import would do: nothing while lines are refused without --skip-bad.
      added.added = refuse ? 0 : static_cast<int32_t>(reading.rows.size());
      added.skipped = reading.duplicates;
      // The settings come first, then only the first kDryRunRows (20) rows of the reading.
      Out(ImportSettingsText(reading) + ImportRowsText(reading, kDryRunRows));
    } else if (!refuse) {
      // A file made only of rows the project already holds adds 0 rows. In that case Save is not
      // called and the project file stays as it was.
      added = AddImportedRows(store, reading);
      // A failed save returns at once, without Discard or a summary.
      if (added.added > 0 && !project.workflow.Save()) return kExitFailure;
    }
  } catch (const std::exception& e) {
    Err(QString::fromUtf8(e.what()) + QLatin1Char('\n'));
    return kExitFailure;
  }
  // Reached after a dry run, after a refusal and after a successful import. The opened project is
  // dropped without any further write.
  project.workflow.Discard();
  // The summary is printed before the refusal message, so a refused import still lists every bad
  // row and its reason.
  Out(ImportSummaryText(reading, added));
  if (refuse) {
    Err(QStringLiteral("В файле есть строки с ошибками: ничего не добавлено (--skip-bad добавит остальные)\n"));
    return kExitFailure;
  }
  // The dry-run note is only reached when nothing was refused; a refusal exits above with failure.
  if (dryRun) Out(QStringLiteral("Проверка (--dry-run): проект не изменён\n"));
  return kExitOk;
}

}  // namespace
VELK_CLI_COMMAND(kImport);
}  // namespace velk::cli
