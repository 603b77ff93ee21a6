#pragma once
// The report engine's window texts: English in the code, Russian from the language file the main
// window hands over at start-up (a Qt translation named "FR_Rus.dll" next to the program).
#include <QCoreApplication>
#include <QString>

class QWidget;

namespace velk {

// The translation context of the engine's windows.
class ReportEngine {
  Q_DECLARE_TR_FUNCTIONS(ReportEngine)
};

// The engine's error box: its own word for "Error" as the caption, not the program's title.
void ShowReportEngineError(QWidget* parent, const QString& text);

// Loads exactly `path` as the engine's translation and installs it, after removing the one loaded
// before. A missing or unreadable file leaves the English texts; returns whether it loaded.
bool InstallReportLanguage(const QString& path);

}  // namespace velk
