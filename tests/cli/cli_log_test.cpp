// velk-r7-cli --verbose: the program's log on standard error (off without it; QT_LOGGING_RULES still applies), and
// velk-r7-cli support: the same report as the window "Сведения для поддержки…".
#include <QDir>

#include "cli/cli_device_support.h"

namespace velk::testing {
namespace {

// Four generated records, with command 3 silent for record index 2 ten times. The tests below
// expect ten time-outs on command 3, and a download that gives up on record 2 after 10 attempts
// while keeping the 2 records read before it.
const QByteArray kRecordTimesOut =
    R"({"timing":"instant","generate":{"count":4},"faults":[{"kind":"silent","command":3,"index":2,"times":10}]})";

class CliLogTest : public CliDeviceFixture {
 protected:
  // Each test starts with an empty project created under this faulty scenario.
  void SetUp() override {
    CliDeviceFixture::SetUp();
    project_ = Path(QStringLiteral("p.cdsm"));
    UseScenario(kRecordTimesOut);
    ASSERT_EQ(Run({QStringLiteral("new"), project_}).exitCode, 0);
  }
  QString project_;
};

// The download fails with exit 1, yet the 2 records read before the fault are still added and the
// project is written, as the "project written" log line confirms.
TEST_F(CliLogTest, VerboseDownloadShowsTheRetriesAndTimeOutsOfAFailedDownload) {
  const CliResult result = Run({QStringLiteral("--verbose"), QStringLiteral("download"), project_});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, QStringLiteral("В памяти прибора: 4\nСчитано: 2\nДобавлено в проект: 2\n"));
  const QString& err = result.err;
  EXPECT_TRUE(err.contains(QStringLiteral("velk.link: opened VELK-R7 0403:6001 at sim-1\n"))) << err.toStdString();
  // One time-out line is counted per attempt, so exactly 10 are expected.
  EXPECT_EQ(err.count(QStringLiteral("velk.link: command 3 - time-out after 1000 ms: 0 of 44 bytes arrived")), 10);
  EXPECT_TRUE(
      err.contains(QStringLiteral("velk.download: retrying record 2 (attempt 10 of 10) after CommEngine "
                                  "error: device reply error\n")));
  EXPECT_TRUE(err.contains(QStringLiteral("velk.download: giving up on record 2 after 10 attempts")));
  EXPECT_TRUE(err.contains(QStringLiteral("velk.link: closed VELK-R7 0403:6001 at sim-1\n")));
  EXPECT_TRUE(err.contains(QStringLiteral("velk.project: project written: %1").arg(project_)));
  // The failure itself is still reported as always, after the log.
  EXPECT_TRUE(err.endsWith(QStringLiteral("Ошибка связи:\nCommEngine error: device reply error\n")));
}

// Without --verbose, standard error is exactly the failure message, with no log line before it.
TEST_F(CliLogTest, WithoutVerboseStandardErrorHoldsOnlyTheFailure) {
  const CliResult result = Run({QStringLiteral("download"), project_});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, QStringLiteral("Ошибка связи:\nCommEngine error: device reply error\n"));
}

// -v after the command's arguments also turns the log on. A logging rule that disables
// velk.download hides that category while velk.link still shows.
TEST_F(CliLogTest, TheShortOptionAfterTheCommandAndTheLoggingRulesWork) {
  // A scenario with no fault, so this download succeeds and leaves 2 measurements for the list
  // below.
  CliDeviceFixture::UseScenario(R"({"timing":"instant","generate":{"count":2}})");
  QProcessEnvironment env = Environment();
  env.insert(QStringLiteral("VELK_R7_SIMULATOR"), Path(QStringLiteral("scenario.json")));
  env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("velk.download=false"));
  // RunCli is used so that the environment with the logging rules reaches the run.
  const CliResult result = RunCli({QStringLiteral("download"), project_, QStringLiteral("-v")}, env, Path(QString()));
  EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
  EXPECT_TRUE(result.err.contains(QStringLiteral("velk.link: opened"))) << result.err.toStdString();
  EXPECT_FALSE(result.err.contains(QStringLiteral("velk.download")));
  // QT_LOGGING_RULES alone also shows a category without --verbose.
  env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("velk.project=true"));
  // The new rule replaces the previous one: only velk.project is switched on, and without
  // --verbose velk.link stays hidden.
  const CliResult ruled = RunCli({QStringLiteral("list"), project_}, env, Path(QString()));
  EXPECT_EQ(ruled.exitCode, 0);
  EXPECT_TRUE(ruled.err.contains(QStringLiteral("velk.project: project opened: %1 - 2 measurements").arg(project_)))
      << ruled.err.toStdString();
  EXPECT_FALSE(ruled.err.contains(QStringLiteral("velk.link")));
}

