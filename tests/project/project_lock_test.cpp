// The project lock against what a hostile or unlucky user puts in its way: things at the lock's
// name that are no lock file, a forged holder text, two names of one file, a folder that takes no
// new files.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>

#include "base/AtomicFile.h"
#include "common/CaseNames.h"
#include "project/ProjectLock.h"

namespace velk {
namespace {

// Used both as the user id and as the group id of the children and of chown.
constexpr uid_t kNobody = 65534;

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs `body` in a child process as the user nobody; returns its exit status (0 = every check held,
// 100 = the child could not become nobody).
int AsNobody(const std::function<int()>& body) {
  // Returns -1 when the fork fails. The child calls _exit, which runs no exit handlers or test
  // teardown inherited from the parent.
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    // Root's supplementary groups are dropped first. The group is set before the user because
    // after setuid the process can no longer change its group.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(100);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child that dies by a signal gives -1 rather than a status.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ProjectLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // Another user's child must reach the files.
    ::chmod(QFile::encodeName(dir_.path()).constData(), 0755);
  }
  QString Path(const QString& name) const { return dir_.filePath(name); }
  // Writes a small project file at a name inside the test folder and returns its path.
  QString MakeProject(const QString& name) {
    const QString path = Path(name);
    WriteFileAtomically(path, QByteArray("project"));
    return path;
  }
  QTemporaryDir dir_;
};

// What stands at the lock's name instead of a lock file.
struct SquatterCase {
  const char* label;
  // Selects what the test puts at the lock's name before acquiring.
  enum Kind { LinkToFile, LinkToNowhere, Folder, Pipe, SecondName } kind;
  const char* reasonWord;  // the reason names what it found
};

// Lets gtest show a failing case by its label.
void PrintTo(const SquatterCase& c, std::ostream* os) {
  *os << c.label;
}

class LockSquatterTest : public ProjectLockTest, public ::testing::WithParamInterface<SquatterCase> {};

TEST_P(LockSquatterTest, IsNeitherFollowedNorWrittenAndTheWriteIsRefused) {
  const SquatterCase& c = GetParam();
  const QString project = MakeProject(QStringLiteral("p.cdsm"));
  const QString victim = Path(QStringLiteral("victim.txt"));
  WriteFileAtomically(victim, QByteArray("someone's file"));
  const QString lockPath = ProjectLock::LockFilePath(project);
  const QByteArray lockName = QFile::encodeName(lockPath);
  switch (c.kind) {
    case SquatterCase::LinkToFile:
      // A symbolic link to the victim: following it would overwrite someone else's file.
      ASSERT_TRUE(QFile::link(victim, lockPath));
      break;
    case SquatterCase::LinkToNowhere:
      // A dangling symbolic link: following it would create made-through-the-link.
      ASSERT_TRUE(QFile::link(Path(QStringLiteral("made-through-the-link")), lockPath));
      break;
    case SquatterCase::Folder:
      ASSERT_TRUE(QDir().mkdir(lockPath));
      break;
    case SquatterCase::Pipe:
      ASSERT_EQ(::mkfifo(lockName.constData(), 0666), 0);
      break;
    case SquatterCase::SecondName:
      // A hard link, so the lock name is a second name of the victim file.
      ASSERT_EQ(::link(QFile::encodeName(victim).constData(), lockName.constData()), 0);
      break;
  }
  ProjectLock lock;
  EXPECT_EQ(lock.Acquire(project, QStringLiteral("VELK-R7")), ProjectLock::Outcome::Refused);
  EXPECT_FALSE(lock.IsHeld());
  // The reason must name the lock path and, by its word, what stood there.
  EXPECT_TRUE(lock.Reason().contains(QDir::toNativeSeparators(lockPath))) << lock.Reason().toStdString();
  EXPECT_TRUE(lock.Reason().contains(QString::fromUtf8(c.reasonWord))) << lock.Reason().toStdString();
  EXPECT_EQ(ReadAll(victim), QByteArray("someone's file"));
  EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("made-through-the-link"))));
  struct stat st {};
  // lstat does not follow links. Success shows the squatter is still in place.
  EXPECT_EQ(::lstat(lockName.constData(), &st), 0) << "what stood there was removed";
}

// Each reason word is Russian text the refusal must contain: symbolic link, folder, named pipe, or
// other names.
INSTANTIATE_TEST_SUITE_P(
    Names, LockSquatterTest,
    ::testing::Values(SquatterCase{"link_to_a_file", SquatterCase::LinkToFile, "символьная ссылка"},
                      SquatterCase{"link_to_nowhere", SquatterCase::LinkToNowhere, "символьная ссылка"},
                      SquatterCase{"folder", SquatterCase::Folder, "папка"},
                      SquatterCase{"fifo", SquatterCase::Pipe, "именованный канал"},
                      SquatterCase{"second_name_of_a_file", SquatterCase::SecondName, "другие имена"}),
    testing::NameFromLabel<&SquatterCase::label>());

