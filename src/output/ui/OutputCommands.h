#pragma once
// Commands of the main window that produce output: CSV export and the printed report.
#include <QString>

namespace velk {
class MainContext;

// "Экспорт": asks for a file and writes every measurement as CSV. Errors are thrown for the
// window's general error handler.
void ExportActionExecute(MainContext& context);
// "Отчёт": prepares the report with progress, then shows the modal preview.
void PrintReportActionExecute(MainContext& context);
// Start-up: hands the report engine its language file; a missing or broken file leaves English.
void LoadReportLanguage(const QString& path);
}  // namespace velk
