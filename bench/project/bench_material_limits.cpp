// Opening a project whose limits table is long: every material's limits are checked on each open,
// and the lookup the grid paints with is built from them.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <map>

#include "project/MainDataModule.h"

using namespace velk;

namespace {

QString ProjectWithMaterialLimits(int materials) {
  static QTemporaryDir dir;
  static std::map<int, QString> made;
  if (auto it = made.find(materials); it != made.end()) return it->second;
  const QString path = dir.filePath(QStringLiteral("materials_%1.cdsm").arg(materials));
  TMainDataModule store;
  store.CreateProject(path);
  store.OpenProject(path);
  ThicknessLimits limits;
  limits.project = {12.0, 10.0};
  for (int i = 0; i < materials; ++i) {
    const double nominal = 5.0 + i % 50;
    limits.materials.push_back({QStringLiteral("Материал %1").arg(i), {nominal, nominal - 1.5}});
  }
  store.Details().SetLimits(limits);
  store.CloseProject();
  made[materials] = path;
  return path;
}

void BM_OpenWithMaterialLimits(benchmark::State& state) {
  const QString path = ProjectWithMaterialLimits(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TMainDataModule store;
    if (!store.OpenProject(path)) state.SkipWithError("open failed");
    const LimitsLookup lookup(store.Details().Limits());
    benchmark::DoNotOptimize(lookup.HasAnyMinimum());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_OpenWithMaterialLimits)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);