TEST_F(ProjectLockTest, AnotherUsersFileThatCannotBeOpenedIsRefusedWithItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to be another user";
  // A shared folder where nobody may not remove root's files (as /tmp).
  ::chmod(QFile::encodeName(dir_.path()).constData(), 01777);
  // The folder now has the sticky bit, so nobody may create files there but may not remove root's
  // lock file.
  const QString project = MakeProject(QStringLiteral("shared.cdsm"));
  ::chmod(QFile::encodeName(project).constData(), 0666);
  const QString lockPath = ProjectLock::LockFilePath(project);
  // A root-owned lock of mode 0600 can neither be opened nor removed by nobody. The refusal must
  // name root as its owner.
  WriteFileAtomically(lockPath, QByteArray("program=trap\n"));
  ::chmod(QFile::encodeName(lockPath).constData(), 0600);
  const int status = AsNobody([&] {
    ProjectLock lock;
    if (lock.Acquire(project, QStringLiteral("velk-r7-cli")) != ProjectLock::Outcome::Refused) return 1;
    if (!lock.Reason().contains(QStringLiteral("root"))) return 2;
    return lock.IsHeld() ? 3 : 0;
  });
  EXPECT_EQ(status, 0) << "1: not refused, 2: the owner is not named, 3: a lock is held";
  EXPECT_EQ(ReadAll(lockPath), QByteArray("program=trap\n"));
}

// Without the sticky bit, nobody may remove root's unheld lock and create its own. The
// replacement's owner and text show it happened.
TEST_F(ProjectLockTest, AnotherUsersLockLeftBehindIsReplacedWhereTheFolderAllows) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to be another user";
  ::chmod(QFile::encodeName(dir_.path()).constData(), 0777);
  const QString project = MakeProject(QStringLiteral("shared.cdsm"));
  ::chmod(QFile::encodeName(project).constData(), 0666);
  const QString lockPath = ProjectLock::LockFilePath(project);
  WriteFileAtomically(lockPath, QByteArray("program=VELK-R7\npid=1\n"));
  ::chmod(QFile::encodeName(lockPath).constData(), 0644);
  const int status = AsNobody([&] {
    ProjectLock lock;
    if (lock.Acquire(project, QStringLiteral("velk-r7-cli")) != ProjectLock::Outcome::Held) return 1;
    struct stat st {};
    if (::stat(QFile::encodeName(lockPath).constData(), &st) != 0 || st.st_uid != kNobody) return 2;
    return ReadAll(lockPath).contains("velk-r7-cli") ? 0 : 3;
  });
  EXPECT_EQ(status, 0) << "1: not held, 2: the old file is still there, 3: no holder text";
}

// The lock file's text claims user ivan while the file belongs to nobody. The holder description
// must show both.
TEST_F(ProjectLockTest, AForgedHolderTextComesWithTheRealOwnerOfTheLockFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the lock file away";
  const QString project = MakeProject(QStringLiteral("p.cdsm"));
  const QString lockPath = ProjectLock::LockFilePath(project);
  WriteFileAtomically(lockPath, QByteArray("program=VELK-R7\npid=1\nuser=ivan\nhost=lab-2\n"));
  ASSERT_EQ(::chown(QFile::encodeName(lockPath).constData(), kNobody, kNobody), 0);
  QFile forger(lockPath);
  ASSERT_TRUE(forger.open(QIODevice::ReadOnly));
  // flock works on a read-only handle. LOCK_NB makes the test fail at once instead of waiting if
  // the lock is taken.
  ASSERT_EQ(::flock(forger.handle(), LOCK_EX | LOCK_NB), 0);
  ProjectLock lock;
  EXPECT_EQ(lock.Acquire(project, QStringLiteral("velk-r7-cli")), ProjectLock::Outcome::InUse);
  EXPECT_TRUE(lock.Holder().contains(QStringLiteral("пользователь ivan"))) << lock.Holder().toStdString();
  EXPECT_TRUE(lock.Holder().contains(QStringLiteral("владелец файла блокировки: nobody")))
      << lock.Holder().toStdString();
  EXPECT_TRUE(lock.Reason().contains(lock.Holder())) << lock.Reason().toStdString();
}

