// velk-r7-cli list PROJECT: the measurements of a project, one line per row in index order.
#include "base/PlainText.h"
#include "cli/CliCommand.h"
#include "project/MainDataModule.h"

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

// The grid's texts without the spaces that line its columns up: a field of a TAB-separated line is
// read by programs, which take a space as part of the value.
QString CellText(const TMainDataModule& store, int position, int field, const RegionalSeparators& sep) {
  if (field == cdsVELKDateTime) {
    const TFieldValue value = store.cdsVELK().ValueAt(position, cdsVELKDateTime);
    const double* dateTime = std::get_if<double>(&value);
    return dateTime ? DateTimeCell(*dateTime, sep) : QString();
  }
  const QString text = store.FieldText(position, field, sep);
  return field == cdsVELKH ? text.trimmed() : text;
}

QString RowLine(const TMainDataModule& store, int position, const RegionalSeparators& sep) {
  static constexpr int kFields[] = {cdsVELKDateTime,      cdsVELKNumber,  cdsVELKH,      cdsVELKStuffName,
                                    cdsVELKStuffVelocity, cdsVELKPECType, cdsVELKComment};
  QStringList cells;
  for (int field : kFields) cells << CellText(store, position, field, sep);
  return TabSeparatedLine(cells) + QLatin1Char('\n');
}

int RunList(const QStringList& args) {
  if (const int status = CheckArguments(kList, args, 1); status != kExitOk) return status;
  TMainDataModule store;
  if (!OpenProjectOrReport(store, args.front())) return kExitFailure;
  const RegionalSeparators sep = RegionalSeparators::System();
  const int rows = store.cdsVELK().RecordCount();
  QString chunk = HeaderLine({QStringLiteral("Дата, время"), QStringLiteral("№"), QStringLiteral("H, мм"),
                              QStringLiteral("Материал"), QStringLiteral("Скорость, м/с"), QStringLiteral("ПЭП, МГц"),
                              QStringLiteral("Комментарий")});
  for (int position = 0; position < rows; ++position) {
    chunk += RowLine(store, position, sep);
    if (chunk.size() > 1 << 16) {
      Out(chunk);
      chunk.clear();
    }
  }
  Out(chunk);
  // Listing never writes the project back.
  store.DiscardProject();
  return kExitOk;
}

}  // namespace
VELK_CLI_COMMAND(kList);
}  // namespace velk::cli
