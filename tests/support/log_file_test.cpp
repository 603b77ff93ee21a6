// The log file: lines from any thread arrive whole, the file rotates at its size keeping three files, the tail reads
// across the rotated files, and only the program's categories go to it while it is installed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <functional>
#include <thread>
#include <vector>

#include "base/LogFile.h"
#include "common/CaseNames.h"

namespace velk::testing {
namespace {

// One category under the program's "velk." prefix and one outside it, both enabled from info
// upwards; the installation test shows that only the first reaches the file.
Q_LOGGING_CATEGORY(lcProgramTest, "velk.test", QtInfoMsg)
Q_LOGGING_CATEGORY(lcForeignTest, "other.test", QtInfoMsg)

QStringList FileLines(const QString& path) {
  QFile file(path);
  // A file that cannot be opened reads as no lines at all.
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
  // "a\nb\n" splits into "a", "b" and an empty piece; dropping that piece makes the count equal
  // the lines written.
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines;
}

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  // Nothing in these tests creates state/velk-r7 before LogFile writes, so they rely on LogFile
  // making the folders itself.
  QString LogPath() const { return dir_.filePath(QStringLiteral("state/velk-r7/velk-r7.log")); }
  QTemporaryDir dir_;
};

TEST_F(LogFileTest, LinesFromSeveralThreadsArriveWholeAndNoneIsLost) {
  constexpr int kThreads = 4;
  constexpr int kLinesEach = 500;
  {
    LogFile log(LogPath());
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
      // Every thread writes through the same LogFile by reference; all of them are joined before
      // Flush, so no Append can overlap the read.
      writers.emplace_back([&log, t] {
        for (int i = 0; i < kLinesEach; ++i) log.Append(QStringLiteral("thread %1 line %2 end").arg(t).arg(i).toUtf8());
      });
    }
    for (std::thread& writer : writers) writer.join();
    // Flush after every writer has finished, so all queued lines are on disk before the file is
    // read.
    log.Flush();
    const QStringList lines = FileLines(LogPath());
    // 4 × 500 = 2000 lines; a torn or merged line changes this count or fails the pattern below.
    ASSERT_EQ(lines.size(), kThreads * kLinesEach);
    const QRegularExpression whole(QStringLiteral("^thread \\d line \\d+ end$"));
    for (const QString& line : lines) ASSERT_TRUE(whole.match(line).hasMatch()) << line.toStdString();
    // Each line is unique by thread and index, so a set of 2000 shows that none was duplicated.
    EXPECT_EQ(QSet<QString>(lines.begin(), lines.end()).size(), kThreads * kLinesEach);
  }
}

TEST_F(LogFileTest, RotatesAtItsSizeAndKeepsThreeFiles) {
  constexpr qint64 kRotateBytes = 1000;
  {
    // Rotates at 1000 bytes and keeps three files: the current one plus .1 and .2.
    LogFile log(LogPath(), kRotateBytes, 3);
    // Each line has 36 characters plus its newline, so 200 lines are about 7400 bytes, far more
    // than three 1000-byte files hold, and the earliest lines must be dropped.
    for (int i = 0; i < 200; ++i) log.Append(QStringLiteral("line %1 of the rotation test.......").arg(i, 3).toUtf8());
  }  // the destructor writes what is queued
  EXPECT_TRUE(QFile::exists(LogPath()));
  EXPECT_TRUE(QFile::exists(LogPath() + QStringLiteral(".1")));
  EXPECT_TRUE(QFile::exists(LogPath() + QStringLiteral(".2")));
  EXPECT_FALSE(QFile::exists(LogPath() + QStringLiteral(".3")));
  for (const QString& suffix : {QString(), QStringLiteral(".1"), QStringLiteral(".2")}) {
    // The 64 bytes of slack allow a file to end slightly past the limit.
    EXPECT_LT(QFile(LogPath() + suffix).size(), kRotateBytes + 64) << suffix.toStdString();
  }
  // The newest lines are in the current file, and the tail reads on into the rotated ones in order.
  const QStringList tail = ReadLogTail(LogPath(), 40);
  ASSERT_EQ(tail.size(), 40);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(tail[i], QStringLiteral("line %1 of the rotation test.......").arg(160 + i, 3));
  }
  EXPECT_GT(FileLines(LogPath()).size(), 0);
  // With fewer than 40 lines in the current file, the tail can only reach 40 by also reading .1.
  EXPECT_LT(FileLines(LogPath()).size(), 40) << "the tail must have read a rotated file too";
}

TEST_F(LogFileTest, TailOfAMissingLogIsEmpty) {
  // A log that was never written gives an empty tail rather than an error.
  EXPECT_TRUE(ReadLogTail(LogPath(), 200).isEmpty());
}

