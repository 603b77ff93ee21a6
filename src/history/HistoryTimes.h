#pragma once
// The history keeps when a survey was added in UTC; the user reads it in the computer's local time.
#include <QString>

namespace velk {

// "17.12.2026 в 18:17" for the stored "2026-12-17T15:17:59Z" in Moscow: the local date as the program prints
// dates and the local time to the minute. A text that is no such stamp is returned as it stands.
QString LocalAddedText(const QString& utcStamp);

}  // namespace velk
