// The thickness map of a full gauge archive laid out as a grid: 65 535 labelled points on 256 × 256
// places ("A1" … "IV256"), built from the readings snapshot, and built and painted as the tab's view
// shows it in a 1366 × 768 window.
#include <benchmark/benchmark.h>

#include <QPixmap>
#include <QScrollArea>

#include "inspect/ThicknessMap.h"
#include "inspect/ui/ThicknessMapTab.h"

using namespace velk;

namespace {

constexpr int kSide = 256;
constexpr int kPoints = 65535;

// Row names as a spreadsheet names its columns: A … Z, AA … IV.
QString RowName(int index) {
  QString name;
  for (int n = index + 1; n > 0; n = (n - 1) / 26) name.prepend(QChar(u'A' + (n - 1) % 26));
  return name;
}

struct Archive {
  Readings readings;
  std::vector<QString> labels;
};

const Archive& LabelledArchive() {
  static const Archive archive = [] {
    Archive a;
    a.readings.materials = {QStringLiteral("Сталь 20")};
    a.readings.limits.project = {12.0, 9.0};
    const LimitsLookup lookup(a.readings.limits);
    for (int i = 0; i < kPoints; ++i) {
      const double h = (8.0 + (i * 7919 % 500) / 100.0) / 1000.0;
      a.readings.H.push_back(h);
      a.readings.DateTime.push_back(44000 + i / 1440.0);
      a.readings.Number.push_back(i + 1);
      a.readings.Accuracy.push_back(2);
      a.readings.material.push_back(0);
      a.readings.thicknessClass.push_back(lookup.Classify(a.readings.materials[0], 2, h));
      a.labels.push_back(RowName(i / kSide) + QString::number(i % kSide + 1));
    }
    return a;
  }();
  return archive;
}

void BM_BuildThicknessMap(benchmark::State& state) {
  const Archive& archive = LabelledArchive();
  int places = 0;
  for (auto _ : state) {
    const ThicknessMap map = BuildThicknessMap(archive.readings, archive.labels);
    places = map.RowCount() * map.ColumnCount();
    benchmark::DoNotOptimize(map.cells.data());
  }
  state.counters["places"] = places;
}
BENCHMARK(BM_BuildThicknessMap)->Unit(benchmark::kMillisecond);

// The map built, handed to its view and what is in view painted, as a change of the project
// shows it.
void BM_BuildAndPaintThicknessMap(benchmark::State& state) {
  const Archive& archive = LabelledArchive();
  QScrollArea area;
  area.resize(1366, 768);
  auto* view = new ThicknessMapView;
  area.setWidget(view);
  area.show();
  QPixmap canvas(area.size());
  for (auto _ : state) {
    view->SetMap(BuildThicknessMap(archive.readings, archive.labels));
    area.render(&canvas);
  }
  state.counters["places"] = view->Map().RowCount() * view->Map().ColumnCount();
}
BENCHMARK(BM_BuildAndPaintThicknessMap)->Unit(benchmark::kMillisecond);

}  // namespace
