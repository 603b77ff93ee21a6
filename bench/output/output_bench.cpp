// Export and report at 10 000 and 1 000 000 rows: building and writing the CSV file, preparing the
// report, and drawing its first and last page at 96 dpi; the summary report's first page and the
// Excel workbook (with the process's peak resident memory).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <map>
#include <memory>

#include "output/CsvExport.h"
#include "output/ReportLayout.h"
#include "output/ReportPainter.h"
#include "output/SummaryReport.h"
#include "output/XlsxExport.h"
#include "project/MainDataModule.h"

namespace velk {
namespace {

// Builds row i deterministically, so every size gets the same leading rows; e.g. i = 5 gives
// Number 6, PECType 1, Accuracy 3, the material "Сталь" (odd i) and H = 0.006, while H cycles
// through 97 values from 0.001 to 0.097.
TMeasurement Row(int i) {
  TMeasurement m;
  m.DateTime = 40973.0 + i / 1440.0;  // one a minute from March 2012
  m.Number = i + 1;
  m.PECType = i % 4;
  m.Accuracy = 1 + i % 3;
  m.StuffName = (i % 2) ? QStringLiteral("Сталь") : QStringLiteral("Алюминий");
  m.StuffVelocity = 5920;
  m.H = 0.001 * (1 + i % 97);
  return m;
}

// The directory is declared before the store, so the store is destroyed first and is gone before
// the directory removes its folder.
struct Project {
  QTemporaryDir dir;
  TMainDataModule store;
};

// One project per size, made once for all benchmarks.
TMainDataModule& ProjectWith(int rows) {
  // Keyed by row count and never cleared, so each size's project is built once and reused by every
  // benchmark of the run; the unique_ptr keeps each Project at a fixed address, so the returned
  // reference stays valid as other sizes are added.
  static std::map<int, std::unique_ptr<Project>> projects;
  auto& project = projects[rows];
  if (!project) {
    project = std::make_unique<Project>();
    const QString path = project->dir.filePath(QStringLiteral("bench.cdsm"));
    project->store.CreateProject(path);
    project->store.OpenProject(path);
    // All the rows are added inside one bulk update.
    project->store.BeginBulkUpdate();
    for (int i = 0; i < rows; ++i) project->store.AddMeasurement(Row(i));
    project->store.EndBulkUpdate();
  }
  return project->store;
}

void BM_BuildCsv(benchmark::State& state) {
  TMainDataModule& store = ProjectWith(int(state.range(0)));
  qsizetype bytes = 0;
  // Only the last iteration's text length is reported.
  for (auto _ : state) bytes = BuildCsv(store).size();
  state.counters["bytes"] = double(bytes);
}

void BM_ExportCsvFile(benchmark::State& state) {
  TMainDataModule& store = ProjectWith(int(state.range(0)));
  // The same file is overwritten on each iteration and removed with the directory when the
  // benchmark returns.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("out.csv"));
  for (auto _ : state) ExportCsv(store, path);
}

void BM_PrepareReport(benchmark::State& state) {
  TMainDataModule& store = ProjectWith(int(state.range(0)));
  int pages = 0;
  // The progress callback takes two ints and always returns true.
  for (auto _ : state) pages = PrepareReport(store, [](int, int) { return true; })->PageCount();
  state.counters["pages"] = pages;
}

void DrawPage(benchmark::State& state, bool last) {
  TMainDataModule& store = ProjectWith(int(state.range(0)));
  // Preparation happens once, before timing, so only the drawing of one page at 96 dpi is
  // measured; e.g. 40 pages puts the last one at index 39.
  const PreparedReport report = *PrepareReport(store);
  const int page = last ? report.PageCount() - 1 : 0;
  for (auto _ : state) benchmark::DoNotOptimize(RenderReportPage(report, page, 96).constBits());
}

void BM_DrawFirstPage(benchmark::State& state) {
  DrawPage(state, false);
}
void BM_DrawLastPage(benchmark::State& state) {
  DrawPage(state, true);
}

// Preview start: preparation and the first page, as the user waits for them.
void BM_PrepareAndDrawFirstPage(benchmark::State& state) {
  TMainDataModule& store = ProjectWith(int(state.range(0)));
  for (auto _ : state) {
    const PreparedReport report = *PrepareReport(store, [](int, int) { return true; });
    benchmark::DoNotOptimize(RenderReportPage(report, 0, 96).constBits());
  }
}

// Limits and a comment every thousand rows (one of them long), as an inspected project has.
TMainDataModule& InspectedProjectWith(int rows) {
  TMainDataModule& store = ProjectWith(rows);
  // Empty limits mark a project not yet inspected, so limits and comments are added only once per
  // size; since the store is shared with ProjectWith, every benchmark that uses that size
  // afterwards also sees them.
  if (store.Details().Limits().IsEmpty()) {
    ThicknessLimits limits;
    limits.project = {60.0, 10.0};
    store.Details().SetLimits(limits);
    TDataSet& ds = store.cdsVELK();
    ds.First();
    // The cursor starts at the first row and jumps 1000 rows after each post, so rows 0, 1000,
    // 2000, … are commented; 10 000 rows get 10 comments, and only row 0 gets the 3000-character
    // one.
    for (int i = 0; i < rows; i += 1000) {
      ds.Edit();
      ds.SetValue(cdsVELKComment,
                  i == 0 ? QString(3000, QLatin1Char('x')) : QStringLiteral("Коррозия у шва %1").arg(i));
      ds.Post();
      ds.MoveBy(1000);
    }
  }
  return store;
}

double PeakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // ru_maxrss is taken as kilobytes, so dividing by 1024 gives megabytes; it is the peak over the
  // whole process, so "before" already includes earlier benchmarks.
  return usage.ru_maxrss / 1024.0;
}

// What the user waits for before the summary's preview shows: preparation and the first page.
void BM_SummaryFirstPage(benchmark::State& state) {
  TMainDataModule& store = InspectedProjectWith(int(state.range(0)));
  int pages = 0;
  for (auto _ : state) {
    const PreparedReport report = *PrepareSummaryReport(store, [](int, int) { return true; });
    pages = report.PageCount();
    benchmark::DoNotOptimize(RenderReportPage(report, 0, 96).constBits());
  }
  state.counters["pages"] = pages;
}

void BM_ExportXlsx(benchmark::State& state) {
  TMainDataModule& store = InspectedProjectWith(int(state.range(0)));
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("out.xlsx"));
  const double before = PeakResidentMegabytes();
  for (auto _ : state) ExportXlsx(store, path);
  // The size of the file written by the last iteration.
  state.counters["bytes"] = double(QFileInfo(path).size());
  state.counters["peak_rss_MB"] = PeakResidentMegabytes();
  state.counters["rss_before_MB"] = before;
}

// Appended after "BENCHMARK(...)->", so every benchmark below runs at 10 000 and 1 000 000 rows.
#define VELK_SIZES Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_BuildCsv)->VELK_SIZES;
BENCHMARK(BM_ExportCsvFile)->VELK_SIZES;
BENCHMARK(BM_PrepareReport)->VELK_SIZES;
BENCHMARK(BM_DrawFirstPage)->VELK_SIZES;
BENCHMARK(BM_DrawLastPage)->VELK_SIZES;
BENCHMARK(BM_PrepareAndDrawFirstPage)->VELK_SIZES;
BENCHMARK(BM_SummaryFirstPage)->VELK_SIZES;
BENCHMARK(BM_ExportXlsx)->VELK_SIZES;

}  // namespace
}  // namespace velk

int main(int argc, char** argv) {
  // Falls back to the offscreen platform unless one is set, so pages can be drawn without a
  // display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  // Exits with 1 when an argument is not recognised, instead of running anything.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
