// The archive worker handing its records to the project store through the path every caller uses.
#include <QTemporaryDir>

#include "common/ProjectSupport.h"
#include "download_test_support.h"
#include "project/MainDataModule.h"

namespace velk::testing {
namespace {

using DownloadStoreTest = DownloadFixture;

// Runs the archive worker through RunModal with TDownloadThread::AddResultTo as the receiver,
// which hands each record to a real project store. The tests check how many rows each hand-over
// adds. Archive wraps raw JSON record objects into an instant-timing scenario. A record already in
// the project, and one whose date cannot exist, are still counted as read but add no row.
const QByteArray kRecordA = R"({"time":"2013-02-28 14:45:30","number":12,"material":"Сталь","h":0.00512})";
const QByteArray kRecordB = R"({"time":"2013-03-01 08:00:00","number":13,"material":"Медь","h":0.0101})";
// 29 February 2013 does not exist.
const QByteArray kImpossibleDate =
    R"({"hex":"1E2D0E1D02030C000000020005D1F2E0EBFC00000000000000002017000000000000F03F"})";

// Joins the given objects with commas inside the archive array; no records gives an empty archive.
QByteArray Archive(std::initializer_list<QByteArray> records) {
  QByteArray json = R"({"timing":"instant","archive":[)";
  bool first = true;
  for (const QByteArray& r : records) {
    if (!first) json += ',';
    json += r;
    first = false;
  }
  return json + "]}";
}

TEST_F(DownloadStoreTest, RecordsAlreadyInTheProjectOrImpossibleAreCountedButNotAdded) {
  Install(Archive({kRecordA, kRecordA, kImpossibleDate, kRecordB}));
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TMainDataModule store;
  ASSERT_TRUE(CreateAndOpenProject(store, dir.filePath(QStringLiteral("p.cdsm"))));
  auto engine = OpenEngine();
  DownloadRun run;
  // The receiver is wrapped so that each hand-over's change in row count is recorded: 1 when a row
  // is added, 0 when it is skipped.
  const auto handOver = TDownloadThread::AddResultTo(store);
  std::vector<int32_t> results;
  RunModal(engine, run, [&](TDownloadThread& w) {
    const int32_t before = store.MeasurementCount();
    handOver(w);
    results.push_back(store.MeasurementCount() - before);
  });
  EXPECT_EQ(run.readCount, 4);
  EXPECT_EQ(run.errorCode, 0u);
  // Follows the archive order: A is added, the second A is skipped, the impossible date is
  // skipped, and B is added.
  EXPECT_EQ(results, (std::vector<int32_t>{1, 0, 0, 1}));
  EXPECT_EQ(store.MeasurementCount(), 2);
  EXPECT_TRUE(store.IsModified());
}

TEST_F(DownloadStoreTest, SecondDownloadOfTheSameArchiveAddsNothing) {
  Install(Archive({kRecordA, kRecordB}));
  QTemporaryDir dir;
  TMainDataModule store;
  ASSERT_TRUE(CreateAndOpenProject(store, dir.filePath(QStringLiteral("p.cdsm"))));
  // The same store is used in both rounds, so the second pass still reads 2 records while the row
  // count stays at 2.
  for (int round = 0; round < 2; ++round) {
    DownloadRun run;
    RunModal(OpenEngine(), run, TDownloadThread::AddResultTo(store));
    EXPECT_EQ(run.readCount, 2) << round;
    EXPECT_EQ(store.MeasurementCount(), 2) << round;
  }
}

}  // namespace
}  // namespace velk::testing
