#include "project/DateTimeValue.h"

namespace velk {

namespace {
constexpr double kMsPerDay = 86400000.0;
const QDate kDayZero(1899, 12, 30);
}  // namespace

TDateTime ToDateTime(QDate date, QTime time) {
  return static_cast<double>(kDayZero.daysTo(date)) + time.msecsSinceStartOfDay() / kMsPerDay;
}

QDate DateOfDayCount(qint64 days) {
  return kDayZero.addDays(days);
}

}  // namespace velk
