#pragma once
// The main window's own log category, velk.app: what the window did without a message of its own (a help
// document that could not be opened).
#include <QLoggingCategory>

namespace velk {
Q_DECLARE_LOGGING_CATEGORY(lcApp)
}  // namespace velk
