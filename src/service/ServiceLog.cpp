#include "service/ServiceLog.h"

namespace velk {
// Information and above by default; QT_LOGGING_RULES="velk.service.debug=true" adds the details.
Q_LOGGING_CATEGORY(lcService, "velk.service", QtInfoMsg)
}  // namespace velk
