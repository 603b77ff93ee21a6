/*
 * Debug messages in velk.app are dropped by default; info and above are logged.
 */
#include "app/ui/AppLog.h"

namespace velk {
Q_LOGGING_CATEGORY(lcApp, "velk.app", QtInfoMsg)
}  // namespace velk
