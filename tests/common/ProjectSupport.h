#pragma once
// Test helpers shared by the suites that work on projects: the day count of a calendar moment, worked out here on
// its own so that the tests check the program's conversion, and an open empty project.
#include <gtest/gtest.h>

#include <QDate>
#include <QTime>

#include "project/MainDataModule.h"

namespace velk::testing {

// Days since 30 December 1899, the time of day as the fraction.
inline TDateTime DayCount(const QDate& date, const QTime& time = QTime(0, 0)) {
  return static_cast<double>(QDate(1899, 12, 30).daysTo(date)) + time.msecsSinceStartOfDay() / 86400000.0;
}
inline TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return DayCount(QDate(y, mo, d), QTime(h, mi, s));
}

// Creates the project file at path and opens it in store.
inline ::testing::AssertionResult CreateAndOpenProject(TMainDataModule& store, const QString& path) {
  if (!store.CreateProject(path)) return ::testing::AssertionFailure() << "cannot create " << path.toStdString();
  if (!store.OpenProject(path)) return ::testing::AssertionFailure() << "cannot open " << path.toStdString();
  return ::testing::AssertionSuccess();
}

}  // namespace velk::testing
