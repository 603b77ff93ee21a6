// The log file: lines from any thread arrive whole, the file rotates at its size keeping three files, the tail reads
// across the rotated files, and only the program's categories go to it while it is installed.
#include <gtest/gtest.h>

#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <thread>
#include <vector>

#include "base/LogFile.h"

namespace velk::testing {
namespace {

Q_LOGGING_CATEGORY(lcProgramTest, "velk.test", QtInfoMsg)
Q_LOGGING_CATEGORY(lcForeignTest, "other.test", QtInfoMsg)

QStringList FileLines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines;
}

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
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
      writers.emplace_back([&log, t] {
        for (int i = 0; i < kLinesEach; ++i) log.Append(QStringLiteral("thread %1 line %2 end").arg(t).arg(i).toUtf8());
      });
    }
    for (std::thread& writer : writers) writer.join();
    log.Flush();
    const QStringList lines = FileLines(LogPath());
    ASSERT_EQ(lines.size(), kThreads * kLinesEach);
    const QRegularExpression whole(QStringLiteral("^thread \\d line \\d+ end$"));
    for (const QString& line : lines) ASSERT_TRUE(whole.match(line).hasMatch()) << line.toStdString();
    EXPECT_EQ(QSet<QString>(lines.begin(), lines.end()).size(), kThreads * kLinesEach);
  }
}

TEST_F(LogFileTest, RotatesAtItsSizeAndKeepsThreeFiles) {
  constexpr qint64 kRotateBytes = 1000;
  {
    LogFile log(LogPath(), kRotateBytes, 3);
    for (int i = 0; i < 200; ++i) log.Append(QStringLiteral("line %1 of the rotation test.......").arg(i, 3).toUtf8());
  }  // the destructor writes what is queued
  EXPECT_TRUE(QFile::exists(LogPath()));
  EXPECT_TRUE(QFile::exists(LogPath() + QStringLiteral(".1")));
  EXPECT_TRUE(QFile::exists(LogPath() + QStringLiteral(".2")));
  EXPECT_FALSE(QFile::exists(LogPath() + QStringLiteral(".3")));
  for (const QString& suffix : {QString(), QStringLiteral(".1"), QStringLiteral(".2")}) {
    EXPECT_LT(QFile(LogPath() + suffix).size(), kRotateBytes + 64) << suffix.toStdString();
  }
  // The newest lines are in the current file, and the tail reads on into the rotated ones in order.
  const QStringList tail = ReadLogTail(LogPath(), 40);
  ASSERT_EQ(tail.size(), 40);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(tail[i], QStringLiteral("line %1 of the rotation test.......").arg(160 + i, 3));
  }
  EXPECT_GT(FileLines(LogPath()).size(), 0);
  EXPECT_LT(FileLines(LogPath()).size(), 40) << "the tail must have read a rotated file too";
}

TEST_F(LogFileTest, TailOfAMissingLogIsEmpty) {
  EXPECT_TRUE(ReadLogTail(LogPath(), 200).isEmpty());
}

TEST_F(LogFileTest, InstallationTakesTheProgramsCategoriesOnlyAndOnlyWhileItLives) {
  {
    LogFileInstallation installed(LogPath());
    qCInfo(lcProgramTest) << "while installed";
    qCInfo(lcForeignTest) << "not ours";
    qCWarning(lcProgramTest) << "a warning\nover two lines";
  }
  qCInfo(lcProgramTest) << "after removal";
  const QStringList lines = FileLines(LogPath());
  ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" info velk.test: while installed"))) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" warning velk.test: a warning\\nover two lines")))
      << lines[1].toStdString();
}

TEST_F(LogFileTest, RulesSwitchTheProgramsCategoriesOffForTheFileToo) {
  QLoggingCategory::setFilterRules(QStringLiteral("velk.test.info=false"));
  {
    LogFileInstallation installed(LogPath());
    qCInfo(lcProgramTest) << "switched off";
    qCWarning(lcProgramTest) << "still on";
  }
  QLoggingCategory::setFilterRules(QString());
  const QStringList lines = FileLines(LogPath());
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral("velk.test: still on")));
}

TEST(LogFilePathTest, FollowsXdgStateHome) {
  const QByteArray saved = qgetenv("XDG_STATE_HOME");
  qputenv("XDG_STATE_HOME", "/var/tmp/state-home");
  EXPECT_EQ(LogFilePath(), QStringLiteral("/var/tmp/state-home/velk-r7/velk-r7.log"));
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