TEST_F(LogFileTest, InstallationTakesTheProgramsCategoriesOnlyAndOnlyWhileItLives) {
  {
    LogFileInstallation installed(LogPath());
    // Only the velk.test lines may reach the file; the other.test line is dropped although its
    // category is enabled.
    qCInfo(lcProgramTest) << "while installed";
    qCInfo(lcForeignTest) << "not ours";
    // The file gets the newline written as the two characters \n, so one message stays on one
    // line, as the check below expects.
    qCWarning(lcProgramTest) << "a warning\nover two lines";
  }
  // Logged after the installation is destroyed, so it must not appear.
  qCInfo(lcProgramTest) << "after removal";
  const QStringList lines = FileLines(LogPath());
  ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" info velk.test: while installed"))) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" warning velk.test: a warning\\nover two lines")))
      << lines[1].toStdString();
}

TEST_F(LogFileTest, RulesSwitchTheProgramsCategoriesOffForTheFileToo) {
  // Turns off info for velk.test only; its warning must still reach the file.
  QLoggingCategory::setFilterRules(QStringLiteral("velk.test.info=false"));
  {
    LogFileInstallation installed(LogPath());
    qCInfo(lcProgramTest) << "switched off";
    qCWarning(lcProgramTest) << "still on";
  }
  // Clears the rules again so later tests see the categories as declared.
  QLoggingCategory::setFilterRules(QString());
  const QStringList lines = FileLines(LogPath());
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral("velk.test: still on")));
}

// --- A state folder prepared by someone else ---------------------------------------------------------

constexpr uid_t kNobody = 65534;
// Contents of a user file that must still read exactly this after each case.
const QByteArray kVictimText = "export PATH=/usr/bin\n";

// lstat does not follow a link, so a link is reported as itself; the result keeps the permission
// and special bits, or is 0 when lstat fails.
mode_t ModeOf(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// One way of preparing the log's path; the label names the test through PrintTo and NameFromLabel.
struct PreparedLogCase {
  const char* label;
  // Puts something at the log's name; `victim` is a file of the user that must stay as it is.
  std::function<void(const QString& log, const QString& victim)> prepare;
};
void PrintTo(const PreparedLogCase& c, std::ostream* os) {
  *os << c.label;
}

class PreparedLogName : public ::testing::TestWithParam<PreparedLogCase> {
 protected:
  // Creates the log's folder and writes the user file in the root of the temporary folder, outside
  // the log's folder.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(QDir().mkpath(Folder()));
    QFile victim(Victim());
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.write(kVictimText);
  }
  QString Folder() const { return dir_.filePath(QStringLiteral("state/velk-r7")); }
  QString Log() const { return Folder() + QStringLiteral("/velk-r7.log"); }
  QString Victim() const { return dir_.filePath(QStringLiteral(".bashrc")); }
  QTemporaryDir dir_;
};

// Lines (a file name that reads as a command among them) never reach another file through the log's name,
// and neither a FIFO nor a folder of another user holds the writer up: Flush and the end return.
TEST_P(PreparedLogName, TakesNoLinesAndHoldsNothingUp) {
  // Preparation runs before the LogFile exists, so the writer finds the path already taken.
  GetParam().prepare(Log(), Victim());
  {
    LogFile log(Log());
    log.Append("2026-12-17 10:00:00.000 info velk.project: opened /home/u/$(id>pwned).cdsm");
    // With a FIFO nobody reads, Flush and the destructor must still return, or this test hangs
    // here.
    log.Flush();
  }
  QFile victim(Victim());
  ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
  EXPECT_EQ(victim.readAll(), kVictimText);
  // Nothing at the log's name may be read as a log either.
  EXPECT_TRUE(ReadLogTail(Log(), 200).isEmpty());
}

// Five cases: a link to the user file, a FIFO, a link to a FIFO, a folder owned by another user
// and open to all, and a folder that is itself a link.
INSTANTIATE_TEST_SUITE_P(
    Names, PreparedLogName,
    ::testing::Values(PreparedLogCase{"link to the users file",
                                      [](const QString& log, const QString& victim) { QFile::link(victim, log); }},
                      PreparedLogCase{"FIFO",
                                      [](const QString& log, const QString&) {
                                        // Under POSIX, opening a FIFO for writing blocks until a
                                        // reader opens it, which is the hang the writer must
                                        // avoid.
                                        ASSERT_EQ(::mkfifo(QFile::encodeName(log).constData(), 0600), 0);
                                      }},
                      PreparedLogCase{"link to a FIFO",
                                      [](const QString& log, const QString& victim) {
                                        const QString fifo = victim + QStringLiteral(".fifo");
                                        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
                                        QFile::link(fifo, log);
                                      }},
                      PreparedLogCase{"folder of another user",
                                      [](const QString& log, const QString&) {
                                        const QByteArray folder = QFile::encodeName(QFileInfo(log).absolutePath());
                                        ASSERT_EQ(::chmod(folder.constData(), 0777), 0);
                                        // Giving a folder to another uid needs privileges, so
                                        // without them this case fails in its setup.
                                        ASSERT_EQ(::chown(folder.constData(), kNobody, kNobody), 0);
                                      }},
                      PreparedLogCase{"folder that is a link",
                                      [](const QString& log, const QString& victim) {
                                        // Replaces the state folder with a link to another folder
                                        // whose velk-r7.log links to the user file, so following
                                        // either link would reach it.
                                        const QString folder = QFileInfo(log).absolutePath();
                                        const QString elsewhere =
                                            QFileInfo(victim).absolutePath() + QStringLiteral("/elsewhere");
                                        ASSERT_TRUE(QDir().mkpath(elsewhere));
                                        ASSERT_TRUE(QDir(folder).removeRecursively());
                                        ASSERT_TRUE(QFile::link(elsewhere, folder));
                                        ASSERT_TRUE(QFile::link(victim, elsewhere + QStringLiteral("/velk-r7.log")));
                                      }}),
    NameFromLabel<&PreparedLogCase::label>());

