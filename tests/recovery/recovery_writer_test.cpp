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

class RecoveryWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateAndOpenProject(store_, dir_.filePath(QStringLiteral("p.cdsm"))));
    writer_.SetTiming(0, 0, 10);
  }

  // Runs the event loop until `done` holds or two seconds pass.
  template <typename Done>
  bool Until(Done done) {
    QDeadlineTimer deadline(2000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
  }

  QStringList CopyContent() {
    TMainDataModule reader;
    reader.ReadProjectImage(ReadKeptProjectImage(RecoveryCopyPath(store_.FileName())));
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
    writer_.WaitIdle();
    return !writer_.Busy() && CopyContent() == ContentOf(store_);
  }));
}

TEST_F(RecoveryWriterTest, ACloseWithoutSavingRemovesTheCopyEvenOneBeingWritten) {
  for (int round = 0; round < 20; ++round) {
    FillProject(store_, 2000 + round);
    writer_.WriteSoon();
    const QString copy = RecoveryCopyPath(store_.FileName());
    // The worker may be anywhere in its write now; the copy must not survive the discard.
    writer_.Discard(store_.FileName());
    store_.DiscardProject();
    writer_.WaitIdle();
    EXPECT_FALSE(QFileInfo::exists(copy)) << "round " << round;
    ASSERT_TRUE(store_.OpenProject(dir_.filePath(QStringLiteral("p.cdsm"))));
  }
}

TEST_F(RecoveryWriterTest, WriteAndWaitLeavesTheCopyOnDiskBeforeReturning) {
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
    EXPECT_TRUE(writer.Busy());
  }
  // The worker finished its copy before the writer went.
  EXPECT_NO_THROW(ReadKeptProjectImage(copy));
}

TEST_F(RecoveryWriterTest, AFolderThatCannotBeHadIsToldOnce) {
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
  Until([] { return false; });
  EXPECT_EQ(failed.size(), 1);
  EXPECT_FALSE(failed.first().first().toString().isEmpty());
}

}  // namespace
}  // namespace velk
