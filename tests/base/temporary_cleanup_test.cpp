// Temporaries of writers that died are removed by the next write into their folder; a live
// writer's temporary, and anything else that merely looks like one, is never touched.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "base/AtomicFile.h"
#include "common/CaseNames.h"

namespace velk {
namespace {

// Lists every entry whose name begins with ".velk-". QDir::Hidden is needed because, on Unix, QDir
// does not list names starting with a dot by default.
QStringList Temporaries(const QString& folder) {
  return QDir(folder).entryList({QStringLiteral(".velk-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

// A missing or unreadable file reads as empty bytes, so a comparison then fails instead of the
// test stopping.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class TemporaryCleanupTest : public ::testing::Test {
 protected:
  QString Path(const QString& name) const { return dir_.filePath(name); }
  // A writer killed half-way through, as kill -9 or a power cut would leave it.
  void KillAWriterHalfWay(const QString& target) {
    // The child writes one byte only after Begin and Write, so the parent kills it while its
    // temporary exists and already holds data.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      AtomicFile file(target);
      file.Begin();
      // A body of 100000 bytes, so the abandoned temporary is not empty when it is killed.
      file.Write(QByteArray(100000, 'h'));
      (void)::write(ready[1], "1", 1);
      ::pause();
      ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    // The read returns once the child has signalled; if the child ended without writing, the read
    // gets 0 and the assertion fails.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    // Waiting for the killed child means it is fully gone, with all its files closed, when the
    // helper returns.
    int status = 0;
    ::waitpid(child, &status, 0);
  }
  QTemporaryDir dir_;
};

TEST_F(TemporaryCleanupTest, ADeadWritersTemporaryIsRemovedByTheNextSaveIntoItsFolder) {
  const QString project = Path(QStringLiteral("p.cdsm"));
  // A committed version exists first, so the test can later show that the killed writer never
  // replaced it.
  WriteFileAtomically(project, QByteArray("old"));
  KillAWriterHalfWay(project);
  ASSERT_EQ(Temporaries(dir_.path()).size(), 1) << "the killed writer left its temporary";
  // Any file of the folder will do: the next save there cleans up.
  WriteFileAtomically(Path(QStringLiteral("export.csv")), QByteArray("a;b\r"));
  EXPECT_EQ(Temporaries(dir_.path()), QStringList());
  // The killed writer's 100000 bytes never reached the project; it still holds its old content.
  EXPECT_EQ(ReadAll(project), QByteArray("old"));
}

TEST_F(TemporaryCleanupTest, ALiveWritersTemporaryIsLeftAlone) {
  const QString first = Path(QStringLiteral("first.cdsm"));
  // Begin and Write without Commit keep slow's temporary in the folder, still open, for the whole
  // time the child saves.
  AtomicFile slow(first);
  slow.Begin();
  slow.Write(QByteArray("first, still being written"));
  // Another writer (a lock is per open file, so one process shows it as well as two) saves meanwhile.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    try {
      // The child's save into the same folder runs the cleanup while slow's temporary is still
      // open. Any exception becomes exit status 1, which the parent treats as a failure.
      WriteFileAtomically(Path(QStringLiteral("second.cdsm")), QByteArray("second"));
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The live temporary must survive the other writer's cleanup, and its later Commit must still
  // give the full content.
  EXPECT_TRUE(QFileInfo::exists(slow.WorkingPath())) << "the live writer's temporary was removed";
  slow.Commit();
  EXPECT_EQ(ReadAll(first), QByteArray("first, still being written"));
  EXPECT_EQ(ReadAll(Path(QStringLiteral("second.cdsm"))), QByteArray("second"));
}

// What carries a temporary's name, or one like it, but is no abandoned temporary of this program.
struct LookAlikeCase {
  const char* label;
  const char* name;
  // Each kind is one way of making the look-alike, handled by one branch of the switch below.
  enum Kind { File, Folder, Link, HardLinked, Pipe } kind;
};

void PrintTo(const LookAlikeCase& c, std::ostream* os) {
  *os << c.label;
}

// Reuses the cleanup fixture's temporary folder and its Path helper, adding a parameter to each
// test.
class LookAlikeTest : public TemporaryCleanupTest, public ::testing::WithParamInterface<LookAlikeCase> {};

TEST_P(LookAlikeTest, IsNeverRemoved) {
  const LookAlikeCase& c = GetParam();
  // outside.txt lies outside the work folder. The symbolic-link and hard-link cases point at it,
  // so its content afterwards shows that nothing was done to it through them.
  const QString outside = Path(QStringLiteral("outside.txt"));
  WriteFileAtomically(outside, QByteArray("kept"));
  const QString folder = Path(QStringLiteral("work"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString name = folder + QLatin1Char('/') + QLatin1String(c.name);
  const QByteArray encoded = QFile::encodeName(name);
  switch (c.kind) {
    case LookAlikeCase::File:
      // Even a file saved by WriteFileAtomically itself under such a name counts as somebody's
      // file, not as an abandoned temporary.
      WriteFileAtomically(name, QByteArray("somebody's file"));
      break;
    case LookAlikeCase::Folder:
      ASSERT_TRUE(QDir().mkpath(name));
      break;
    case LookAlikeCase::Link:
      ASSERT_TRUE(QFile::link(outside, name));
      break;
    case LookAlikeCase::HardLinked:
      ASSERT_EQ(::link(QFile::encodeName(outside).constData(), encoded.constData()), 0);
      break;
    case LookAlikeCase::Pipe:
      ASSERT_EQ(::mkfifo(encoded.constData(), 0600), 0);
      break;
  }
  // This save into the work folder is what triggers the cleanup of that folder.
  WriteFileAtomically(folder + QStringLiteral("/p.cdsm"), QByteArray("project"));
  struct stat st {};
  // lstat, unlike stat, does not follow a symbolic link, so the link itself must still exist.
  EXPECT_EQ(::lstat(encoded.constData(), &st), 0) << "removed";
  EXPECT_EQ(ReadAll(outside), QByteArray("kept"));
}

// Every name except longer_name has six characters after ".velk-". longer_name has seven, and
// other_letters contains a dot.
INSTANTIATE_TEST_SUITE_P(Names, LookAlikeTest,
                         ::testing::Values(LookAlikeCase{"longer_name", ".velk-abcdefg", LookAlikeCase::File},
                                           LookAlikeCase{"other_letters", ".velk-abc.ef", LookAlikeCase::File},
                                           LookAlikeCase{"folder", ".velk-Folder", LookAlikeCase::Folder},
                                           LookAlikeCase{"symbolic_link", ".velk-LinkTo", LookAlikeCase::Link},
                                           LookAlikeCase{"second_name_of_a_file", ".velk-Second",
                                                         LookAlikeCase::HardLinked},
                                           LookAlikeCase{"pipe", ".velk-Pipe00", LookAlikeCase::Pipe}),
                         testing::NameFromLabel<&LookAlikeCase::label>());

}  // namespace
}  // namespace velk
