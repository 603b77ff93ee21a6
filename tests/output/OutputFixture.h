#pragma once
// A project on disk with generated measurements, for the export and report tests.
#include <gtest/gtest.h>

#include <QDate>
#include <QTemporaryDir>
#include <QTime>

#include "common/ProjectSupport.h"
#include "project/MainDataModule.h"

namespace velk::testing {

// Row i: one minute after row i-1 from 5 March 2012 09:05:07, number i+1, varied values.
inline TMeasurement GeneratedRow(int i) {
  TMeasurement m;
  m.DateTime = DayCount(QDate(2012, 3, 5), QTime(9, 5, 7)) + i / 1440.0;
  m.Number = i + 1;
  m.PECType = i % 5;
  m.Accuracy = i % 4;
  m.StuffName = (i % 2) ? QStringLiteral("Сталь") : QStringLiteral("Алюминий");
  m.StuffVelocity = 5920 + i % 7;
  m.H = 0.001 * (1 + i % 97) + 0.00001 * (i % 13);
  return m;
}

class StoreFixture {
 public:
  StoreFixture() {
    path_ = dir_.filePath(QStringLiteral("project.cdsm"));
    EXPECT_TRUE(CreateAndOpenProject(store_, path_));
  }
  TMainDataModule& Store() { return store_; }
  QString Dir() const { return dir_.path(); }
  QString FilePath(const QString& name) const { return dir_.filePath(name); }
  QString ProjectPath() const { return path_; }

  void Add(const TMeasurement& m) { ASSERT_TRUE(store_.AddMeasurement(m)); }
  void AddRows(int count) {
    store_.BeginBulkUpdate();
    for (int i = 0; i < count; ++i) Add(GeneratedRow(i));
    store_.EndBulkUpdate();
  }
  // Writes the rows to the project file, so the project is no longer modified.
  void Save() { store_.SaveProject(); }

 private:
  QTemporaryDir dir_;
  QString path_;
  TMainDataModule store_;
};

}  // namespace velk::testing
