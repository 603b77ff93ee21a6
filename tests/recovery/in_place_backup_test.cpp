// A file in a folder that takes no new files is written in place; its old content waits in the user's
// state folder until the new content is whole. Root may create files anywhere, so every write here runs
// as the user nobody in a child process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "base/AtomicFile.h"
#include "base/InPlaceBackup.h"
#include "base/KeptCopy.h"
#include "common/WriteFaults.h"
#include "project/RecoveryCopy.h"
#include "recovery/RecoveryFixture.h"

namespace velk {
namespace {

using testing::ReadBytes;
using testing::RunAsNobody;

// The uid that RunAsNobody switches to. The state folder and the target are given to it so the
// child process can write them.
constexpr uid_t kNobody = 65534;

// A void helper, since ASSERT macros can only return from functions that return void.
void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

class InPlaceBackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Root is needed to give files to kNobody and to run the writes as that user, so a run without
    // root skips.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the writes as another user";
    ::chmod(QFile::encodeName(dir_.path()).constData(), 0755);
    ASSERT_TRUE(QDir().mkpath(folder_));
    ASSERT_TRUE(QDir().mkpath(state_));
    // The state folder belongs to kNobody, so the child can keep backups in it.
    ASSERT_EQ(::chown(QFile::encodeName(state_).constData(), kNobody, kNobody), 0);
    WriteBytes(target_, old_);
    // The target is written as root and then handed to kNobody, so the child may rewrite it in
    // place.
    ASSERT_EQ(::chown(QFile::encodeName(target_).constData(), kNobody, kNobody), 0);
    ::chmod(QFile::encodeName(folder_).constData(), 0555);
  }
  // Gives write permission back to the folder that SetUp closed to new files.
  void TearDown() override { ::chmod(QFile::encodeName(folder_).constData(), 0755); }

  // The backups left in the state folder (read as root: the folder belongs to nobody).
  QStringList Backups() const { return QDir(state_ + QStringLiteral("/velk-r7/backup")).entryList(QDir::Files); }

  QTemporaryDir dir_;
  const QString folder_ = dir_.filePath(QStringLiteral("closed"));
  const QString state_ = dir_.filePath(QStringLiteral("state"));
  const QString target_ = folder_ + QStringLiteral("/p.cdsm");
  // Holds 70011 bytes: 70000 plus the 11 of "the old end". This fits under the 75000-byte limit of
  // the failed-write test, while that test's 200000-byte write does not.
  const QByteArray old_ = QByteArray(70000, 'o') + "the old end";
  // Declared after state_, which it reads. For the fixture's life it points XDG_STATE_HOME at
  // state_, so kept copies land under the test's folder.
  const testing::ScopedStateHome home_{state_};
};

TEST_F(InPlaceBackupTest, TheOldContentWaitsUntilTheNewOneIsWhole) {
  const QByteArray fresh("new and shorter");
  const int code = RunAsNobody([&] {
    AtomicFile file(target_);
    file.Begin();
    // The parent sees only the exit code, so codes 4 to 6 tell it which check failed.
    if (!file.WritesInPlace()) return 4;
    // Before a byte is written the old content is already kept.
    const QStringList kept = QDir(BackupFolder()).entryList(QDir::Files);
    if (kept.size() != 1) return 5;
    const KeptCopy copy = ReadKeptCopy(BackupFolder() + kept.first());
    if (copy.body != old_ || copy.info.origin != target_ || copy.info.kind != KeptCopyInfo::CopyKind::Backup) return 6;
    file.Write(fresh);
    file.Commit();
    return 0;
  });
  ASSERT_EQ(code, 0) << "4: not in place, 5: no backup, 6: wrong backup";
  EXPECT_EQ(ReadBytes(target_), fresh);
  // After the commit, the backup is removed.
  EXPECT_TRUE(Backups().isEmpty()) << "a finished write keeps no backup";
}

