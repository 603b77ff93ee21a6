// The recovery copy of a large project with unsaved changes: what the window's thread pays (freezing the
// content) and what the worker does afterwards (the file's bytes and the write through the atomic writer).
// e.g. --benchmark_filter='Recovery.*/1000000$'
#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "base/KeptCopy.h"
#include "project/MainDataModule.h"
#include "project/ProjectSnapshot.h"
#include "project/RecoveryCopyWriter.h"

using namespace velk;

namespace {

// An open project of n rows (a reading every 10 s, every 20th commented) with a comment being typed.
std::unique_ptr<TMainDataModule> ModifiedProject(const QTemporaryDir& dir, int n) {
  auto store = std::make_unique<TMainDataModule>();
  const QString path = dir.filePath(QStringLiteral("rows_%1.cdsm").arg(n));
  store->CreateProject(path);
  store->OpenProject(path);
  static const QString kMaterials[] = {QStringLiteral("Сталь 20"), QStringLiteral("Алюминий"), QStringLiteral("Медь")};
  store->BeginBulkUpdate();
  for (int i = 0; i < n; ++i) {
    TMeasurement m;
    m.DateTime = 41000 + i * (10.0 / 86400);
    m.Number = i % 65536;
    m.Accuracy = 2;
    m.StuffName = kMaterials[i % 3];
    m.StuffVelocity = 5920;
    m.H = 0.001 + (i % 10000) / 1e6;
    store->AddMeasurement(m);
    if (i % 20 == 0) {
      store->cdsVELK().Edit();
      store->cdsVELK().SetValue(cdsVELKComment, QStringLiteral("коррозия, повторить замер"));
      store->cdsVELK().Post();
    }
  }
  store->EndBulkUpdate();
  store->cdsVELK().First();
  store->cdsVELK().Edit();
  store->cdsVELK().SetValue(cdsVELKComment, QStringLiteral("набирается"));
  return store;
}

// What the window's thread is blocked for per copy.
void BM_RecoverySnapshot(benchmark::State& state) {
  QTemporaryDir dir;
  const auto store = ModifiedProject(dir, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    ProjectSnapshot snapshot = ProjectSnapshot::Of(*store);
    benchmark::DoNotOptimize(snapshot);
    state.PauseTiming();
    snapshot = ProjectSnapshot();  // the worker drops it after writing
    state.ResumeTiming();
  }
}

// What the worker does with it.
void BM_RecoveryCopyWrite(benchmark::State& state) {
  QTemporaryDir dir;
  const auto store = ModifiedProject(dir, static_cast<int>(state.range(0)));
  const ProjectSnapshot snapshot = ProjectSnapshot::Of(*store);
  KeptCopyInfo info;
  info.origin = store->FileName();
  info.written = QDateTime::currentDateTimeUtc();
  const QString copy = dir.filePath(QStringLiteral("copy.cdsm"));
  for (auto _ : state) WriteKeptCopy(copy, info, snapshot.FileImage());
}

// What the window's thread is blocked for per copy, as the window's writer runs it: it freezes the content
// and starts the worker (at once, as after a download), then, once the worker is done, takes the result
// back (joins it, drops the frozen content). The worker's own time is left out; "max_ms" is the longest
// block of the run.
void BM_RecoveryWindowThread(benchmark::State& state) {
  QTemporaryDir dir;
  const QByteArray savedStateHome = qgetenv("XDG_STATE_HOME");
  qputenv("XDG_STATE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("state"))));
  const auto store = ModifiedProject(dir, static_cast<int>(state.range(0)));
  RecoveryCopyWriter writer(*store);
  constexpr int kNever = 1 << 30;
  writer.SetTiming(kNever, kNever, kNever);  // only WriteSoon starts a copy
  std::atomic<bool> workerDone{false};
  QObject::connect(
      &writer, &RecoveryCopyWriter::WorkerDone, &writer, [&workerDone] { workerDone = true; }, Qt::DirectConnection);
  using Clock = std::chrono::steady_clock;
  double longest = 0;
  int typed = 0;
  for (auto _ : state) {
    store->cdsVELK().SetValue(cdsVELKComment, QStringLiteral("набирается %1").arg(++typed));  // a new change to copy
    workerDone = false;
    const Clock::time_point start = Clock::now();
    writer.WriteSoon();
    Clock::duration blocked = Clock::now() - start;
    while (!workerDone) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const Clock::time_point collect = Clock::now();
    writer.WaitIdle();
    blocked += Clock::now() - collect;
    const double seconds = std::chrono::duration<double>(blocked).count();
    longest = std::max(longest, seconds);
    state.SetIterationTime(seconds);
  }
  state.counters["max_ms"] = longest * 1000;
  if (writer.CopyPath().isEmpty()) state.SkipWithError("no copy was written");
  if (savedStateHome.isNull())
    qunsetenv("XDG_STATE_HOME");
  else
    qputenv("XDG_STATE_HOME", savedStateHome);
}

}  // namespace

BENCHMARK(BM_RecoveryWindowThread)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecoverySnapshot)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecoveryCopyWrite)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
