/*
 * Tests the atomic file writer. WriteFileAtomically and the AtomicFile device must either replace
 * a file's whole content at commit, or keep the previous content and leave no stray files.
 * Failures must come as FileWriteError, carrying the stage and the system's reason. The cases
 * cover sizes from empty to several megabytes, a file-size limit, a small full tmpfs and a name at
 * the length limit. They also cover owner, permission bits and umask, symbolic links, a device and
 * a closed folder written in place, and IsSameFile. Each fixture test works in its own temporary
 * folder, which StrayFiles scans for anything besides the expected names.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "base/AtomicFile.h"
#include "common/WriteFaults.h"

namespace velk {
namespace {

using testing::ReadWholeFile;
using testing::ScopedFileSizeLimit;
using testing::SmallTmpfs;
using testing::StrayFiles;

// Content written before each failing write; finding it afterwards shows that the failure changed
// nothing.
const QByteArray kOld = QByteArray("the previous content, which must survive");

void WriteRaw(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// Fills with a 23-letter cycle, so a truncated or shifted write shows up in the comparison, where
// a constant fill would hide it.
QByteArray Pattern(qint64 size) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (qint64 i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 23);
  return bytes;
}

// Keeps the permission, setuid, setgid and sticky bits (07777) and drops the file-type bits.
mode_t ModeOf(const QString& path) {
  struct stat st {};
  ::stat(QFile::encodeName(path).constData(), &st);
  return st.st_mode & 07777;
}

class AtomicFileTest : public ::testing::Test {
 protected:
  QString Path(const QString& name) const { return dir_.filePath(name); }
  QTemporaryDir dir_;
};

// The target starts at 100000 bytes, so each smaller write must also shorten it. The returned
// stamp must equal a fresh FileStampOf of the result, and only out.bin may remain in the folder.
TEST_F(AtomicFileTest, ReplacesTheWholeContentAndLeavesNothingElseBehind) {
  const QString path = Path(QStringLiteral("out.bin"));
  WriteRaw(path, QByteArray(100000, 'x'));
  for (const qint64 size : {qint64(0), qint64(1), qint64(5000), qint64(3 * 1024 * 1024)}) {
    const QByteArray bytes = Pattern(size);
    const FileStamp stamp = WriteFileAtomically(path, bytes);
    EXPECT_EQ(ReadWholeFile(path), bytes) << size;
    EXPECT_EQ(FileStampOf(path), stamp) << "the stamp is that of the file now on disk";
    EXPECT_EQ(StrayFiles(dir_.path(), {QStringLiteral("out.bin")}), QStringList());
  }
}

// 20000 lines go through the QIODevice interface; until Commit the target path does not exist at
// all.
TEST_F(AtomicFileTest, StreamsThroughTheDeviceInterface) {
  const QString path = Path(QStringLiteral("stream.txt"));
  AtomicFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << file.errorString().toStdString();
  QByteArray expected;
  for (int i = 0; i < 20000; ++i) {
    const QByteArray line = QByteArray::number(i) + "; row\r";
    ASSERT_EQ(file.write(line), line.size());
    expected += line;
  }
  EXPECT_FALSE(QFile::exists(path)) << "nothing reaches the target before the commit";
  file.Commit();
  EXPECT_EQ(ReadWholeFile(path), expected);
}

// The writer is destroyed after Begin and Write with no Commit; the target keeps kOld and no
// temporary file remains.
TEST_F(AtomicFileTest, WithoutCommitTheTargetStaysAsItWas) {
  const QString path = Path(QStringLiteral("kept.bin"));
  WriteRaw(path, kOld);
  {
    AtomicFile file(path);
    file.Begin();
    file.Write(Pattern(50000));
  }
  EXPECT_EQ(ReadWholeFile(path), kOld);
  EXPECT_EQ(StrayFiles(dir_.path(), {QStringLiteral("kept.bin")}), QStringList());
}

// Small files sit entirely in any write buffer, large ones do not: both must fail whole.
class FileSizeLimitTest : public AtomicFileTest, public ::testing::WithParamInterface<qint64> {};

// Sizes 4097, 10000 and 2 << 20 = 2 MiB all exceed the 4096-byte limit. Each must fail at the
// Write stage with EFBIG's text and leave the target and the folder as they were.
TEST_P(FileSizeLimitTest, AWriteBeyondTheLimitFailsAndKeepsThePreviousFile) {
  const QString path = Path(QStringLiteral("limited.bin"));
  WriteRaw(path, kOld);
  try {
    const ScopedFileSizeLimit limit(4096);
    ASSERT_TRUE(limit.Ok());
    WriteFileAtomically(path, Pattern(GetParam()));
    FAIL() << "a write beyond the file-size limit was reported as done";
  } catch (const FileWriteError& error) {
    EXPECT_EQ(error.WhenFailed(), FileWriteError::Stage::Write);
    EXPECT_EQ(error.Reason(), SystemErrorText(EFBIG));
  }
  EXPECT_EQ(ReadWholeFile(path), kOld);
  EXPECT_EQ(StrayFiles(dir_.path(), {QStringLiteral("limited.bin")}), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Sizes, FileSizeLimitTest, ::testing::Values(qint64(4097), qint64(10000), qint64(2 << 20)));

// Skipped when the small file system cannot be mounted. After Fill(8 * 1024), both 12000 bytes and
// 1 MiB must fail with ENOSPC's text and keep kOld, and only the target and the filler may remain.
TEST(AtomicFileFullDisk, AWriteOntoAFullFileSystemFailsAndKeepsThePreviousFile) {
  SmallTmpfs disk(256);
  if (!disk.Mounted()) GTEST_SKIP() << disk.WhyNot().toStdString();
  const QString path = disk.Path(QStringLiteral("project.cdsm"));
  WriteRaw(path, kOld);
  disk.Fill(8 * 1024);
  for (const qint64 size : {qint64(12000), qint64(1 << 20)}) {
    try {
      WriteFileAtomically(path, Pattern(size));
      ADD_FAILURE() << "a write onto a full disk was reported as done, size " << size;
    } catch (const FileWriteError& error) {
      EXPECT_EQ(error.Reason(), SystemErrorText(ENOSPC)) << size;
    }
    EXPECT_EQ(ReadWholeFile(path), kOld) << size;
  }
  EXPECT_EQ(StrayFiles(disk.Path(QString()), {QStringLiteral("project.cdsm"), QStringLiteral("filler")}),
            QStringList());
}

TEST_F(AtomicFileTest, NamesAtTheSystemLimitCanBeWritten) {
  // 127 two-byte letters and one more byte: 255 bytes, the longest name a folder takes.
  const QString name = QString(127, QChar(0x0416)) + QLatin1Char('x');
  // Writing twice covers both creating and replacing a file whose name is already 255 bytes long.
  ASSERT_EQ(QFile::encodeName(name).size(), 255);
  const QString path = Path(name);
  WriteFileAtomically(path, kOld);
  WriteFileAtomically(path, QByteArray("second"));
  EXPECT_EQ(ReadWholeFile(path), QByteArray("second"));
}

TEST_F(AtomicFileTest, KeepsTheOwnerAndPermissionBitsOfTheFileItReplaces) {
  const QString path = Path(QStringLiteral("shared.cdsm"));
  WriteRaw(path, kOld);
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
  // Handing the file to another owner works only with enough privilege; when it fails, only the
  // mode is checked.
  const bool canGiveAway = ::chown(QFile::encodeName(path).constData(), 4321, 4321) == 0;
  WriteFileAtomically(path, QByteArray("new"));
  EXPECT_EQ(ModeOf(path), mode_t(0640));
  if (canGiveAway) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    EXPECT_EQ(st.st_uid, uid_t(4321));
    EXPECT_EQ(st.st_gid, gid_t(4321));
  }
}

TEST_F(AtomicFileTest, ANewFileGetsTheUsualPermissionBits) {
  // With umask 027, a new file gets 0666 & ~027 = 0640; the previous mask is restored right after
  // the write.
  const mode_t mask = ::umask(027);
  const QString path = Path(QStringLiteral("new.csv"));
  WriteFileAtomically(path, kOld);
  ::umask(mask);
  EXPECT_EQ(ModeOf(path), mode_t(0640));
}

// Mode 0444 must stop the writer at the Create stage, whoever runs the test, and the file keeps
// kOld.
TEST_F(AtomicFileTest, AFileNobodyMayWriteIsRefusedForEveryUser) {
  const QString path = Path(QStringLiteral("protected.cdsm"));
  WriteRaw(path, kOld);
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
  try {
    WriteFileAtomically(path, QByteArray("new"));
    FAIL() << "a read-only file was replaced";
  } catch (const FileWriteError& error) {
    EXPECT_EQ(error.WhenFailed(), FileWriteError::Stage::Create);
  }
  EXPECT_EQ(ReadWholeFile(path), kOld);
}

// The new content reaches the link's target, and the link itself stays a symbolic link instead of
// becoming a regular file.
TEST_F(AtomicFileTest, WritesThroughASymbolicLinkAndKeepsTheLink) {
  const QString real = Path(QStringLiteral("real.cdsm"));
  const QString link = Path(QStringLiteral("link.cdsm"));
  WriteRaw(real, kOld);
  ASSERT_TRUE(QFile::link(real, link));
  WriteFileAtomically(link, QByteArray("through the link"));
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(ReadWholeFile(real), QByteArray("through the link"));
}

// /dev/null is not a regular file, so the writer writes into it directly; the check shows the
// device was not swapped for a file.
TEST_F(AtomicFileTest, AFileThatIsNoRegularFileIsWrittenInPlace) {
  AtomicFile file(QStringLiteral("/dev/null"));
  file.Begin();
  EXPECT_TRUE(file.WritesInPlace());
  file.Write(kOld);
  file.Commit();
  EXPECT_FALSE(QFileInfo(QStringLiteral("/dev/null")).isFile()) << "the device was replaced by a file";
}

TEST_F(AtomicFileTest, AFolderThatTakesNoNewFilesIsWrittenInPlace) {
  // Root may create files anywhere; the case is tried as another user in a child process.
  const QString folder = Path(QStringLiteral("closed"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString path = folder + QStringLiteral("/own.cdsm");
  WriteRaw(path, QByteArray(5000, 'o'));
  // The id the child switches to when run as root. The parent folder is opened to 0755 so that
  // user can reach the closed folder, and under root the file itself is given to that user.
  const uid_t nobody = 65534;
  ::chmod(QFile::encodeName(dir_.path()).constData(), 0755);
  ::chmod(QFile::encodeName(folder).constData(), 0555);
  // Another user cannot create files in the closed folder; the owner cannot either, as long as
  // it is not root.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), nobody, nobody), 0);
  }
  const QByteArray expected("shorter than before");
  // The old content is kept in the writer's state folder meanwhile: one the child's user owns.
  const QString state = Path(QStringLiteral("state"));
  ASSERT_TRUE(QDir().mkpath(state));
  if (::geteuid() == 0) ASSERT_EQ(::chown(QFile::encodeName(state).constData(), nobody, nobody), 0);
  // The child reports by exit code. _exit skips the test framework's teardown and atexit handlers
  // in the copied process.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) ::_exit(3);
    qputenv("XDG_STATE_HOME", QFile::encodeName(state));
    try {
      AtomicFile file(path);
      file.Begin();
      if (!file.WritesInPlace()) ::_exit(4);
      file.Write(expected);
      file.Commit();
    } catch (...) {
      ::_exit(5);
    }
    ::_exit(0);
  }
  // The closed folder is opened again before any assertion, so the temporary folder can still be
  // removed if a check fails.
  int status = 0;
  ::waitpid(child, &status, 0);
  ::chmod(QFile::encodeName(folder).constData(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "3: no other user, 4: not in place, 5: the write failed";
  EXPECT_EQ(ReadWholeFile(path), expected);
}

// A missing parent folder must fail at the Create stage with ENOENT's text.
TEST_F(AtomicFileTest, AMissingFolderIsACreateFailureWithTheSystemsReason) {
  try {
    WriteFileAtomically(Path(QStringLiteral("no such folder/x.csv")), kOld);
    FAIL() << "no error";
  } catch (const FileWriteError& error) {
    EXPECT_EQ(error.WhenFailed(), FileWriteError::Stage::Create);
    EXPECT_EQ(error.Reason(), SystemErrorText(ENOENT));
  }
}

// A hard link, a symbolic link and a "./" path all name the same file; another file with equal
// content, or a missing path, does not.
TEST_F(AtomicFileTest, SameFileComparesDeviceAndInode) {
  const QString project = Path(QStringLiteral("p.cdsm"));
  const QString hard = Path(QStringLiteral("hard.csv"));
  const QString soft = Path(QStringLiteral("soft.csv"));
  const QString other = Path(QStringLiteral("other.csv"));
  WriteRaw(project, kOld);
  WriteRaw(other, kOld);
  ASSERT_EQ(::link(QFile::encodeName(project).constData(), QFile::encodeName(hard).constData()), 0);
  ASSERT_TRUE(QFile::link(project, soft));
  EXPECT_TRUE(IsSameFile(project, hard));
  EXPECT_TRUE(IsSameFile(project, soft));
  EXPECT_TRUE(IsSameFile(project, Path(QStringLiteral("./p.cdsm"))));
  EXPECT_FALSE(IsSameFile(project, other));
  EXPECT_FALSE(IsSameFile(project, Path(QStringLiteral("missing.csv"))));
}

}  // namespace
}  // namespace velk
