// A failed download leaves in the log what support needs: the link's open and close with the device's ids, every
// retry with its reason, every time-out and reply that failed its check, and how the download ended.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "base/LogFile.h"
#include "download/ArchiveDownload.h"
#include "sim/Backend.h"

namespace velk::testing {
namespace {

// Returns the whole file as UTF-8 text, or an empty string when it cannot be opened, so a missing
// log makes every contains check below fail instead of stopping the test.
QString ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Each test installs a simulator scenario, and TearDown removes it so the next test starts without
// one; dir_ gives every test its own folder for the log.
class DownloadLogTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  void TearDown() override { sim::UninstallSimulator(); }

  // Runs one download against a simulated gauge with `faults`, with the log installed; returns the log's text.
  QString DownloadWithFaults(const QByteArray& faults, ArchiveDownloadResult* result) {
    QString error;
    // The caller's JSON array is spliced in as the value of "faults", with instant timing and four
    // generated records fixed; faults `[]` gives
    // {"timing":"instant","generate":{"count":4},"faults":[]}.
    const QByteArray scenario = R"({"timing":"instant","generate":{"count":4},"faults":)" + faults + "}";
    // EXPECT rather than ASSERT, since gtest's ASSERT macros only compile in functions returning
    // void; on failure the download still runs and its log shows what went wrong.
    EXPECT_NE(sim::InstallSimulator(scenario, &error), nullptr) << error.toStdString();
    const QString path = dir_.filePath(QStringLiteral("velk-r7.log"));
    {
      // The installation, engine and download all end with this block, so lines written while they
      // are destroyed are in the file before it is read below.
      LogFileInstallation log(path);
      auto engine = std::make_shared<TCommEngine>();
      // Open returns 0 when a gauge is found; the no-gauge test below expects 2.
      EXPECT_EQ(engine->Open(), 0u);
      ArchiveDownload download;
      download.Engine = engine;
      *result = RunArchiveDownload(download);
    }
    return ReadAll(path);
  }

  QTemporaryDir dir_;
};

TEST_F(DownloadLogTest, TimeOutsAndRetriesUntilTheDownloadGivesUp) {
  ArchiveDownloadResult result;
  // Command 3 at index 2 stays silent ten times in a row, so record 2 never arrives within its ten
  // attempts and only the two records before it are counted.
  const QString log = DownloadWithFaults(R"([{"kind":"silent","command":3,"index":2,"times":10}])", &result);
  EXPECT_EQ(result.ReadCount, 2);
  EXPECT_EQ(result.status, CE_DEVICE_REPLY_ERROR);
  EXPECT_TRUE(log.contains(QStringLiteral("velk.link: opened VELK-R7 0403:6001 at sim-1"))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("velk.download: the gauge holds 4 records")));
  // One time-out per attempt, so exactly ten; 44 bytes is the reply length the link waited for.
  EXPECT_EQ(log.count(QStringLiteral("velk.link: command 3 - time-out after 1000 ms: 0 of 44 bytes arrived")), 10)
      << log.toStdString();
  // Attempt 1 is the first try, so retry lines run from 2 to 10, each naming the error that caused
  // it.
  for (int attempt = 2; attempt <= 10; ++attempt) {
    const QString retry = QStringLiteral(
                              "velk.download: retrying record 2 (attempt %1 of 10) after CommEngine "
                              "error: device reply error")
                              .arg(attempt);
    EXPECT_TRUE(log.contains(retry)) << retry.toStdString();
  }
  EXPECT_TRUE(log.contains(QStringLiteral("giving up on record 2 after 10 attempts")));
  EXPECT_TRUE(
      log.contains(QStringLiteral("velk.download: failed after 2 records: CommEngine error: device reply "
                                  "error")));
  EXPECT_TRUE(log.contains(QStringLiteral("velk.link: closed VELK-R7 0403:6001 at sim-1")));
}

TEST_F(DownloadLogTest, AReplyThatFailsItsCheckIsLoggedWithTheCheck) {
  ArchiveDownloadResult result;
  // Only one reply fails its CRC, so the second attempt at record 1 succeeds, all 4 records are
  // read and the status is 0.
  const QString log = DownloadWithFaults(R"([{"kind":"crc","command":3,"index":1,"times":1}])", &result);
  EXPECT_EQ(result.status, 0u);
  EXPECT_EQ(result.ReadCount, 4);
  EXPECT_EQ(log.count(QStringLiteral("velk.link: command 3 - the reply fails its check: CRC (44 bytes)")), 1)
      << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("retrying record 1 (attempt 2 of 10)")));
  EXPECT_TRUE(log.contains(QStringLiteral("velk.download: finished: 4 records read")));
  // A reply that fails its check must not also be logged as a time-out.
  EXPECT_FALSE(log.contains(QStringLiteral("time-out")));
}

TEST_F(DownloadLogTest, NoGaugeIsLoggedWithWhatWasLookedFor) {
  QString error;
  // The only simulated device has the description OTHER, so no VELK-R7 port can be opened.
  ASSERT_NE(sim::InstallSimulator(R"({"timing":"instant","description":"OTHER"})", &error), nullptr);
  const QString path = dir_.filePath(QStringLiteral("velk-r7.log"));
  {
    LogFileInstallation log(path);
    TCommEngine engine;
    // Status 2 is the not-found result; the log line below must give both that status and the name
    // that was searched for.
    EXPECT_EQ(engine.Open(), 2u);
  }
  EXPECT_TRUE(ReadAll(path).contains(
      QStringLiteral("warning velk.link: no port opened for VELK-R7 - Device not found (status 2)")))
      << ReadAll(path).toStdString();
}

}  // namespace
}  // namespace velk::testing
