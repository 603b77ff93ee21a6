// The archive worker against the simulated gauge: counts, retries, cancel, progress messages, hand-overs.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstring>

#include "download_test_support.h"

namespace velk::testing {
namespace {

QByteArray GeneratedArchive(int count, const QByteArray& extra = {}) {
  return "{\"timing\":\"instant\",\"generate\":{\"count\":" + QByteArray::number(count) + "}" + extra + "}";
}

std::vector<int32_t> Percentages(std::initializer_list<int32_t> values) {
  return values;
}

bool SameBytes(const TArchiveRecord& record, const sim::RawRecord& raw) {
  return std::memcmp(&record, raw.data(), raw.size()) == 0;
}

void ExpectHandedInOrder(const DownloadRun& run, const std::vector<sim::RawRecord>& archive, size_t count) {
  ASSERT_EQ(run.handed.size(), count);
  for (size_t i = 0; i < count; ++i) EXPECT_TRUE(SameBytes(run.handed[i], archive[i])) << "record " << i;
  EXPECT_TRUE(run.allOnUiThread);
}

using DownloadWorkerTest = DownloadFixture;

TEST_F(DownloadWorkerTest, EmptyArchivePostsOnlyTheFinalMessage) {
  auto gauge = Install(GeneratedArchive(0));
  DownloadRun run;
  RunModal(OpenEngine(), run);
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(run.messages, Percentages({200}));
  EXPECT_EQ(run.readCount, 0);
  EXPECT_EQ(run.errorCode, 0u);
  EXPECT_EQ(gauge->Transactions(2), 1);
  EXPECT_EQ(gauge->Transactions(3), 0);
}

TEST_F(DownloadWorkerTest, ThreeRecordsAreHandedOverInOrderWithTheirPercentages) {
  auto gauge = Install(GeneratedArchive(3));
  DownloadRun run;
  RunModal(OpenEngine(), run);
  EXPECT_EQ(run.messages, Percentages({33, 66, 100, 200}));
  EXPECT_EQ(run.readCount, 3);
  EXPECT_EQ(run.errorCode, 0u);
  ExpectHandedInOrder(run, gauge->Archive(), 3);
}

TEST_F(DownloadWorkerTest, ThousandRecordsPostEveryPercentageOnce) {
  auto gauge = Install(GeneratedArchive(1000));
  DownloadRun run;
  RunModal(OpenEngine(), run);
  std::vector<int32_t> expected;
  for (int32_t p = 0; p <= 100; ++p) expected.push_back(p);
  expected.push_back(200);
  EXPECT_EQ(run.messages, expected);
  EXPECT_EQ(run.readCount, 1000);
  ExpectHandedInOrder(run, gauge->Archive(), 1000);
}

TEST_F(DownloadWorkerTest, NonPositiveRecordCountEndsLikeAnEmptyArchive) {
  for (int32_t count : {-1, INT32_MIN}) {
    auto gauge = Install(GeneratedArchive(3, ",\"archive_count\":" + QByteArray::number(count)));
    DownloadRun run;
    RunModal(OpenEngine(), run);
    EXPECT_EQ(run.messages, Percentages({200})) << count;
    EXPECT_EQ(run.readCount, 0);
    EXPECT_EQ(run.errorCode, 0u);
    EXPECT_EQ(gauge->Transactions(3), 0);
  }
}

TEST_F(DownloadWorkerTest, RecordFailingNineTimesIsStillHandedOver) {
  auto gauge = Install(GeneratedArchive(3, ",\"faults\":[{\"kind\":\"crc\",\"command\":3,\"index\":1,\"times\":9}]"));
  DownloadRun run;
  RunModal(OpenEngine(), run);
  EXPECT_EQ(run.errorCode, 0u);
  EXPECT_EQ(run.readCount, 3);
  ExpectHandedInOrder(run, gauge->Archive(), 3);
  EXPECT_EQ(gauge->Transactions(3), 3 + 9);
}

TEST_F(DownloadWorkerTest, TenFailuresEndTheDownloadWithTheLastStatus) {
  struct Case {
    const char* kind;
    TStatus status;
  };
  for (const Case& c : {Case{"crc", CE_DEVICE_REPLY_ERROR}, Case{"wrong_command", CE_NOT_EXPECTED_REPLY}}) {
    auto gauge = Install(GeneratedArchive(
        8, QByteArray(",\"faults\":[{\"kind\":\"") + c.kind + "\",\"command\":3,\"index\":5,\"times\":10}]"));
    DownloadRun run;
    RunModal(OpenEngine(), run);
    EXPECT_EQ(run.errorCode, c.status) << c.kind;
    EXPECT_EQ(run.readCount, 5);
    ExpectHandedInOrder(run, gauge->Archive(), 5);
    EXPECT_EQ(run.messages.back(), 200);
    EXPECT_EQ(gauge->Transactions(3), 5 + 10);
  }
}

TEST_F(DownloadWorkerTest, SizeRequestFailingTenTimesReadsNoRecord) {
  auto gauge = Install(GeneratedArchive(3, ",\"faults\":[{\"kind\":\"short\",\"command\":2,\"times\":10}]"));
  DownloadRun run;
  RunModal(OpenEngine(), run);
  EXPECT_EQ(run.errorCode, CE_DEVICE_REPLY_ERROR);
  EXPECT_EQ(run.readCount, 0);
  EXPECT_EQ(run.messages, Percentages({200}));
  EXPECT_EQ(gauge->Transactions(2), 10);
  EXPECT_EQ(gauge->Transactions(3), 0);
}

// The cancel is noticed right after the transaction of index 7: its record is not handed over, and the download
// reports that transaction's status.
TEST_F(DownloadWorkerTest, CancelNoticedBehindATransactionEndsWithItsStatus) {
  struct Case {
    QByteArray faults;
    TStatus status;
  };
  const Case cases[] = {
      {"", 0}, {",\"faults\":[{\"kind\":\"crc\",\"command\":3,\"index\":7,\"times\":10}]", CE_DEVICE_REPLY_ERROR}};
  for (const Case& c : cases) {
    auto gauge = Install(GeneratedArchive(20, c.faults));
    DownloadRun run;
    RunModal(OpenEngine(), run, Recorder(run, [](TDownloadThread& w) {
               if (w.CurrentRecord.Number == 7) w.Terminate();  // generated numbers start at 1: index 6 is number 7
             }));
    EXPECT_EQ(run.errorCode, c.status);
    EXPECT_EQ(run.readCount, 7);
    ExpectHandedInOrder(run, gauge->Archive(), 7);
    EXPECT_EQ(gauge->Transactions(3), 8) << "one attempt for index 7, then the cancel";
    EXPECT_EQ(run.messages.back(), 200);
  }
}

TEST_F(DownloadWorkerTest, WithoutNotifyTargetNothingIsPostedAndTheDownloadRunsTheSame) {
  auto gauge = Install(GeneratedArchive(3));
  DownloadRun run;
  // The waiting thread serves the hand-overs itself.
  RunWith(OpenEngine(), run, [](TDownloadThread& worker) { EXPECT_TRUE(worker.WaitFor(10000, true)); });
  EXPECT_EQ(run.readCount, 3);
  EXPECT_EQ(run.errorCode, 0u);
  ExpectHandedInOrder(run, gauge->Archive(), 3);
  EXPECT_TRUE(run.messages.empty());
}

// Index 65535 is followed by index 0: an archive that claims more records than 16 bits address reads record 0
// again after the last one.
TEST_F(DownloadWorkerTest, RecordIndexWrapsAfter65535) {
  auto gauge = Install(GeneratedArchive(65536, ",\"archive_count\":65537"));
  DownloadRun run;
  RunWith(OpenEngine(), run, [](TDownloadThread& worker) { EXPECT_TRUE(worker.WaitFor(120000, true)); });
  EXPECT_EQ(run.errorCode, 0u);
  EXPECT_EQ(run.readCount, 65537);
  ASSERT_EQ(run.handed.size(), 65537u);
  const auto archive = gauge->Archive();
  EXPECT_TRUE(SameBytes(run.handed[65535], archive[65535]));
  EXPECT_TRUE(SameBytes(run.handed[65536], archive[0]));
}

// Waits, without running the event loop, until the worker has read its first record and waits for its hand-over.
void WaitForFirstHandOver(sim::SimulatedGauge& gauge, TDownloadThread& worker) {
  QElapsedTimer clock;
  clock.start();
  while (!(gauge.Transactions(3) >= 1 && worker.HandOverPending()) && clock.elapsed() < 10000) QThread::msleep(1);
  EXPECT_TRUE(worker.HandOverPending());
}

// A hand-over requested just before the progress window closed is served while the download waits for the worker,
// so the worker ends at once instead of being left stuck.
TEST_F(DownloadWorkerTest, StopServesAHandOverStillPending) {
  auto gauge = Install(GeneratedArchive(50));
  DownloadRun run;
  // No event loop runs: the worker reads record 0 and then waits for its hand-over.
  RunWith(OpenEngine(), run, [&gauge](TDownloadThread& worker) { WaitForFirstHandOver(*gauge, worker); });
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(run.errorCode, 0u);
  EXPECT_EQ(run.readCount, 1);
  ExpectHandedInOrder(run, gauge->Archive(), 1);
  // Nothing of this worker runs later from the event loop.
  QCoreApplication::processEvents();
  EXPECT_EQ(run.handed.size(), 1u);
  EXPECT_EQ(gauge->Transactions(3), 2) << "the cancel is noticed after the next transaction";
}

// A withdrawn hand-over never runs, even when the event loop runs afterwards; the worker ends without it.
TEST_F(DownloadWorkerTest, WithdrawnHandOverNeverRuns) {
  auto gauge = Install(GeneratedArchive(50));
  DownloadRun run;
  RunWith(OpenEngine(), run, [&gauge](TDownloadThread& worker) {
    WaitForFirstHandOver(*gauge, worker);
    worker.WithdrawHandOvers();
    EXPECT_TRUE(worker.WaitFor(5000));
  });
  EXPECT_TRUE(run.ended);
  QCoreApplication::processEvents();
  EXPECT_TRUE(run.handed.empty());
  EXPECT_EQ(gauge->Transactions(3), 1);
}

TEST_F(DownloadWorkerTest, WorkerWithoutEngineReportsALinkFailure) {
  DownloadRun run;
  RunModal(nullptr, run);
  EXPECT_NE(run.errorCode, 0u);
  EXPECT_EQ(run.readCount, 0);
  EXPECT_EQ(run.messages, Percentages({200}));
}

}  // namespace
}  // namespace velk::testing
