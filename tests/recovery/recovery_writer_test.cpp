// The recovery copy written by a worker thread while the store goes on changing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "base/KeptCopy.h"
#include "project/RecoveryCopy.h"
#include "project/RecoveryCopyWriter.h"
#include "recovery/RecoveryFixture.h"

namespace velk {
namespace {

using testing::ContentOf;
using testing::CreateAndOpenProject;
using testing::FillProject;

// Tests the writer that keeps a recovery copy of the open project and writes it on a worker thread
// while the store keeps changing. Each test gets a new project in a temporary folder, a state home
// inside that folder, and a writer bound to the store. The tests change the store and pump the
// event loop until the writer reports or the file appears, then read the copy back and compare it
// with the store. Members are built in declaration order, so the folder exists before the state
// home and the store before the writer; on teardown the writer is destroyed before the store.
class RecoveryWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateAndOpenProject(store_, dir_.filePath(QStringLiteral("p.cdsm"))));
    writer_.SetTiming(0, 0, 10);
  }

  // Runs the event loop until `done` holds or two seconds pass.
  template <typename Done>
  bool Until(Done done) {
    // Every wait is bounded by two seconds, and each pass processes events for at most 10 ms so
    // the writer's queued signals get delivered.
    QDeadlineTimer deadline(2000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The condition is checked once more after the loop, so one that came true just as the
    // deadline ran out still counts.
    return done();
  }

  QStringList CopyContent() {
    TMainDataModule reader;
    ReadProjectImage(reader, ReadKeptProjectImage(RecoveryCopyPath(store_.FileName())));
    return ContentOf(reader);
  }

  QTemporaryDir dir_;
  testing::ScopedStateHome state_{dir_.filePath(QStringLiteral("state"))};
  TMainDataModule store_;
  RecoveryCopyWriter writer_{store_};
};

TEST_F(RecoveryWriterTest, AChangeReachesTheCopyAndASaveRemovesIt) {
  QSignalSpy written(&writer_, &RecoveryCopyWriter::CopyWritten);
  FillProject(store_, 50);
  ASSERT_TRUE(Until([&] { return !written.isEmpty(); }));
  const QString copy = RecoveryCopyPath(store_.FileName());
  EXPECT_EQ(written.first().first().toString(), copy);
  EXPECT_EQ(CopyContent(), ContentOf(store_));
  EXPECT_EQ(ReadKeptCopyInfo(copy).origin, KeptCopyOrigin(store_.FileName()));

  // Saving should make the writer delete the copy, and the wait gives that deletion time to
  // happen.
  store_.SaveProject();
  EXPECT_TRUE(Until([&] { return !QFileInfo::exists(copy); })) << "a saved project keeps no copy";
}

TEST_F(RecoveryWriterTest, LaterChangesReplaceTheCopy) {
  FillProject(store_, 5);
  ASSERT_TRUE(Until([&] { return QFileInfo::exists(RecoveryCopyPath(store_.FileName())); }));
  store_.cdsVELK().Last();
  store_.cdsVELK().Edit();
  store_.cdsVELK().SetValue(cdsVELKComment, QStringLiteral("набирается"));
  ASSERT_TRUE(Until([&] {
    // WaitIdle lets any write already running finish first, so the comparison is not made against
    // a copy still being written.
    writer_.WaitIdle();
    return !writer_.Busy() && CopyContent() == ContentOf(store_);
  }));
}

TEST_F(RecoveryWriterTest, ACloseWithoutSavingRemovesTheCopyEvenOneBeingWritten) {
  for (int round = 0; round < 20; ++round) {
    // The row count grows each round, so the discard lands at a different point of the worker's
    // write each time.
    FillProject(store_, 2000 + round);
    writer_.WriteSoon();
    const QString copy = RecoveryCopyPath(store_.FileName());
    // The worker may be anywhere in its write now; the copy must not survive the discard.
    writer_.Discard(store_.FileName());
    store_.DiscardProject();
    writer_.WaitIdle();
    EXPECT_FALSE(QFileInfo::exists(copy)) << "round " << round;
    // Reopening the project gives the next round a loaded project to fill again.
    ASSERT_TRUE(store_.OpenProject(dir_.filePath(QStringLiteral("p.cdsm"))));
  }
}

