#include "output/OutputLog.h"

namespace velk {
// Information and above by default; QT_LOGGING_RULES="velk.output.debug=true" adds the details.
Q_LOGGING_CATEGORY(lcOutput, "velk.output", QtInfoMsg)
}  // namespace velk

namespace velk {

void LogOutputWritten(const char* kind, const QString& path) {
  qCInfo(lcOutput).noquote() << kind << "written:" << path;
}

void LogOutputRefused(const char* kind, const QString& path, const QString& reason) {
  qCWarning(lcOutput).noquote() << kind << "not written:" << path << "-" << reason;
}

}  // namespace velk