// Hard links in two folders name one file. The lock must exclude by file, not by name.
TEST_F(ProjectLockTest, TwoNamesOfOneFileExcludeEachOther) {
  ASSERT_TRUE(QDir().mkdir(Path(QStringLiteral("a"))));
  ASSERT_TRUE(QDir().mkdir(Path(QStringLiteral("b"))));
  const QString first = MakeProject(QStringLiteral("a/p.cdsm"));
  const QString second = Path(QStringLiteral("b/q.cdsm"));
  ASSERT_EQ(::link(QFile::encodeName(first).constData(), QFile::encodeName(second).constData()), 0);
  ProjectLock window;
  ASSERT_EQ(window.Acquire(first, QStringLiteral("VELK-R7")), ProjectLock::Outcome::Held);
  ProjectLock cli;
  EXPECT_EQ(cli.Acquire(second, QStringLiteral("velk-r7-cli")), ProjectLock::Outcome::InUse);
  EXPECT_TRUE(cli.Holder().contains(QStringLiteral("VELK-R7"))) << cli.Holder().toStdString();
  EXPECT_FALSE(cli.IsHeld());
  // The refused writer leaves no lock file beside the second name.
  EXPECT_FALSE(QFileInfo::exists(ProjectLock::LockFilePath(second))) << "a refused writer leaves no lock file behind";
  window.Release();
  // The same ProjectLock object can acquire again after it was turned away.
  EXPECT_EQ(cli.Acquire(second, QStringLiteral("velk-r7-cli")), ProjectLock::Outcome::Held);
}

TEST_F(ProjectLockTest, TheUsersLockFollowsTheFileAfterASaveReplacedIt) {
  const QString project = MakeProject(QStringLiteral("p.cdsm"));
  ProjectLock window;
  ASSERT_EQ(window.Acquire(project, QStringLiteral("VELK-R7")), ProjectLock::Outcome::Held);
  // The atomic write gives the project a new inode. FollowFile moves the holder's lock onto it, so
  // a new name of the new file is still refused.
  WriteFileAtomically(project, QByteArray("saved"));  // a new inode
  window.FollowFile();
  const QString later = Path(QStringLiteral("later name.cdsm"));
  ASSERT_EQ(::link(QFile::encodeName(project).constData(), QFile::encodeName(later).constData()), 0);
  ProjectLock cli;
  EXPECT_EQ(cli.Acquire(later, QStringLiteral("velk-r7-cli")), ProjectLock::Outcome::InUse);
}

TEST_F(ProjectLockTest, AHolderWhoseFileWasRenamedAwayNoLongerKeepsItsNewNameOut) {
  const QString project = MakeProject(QStringLiteral("p.cdsm"));
  ProjectLock window;
  ASSERT_EQ(window.Acquire(project, QStringLiteral("VELK-R7")), ProjectLock::Outcome::Held);
  const QString renamed = Path(QStringLiteral("renamed.cdsm"));
  // Once renamed, the held lock no longer keeps the renamed file out.
  ASSERT_TRUE(QFile::rename(project, renamed));
  ProjectLock cli;
  EXPECT_EQ(cli.Acquire(renamed, QStringLiteral("velk-r7-cli")), ProjectLock::Outcome::Held) << cli.Reason().toStdString();
  // The old holder's release leaves the new holder's lock in place: a second name is still kept out.
  window.Release();
  const QString second = Path(QStringLiteral("second name.cdsm"));
  ASSERT_EQ(::link(QFile::encodeName(renamed).constData(), QFile::encodeName(second).constData()), 0);
  ProjectLock other;
  EXPECT_EQ(other.Acquire(second, QStringLiteral("velk-r7-cli")), ProjectLock::Outcome::InUse);
  EXPECT_TRUE(other.Holder().contains(QStringLiteral("velk-r7-cli"))) << other.Holder().toStdString();
}

// A user's lock held by another process for the device and inode of a project, and the project
// path that process wrote into it: a freed inode given to a new file must not stay locked out.
struct HeldInodeCase {
  const char* label;
  // Chooses the path written into the user lock, if any.
  enum Path { Gone, AnotherFile, ThisFile, NoneWritten } path;
  ProjectLock::Outcome expected;
};

void PrintTo(const HeldInodeCase& c, std::ostream* os) {
  *os << c.label;
}

class HeldInodeTest : public ProjectLockTest, public ::testing::WithParamInterface<HeldInodeCase> {};

