// Rows added to the store in bulk are an event of the store: undo forgets its steps and the recovery copy is
// written at once, whatever added the rows (the download, an import, a test), without any window.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include "project/ProjectUndo.h"
#include "project/RecoveryCopy.h"
#include "project/RecoveryCopyWriter.h"
#include "recovery/RecoveryFixture.h"

namespace velk {
namespace {

using testing::CreateAndOpenProject;
using testing::Reading;

class RowsAddedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateAndOpenProject(store_, dir_.filePath(QStringLiteral("p.cdsm"))));
    writer_.SetTiming(600000, 600000, 600000);  // nothing is written on its own
    registration_ = store_.Edits().AddRowsAddedListener([this](int added) { told_.push_back(added); });
  }

  bool CopyLands() {
    QDeadlineTimer deadline(5000);
    const QString copy = RecoveryCopyPath(store_.FileName());
    while (!QFileInfo::exists(copy) && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    writer_.WaitIdle();
    return QFileInfo::exists(copy);
  }

  QTemporaryDir dir_;
  testing::ScopedStateHome state_{dir_.filePath(QStringLiteral("state"))};
  TMainDataModule store_;
  ProjectUndo undo_{store_};
  RecoveryCopyWriter writer_{store_};
  std::vector<int> told_;
  ListenerRegistration registration_;
};

TEST_F(RowsAddedTest, BulkAdditionIsToldOnceAtItsEndAndWritesTheCopy) {
  ASSERT_TRUE(store_.AddMeasurement(Reading(0)));
  store_.SaveProject();
  store_.cdsVELK().First();
  store_.cdsVELK().Delete();
  ASSERT_TRUE(undo_.CanUndo());
  told_.clear();
  {
    const BulkUpdate outer(store_);
    {
      const BulkUpdate inner(store_);
      for (int i = 1; i <= 3; ++i) ASSERT_TRUE(store_.AddMeasurement(Reading(i)));
    }
    EXPECT_TRUE(told_.empty()) << "told before the outer bulk update ended";
    EXPECT_TRUE(undo_.CanUndo());
    EXPECT_FALSE(store_.AddMeasurement(Reading(1)));  // already there: not added, not counted
  }
  EXPECT_EQ(told_, std::vector<int>{3});
  EXPECT_TRUE(undo_.CanUndo()) << "the delete and the addition are steps of their own";
  EXPECT_TRUE(CopyLands());
}

// A row added on its own (a test, a tool) is no bulk addition: the recovery copy follows it at its own pace.
TEST_F(RowsAddedTest, ARowAddedOutsideABulkUpdateIsNoBulkAddition) {
  ASSERT_TRUE(store_.AddMeasurement(Reading(0)));
  { const BulkUpdate bulk(store_); }
  EXPECT_TRUE(told_.empty());
}

// Undoing a delete puts a row back: that is the undo's own step, not an addition that would clear it.
TEST_F(RowsAddedTest, RowsAnUndoPutsBackAreNoAddition) {
  {
    const BulkUpdate bulk(store_);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(store_.AddMeasurement(Reading(i)));
  }
  told_.clear();
  store_.DeleteAllMeasurements();
  undo_.Undo();
  EXPECT_EQ(store_.MeasurementCount(), 3);
  EXPECT_TRUE(told_.empty());
  EXPECT_TRUE(undo_.CanRedo());
}

}  // namespace
}  // namespace velk
