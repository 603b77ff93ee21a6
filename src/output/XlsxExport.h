#pragma once
// The measurements as an Excel workbook (.xlsx) for today's spreadsheets, beside the CSV file of the
// gauge's older tools. Sheet "Измерения": one row per row of cdsVELK in index order under a frozen
// header with an autofilter; real dates, numbers and texts rather than display texts, the thickness
// shown with its row's own decimals. With limits set, the thinning and a flag for readings below
// the minimum. Sheet "Статистика": the statistics per project and material. While a comparison with
// earlier surveys is active, sheet "Динамика": its points and the rows without a partner. Sheet
// "Реквизиты": the report's details, when the project has them. Sheet "Допуски": the limits in force
// per material, which the flag of "Измерения" compares with. Every sheet prints on A4 one page wide,
// its header repeated on each page, turned to landscape when wider than tall.
#include <QString>
#include <QStringList>

#include "inspect/Corrosion.h"
#include "output/OutputFile.h"
#include "project/MainDataModule.h"

namespace velk {

inline constexpr const char* kXlsxSuffix = "xlsx";

// Rows a sheet holds below its header.
inline constexpr int kXlsxMaxRows = 1048575;

// Column titles of the sheet "Измерения": "Утонение, %" and "Ниже допуска" only when the project has
// limits, then "Точка" only when it has point labels.
QStringList XlsxMeasurementTitles(bool withLimits, bool withLabels = false);
// Column titles of the sheet "Допуски", written when the project has limits: per material the
// nominal and minimum in force and whether they are the material's own or the project's.
inline constexpr const char* kXlsxLimitsSheet = "Допуски";
QStringList XlsxLimitsTitles();
// The thickness map, written when the point labels name places on a grid: the row names down column A,
// the column numbers along row 1, each place's least reading filled as the grid fills its class.
inline constexpr const char* kXlsxMapSheet = "Карта";
// Column titles of the sheet "Статистика".
QStringList XlsxStatisticsTitles();

// The sheet with the report's details, written only when the project has some: a row per detail
// set, its caption (in the order of XlsxReportDetailCaptions) and its text.
inline constexpr const char* kXlsxDetailsSheet = "Реквизиты";
QStringList XlsxReportDetailsTitles();
QStringList XlsxReportDetailCaptions();

// Column titles of the sheet "Динамика": those of velk-r7-cli compare.
QStringList XlsxDynamicsTitles();

// The Excel number format that shows a thickness with the decimals of `accuracy`: "0", "0.0", ...
QString XlsxThicknessFormat(int32_t accuracy);

// Writes the workbook of the open project to `path`. The file appears whole or not at all: an
// existing file stays untouched when the workbook cannot be written. Throws std::runtime_error with
// a UTF-8 message for the window's general error handler.
// `progress` counts the rows of "Измерения", then one step for the rest of the book.
void ExportXlsx(const TMainDataModule& store, const QString& path, const ComparedSurveys* compared = nullptr,
                const OutputProgress& progress = {});

}  // namespace velk
