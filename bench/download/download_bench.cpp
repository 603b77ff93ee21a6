// The whole archive download (simulated gauge with instant timing, worker, synchronous hand-over,
// AddArchiveRecord, store) for a full archive of 65 535 records, and its parts on their own, so that the program's
// own share per record shows and where it goes.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "base/LogFile.h"
#include "download/ArchiveDownload.h"
#include "project/MainDataModule.h"
#include "project/ProjectUndo.h"
#include "sim/Backend.h"

namespace velk {
namespace {

constexpr int kRecords = 65535;
using Clock = std::chrono::steady_clock;

std::shared_ptr<sim::SimulatedGauge> InstallFullArchive() {
  const QByteArray json = R"({"timing":"instant","generate":{"count":)" + QByteArray::number(kRecords) + "}}";
  return sim::InstallSimulator(json);
}

// A fresh, open, empty project in its own folder.
struct FreshProject {
  QTemporaryDir dir;
  TMainDataModule store;
  FreshProject() {
    const QString path = dir.filePath(QStringLiteral("bench.cdsm"));
    store.CreateProject(path);
    store.OpenProject(path);
  }
};

void SetPerRecordCounters(benchmark::State& state, double seconds) {
  const double records = static_cast<double>(kRecords) * static_cast<double>(state.iterations());
  state.counters["records_per_s"] = records / seconds;
  state.counters["us_per_record"] = seconds * 1e6 / records;
}

// One round, entered with the timing paused: a fresh project and link, then the timed download (worker +
// hand-over + AddArchiveRecord + store, with an event loop in the progress window's place). Returns the
// download's seconds; the timing runs again on return.
double TimedDownloadRound(benchmark::State& state) {
  auto project = std::make_unique<FreshProject>();
  auto engine = std::make_shared<TCommEngine>();
  if (engine->Open() != 0) state.SkipWithError("the simulated gauge cannot be opened");
  project->store.BeginBulkUpdate();
  state.ResumeTiming();

  const auto start = Clock::now();
  ArchiveDownload download;
  download.Engine = engine;
  download.OnAddResult = TDownloadThread::AddResultTo(project->store);
  RunArchiveDownload(download);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

  state.PauseTiming();
  if (project->store.MeasurementCount() != kRecords) state.SkipWithError("not every record was added");
  project->store.EndBulkUpdate();
  project.reset();
  state.ResumeTiming();
  return seconds;
}

// Worker + hand-over + AddArchiveRecord + store, with an event loop in the progress window's place.
void BM_DownloadPipeline(benchmark::State& state) {
  auto gauge = InstallFullArchive();
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    seconds += TimedDownloadRound(state);
  }
  SetPerRecordCounters(state, seconds);
  sim::UninstallSimulator();
}
BENCHMARK(BM_DownloadPipeline)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The link alone: one record transaction after the other on the calling thread.
void BM_TransactOnly(benchmark::State& state) {
  auto gauge = InstallFullArchive();
  TCommEngine engine;
  if (engine.Open() != 0) state.SkipWithError("the simulated gauge cannot be opened");
  double seconds = 0;
  TArchiveRecord record;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int index = 0; index < kRecords; ++index) {
      const uint8_t request[2] = {static_cast<uint8_t>(index & 0xFF), static_cast<uint8_t>(index >> 8)};
      if (engine.Transact(kArchiveRecordCommand, request, 2, reinterpret_cast<uint8_t*>(&record), sizeof record)) {
        state.SkipWithError("a transaction failed");
        break;
      }
    }
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  engine.Close();
  SetPerRecordCounters(state, seconds);
  sim::UninstallSimulator();
}
BENCHMARK(BM_TransactOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The synchronous hand-over alone: a worker handing over empty records, served by the event loop.
class HandOverOnly : public TThread {
 public:
  std::function<void()> onRecord;
  std::function<void()> onEnd;

 protected:
  void Execute() override {
    for (int i = 0; i < kRecords; ++i) Synchronize(onRecord);
    Synchronize(onEnd);
  }
};

void BM_HandOverOnly(benchmark::State& state) {
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    QEventLoop loop;
    int served = 0;
    auto worker = std::make_shared<HandOverOnly>();
    worker->onRecord = [&served] { ++served; };
    worker->onEnd = [&loop] { loop.quit(); };
    worker->Start();
    loop.exec();
    worker->StopAndWait(2500);
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    if (served != kRecords) state.SkipWithError("not every hand-over ran");
  }
  SetPerRecordCounters(state, seconds);
}
BENCHMARK(BM_HandOverOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The store alone: AddArchiveRecord of every record into an empty project.
void BM_AddArchiveRecordOnly(benchmark::State& state) {
  auto gauge = InstallFullArchive();
  const std::vector<sim::RawRecord> archive = gauge->Archive();
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto project = std::make_unique<FreshProject>();
    project->store.BeginBulkUpdate();
    state.ResumeTiming();
    const auto start = Clock::now();
    for (const sim::RawRecord& raw : archive) {
      TArchiveRecord record;
      std::memcpy(&record, raw.data(), sizeof record);
      project->store.AddArchiveRecord(record);
    }
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    state.PauseTiming();
    project->store.EndBulkUpdate();
    project.reset();
    state.ResumeTiming();
  }
  SetPerRecordCounters(state, seconds);
  sim::UninstallSimulator();
}
BENCHMARK(BM_AddArchiveRecordOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The store alone as the window has it, with undo listening: AddArchiveRecord of every record into an empty
// project, the download kept as one step (its rows' keys), then the step undone and redone. The undo must not
// copy the project per record: the rows are taken aside once, when the step is undone.
void BM_AddArchiveRecordWithUndo(benchmark::State& state) {
  auto gauge = InstallFullArchive();
  const std::vector<sim::RawRecord> archive = gauge->Archive();
  double downloadSeconds = 0, undoSeconds = 0, redoSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto project = std::make_unique<FreshProject>();
    auto undo = std::make_unique<ProjectUndo>(project->store);
    state.ResumeTiming();
    auto start = Clock::now();
    {
      const BulkUpdate bulk(project->store);
      for (const sim::RawRecord& raw : archive) {
        TArchiveRecord record;
        std::memcpy(&record, raw.data(), sizeof record);
        project->store.AddArchiveRecord(record);
      }
    }
    downloadSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    undo->Undo();
    undoSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    undo->Redo();
    redoSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    state.PauseTiming();
    if (project->store.MeasurementCount() != kRecords) state.SkipWithError("the redo did not bring every row back");
    undo.reset();
    project.reset();
    state.ResumeTiming();
  }
  SetPerRecordCounters(state, downloadSeconds);
  state.counters["undo_ms"] = undoSeconds * 1e3 / static_cast<double>(state.iterations());
  state.counters["redo_ms"] = redoSeconds * 1e3 / static_cast<double>(state.iterations());
  sim::UninstallSimulator();
}
BENCHMARK(BM_AddArchiveRecordWithUndo)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The pipeline over a gauge whose every 64th record fails its CRC once: 1024 retries, each logged twice (the
// failed check and the retry). Argument 0: the program's categories switched off (as velk-r7-cli runs without
// --verbose); 1: written to a log file, as the window does.
void BM_DownloadWithRetries(benchmark::State& state) {
  QByteArray faults;
  for (int index = 0; index < kRecords; index += 64) {
    if (!faults.isEmpty()) faults += ',';
    faults += R"({"kind":"crc","command":3,"index":)" + QByteArray::number(index) + R"(,"times":1})";
  }
  QTemporaryDir logDir;
  std::unique_ptr<LogFileInstallation> log;
  if (state.range(0) == 0) {
    ShowProgramLog(false);
  } else {
    log = std::make_unique<LogFileInstallation>(logDir.filePath(QStringLiteral("velk-r7.log")));
  }
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Each round needs the faults afresh: a fault is used up by its one failure.
    auto gauge = sim::InstallSimulator(R"({"timing":"instant","generate":{"count":)" + QByteArray::number(kRecords) +
                                       R"(},"faults":[)" + faults + "]}");
    seconds += TimedDownloadRound(state);
  }
  SetPerRecordCounters(state, seconds);
  log.reset();
  QLoggingCategory::setFilterRules(QString());
  sim::UninstallSimulator();
}
BENCHMARK(BM_DownloadWithRetries)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace velk

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
