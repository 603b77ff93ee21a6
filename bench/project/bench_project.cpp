// Project store at scale: open, save, adding a full archive, walking every row with its texts.
// Run one size at a time for meaningful memory figures, e.g. --benchmark_filter='/1000000'.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <random>

#include "common/ProcessMemory.h"
#include "project/MainDataModule.h"

using namespace velk;
using velk::bench::CurrentRssMb;
using velk::bench::PeakRssMb;

namespace {

// Archive rows get Numbers from 70 000 upward, above any Number ProjectOf gives (at most 65 535),
// so lookups for them never match an existing row.
constexpr int kArchiveRows = 65535;

// Each row draws from rng three times (PECType, material, H), so the same seed gives the same
// rows.
TMeasurement Row(std::mt19937& rng, double when, int32_t number) {
  static const QString kMaterials[] = {QStringLiteral("Сталь 20"),  QStringLiteral("Сталь 45"),
                                       QStringLiteral("Алюминий"),  QStringLiteral("Медь"),
                                       QStringLiteral("Титан ВТ1"), QStringLiteral("Чугун")};
  TMeasurement m;
  m.DateTime = when;
  m.Number = number;
  m.PECType = static_cast<int32_t>(rng() % 4);
  m.Accuracy = 2;
  m.StuffName = kMaterials[rng() % 6];
  m.StuffVelocity = 5920;
  // H ranges from 0.001 to 0.100999.
  m.H = 0.001 + static_cast<double>(rng() % 100000) / 1e6;
  return m;
}

QTemporaryDir& Folder() {
  static QTemporaryDir dir;
  return dir;
}

// A project file of n rows, built once per size: a measurement every 10 s, every 20th commented.
QString ProjectOf(int n) {
  // Caches each size's file path, so a file is written once and then reopened from disk by every
  // benchmark.
  static std::map<int, QString> made;
  if (auto it = made.find(n); it != made.end()) return it->second;
  const QString path = Folder().filePath(QStringLiteral("rows_%1.cdsm").arg(n));
  TMainDataModule store;
  store.CreateProject(path);
  store.OpenProject(path);
  std::mt19937 rng(7);
  store.BeginBulkUpdate();
  for (int i = 0; i < n; ++i) {
    // Readings are 10 s apart in days; Numbers wrap at 65 536, so at 1 000 000 rows they repeat
    // while their DateTime values still differ.
    store.AddMeasurement(Row(rng, 41000 + i * (10.0 / 86400), i % 65536));
    // Rows 0, 20, 40, … get the comment, e.g. 500 of 10 000 rows.
    if (i % 20 == 0) {
      store.cdsVELK().Edit();
      store.cdsVELK().SetValue(cdsVELKComment, QStringLiteral("коррозия, повторить замер"));
      store.cdsVELK().Post();
    }
  }
  store.EndBulkUpdate();
  store.CloseProject();
  made[n] = path;
  return path;
}

void Counters(benchmark::State& state) {
  state.counters["rss_MB"] = CurrentRssMb();
  state.counters["peak_rss_MB"] = PeakRssMb();
}

void BM_Open(benchmark::State& state) {
  const QString path = ProjectOf(static_cast<int>(state.range(0)));
  auto store = std::make_unique<TMainDataModule>();
  for (auto _ : state) {
    // Each open goes into a fresh store; the old store is destroyed while timing is paused, so its
    // teardown is not counted.
    if (!store->OpenProject(path)) state.SkipWithError("open failed");
    state.PauseTiming();
    Counters(state);
    store = std::make_unique<TMainDataModule>();
    state.ResumeTiming();
  }
}

void BM_Save(benchmark::State& state) {
  const QString path = ProjectOf(static_cast<int>(state.range(0)));
  TMainDataModule store;
  store.OpenProject(path);
  const QString target = Folder().filePath(QStringLiteral("saved.cdsm"));
  // Written to a separate target, so the source file stays as ProjectOf left it for the other
  // benchmarks.
  for (auto _ : state) store.WriteProjectFile(target);
  Counters(state);
}

// A whole archive read into an existing project: keys land among the existing rows.
void BM_AddArchive(benchmark::State& state) {
  const QString path = ProjectOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    TMainDataModule store;
    store.OpenProject(path);
    std::mt19937 rng(11);
    std::vector<TMeasurement> rows;
    // The archive's dates span the project's own time range in days, but at least one day; e.g. 10
    // 000 rows give about 1.157 days, and rng() / 2^32 places each reading uniformly in it.
    const double span = std::max(1.0, state.range(0) * (10.0 / 86400));
    for (int i = 0; i < kArchiveRows; ++i) rows.push_back(Row(rng, 41000 + span * (rng() / 4294967296.0), 70000 + i));
    state.ResumeTiming();
    store.BeginBulkUpdate();
    for (const TMeasurement& m : rows) {
      // Each row is looked up by its (DateTime, Number) key before it is added.
      if (!store.FindMeasurement(m.DateTime, m.Number)) store.AddMeasurement(m);
    }
    store.EndBulkUpdate();
    state.PauseTiming();
    Counters(state);
    state.ResumeTiming();
  }
  // Throughput is counted in archive rows added.
  state.SetItemsProcessed(state.iterations() * kArchiveRows);
}

// What the export and the report do: every row, every visible field as text.
void BM_WalkTexts(benchmark::State& state) {
  const QString path = ProjectOf(static_cast<int>(state.range(0)));
  TMainDataModule store;
  store.OpenProject(path);
  const RegionalSeparators sep{QLatin1Char(','), QStringLiteral(":")};
  const int fields[] = {cdsVELKDateTime,      cdsVELKNumber,  cdsVELKH,      cdsVELKStuffName,
                        cdsVELKStuffVelocity, cdsVELKPECType, cdsVELKComment};
  for (auto _ : state) {
    qsizetype characters = 0;
    const int rows = store.cdsVELK().RecordCount();
    for (int p = 0; p < rows; ++p)
      for (int f : fields) characters += store.FieldText(p, f, sep).size();
    benchmark::DoNotOptimize(characters);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  Counters(state);
}

}  // namespace

BENCHMARK(BM_Open)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddArchive)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkTexts)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // A core application is enough here, since nothing is painted.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
