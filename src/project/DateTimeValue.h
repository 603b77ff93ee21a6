#pragma once
// The date-time value of the project files: days since 30 December 1899, the time of day as the fraction.
#include <QDate>
#include <QTime>

namespace velk {

using TDateTime = double;

// The value of a calendar date and time of day, to the millisecond.
TDateTime ToDateTime(QDate date, QTime time);
// The calendar date of a whole day count (negative counts lie before 30 December 1899).
QDate DateOfDayCount(qint64 days);

}  // namespace velk
