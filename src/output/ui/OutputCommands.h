#pragma once
// Commands of the main window that produce output: CSV export and the printed report.
#include <QString>

namespace velk {
class MainContext;
struct ComparedSurveys;

// "Экспорт": asks for a file and writes every measurement as CSV, or as an Excel workbook when the
// user chose that type (or typed a name ending in ".xlsx"); the workbook gets the sheet "Динамика" of
// the active comparison with earlier surveys, when there is one. Errors are thrown for the window's
// general error handler.
void ExportActionExecute(MainContext& context, const ComparedSurveys* compared = nullptr);
// "Отчёт": prepares the report with progress, then shows the modal preview.
void PrintReportActionExecute(MainContext& context);
// "Сводный отчёт": prepares the summary report with progress, then shows the same modal preview; with
// the section on the active comparison with earlier surveys, when there is one.
void SummaryReportActionExecute(MainContext& context, const ComparedSurveys* compared = nullptr);
// Start-up: hands the report engine its language file; a missing or broken file leaves English.
void LoadReportLanguage(const QString& path);
}  // namespace velk
