/*
 * Checks the program's shell: which service actions an access code shows, where the settings file
 * and the project folder go, and how SingleInstanceGuard lets only one copy run per folder.
 * ProgramDirTest points the program folder at a fresh temporary directory in SetUp and resets it
 * in TearDown, so each of its tests works inside its own folder. The single-instance tests take a
 * lock file named after VELK_CHECK_EVENT in a given folder. They check refusal inside one process,
 * across processes and after the holder is killed, and that Error tells a lock held by another
 * copy apart from a lock file that cannot be opened.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "BuildConfig.h"
#include "base/AppPaths.h"
#include "base/AppSettings.h"
#include "base/ProjectFolder.h"
#include "base/ServiceAccess.h"
#include "base/SingleInstance.h"
#include "common/CaseNames.h"

namespace velk {
namespace {

// The whole ServiceVisibility value is compared, so every one of its fields must match for the
// code in psw.
struct VisibilityCase {
  const char* what;
  int32_t psw;
  ServiceVisibility expected;
};

void PrintTo(const VisibilityCase& c, std::ostream* os) {
  *os << c.what;
}

class ServiceVisibilityTest : public ::testing::TestWithParam<VisibilityCase> {};

TEST_P(ServiceVisibilityTest, AccessCodeDecidesWhichServiceActionsShow) {
  EXPECT_EQ(ServiceVisibilityFor(GetParam().psw), GetParam().expected) << GetParam().psw;
}

// Only the exact codes show anything: zero, one above the full service code and the negated tuning
// code all give every field false.
INSTANTIATE_TEST_SUITE_P(
    Codes, ServiceVisibilityTest,
    ::testing::Values(VisibilityCase{"full service code", VELK_FULL_SERVICE_CODE, {true, true, true, false}},
                      VisibilityCase{"tuning code", VELK_TUNING_CODE, {true, true, false, false}},
                      VisibilityCase{"zero", 0, {false, false, false, false}},
                      VisibilityCase{
                          "one above the full service code", VELK_FULL_SERVICE_CODE + 1, {false, false, false, false}},
                      VisibilityCase{"tuning code negated", -VELK_TUNING_CODE, {false, false, false, false}}),
    testing::NameFromLabel<&VisibilityCase::what>());

class ProgramDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    SetProgramDirForTesting(dir_.path());
  }
  // An empty path is passed after each test, so the next test does not go on using this fixture's
  // folder once dir_ is removed.
  void TearDown() override { SetProgramDirForTesting(QString()); }
  QTemporaryDir dir_;
};

TEST_F(ProgramDirTest, SettingsFileIsTheProgramNameWithIniNextToIt) {
  // completeBaseName drops only the last suffix, so a program file named "app.x" would give
  // "app.ini" directly inside dir_.
  const QString expected =
      dir_.path() + QLatin1Char('/') + QFileInfo(ProgramFilePath()).completeBaseName() + QStringLiteral(".ini");
  EXPECT_EQ(SettingsFilePath(), expected);
}

TEST_F(ProgramDirTest, CreateProjectDirMakesOneFolderNextToTheProgram) {
  const QString made = CreateProjectDir();
  // The returned path ends with a slash; the failure text checked in the next test has none.
  EXPECT_EQ(made, dir_.path() + QStringLiteral("/projects/"));
  EXPECT_TRUE(QFileInfo(made).isDir());
  // A second call while the folder already exists returns the same path instead of failing.
  EXPECT_EQ(CreateProjectDir(), made);  // an existing folder is fine
}

TEST_F(ProgramDirTest, CreateProjectDirFailureTextIsTheFolderPath) {
  // A plain file in the way makes the folder impossible to create.
  QFile blocker(dir_.filePath(QStringLiteral("projects")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  try {
    CreateProjectDir();
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    // The exception text is just the folder path, so a caller can show it as it is.
    EXPECT_EQ(QString::fromUtf8(e.what()), dir_.path() + QStringLiteral("/projects"));
  }
}

TEST(SingleInstanceTest, SecondHolderInTheSameFolderIsRefusedUntilTheFirstEnds) {
  QTemporaryDir dir;
  const QString folder = dir.path() + QLatin1Char('/');
  // Held through unique_ptr, so reset() can end the first guard at a chosen point before the third
  // guard tries.
  auto first = std::make_unique<SingleInstanceGuard>(QString::fromLatin1(VELK_CHECK_EVENT), folder);
  ASSERT_TRUE(first->Acquire());
  // The lock file sits directly in the given folder, which is why every folder here is passed with
  // its trailing slash.
  EXPECT_EQ(first->LockFilePath(), folder + QStringLiteral("VELK_CHECK_EVENT"));
  {
    // A second open of the lock file conflicts even inside one process.
    SingleInstanceGuard second(QString::fromLatin1(VELK_CHECK_EVENT), folder);
    // second goes out of scope at the closing brace, before first is reset, so the third guard's
    // success depends only on first ending.
    EXPECT_FALSE(second.Acquire());
  }
  first.reset();
  SingleInstanceGuard third(QString::fromLatin1(VELK_CHECK_EVENT), folder);
  EXPECT_TRUE(third.Acquire());
}

TEST(SingleInstanceTest, AnotherProcessIsRefusedWhileTheFirstRunsAndAdmittedAfterItDies) {
  QTemporaryDir dir;
  const QString folder = dir.path() + QLatin1Char('/');
  // The pipe makes the parent wait until the child has tried Acquire; without it, the parent's own
  // attempt could come first and take the lock.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child holds the guard and then waits to be killed without releasing it.
    SingleInstanceGuard holder(QString::fromLatin1(VELK_CHECK_EVENT), folder);
    const char ok = holder.Acquire() ? '1' : '0';
    (void)!write(ready[1], &ok, 1);
    // The child pauses forever, so it never returns into gtest and never destroys holder; only the
    // kill ends its hold, as a crash would.
    for (;;) pause();
  }
  close(ready[1]);
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  close(ready[0]);
  EXPECT_EQ(ok, '1');
  SingleInstanceGuard second(QString::fromLatin1(VELK_CHECK_EVENT), folder);
  EXPECT_FALSE(second.Acquire());
  // SIGKILL gives the guard no chance to release anything, and waitpid makes sure the child is
  // gone before the retry.
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  // The same guard that was refused earlier may try again and succeed.
  EXPECT_TRUE(second.Acquire());
}

TEST(SingleInstanceTest, LockFileThatCannotBeOpenedIsAnErrorNotAnotherCopy) {
  // The folder does not exist, so the lock file cannot be opened. Acquire returns false just as it
  // does for a held lock, and only Error tells the two apart, by naming the lock file's path.
  SingleInstanceGuard guard(QString::fromLatin1(VELK_CHECK_EVENT), QStringLiteral("/nonexistent-velk-folder/"));
  EXPECT_FALSE(guard.Acquire());
  EXPECT_TRUE(guard.Error().contains(QStringLiteral("/nonexistent-velk-folder/VELK_CHECK_EVENT")))
      << guard.Error().toStdString();
}

TEST(SingleInstanceTest, AnotherCopyHoldingTheGuardIsNoError) {
  QTemporaryDir dir;
  const QString folder = dir.path() + QLatin1Char('/');
  SingleInstanceGuard first(QString::fromLatin1(VELK_CHECK_EVENT), folder);
  ASSERT_TRUE(first.Acquire());
  SingleInstanceGuard second(QString::fromLatin1(VELK_CHECK_EVENT), folder);
  EXPECT_FALSE(second.Acquire());
  // A refusal caused by a live holder leaves Error empty, so a caller can tell "already running"
  // from a failure.
  EXPECT_TRUE(second.Error().isEmpty()) << second.Error().toStdString();
}

}  // namespace
}  // namespace velk
