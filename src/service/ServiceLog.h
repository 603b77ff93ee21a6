#pragma once
// The service tools' log (velk.service): screen fetches and the sampling task's retries, pictures written or refused.
#include <QLoggingCategory>

namespace velk {
Q_DECLARE_LOGGING_CATEGORY(lcService)
}  // namespace velk
