// velk-r7-cli list PROJECT: the measurements of a project, one line per row in index order.
#include "base/PlainText.h"
#include "cli/CliCommand.h"
#include "project/MainDataModule.h"
#include "project/MeasurementColumns.h"

namespace velk::cli {
namespace {

int RunList(const QStringList& args);

const Command kList{
    "list", "list ПРОЕКТ",
    "вывести измерения: строка заголовка, затем по строке на каждое в порядке даты и номера; столбцы: дата и "
    "время (через пробел), номер, толщина в мм, материал, скорость в м/с, ПЭП, комментарий; переводы "
    "строк и табуляции внутри текстов выводятся как \\n и \\t, другие управляющие символы — как \\xHH; файл "
    "проекта не изменяется",
    RunList};

// Builds one cell per column of kListColumns for the row at `position`, using the system's
// regional separators, and ends the line with a newline.
QString RowLine(const TMainDataModule& store, int position, const RegionalSeparators& sep) {
  QStringList cells;
  for (const MeasurementColumnId column : kListColumns) cells << ColumnCell(store, position, column, sep);
  return TabSeparatedLine(cells) + QLatin1Char('\n');
}

int RunList(const QStringList& args) {
  if (const int status = CheckArguments(kList, args, 1); status != kExitOk) return status;
  TMainDataModule store;
  if (!OpenProjectOrReport(store, args.front())) return kExitFailure;
  const RegionalSeparators sep = RegionalSeparators::System();
  // The row count is read once. Positions 0..rows-1 are then walked in the store's own order.
  const int rows = store.cdsVELK().RecordCount();
  QString chunk = HeaderLine(ColumnTitles(kListColumns));
  for (int position = 0; position < rows; ++position) {
    chunk += RowLine(store, position, sep);
    // Output is flushed whenever the buffer passes 65536 characters (1 << 16), so a large project
    // is never held as one string. With rows of about 80 characters, that is roughly every 820
    // rows.
    if (chunk.size() > 1 << 16) {
      Out(chunk);
      chunk.clear();
    }
  }
  // This prints whatever the loop left. For a project with no rows, that is just the header line.
  Out(chunk);
  // Listing never writes the project back.
  store.DiscardProject();
  return kExitOk;
}

}  // namespace
VELK_CLI_COMMAND(kList);
}  // namespace velk::cli
