// The project file under conditions that used to lose it: short writes, long names, a second writer,
// files replaced behind the store's back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include "QtPrinters.h"
#include "common/WriteFaults.h"
#include "project/MainDataModule.h"
#include "project/ProjectLock.h"

using namespace velk;
using velk::testing::ReadWholeFile;
using velk::testing::ScopedFileSizeLimit;
using velk::testing::SmallTmpfs;
using velk::testing::StrayFiles;

namespace {

// The date grows by one for every thousand numbers through integer division, so rows 0 to 999 all
// get 43000 and row 1500 gets 43001.
TMeasurement Row(int32_t number) {
  TMeasurement m;
  m.DateTime = 43000 + number / 1000;
  m.Number = number;
  m.PECType = 1;
  m.Accuracy = 2;
  m.StuffName = QStringLiteral("Сталь");
  m.StuffVelocity = 5920;
  m.H = 0.0125;
  return m;
}

// An ASSERT failing here returns only from this helper; the calling test carries on with whatever
// file was made.
void MakeProject(const QString& path, int rows) {
  TMainDataModule store;
  ASSERT_TRUE(store.CreateProject(path)) << store.LastError().toStdString();
  ASSERT_TRUE(store.OpenProject(path));
  for (int i = 0; i < rows; ++i) ASSERT_TRUE(store.AddMeasurement(Row(i)));
  store.CloseProject();
}

// Gives -1 when the file cannot be opened, so a failed open is not mistaken for a project of zero
// rows.
int RowsIn(const QString& path) {
  TMainDataModule store;
  return store.OpenProject(path) ? store.MeasurementCount() : -1;
}

// A project of 250 rows is smaller than any write buffer: it reaches the disk only at the end.
constexpr int kSmallProjectRows = 250;

// Each test gets its own temporary folder, which is removed with the fixture.
class ProjectSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString Path(const QString& name) const { return dir.filePath(name); }
  QTemporaryDir dir;
};

// Ten rows are on disk and 240 more are only in memory when the save is tried under a 4096-byte
// size limit.
TEST_F(ProjectSafetyTest, ASaveBeyondAFileSizeLimitFailsAndKeepsTheFile) {
  const QString path = Path(QStringLiteral("limited.cdsm"));
  MakeProject(path, 10);
  const QByteArray before = ReadWholeFile(path);
  TMainDataModule store;
  ASSERT_TRUE(store.OpenProject(path));
  for (int i = 10; i < kSmallProjectRows; ++i) ASSERT_TRUE(store.AddMeasurement(Row(i)));
  {
    // The limit is scoped to this block, so it is lifted again before the second save further
    // down.
    const ScopedFileSizeLimit limit(4096);
    ASSERT_TRUE(limit.Ok());
    try {
      store.SaveProject();
      // Reached only if SaveProject returned normally instead of throwing.
      FAIL() << "a save that could not be written was reported as done";
    } catch (const std::runtime_error& error) {
      // The message must carry the system's own text for EFBIG, not just a generic failure.
      EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QString::fromLocal8Bit(strerror(EFBIG)))) << error.what();
    }
  }
  // A failed save leaves the store marked as changed and the file byte for byte as before.
  EXPECT_TRUE(store.IsModified());
  EXPECT_EQ(ReadWholeFile(path), before);
  EXPECT_EQ(RowsIn(path), 10);
  // With the limit gone, the same store writes all 250 rows.
  store.SaveProject();
  EXPECT_EQ(RowsIn(path), kSmallProjectRows);
}

