// Import of a delimited text file into an empty project at the size of a full project (1 048 560 rows): the
// time from the file to the rows in the store, and the memory it takes at its peak beside what the project
// itself holds afterwards. Run alone, so that the peak is the import's: --benchmark_filter=BM_ImportGenericCsv
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <random>

#include "common/ProcessMemory.h"
#include "import/MeasurementImport.h"
#include "project/MainDataModule.h"

using namespace velk;
using velk::bench::CurrentRssMb;
using velk::bench::PeakRssMb;

namespace {

constexpr int kRows = 1048560;

QTemporaryDir& Folder() {
  static QTemporaryDir dir;
  return dir;
}

// A file as another program writes it: UTF-8, ";", a decimal comma, a header; a reading every 10 s. Written
// in pieces, so that making it does not raise the peak the import is measured by.
QString GenericCsv() {
  static QString path;
  if (!path.isEmpty()) return path;
  path = Folder().filePath(QStringLiteral("readings.csv"));
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(QStringLiteral("Дата;Время;№;Толщина, мм;Материал;Скорость, м/с\n").toUtf8());
  static const char* kMaterials[] = {"Сталь 20", "Сталь 45", "Алюминий", "Медь", "Титан ВТ1", "Чугун"};
  std::mt19937 rng(7);
  QByteArray chunk;
  for (int i = 0; i < kRows; ++i) {
    const int seconds = i * 10;
    const int day = 1 + seconds / 86400 % 28, month = 1 + seconds / (86400 * 28) % 12;
    const int year = 2015 + seconds / (86400 * 28 * 12);
    const int t = seconds % 86400;
    const int mm = 1000 + static_cast<int>(rng() % 99000);
    chunk += QStringLiteral("%1.%2.%3;%4:%5:%6;%7;%8,%9;%10;5920\n")
                 .arg(day, 2, 10, QLatin1Char('0'))
                 .arg(month, 2, 10, QLatin1Char('0'))
                 .arg(year)
                 .arg(t / 3600)
                 .arg(t / 60 % 60, 2, 10, QLatin1Char('0'))
                 .arg(t % 60, 2, 10, QLatin1Char('0'))
                 .arg(i % 65536)
                 .arg(mm / 1000)
                 .arg(mm % 1000 / 10, 2, 10, QLatin1Char('0'))
                 .arg(QString::fromUtf8(kMaterials[rng() % 6]))
                 .toUtf8();
    if (chunk.size() > (1 << 20)) {
      file.write(chunk);
      chunk.clear();
    }
  }
  file.write(chunk);
  return path;
}

void BM_ImportGenericCsv(benchmark::State& state) {
  const QString csv = GenericCsv();
  for (auto _ : state) {
    state.PauseTiming();
    auto store = std::make_unique<TMainDataModule>();
    const QString project = Folder().filePath(QStringLiteral("p.cdsm"));
    store->CreateProject(project);
    store->OpenProject(project);
    const double before = CurrentRssMb();
    state.ResumeTiming();

    QElapsedTimer phase;
    phase.start();
    ImportReading reading = ReadImportFile(csv, {});
    const qint64 readMs = phase.restart();
    const AddedRows added = AddImportedRows(*store, reading);
    const qint64 addMs = phase.elapsed();

    state.PauseTiming();
    state.counters["read_ms"] = static_cast<double>(readMs);
    state.counters["add_ms"] = static_cast<double>(addMs);
    state.counters["refused"] = static_cast<double>(reading.refused.size());
    reading = {};
    const double peak = PeakRssMb() - before;
    const double held = CurrentRssMb() - before;
    state.counters["rows_added"] = added.added;
    state.counters["peak_mb"] = peak;
    state.counters["project_mb"] = held;
    state.counters["peak_to_project"] = held > 0 ? peak / held : 0;
    store.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ImportGenericCsv)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
