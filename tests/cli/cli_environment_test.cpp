// velk-r7-cli run where no desktop session is (cron, ssh, su): it succeeds with nothing on standard error.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <optional>

namespace {

// One session to start the program in. `name` becomes the suffix of the instance's test name.
struct Session {
  const char* name;
  std::optional<QString> runtimeDir;  // XDG_RUNTIME_DIR relative to the test folder; none: unset
};

class CliQuietStandardErrorTest : public ::testing::TestWithParam<Session> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // A run-time folder other users may enter, as one left by another program or user would be.
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("open")));
    // Owner rwx plus read and enter for others. The third session points XDG_RUNTIME_DIR here.
    ASSERT_TRUE(QFile::setPermissions(dir_.filePath(QStringLiteral("open")),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadOther | QFileDevice::ExeOther));
    // Given to the program as TMPDIR, so temporary files stay inside the test folder.
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("tmp")));
  }

  void ExpectQuietSuccess(const QStringList& args) {
    // A default-constructed environment is empty, unlike the systemEnvironment used by RunCli, so
    // only the variables inserted below reach the program.
    QProcessEnvironment env;  // as bare as cron gives it
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("HOME"), dir_.path());
    env.insert(QStringLiteral("TMPDIR"), dir_.filePath(QStringLiteral("tmp")));
    // "demo" instead of a scenario file path, so download and screenshot have a gauge to talk to.
    env.insert(QStringLiteral("VELK_R7_SIMULATOR"), QStringLiteral("demo"));
    // "gone" is never created, which gives the missing-folder session.
    if (GetParam().runtimeDir) env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.filePath(*GetParam().runtimeDir));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir_.path());
    process.start(QStringLiteral(VELK_CLI_PATH), args);
    ASSERT_TRUE(process.waitForFinished(60000)) << args.join(' ').toStdString();
    EXPECT_EQ(process.exitCode(), 0) << args.join(' ').toStdString();
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()).toStdString(), "") << args.join(' ').toStdString();
    // Only "list" must print something. The other commands may finish with empty output.
    EXPECT_FALSE(process.readAllStandardOutput().isEmpty() && args.first() == QLatin1String("list"));
  }

  QTemporaryDir dir_;
};

TEST_P(CliQuietStandardErrorTest, EveryStepOfAJobPrintsNothingOnStandardError) {
  const QString project = dir_.filePath(QStringLiteral("line 4.cdsm"));
  // The order matters: each step uses the project left by the one before, so "new" precedes
  // "download", and "download" precedes "list" and "report".
  ExpectQuietSuccess({QStringLiteral("--help")});
  ExpectQuietSuccess({QStringLiteral("new"), project});
  ExpectQuietSuccess({QStringLiteral("download"), project});
  ExpectQuietSuccess({QStringLiteral("list"), project});
  ExpectQuietSuccess({QStringLiteral("report"), project, dir_.filePath(QStringLiteral("line 4.pdf"))});
  ExpectQuietSuccess({QStringLiteral("screenshot"), dir_.filePath(QStringLiteral("screen.bmp"))});
}

// The lambda names each instance after Session::name, for example Sessions/…/no_runtime_folder.
INSTANTIATE_TEST_SUITE_P(Sessions, CliQuietStandardErrorTest,
                         ::testing::Values(Session{"no_runtime_folder", std::nullopt},
                                           Session{"missing_runtime_folder", QStringLiteral("gone")},
                                           Session{"runtime_folder_open_to_others", QStringLiteral("open")}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
