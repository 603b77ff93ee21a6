// velk-r7-cli download: the archive worker and the project store from the command line.
#include "cli_device_support.h"

namespace velk::testing {
namespace {

// Archive builds a scenario whose gauge archive is generated with `count` records. For example,
// Archive(3) gives {"timing":"instant","generate":{"count":3}}. `extra` is spliced in after the
// generate object, so it must begin with a comma, as the faults list below does.
QByteArray Archive(int count, const QByteArray& extra = {}) {
  return R"({"timing":"instant","generate":{"count":)" + QByteArray::number(count) + "}" + extra + "}";
}

// The exact standard output of a download that read the whole archive. Counts(3, 0) is what a
// second download of an unchanged archive prints.
QString Counts(int inGauge, int added) {
  return QStringLiteral("В памяти прибора: %1\nДобавлено в проект: %2\n").arg(inGauge).arg(added);
}

// A reading that ended early: what the gauge holds, what of it was read.
QString Counts(int inGauge, int read, int added) {
  return QStringLiteral("В памяти прибора: %1\nСчитано: %2\nДобавлено в проект: %3\n")
      .arg(inGauge)
      .arg(read)
      .arg(added);
}

class CliDeviceDownloadTest : public CliDeviceFixture {
 protected:
  // Each test starts from a project created while the scenario holds an empty archive. A failing
  // "new" stops the test before its own scenario is written.
  void SetUp() override {
    CliDeviceFixture::SetUp();
    project_ = Path(QStringLiteral("p.cdsm"));
    UseScenario(Archive(0));
    ASSERT_EQ(Run({QStringLiteral("new"), project_}).exitCode, 0);
  }
  // Uses whichever scenario was written last, so UseScenario must come first.
  CliResult Download() { return Run({QStringLiteral("download"), project_}); }
  QString project_;
};

TEST_F(CliDeviceDownloadTest, ReadsTheArchiveAndSavesWhatWasAdded) {
  UseScenario(Archive(3));
  CliResult first = Download();
  EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
  EXPECT_EQ(first.out, Counts(3, 3));
  // The rows were saved: the same archive adds nothing the second time.
  CliResult second = Download();
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(second.out, Counts(3, 0));
}

TEST_F(CliDeviceDownloadTest, FailedDownloadKeepsWhatWasReadAndReportsTheLinkError) {
  // The CRC fault is repeated ten times on command 3 at index 2. The test expects the read to stop
  // after two of the four records, with both of those added and exit code 1.
  UseScenario(Archive(4, R"(,"faults":[{"kind":"crc","command":3,"index":2,"times":10}])"));
  CliResult failed = Download();
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(failed.out, Counts(4, 2, 2));
  EXPECT_EQ(failed.err, QStringLiteral("Ошибка связи:\nCommEngine error: device reply error\n"));
  // Without the fault all four records are read, but only the two not yet stored are added. This
  // shows that the partial read was saved.
  UseScenario(Archive(4));
  CliResult rest = Download();
  EXPECT_EQ(rest.exitCode, 0);
  EXPECT_EQ(rest.out, Counts(4, 2));
}

TEST_F(CliDeviceDownloadTest, GaugeNotFoundLeavesTheProjectUntouched) {
  // The only device carries another description, so the gauge is not found and nothing reaches
  // standard output.
  UseScenario(R"({"timing":"instant","description":"OTHER-DEVICE"})");
  CliResult result = Download();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.out.isEmpty());
  EXPECT_EQ(result.err, QStringLiteral("Ошибка связи:\nCommPort error: Device not found\n"));
}

TEST_F(CliDeviceDownloadTest, AProjectThatDoesNotExistIsCreatedFirst) {
  UseScenario(Archive(3));
  // The output matches a download into an existing project: the missing file is created, then
  // filled.
  CliResult result = Run({QStringLiteral("download"), Path(QStringLiteral("missing.cdsm"))});
  EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
  EXPECT_EQ(result.out, QStringLiteral("В памяти прибора: 3\nДобавлено в проект: 3\n"));
}

TEST_F(CliDeviceDownloadTest, AProjectThatCannotBeCreatedIsReportedWithTheReason) {
  UseScenario(Archive(3));
  // The folder does not exist, so creation fails, and the error must name the path.
  CliResult result = Run({QStringLiteral("download"), Path(QStringLiteral("no such folder/p.cdsm"))});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.err.startsWith(QStringLiteral("Не удалось создать проект!\n"))) << result.err.toStdString();
  EXPECT_TRUE(result.err.contains(QStringLiteral("no such folder"))) << result.err.toStdString();
}

TEST_F(CliDeviceDownloadTest, WrongArgumentsAreAUsageError) {
  // Both a missing project and one argument too many give exit code 2.
  EXPECT_EQ(Run({QStringLiteral("download")}).exitCode, 2);
  EXPECT_EQ(Run({QStringLiteral("download"), project_, project_}).exitCode, 2);
}

}  // namespace
}  // namespace velk::testing