TEST_F(RecoveryWriterTest, WriteAndWaitLeavesTheCopyOnDiskBeforeReturning) {
  // Timings this large keep the writer from writing on its own, so the copy can only come from
  // WriteAndWait.
  writer_.SetTiming(60000, 60000, 60000);
  FillProject(store_, 300, QStringLiteral("перед выходом"));
  ASSERT_TRUE(writer_.WriteAndWait());
  EXPECT_EQ(CopyContent(), ContentOf(store_));
}

TEST_F(RecoveryWriterTest, DestroyingTheWriterWaitsForItsWorker) {
  FillProject(store_, 20000);
  const QString copy = RecoveryCopyPath(store_.FileName());
  {
    RecoveryCopyWriter writer(store_);
    writer.WriteSoon();
    // Busy here means the scope ends with a write still under way, which the destructor has to
    // wait out.
    EXPECT_TRUE(writer.Busy());
  }
  // The worker finished its copy before the writer went.
  EXPECT_NO_THROW(ReadKeptProjectImage(copy));
}

TEST_F(RecoveryWriterTest, AFolderThatCannotBeHadIsToldOnce) {
  // A plain file sits where the state home should be, so the writer cannot make its folder there.
  QFile blocker(dir_.filePath(QStringLiteral("blocked")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const testing::ScopedStateHome state(dir_.filePath(QStringLiteral("blocked")));
  QSignalSpy failed(&writer_, &RecoveryCopyWriter::CopyFailed);
  FillProject(store_, 3);
  ASSERT_TRUE(Until([&] { return !failed.isEmpty(); }));
  store_.cdsVELK().Edit();
  store_.cdsVELK().SetValue(cdsVELKComment, QStringLiteral("ещё"));
  store_.cdsVELK().Post();
  // The condition is always false, so the loop runs the full two seconds, time enough for a second
  // failure report to arrive if the writer sent one.
  Until([] { return false; });
  EXPECT_EQ(failed.size(), 1);
  EXPECT_FALSE(failed.first().first().toString().isEmpty());
}

// Another program replaced the file between the open and the copy: the copy names the version the changes
// started from, so the restored work asks before it is saved over the other program's file.
TEST_F(RecoveryWriterTest, TheCopyNamesTheFileItsChangesStartedFrom) {
  const QString project = store_.FileName();
  const std::optional<FileStamp> opened = store_.BaseFileStamp();
  ASSERT_TRUE(opened);
  {
    TMainDataModule other;
    ASSERT_TRUE(other.OpenProject(project));
    other.AddMeasurement(testing::Reading(40));
    other.SaveProject();  // a new file renamed over the old one
  }
  // Without a changed stamp, the check below could not tell the opened version from the new one.
  ASSERT_NE(FileStampOf(project), opened);
  FillProject(store_, 4, QStringLiteral("моя работа"));
  writer_.WaitIdle();
  ASSERT_TRUE(Until([&] { return QFileInfo::exists(RecoveryCopyPath(project)) && !writer_.Busy(); }));
  EXPECT_EQ(ReadKeptCopyInfo(RecoveryCopyPath(project)).originStamp, opened);

  // This callback accepts every offered copy, and the message callback passed after it ignores
  // what it is told.
  const auto yes = [](const QString&) { return true; };
  const std::optional<RestoredProject> restored = OfferKeptCopies(project, yes, [](const QString&) {});
  ASSERT_TRUE(restored);
  TMainDataModule reopened;
  ASSERT_TRUE(reopened.OpenProject(project, ProjectContent{restored->image, restored->base}));
  EXPECT_TRUE(FileReplacedOnDisk(reopened)) << "the save must ask before writing over the other program's file";
  EXPECT_THROW(reopened.SaveProject(), ProjectFileReplaced);
}

}  // namespace
}  // namespace velk