// A file name may hold an ESC sequence: the log names it without the control characters, which a terminal
// would otherwise act on.
TEST_F(CliLogTest, TheLogOnATerminalHoldsNoControlCharacters) {
  // The name holds ESC followed by "[2J", and BEL. The expected log line keeps the printable "[2J"
  // and drops only the two control characters.
  const QString project = Path(QStringLiteral("p\x1b[2Jq\x07.cdsm"));
  ASSERT_EQ(Run({QStringLiteral("new"), project}).exitCode, 0);
  const CliResult result = Run({QStringLiteral("--verbose"), QStringLiteral("list"), project});
  EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
  EXPECT_TRUE(
      result.err.contains(QStringLiteral("velk.project: project opened: %1").arg(Path(QStringLiteral("p[2Jq.cdsm")))))
      << result.err.toStdString();
  EXPECT_FALSE(result.err.contains(QChar(0x1b)));
  EXPECT_FALSE(result.err.contains(QChar(0x07)));
}

// The support report must print the program and library versions, the same device lines as
// `devices`, and the end of the log file found under XDG_STATE_HOME.
TEST_F(CliLogTest, SupportPrintsVersionsDevicesAndTheLogTail) {
  UseScenario(R"({"timing":"instant","other_devices":["FT232R USB UART"]})");
  QProcessEnvironment env = Environment();
  env.insert(QStringLiteral("VELK_R7_SIMULATOR"), Path(QStringLiteral("scenario.json")));
  // The report reads the log at state/velk-r7/velk-r7.log under this folder. Its single line must
  // be the report's closing tail.
  env.insert(QStringLiteral("XDG_STATE_HOME"), Path(QStringLiteral("state")));
  QDir().mkpath(Path(QStringLiteral("state/velk-r7")));
  QFile log(Path(QStringLiteral("state/velk-r7/velk-r7.log")));
  ASSERT_TRUE(log.open(QIODevice::WriteOnly));
  log.write("2026-12-17 10:00:00.000 warning velk.link: command 2 - time-out after 1000 ms\n");
  log.close();
  const CliResult result = RunCli({QStringLiteral("support")}, env, Path(QString()));
  EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
  EXPECT_TRUE(result.err.isEmpty()) << result.err.toStdString();
  EXPECT_TRUE(result.out.startsWith(QStringLiteral("VELK-R7: сведения для поддержки\n"))) << result.out.toStdString();
  EXPECT_TRUE(result.out.contains(QStringLiteral("Программа: velk-r7-cli 1.")));
  EXPECT_TRUE(result.out.contains(QStringLiteral("\nlibftdi1: ")));
  EXPECT_TRUE(result.out.contains(QStringLiteral("\nlibusb: ")));
  // The devices exactly as velk-r7-cli devices prints them below its header.
  const CliResult devices = RunCli({QStringLiteral("devices")}, env, Path(QString()));
  // Drops the first line, the header of the devices output, leaving the device lines the report
  // must contain verbatim.
  const QString deviceLines = devices.out.section(QLatin1Char('\n'), 1);
  EXPECT_FALSE(deviceLines.isEmpty()) << devices.out.toStdString();
  EXPECT_TRUE(result.out.contains(deviceLines)) << result.out.toStdString();
  EXPECT_TRUE(result.out.endsWith(
      QStringLiteral("Конец журнала (строк: 1):\n2026-12-17 10:00:00.000 warning velk.link: command 2 - time-out after "
                     "1000 ms\n")));
  // An extra argument is a usage error, exit 2.
  EXPECT_EQ(RunCli({QStringLiteral("support"), QStringLiteral("extra")}, env, Path(QString())).exitCode, 2);
}

}  // namespace
}  // namespace velk::testing
