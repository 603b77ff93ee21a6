// Date-times of the store as day counts from 30.12.1899, also for constants made before main() runs.
#include <gtest/gtest.h>

#include "project/DateTimeValue.h"

namespace velk {
namespace {

// Made while the program starts, in whatever order the files' constants are made.
const TDateTime kMadeAtStart = ToDateTime(QDate(2024, 3, 1), QTime(12, 0));
const QDate kDateMadeAtStart = DateOfDayCount(2);

TEST(DateTimeValue, ConstantsMadeAtStartAreTheDatesTheyName) {
  EXPECT_DOUBLE_EQ(kMadeAtStart, ToDateTime(QDate(2024, 3, 1), QTime(12, 0)));
  EXPECT_EQ(kDateMadeAtStart, QDate(1900, 1, 1));
}

TEST(DateTimeValue, DaysCountFromTheLastDaysOf1899) {
  EXPECT_DOUBLE_EQ(ToDateTime(QDate(1899, 12, 30), QTime(0, 0)), 0.0);
  EXPECT_DOUBLE_EQ(ToDateTime(QDate(1900, 1, 1), QTime(6, 0)), 2.25);
  EXPECT_DOUBLE_EQ(ToDateTime(QDate(2024, 3, 1), QTime(12, 0)), 45352.5);
  EXPECT_EQ(DateOfDayCount(45352), QDate(2024, 3, 1));
}

}  // namespace
}  // namespace velk
