#pragma once
// The link's log (velk.link): every open and close with the device's ids, every reply that fails its check, every
// time-out.
#include <QLoggingCategory>

namespace velk {
Q_DECLARE_LOGGING_CATEGORY(lcLink)
}  // namespace velk
