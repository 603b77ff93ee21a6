// The inspector's views at scale: the readings snapshot, the statistics tab, the chart's reduction
// and a whole chart draw, at 10 000 to 1 000 000 rows. E.g. --benchmark_filter='/1000000$'.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <random>

#include "inspect/ReadingsCache.h"
#include "inspect/Statistics.h"
#include "inspect/ui/ChartTab.h"
#include "inspect/ui/StatisticsTab.h"

using namespace velk;

namespace {

QTemporaryDir& Folder() {
  static QTemporaryDir dir;
  return dir;
}

// An open project of n rows (six materials, a reading every 10 s) with limits, built once per size.
TMainDataModule& StoreOf(int n) {
  static std::map<int, std::unique_ptr<TMainDataModule>> made;
  auto& store = made[n];
  if (store) return *store;
  store = std::make_unique<TMainDataModule>();
  const QString path = Folder().filePath(QStringLiteral("rows_%1.cdsm").arg(n));
  store->CreateProject(path);
  store->OpenProject(path);
  static const QString kMaterials[] = {QStringLiteral("Сталь 20"),  QStringLiteral("Сталь 45"),
                                       QStringLiteral("Алюминий"),  QStringLiteral("Медь"),
                                       QStringLiteral("Титан ВТ1"), QStringLiteral("Чугун")};
  std::mt19937 rng(7);
  store->BeginBulkUpdate();
  for (int i = 0; i < n; ++i) {
    TMeasurement m;
    m.DateTime = 41000 + i * (10.0 / 86400);
    m.Number = i % 65536;
    m.Accuracy = 2;
    m.StuffName = kMaterials[rng() % 6];
    m.H = 0.001 + static_cast<double>(rng() % 100000) / 1e6;
    store->AddMeasurement(m);
  }
  store->EndBulkUpdate();
  ThicknessLimits limits;
  limits.project = {60.0, 20.0};
  limits.materials = {{QStringLiteral("Медь"), {40.0, 10.0}}};
  store->Details().SetLimits(limits);
  return *store;
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
}

void BM_ReadReadings(benchmark::State& state) {
  TMainDataModule& store = StoreOf(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ReadReadings(store));
}
BENCHMARK(BM_ReadReadings)->Apply(Sizes);

void BM_ComputeStatistics(benchmark::State& state) {
  const Readings readings = ReadReadings(StoreOf(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(ComputeStatistics(readings));
}
BENCHMARK(BM_ComputeStatistics)->Apply(Sizes);

// The tab after a change: the snapshot read again, the statistics computed, the table filled.
void BM_StatisticsTabAfterAChange(benchmark::State& state) {
  TMainDataModule& store = StoreOf(static_cast<int>(state.range(0)));
  ReadingsCache cache(store);
  StatisticsTab tab(cache);
  for (auto _ : state) {
    state.PauseTiming();
    ThicknessLimits limits = store.Details().Limits();
    limits.project.minimum = *limits.project.minimum == 20.0 ? 21.0 : 20.0;
    store.Details().SetLimits(limits);  // drops the snapshot, as any change does
    state.ResumeTiming();
    tab.Refresh();
  }
}
BENCHMARK(BM_StatisticsTabAfterAChange)->Apply(Sizes);

void BM_ReduceForChart(benchmark::State& state) {
  const Readings readings = ReadReadings(StoreOf(static_cast<int>(state.range(0))));
  const auto [from, to] = ChartXRange(readings, ChartAxis::Order);
  size_t points = 0;
  for (auto _ : state) points = ReduceForChart(readings, ChartAxis::Order, from, to, 1200).line.size();
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_ReduceForChart)->Apply(Sizes);

// A whole draw of the chart tab at 1200 × 800: full range, reduction, series, histogram, painting.
void BM_ChartDraw(benchmark::State& state) {
  TMainDataModule& store = StoreOf(static_cast<int>(state.range(0)));
  ReadingsCache cache(store);
  ChartTab tab(cache);
  tab.resize(1200, 800);
  tab.show();
  QApplication::processEvents();
  cache.Current();
  QPixmap canvas(tab.size());
  for (auto _ : state) {
    tab.Refresh();
    tab.render(&canvas);
  }
  state.counters["points"] = tab.DrawnPointCount();
}
BENCHMARK(BM_ChartDraw)->Apply(Sizes);

// A zoom: the visible range drawn again and painted.
void BM_ChartZoom(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ReadingsCache cache(StoreOf(n));
  ChartTab tab(cache);
  tab.resize(1200, 800);
  tab.show();
  QApplication::processEvents();
  QPixmap canvas(tab.size());
  bool half = false;
  for (auto _ : state) {
    half = !half;
    tab.SetVisibleRange(0, half ? n / 2.0 : n / 3.0);
    tab.Redraw();
    static_cast<QWidget*>(tab.ThicknessChartView)->render(&canvas);
  }
}
BENCHMARK(BM_ChartZoom)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
