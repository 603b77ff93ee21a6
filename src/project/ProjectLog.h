#pragma once
// The project store's log (velk.project): projects opened, saved or refused, project locks taken or refused, and
// measurements the store refused to add.
#include <QLoggingCategory>

namespace velk {
Q_DECLARE_LOGGING_CATEGORY(lcProject)
}  // namespace velk
