// Placeholder until the output windows land; replaced by the real commands.
#include "output/ui/OutputCommands.h"

namespace velk {
void ExportActionExecute(MainContext&) {}
void PrintReportActionExecute(MainContext&) {}
void LoadReportLanguage(const QString&) {}
}  // namespace velk
