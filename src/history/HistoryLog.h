#pragma once
// The history's log (velk.history): what Qt's SQL drivers warn about on their own ("QSqlQuery::exec: database
// not open", "Unable to free statement: …" after a server went away). Each such failure reaches the user as the
// history's own message already; the driver's words go to the log, not to standard error.
#include <QLoggingCategory>

namespace velk {
Q_DECLARE_LOGGING_CATEGORY(lcHistory)

// From the first call on, Qt SQL's own warnings are written to velk.history instead of where other messages go;
// every other message goes on to the handler installed before. Any thread; later calls do nothing.
void KeepSqlWarningsInTheLog();

// True for a message that Qt SQL or one of its drivers writes by itself (not through a category of its own).
bool IsQtSqlWarning(const QString& message);
}  // namespace velk
