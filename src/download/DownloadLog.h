#pragma once
// The archive download's log (velk.download): start and end with the counts, every retry with its reason.
#include <QLoggingCategory>

namespace velk {
Q_DECLARE_LOGGING_CATEGORY(lcDownload)
}  // namespace velk
