#include "download/DownloadLog.h"

namespace velk {
// Information and above by default; QT_LOGGING_RULES="velk.download.debug=true" adds the details.
Q_LOGGING_CATEGORY(lcDownload, "velk.download", QtInfoMsg)
}  // namespace velk
