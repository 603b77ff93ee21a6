/*
 * Sends the warnings that Qt SQL and its drivers print without a category of their own to the
 * velk.history category, and passes every other message on unchanged. KeepSqlWarningsInTheLog puts
 * HandleMessage in front of the handler already installed and keeps that handler in g_nextHandler,
 * where every message ends up.
 */
#include "history/HistoryLog.h"

#include <cstring>
#include <mutex>

namespace velk {
// Warnings by default; QT_LOGGING_RULES="velk.history.warning=false" silences them.
Q_LOGGING_CATEGORY(lcHistory, "velk.history", QtWarningMsg)

namespace {

// Set once, by KeepSqlWarningsInTheLog, to the handler that was in place before HandleMessage.
QtMessageHandler g_nextHandler = nullptr;

void HandleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // Messages logged without a category arrive with a null category or with "default"; only those
  // are recognised as Qt SQL's own.
  const bool uncategorised = context.category == nullptr || std::strcmp(context.category, "default") == 0;
  // Fatal messages are never redirected, so their usual handling stays untouched.
  if (uncategorised && type != QtFatalMsg && IsQtSqlWarning(message)) {
    if (!lcHistory().isWarningEnabled()) return;
    // Handed on directly: logging from inside a handler would go to standard error.
    const QMessageLogContext history(context.file, context.line, context.function, lcHistory().categoryName());
    if (g_nextHandler) g_nextHandler(QtWarningMsg, history, message);
    return;
  }
  if (g_nextHandler) g_nextHandler(type, context, message);
}

}  // namespace

bool IsQtSqlWarning(const QString& message) {
  static const char* const kStarts[] = {
      "QSqlQuery::", "QSqlDatabase", "QSqlDatabasePrivate::", "QPSQL", "QSQLite", "Unable to free statement"};
  for (const char* start : kStarts) {
    if (message.startsWith(QLatin1String(start))) return true;
  }
  return false;
}

void KeepSqlWarningsInTheLog() {
  static std::once_flag once;
  std::call_once(once, [] { g_nextHandler = qInstallMessageHandler(HandleMessage); });
}

}  // namespace velk
