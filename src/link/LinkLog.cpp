#include "link/LinkLog.h"

namespace velk {
// Information and above by default; QT_LOGGING_RULES="velk.link.debug=true" adds the details.
Q_LOGGING_CATEGORY(lcLink, "velk.link", QtInfoMsg)
}  // namespace velk