// This uses its own small tmpfs instead of the fixture's folder, and is skipped where it cannot be
// mounted.
TEST(ProjectFullDisk, ASaveOntoAFullDiskFailsAndKeepsTheFile) {
  SmallTmpfs disk(512);
  if (!disk.Mounted()) GTEST_SKIP() << disk.WhyNot().toStdString();
  const QString path = disk.Path(QStringLiteral("full.cdsm"));
  MakeProject(path, 10);
  const QByteArray before = ReadWholeFile(path);
  TMainDataModule store;
  ASSERT_TRUE(store.OpenProject(path));
  for (int i = 10; i < kSmallProjectRows; ++i) ASSERT_TRUE(store.AddMeasurement(Row(i)));
  // The disk is filled through the file the stray-file check below calls filler.
  disk.Fill(8 * 1024);
  EXPECT_THROW(store.SaveProject(), std::runtime_error);
  // Closing with unsaved rows also tries to write, and so fails the same way.
  EXPECT_THROW(store.CloseProject(), std::runtime_error);
  EXPECT_EQ(ReadWholeFile(path), before);
  // Any file besides the project and the filler, such as a temporary copy left by the failed save,
  // would show up in this list.
  EXPECT_EQ(StrayFiles(disk.Path(QString()), {QStringLiteral("full.cdsm"), QStringLiteral("filler")}), QStringList());
  // Lets the store go without another attempt to write.
  store.DiscardProject();
}

TEST_F(ProjectSafetyTest, ProjectsWithNamesAtTheSystemLimitAreSaved) {
  // 125 Cyrillic letters and ".cdsm": 255 bytes.
  const QString path = Path(QString(125, QChar(0x0436)) + QStringLiteral(".cdsm"));
  // Each of these letters takes two bytes in UTF-8, so 125 × 2 + 5 = 255; this check fails if the
  // file name encoding is anything else.
  ASSERT_EQ(QFile::encodeName(QFileInfo(path).fileName()).size(), 255);
  TMainDataModule store;
  ASSERT_TRUE(store.CreateProject(path)) << store.LastError().toStdString();
  ASSERT_TRUE(store.OpenProject(path));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(store.AddMeasurement(Row(i)));
  store.SaveProject();
  store.CloseProject();
  EXPECT_EQ(RowsIn(path), 5);
  // The lock is taken on the same long project name as well.
  ProjectLock lock;
  EXPECT_EQ(lock.Acquire(path, QStringLiteral("test")), ProjectLock::Outcome::Held);
}

TEST_F(ProjectSafetyTest, AWriteOverAFileReplacedByAnotherProgramIsRefusedUnlessAllowed) {
  const QString path = Path(QStringLiteral("shared.cdsm"));
  MakeProject(path, 3);
  TMainDataModule window;
  ASSERT_TRUE(window.OpenProject(path));
  // A file just opened by the store is not reported as replaced.
  EXPECT_FALSE(FileReplacedOnDisk(window));
  ASSERT_TRUE(window.AddMeasurement(Row(100)));
  window.SaveProject();  // its own write is no change by someone else
  EXPECT_FALSE(FileReplacedOnDisk(window));
  {
    // The second store closes at the end of this block, before the first one looks at the file
    // again.
    TMainDataModule other;  // another program adds rows meanwhile
    ASSERT_TRUE(other.OpenProject(path));
    for (int i = 200; i < 210; ++i) ASSERT_TRUE(other.AddMeasurement(Row(i)));
    other.CloseProject();
  }
  EXPECT_TRUE(FileReplacedOnDisk(window));
  // Save and close both refuse while the file on disk is someone else's, and the project stays
  // open.
  EXPECT_THROW(window.SaveProject(), ProjectFileReplaced);
  EXPECT_THROW(window.CloseProject(), ProjectFileReplaced);
  EXPECT_TRUE(window.IsProjectOpen());
  // 3 rows made, 1 saved by the window, then 10 added by the other store: 14 on disk.
  EXPECT_EQ(RowsIn(path), 14);
  // A forced write puts the window's 4 rows over the other store's 14.
  window.SaveProject(Overwrite::Always);
  EXPECT_EQ(RowsIn(path), 4);
  EXPECT_FALSE(FileReplacedOnDisk(window));
  window.CloseProject();
}

TEST_F(ProjectSafetyTest, ARewriteInPlaceOfTheSameSizeCountsAsAChange) {
  const QString path = Path(QStringLiteral("same size.cdsm"));
  MakeProject(path, 3);
  TMainDataModule window;
  ASSERT_TRUE(window.OpenProject(path));
  // The same bytes are written back, so size and content stay as they were; detection cannot rest
  // on either.
  const QByteArray bytes = ReadWholeFile(path);
  // Separates the rewrite in time from the open.
  QThread::msleep(20);
  QFile file(path);
  // ReadWrite opens without truncating, so the file is rewritten in place.
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_EQ(file.write(bytes), bytes.size());
  file.close();
  EXPECT_TRUE(FileReplacedOnDisk(window));
  window.DiscardProject();
}

