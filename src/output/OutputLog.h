#pragma once
// The outputs' log (velk.output): every export and report file written or refused.
#include <QLoggingCategory>

namespace velk {
Q_DECLARE_LOGGING_CATEGORY(lcOutput)
}  // namespace velk

namespace velk {
// One line for every output file: written, or refused with the reason. `kind` names the output ("CSV export").
void LogOutputWritten(const char* kind, const QString& path);
void LogOutputRefused(const char* kind, const QString& path, const QString& reason);
}  // namespace velk