TEST_F(InPlaceBackupTest, AWriterThatDiesHalfWayLeavesTheOldContentForTheNextOpen) {
  const int code = RunAsNobody([&] {
    AtomicFile file(target_);
    file.Begin();
    file.Write(QByteArray(100, 'n'));
    ::_exit(0);  // killed between the write and the commit
    return 1;
  });
  ASSERT_EQ(code, 0);
  EXPECT_NE(ReadBytes(target_), old_) << "the file was being rewritten";
  ASSERT_EQ(Backups().size(), 1);
  // A second child, again as kNobody, must find that backup as the one copy worth offering, with
  // old_ as its body.
  const int offered = RunAsNobody([&] {
    const std::vector<KeptProjectCopy> found = FindKeptProjectCopies(target_);
    if (found.size() != 1 || !found[0].IsBackup() || !IsWorthOffering(found[0])) return 2;
    return ReadKeptCopy(found[0].path).body == old_ ? 0 : 3;
  });
  EXPECT_EQ(offered, 0) << "2: not found or not offered, 3: wrong content";
}

TEST_F(InPlaceBackupTest, AFailedWritePutsTheOldContentBack) {
  const int code = RunAsNobody([&] {
    // The 200000-byte write must fail with FileWriteError. Afterwards the file holds old_ again
    // and no backup is left.
    const testing::ScopedFileSizeLimit limit(75000);
    try {
      AtomicFile file(target_);
      file.Begin();
      file.Write(QByteArray(200000, 'n'));
      file.Commit();
    } catch (const FileWriteError&) {
      return 0;
    }
    return 2;
  });
  ASSERT_EQ(code, 0) << "the write beyond the limit did not fail";
  EXPECT_EQ(ReadBytes(target_), old_);
  EXPECT_TRUE(Backups().isEmpty()) << "the old content is back: no backup needed";
}

TEST_F(InPlaceBackupTest, AFileChangedByAnotherProgramBeforeTheFirstByteIsNotWritten) {
  const QByteArray theirs("another program's content");
  const int code = RunAsNobody([&] {
    AtomicFile file(target_);
    file.Begin();
    // Another writer truncates and rewrites the target between Begin and the first Write.
    QFile other(target_);
    if (!other.open(QIODevice::WriteOnly | QIODevice::Truncate) || other.write(theirs) != theirs.size()) return 3;
    other.close();
    try {
      file.Write(QByteArray("ours"));
      file.Commit();
    } catch (const FileWriteError& error) {
      return error.Reason().contains(QStringLiteral("изменён")) ? 0 : 4;
    }
    return 2;
  });
  ASSERT_EQ(code, 0) << "2: written anyway, 3: test could not change the file, 4: another reason";
  // The other writer's content survives, and no backup is left behind.
  EXPECT_EQ(ReadBytes(target_), theirs);
  EXPECT_TRUE(Backups().isEmpty());
}

TEST_F(InPlaceBackupTest, NoPlaceForTheBackupMeansNoWrite) {
  // The state folder belongs to someone else: the old content cannot be kept, so it is not overwritten.
  ASSERT_EQ(::chown(QFile::encodeName(state_).constData(), 0, 0), 0);
  ::chmod(QFile::encodeName(state_).constData(), 0755);
  // With the state folder owned by root, kNobody cannot create a backup, so the write must fail at
  // Stage::Create and the target keeps old_.
  const int code = RunAsNobody([&] {
    try {
      AtomicFile file(target_);
      file.Begin();
      file.Write(QByteArray("new"));
      file.Commit();
    } catch (const FileWriteError& error) {
      return error.WhenFailed() == FileWriteError::Stage::Create ? 0 : 3;
    }
    return 2;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadBytes(target_), old_);
}

TEST_F(InPlaceBackupTest, AnOlderBackupOfAWriteThatDiedIsKept) {
  // A first child dies after writing ten bytes, which leaves one backup.
  ASSERT_EQ(RunAsNobody([&] {
              AtomicFile file(target_);
              file.Begin();
              file.Write(QByteArray(10, 'x'));
              ::_exit(0);
              return 1;
            }),
            0);
  ASSERT_EQ(Backups().size(), 1);
  // A second, completed write must not remove that earlier backup, so the count stays at one.
  ASSERT_EQ(RunAsNobody([&] {
              AtomicFile file(target_);
              file.Begin();
              file.Write(QByteArray("whole again"));
              file.Commit();
              return 0;
            }),
            0);
  EXPECT_EQ(ReadBytes(target_), QByteArray("whole again"));
  ASSERT_EQ(Backups().size(), 1) << "the backup of the write that died stays until the user decides";
}

}  // namespace
}  // namespace velk
