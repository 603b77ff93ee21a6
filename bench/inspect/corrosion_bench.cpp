// The corrosion comparison at the size of a full gauge archive: three surveys of 65 535 rows each
// (half of them labelled), compared; the "Динамика" tab filled and painted from a comparison; the
// three project files (with their point labels) read as surveys; the window's comparison (two earlier
// surveys and the open project) handed to its tab once computed.
#include <benchmark/benchmark.h>

#include <QPixmap>
#include <QTemporaryDir>
#include <random>

#include "inspect/Corrosion.h"
#include "inspect/ui/DynamicsTab.h"
#include "inspect/ui/SurveyComparison.h"
#include "project/MainDataModule.h"

using namespace velk;

namespace {

constexpr int kRows = 65535;

// Survey s of the same object a year after the one before: the same points in the same order, the
// wall a little thinner.
std::vector<Survey> MakeSurveys() {
  static const QString kMaterials[] = {QStringLiteral("Сталь 20"), QStringLiteral("Сталь 09Г2С"),
                                       QStringLiteral("Медь")};
  std::mt19937 rng(5);
  std::vector<Survey> surveys(3);
  for (int s = 0; s < 3; ++s) {
    Survey& survey = surveys[static_cast<size_t>(s)];
    survey.name = QStringLiteral("survey_%1.cdsm").arg(s + 1);
    survey.limits.project.minimum = 6.0;
    survey.rows.resize(kRows);
    for (int i = 0; i < kRows; ++i) {
      SurveyRow& row = survey.rows[static_cast<size_t>(i)];
      row.material = kMaterials[i % 3];
      if (i % 2 == 0) row.label = QStringLiteral("У-%1").arg(i);
      row.DateTime = 44000 + s * 365.25 + i * (20.0 / 86400);
      row.millimetres = 12.0 - s * (0.05 + (rng() % 300) / 1000.0) + (rng() % 100) / 1000.0;
      row.Accuracy = 2;
    }
  }
  return surveys;
}

const std::vector<Survey>& Surveys() {
  static const std::vector<Survey> surveys = MakeSurveys();
  return surveys;
}

void BM_CompareThreeSurveys(benchmark::State& state) {
  const std::vector<Survey>& surveys = Surveys();
  size_t points = 0;
  for (auto _ : state) points = CompareSurveys(surveys).points.size();
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_CompareThreeSurveys)->Unit(benchmark::kMillisecond);

// The tab given a computed comparison: models reset, columns sized, the first point's chart drawn,
// and the whole tab painted at 1366 × 768.
void BM_DynamicsTabFilled(benchmark::State& state) {
  const CorrosionComparison comparison = CompareSurveys(Surveys());
  DynamicsTab tab;
  tab.resize(1366, 768);
  tab.show();
  QPixmap canvas(tab.size());
  for (auto _ : state) {
    state.PauseTiming();
    tab.Clear();
    std::vector<Survey> surveys = Surveys();
    CorrosionComparison copy = comparison;
    state.ResumeTiming();
    tab.ShowComparison(std::move(surveys), std::move(copy));
    tab.render(&canvas);
  }
}
BENCHMARK(BM_DynamicsTabFilled)->Unit(benchmark::kMillisecond);

// A survey written as a project file, with its point labels; the store is left open on it.
void WriteSurvey(TMainDataModule& store, const Survey& survey, const QString& path) {
  store.CreateProject(path);
  store.OpenProject(path);
  store.BeginBulkUpdate();
  std::vector<std::pair<int, QString>> labels;
  for (int i = 0; i < kRows; ++i) {
    const SurveyRow& row = survey.rows[static_cast<size_t>(i)];
    TMeasurement m;
    m.DateTime = row.DateTime;
    m.Number = i;
    m.Accuracy = row.Accuracy;
    m.StuffName = row.material;
    m.H = row.millimetres / 1000.0;
    store.AddMeasurement(m);
    if (!row.label.isEmpty()) labels.emplace_back(i, row.label);
  }
  store.EndBulkUpdate();
  store.Details().SetPointLabels(labels);
  store.Details().SetLimits(survey.limits);
}

// The three surveys read from their project files.
void BM_ReadThreeSurveyFiles(benchmark::State& state) {
  static QTemporaryDir dir;
  QStringList paths;
  for (const Survey& survey : Surveys()) {
    const QString path = dir.filePath(survey.name);
    paths << path;
    TMainDataModule store;
    WriteSurvey(store, survey, path);
    store.CloseProject();
  }
  for (auto _ : state)
    for (const QString& path : paths) benchmark::DoNotOptimize(ReadSurveyFile(path));
}
BENCHMARK(BM_ReadThreeSurveyFiles)->Unit(benchmark::kMillisecond);

// The main window's path: the comparison of the open project (the third survey) with the two earlier ones is
// computed first (not timed); timed is what follows when the tab comes into view: the comparison handed to
// the tab, its models reset, columns sized, the first point's chart drawn and the tab painted at 1366 × 768.
void BM_WindowComparisonShownInItsTab(benchmark::State& state) {
  static QTemporaryDir dir;
  TMainDataModule store;
  WriteSurvey(store, Surveys()[2], dir.filePath(QStringLiteral("open.cdsm")));
  SurveyComparison comparison(store);
  comparison.Start({Surveys()[0], Surveys()[1]});
  DynamicsTab tab;
  tab.resize(1366, 768);
  comparison.AttachTab(&tab);
  QPixmap canvas(tab.size());
  size_t points = 0;
  for (auto _ : state) {
    state.PauseTiming();
    tab.hide();
    comparison.Start({Surveys()[0], Surveys()[1]});
    points = comparison.Current()->comparison.points.size();
    state.ResumeTiming();
    tab.show();  // filled as it is shown
    tab.render(&canvas);
  }
  state.counters["points"] = static_cast<double>(points);
  state.counters["shown"] = static_cast<double>(tab.Comparison().points.size());
  store.DiscardProject();
}
BENCHMARK(BM_WindowComparisonShownInItsTab)->Unit(benchmark::kMillisecond);

}  // namespace