TEST_P(HeldInodeTest, TheHoldersOwnPathDecides) {
  const QString project = MakeProject(QStringLiteral("p.cdsm"));
  const QString another = MakeProject(QStringLiteral("another.cdsm"));
  const std::optional<FileStamp> stamp = FileStampOf(project);
  ASSERT_TRUE(stamp);
  // The user lock is keyed by device and inode. An empty path means there is no run-time folder to
  // put it in.
  const QString userLock = ProjectLock::UserLockFilePath(stamp->device, stamp->inode);
  if (userLock.isEmpty()) GTEST_SKIP() << "no private run-time folder";
  QByteArray text = "program=VELK-R7\npid=1\n";
  switch (GetParam().path) {
    case HeldInodeCase::Gone:
      // A path that no longer exists, with a line break in it. Percent encoding keeps it on one
      // text line.
      text += "path=" + QFile::encodeName(Path(QStringLiteral("deleted\nlong ago.cdsm"))).toPercentEncoding() + "\n";
      break;
    case HeldInodeCase::AnotherFile:
      text += "path=" + QFile::encodeName(QFileInfo(another).canonicalFilePath()).toPercentEncoding() + "\n";
      break;
    case HeldInodeCase::ThisFile:
      text += "path=" + QFile::encodeName(QFileInfo(project).canonicalFilePath()).toPercentEncoding() + "\n";
      break;
    case HeldInodeCase::NoneWritten:
      break;
  }
  {
    // The file is closed at the end of this scope, before the child opens it.
    QFile file(userLock);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
  }
  // The holder is a process of its own: flock excludes open files, not processes.
  int ready[2], finish[2];
  // The ready pipe carries the child's 'y' or 'n'. The finish pipe keeps the child, and so its
  // flock, alive until the test writes.
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(finish), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = ::open(QFile::encodeName(userLock).constData(), O_RDWR);
    char byte = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
    (void)::write(ready[1], &byte, 1);
    (void)::read(finish[0], &byte, 1);
    ::_exit(0);
  }
  char locked = 0;
  // Blocks until the child has reported, so Acquire runs only while the lock is held.
  ASSERT_EQ(::read(ready[0], &locked, 1), 1);
  ASSERT_EQ(locked, 'y');
  ProjectLock lock;
  EXPECT_EQ(lock.Acquire(project, QStringLiteral("velk-r7-cli")), GetParam().expected) << lock.Reason().toStdString();
  lock.Release();
  (void)::write(finish[1], "x", 1);
  ::waitpid(holder, nullptr, 0);
  // All four pipe ends close only after the child has exited.
  for (int fd : {ready[0], ready[1], finish[0], finish[1]}) ::close(fd);
  QFile::remove(userLock);
}

// Gone and AnotherFile let the lock be taken. ThisFile and NoneWritten keep it in use.
INSTANTIATE_TEST_SUITE_P(
    ProjectLock, HeldInodeTest,
    ::testing::Values(
        HeldInodeCase{"HolderFileDeletedAndItsInodeReused", HeldInodeCase::Gone, ProjectLock::Outcome::Held},
        HeldInodeCase{"HolderPathNowAnotherFile", HeldInodeCase::AnotherFile, ProjectLock::Outcome::Held},
        HeldInodeCase{"HolderStillHasThisFile", HeldInodeCase::ThisFile, ProjectLock::Outcome::InUse},
        HeldInodeCase{"HolderWroteNoPath", HeldInodeCase::NoneWritten, ProjectLock::Outcome::InUse}),
    testing::NameFromLabel<&HeldInodeCase::label>());

// In a root-owned folder of mode 0555, nobody cannot create a lock file beside the project.
// Acquire reports Unavailable with a reason, yet a lock is held and the second name is refused.
TEST_F(ProjectLockTest, AFolderThatTakesNoNewFilesWarnsAndStillKeepsTheUsersOtherNamesOut) {
  if (::geteuid() != 0) GTEST_SKIP() << "root creates files in any folder; needs root to be another user";
  const QString folder = Path(QStringLiteral("closed"));
  ASSERT_TRUE(QDir().mkdir(folder));
  const QString project = folder + QStringLiteral("/p.cdsm");
  const QString other = folder + QStringLiteral("/q.cdsm");
  WriteFileAtomically(project, QByteArray("project"));
  ASSERT_EQ(::link(QFile::encodeName(project).constData(), QFile::encodeName(other).constData()), 0);
  // The file is given to nobody so the child can open it. Both names share the inode, so this
  // covers the second name too.
  ASSERT_EQ(::chown(QFile::encodeName(project).constData(), kNobody, kNobody), 0);
  ::chmod(QFile::encodeName(folder).constData(), 0555);
  const int status = AsNobody([&] {
    ProjectLock first;
    if (first.Acquire(project, QStringLiteral("velk-r7-cli")) != ProjectLock::Outcome::Unavailable) return 1;
    if (!first.IsHeld()) return 2;
    if (!first.Reason().contains(QDir::toNativeSeparators(ProjectLock::LockFilePath(project)))) return 3;
    ProjectLock second;
    if (second.Acquire(other, QStringLiteral("velk-r7-cli")) != ProjectLock::Outcome::InUse) return 4;
    return 0;
  });
  ::chmod(QFile::encodeName(folder).constData(), 0755);
  // Each exit code identifies the check in the child that failed.
  EXPECT_EQ(status, 0) << "1: not unavailable, 2: no lock at all, 3: no reason, 4: the other name was let in";
}

}  // namespace
}  // namespace velk