TEST_F(LogFileTest, FolderAndFileOpenToOthersBecomeTheUsersAlone) {
  // Folder 0755 and an existing file 0644 with an older line: LogFile must narrow them to 0700 and
  // 0600 and append rather than truncate.
  const QString folder = QFileInfo(LogPath()).absolutePath();
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
  {
    QFile old(LogPath());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older line\n");
  }
  ASSERT_EQ(::chmod(QFile::encodeName(LogPath()).constData(), 0644), 0);
  {
    LogFile log(LogPath());
    log.Append("a new line");
  }
  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_EQ(ModeOf(LogPath()), 0600u);
  // The older line stays first, so the file was kept and appended to.
  EXPECT_EQ(FileLines(LogPath()), (QStringList{QStringLiteral("an older line"), QStringLiteral("a new line")}));
}

// support reads the log's end: never through a link, never a FIFO (which would wait for good) or a device
// (endless), and only the end of a file however large it is.
TEST_F(LogFileTest, TheTailReadsOnlyTheEndsOfTheUsersOwnLogFiles) {
  const QString folder = QFileInfo(LogPath()).absolutePath();
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString secret = dir_.filePath(QStringLiteral("secret.txt"));
  {
    QFile file(secret);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("the contents of another file\n");
  }
  // Current file links to another file, .1 is a FIFO and .2 links to /dev/zero; all three must be
  // refused, leaving the tail empty.
  ASSERT_TRUE(QFile::link(secret, LogPath()));
  ASSERT_EQ(::mkfifo(QFile::encodeName(LogPath() + QStringLiteral(".1")).constData(), 0600), 0);
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), LogPath() + QStringLiteral(".2")));
  EXPECT_TRUE(ReadLogTail(LogPath(), 200).isEmpty());

  // A log far larger than any rotation leaves: its last lines, whole.
  ASSERT_TRUE(QFile::remove(LogPath()));
  {
    QFile big(LogPath());
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // Each line is its number, a space, 999 x and a newline, so 8192 lines make about 8 MB.
    const QByteArray filler(999, 'x');
    for (int i = 0; i < 8 * 1024; ++i) big.write(QByteArray::number(i) + ' ' + filler + '\n');
  }
  const QStringList tail = ReadLogTail(LogPath(), 200);
  ASSERT_EQ(tail.size(), 200);
  // Lines are numbered 0..8191, so the last 200 start at 7992.
  EXPECT_TRUE(tail.front().startsWith(QStringLiteral("7992 xxx")));
  EXPECT_TRUE(tail.back().startsWith(QStringLiteral("8191 xxx")));
  // Even when asked for a million lines, the tail may return at most 2 MiB / 1000 = 2097 lines,
  // since every line here is over 1000 bytes.
  const QStringList all = ReadLogTail(LogPath(), 1000000);
  EXPECT_LE(all.size(), 2 * 1024 * 1024 / 1000);
  EXPECT_EQ(all.back(), tail.back());
  // Each returned line is whole: its number, one space and all 999 x, so reading from a point
  // inside the file left no cut line at the start.
  for (const QString& line : all) ASSERT_EQ(line.size(), line.section(QLatin1Char(' '), 0, 0).size() + 1 + 999);
}

TEST(LogFilePathTest, FollowsXdgStateHome) {
  // Saved so the environment can be restored; isNull tells an unset variable from an empty one.
  const QByteArray saved = qgetenv("XDG_STATE_HOME");
  qputenv("XDG_STATE_HOME", "/var/tmp/state-home");
  EXPECT_EQ(LogFilePath(), QStringLiteral("/var/tmp/state-home/velk-r7/velk-r7.log"));
  // A relative value is ignored and the path falls back to .local/state under the home folder.
  qputenv("XDG_STATE_HOME", "relative/is/ignored");
  EXPECT_TRUE(LogFilePath().endsWith(QStringLiteral("/.local/state/velk-r7/velk-r7.log")));
  if (saved.isNull()) {
    qunsetenv("XDG_STATE_HOME");
  } else {
    qputenv("XDG_STATE_HOME", saved);
  }
}

}  // namespace
}  // namespace velk::testing
