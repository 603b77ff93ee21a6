/*
 * Holds the export formats as a fixed table and answers lookups over it. Each writer passes its
 * part of the ExportRequest on to the CSV or workbook export. The table's order matters: its first
 * row is the default format and opens the usage text.
 */
#include "output/Exporters.h"

#include <QFileInfo>
#include <QStringList>
#include <array>

#include "output/CsvExport.h"
#include "output/XlsxExport.h"
#include "project/MainDataModule.h"

namespace velk {

namespace {

void WriteCsv(TMainDataModule& store, const QString& path, const ExportRequest& request) {
  ExportCsv(store, path, RegionalSeparators::System(), request.progress);
}

void WriteWorkbook(TMainDataModule& store, const QString& path, const ExportRequest& request) {
  ExportXlsx(store, path, request.compared, request.progress);
}

// CSV comes first, so it is ExporterOf's fallback; only it ends the window's command quietly on a
// file that cannot be replaced.
const std::array<Exporter, 2> kExporters{{
    {"csv", "Файлы (*.csv)",
     "CSV в кодировке Windows-1251, «; » между значениями, байт 13 после каждой строки, без заголовка", &WriteCsv,
     true},
    {kXlsxSuffix, "Книга Excel (*.xlsx)", "книгу Excel с листами «Измерения» и «Статистика»", &WriteWorkbook, false},
}};

}  // namespace

std::span<const Exporter> Exporters() {
  return kExporters;
}

const Exporter& ExporterOf(const QString& path) {
  const QString suffix = QFileInfo(path).suffix();
  for (const Exporter& exporter : kExporters)
    if (suffix.compare(exporter.Suffix(), Qt::CaseInsensitive) == 0) return exporter;
  // A path with no suffix or an unknown one, such as "data.txt", gets CSV.
  return kExporters.front();
}

QString ExportUsageArguments() {
  QStringList files;
  for (const Exporter& exporter : kExporters) files << QStringLiteral("ФАЙЛ.") + exporter.Suffix();
  return QStringLiteral("ПРОЕКТ ") + files.join(QLatin1Char('|'));
}

QString ExportUsageText() {
  QString text = QStringLiteral("записать измерения, как их экспортирует программа: ") +
                 QString::fromUtf8(kExporters.front().usage);
  // The first row's words stand alone as the default; each later row names its suffix, giving ";
  // для ФАЙЛА с расширением .xlsx — …".
  for (const Exporter& exporter : std::span(kExporters).subspan(1))
    text +=
        QStringLiteral("; для ФАЙЛА с расширением .%1 — %2").arg(exporter.Suffix(), QString::fromUtf8(exporter.usage));
  return text + QStringLiteral("; существующий ФАЙЛ заменяется; на терминале показывает ход записи");
}

}  // namespace velk
