#include "project/DateTimeValue.h"

namespace velk {

namespace {
constexpr double kMsPerDay = 86400000.0;
// 30.12.1899 by its Julian day: a constant made at compile time, so that constants of other files computed
// from it at start-up never see it unmade.
constexpr QDate kDayZero = QDate::fromJulianDay(2415019);
}  // namespace

TDateTime ToDateTime(QDate date, QTime time) {
  return static_cast<double>(kDayZero.daysTo(date)) + time.msecsSinceStartOfDay() / kMsPerDay;
}

QDate DateOfDayCount(qint64 days) {
  return kDayZero.addDays(days);
}

}  // namespace velk
