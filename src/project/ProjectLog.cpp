#include "project/ProjectLog.h"

namespace velk {
// Information and above by default; QT_LOGGING_RULES="velk.project.debug=true" adds the details.
Q_LOGGING_CATEGORY(lcProject, "velk.project", QtInfoMsg)
}  // namespace velk
