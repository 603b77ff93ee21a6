#pragma once
// The report engine's window texts: English in the code, Russian from the language file the main
// window hands over at start-up (a Qt translation named "FR_Rus.dll" next to the program).
#include <QCoreApplication>
#include <QString>

namespace velk {

// The translation context of the engine's windows.
class ReportEngine {
  Q_DECLARE_TR_FUNCTIONS(ReportEngine)
};

// Loads exactly `path` as the engine's translation and installs it, after removing the one loaded
// before. A missing or unreadable file leaves the English texts; returns whether it loaded.
bool InstallReportLanguage(const QString& path);

}  // namespace velk