// A folder, a FIFO, a three-byte file and a missing path each must fail to open with a message
// that names the path and gives a reason.
TEST_F(ProjectSafetyTest, OpenFailuresCarryTheirReason) {
  const QString folder = Path(QStringLiteral("folder.cdsm"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString fifo = Path(QStringLiteral("fifo.cdsm"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString damaged = Path(QStringLiteral("damaged.cdsm"));
  QFile d(damaged);
  ASSERT_TRUE(d.open(QIODevice::WriteOnly));
  d.write("abc");
  d.close();
  for (const QString& path : {folder, fifo, damaged, Path(QStringLiteral("missing.cdsm"))}) {
    TMainDataModule store;
    EXPECT_FALSE(store.OpenProject(path)) << path.toStdString();
    EXPECT_TRUE(store.LastError().contains(QDir::toNativeSeparators(path))) << store.LastError().toStdString();
    // More than 30 characters beyond the path means the message says why, not just where.
    EXPECT_GT(store.LastError().size(), path.size() + 30) << "no reason: " << store.LastError().toStdString();
  }
}

TEST_F(ProjectSafetyTest, ASecondWriterIsRefusedAndToldWhoHoldsTheProject) {
  const QString path = Path(QStringLiteral("locked.cdsm"));
  MakeProject(path, 1);
  ProjectLock first;
  ASSERT_EQ(first.Acquire(path, QStringLiteral("VELK-R7")), ProjectLock::Outcome::Held);
  ProjectLock second;
  // Through another way to the same folder as well.
  const QString other = Path(QStringLiteral("./../%1/locked.cdsm").arg(QFileInfo(dir.path()).fileName()));
  EXPECT_EQ(second.Acquire(other, QStringLiteral("velk-r7-cli")), ProjectLock::Outcome::InUse);
  EXPECT_TRUE(second.Holder().contains(QStringLiteral("VELK-R7"))) << second.Holder().toStdString();
  // Both locks live in this one process, so the holder text must show this process's id.
  EXPECT_TRUE(second.Holder().contains(QString::number(::getpid()))) << second.Holder().toStdString();
  first.Release();
  // Releasing deletes the lock file.
  EXPECT_FALSE(QFileInfo::exists(ProjectLock::LockFilePath(path))) << "the lock file is removed with the lock";
  EXPECT_EQ(second.Acquire(path, QStringLiteral("velk-r7-cli")), ProjectLock::Outcome::Held);
}

TEST_F(ProjectSafetyTest, TheLockEndsWithTheProgramThatHeldIt) {
  const QString path = Path(QStringLiteral("crash.cdsm"));
  // The child reports through this pipe once it holds the lock, so the parent never tests too
  // early.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ProjectLock lock;
    // The child writes '1' only if it got the lock, then waits until it is killed.
    const char ok = lock.Acquire(path, QStringLiteral("child")) == ProjectLock::Outcome::Held ? '1' : '0';
    (void)::write(ready[1], &ok, 1);
    ::pause();
    ::_exit(0);
  }
  char ok = 0;
  // Blocks until the child has written its byte.
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, '1');
  ProjectLock lock;
  // While the child lives, the parent is refused.
  EXPECT_EQ(lock.Acquire(path, QStringLiteral("parent")), ProjectLock::Outcome::InUse);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The killed child never called Release, yet the lock is free once the child has been reaped.
  EXPECT_EQ(lock.Acquire(path, QStringLiteral("parent")), ProjectLock::Outcome::Held);
  ::close(ready[0]);
  ::close(ready[1]);
}

// With no folder to put a lock file in, Acquire reports Unavailable rather than InUse, and nothing
// is held.
TEST_F(ProjectSafetyTest, WhereNoLockFileCanBeMadeTheProjectOpensUnlocked) {
  ProjectLock lock;
  EXPECT_EQ(lock.Acquire(Path(QStringLiteral("no such folder/p.cdsm")), QStringLiteral("test")),
            ProjectLock::Outcome::Unavailable);
  EXPECT_FALSE(lock.IsHeld());
}

}  // namespace
