// The grid's filter on a project of 1 048 560 rows: a filter applied (the rows worked out and the grid showing
// them), and the search box typed into key by key, the longest key reported. E.g. --benchmark_filter=Typing.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <random>

#include "app/ui/GridPage.h"
#include "project/FilteredRowsModel.h"
#include "project/MainDataModule.h"
#include "project/RowFilter.h"

using namespace velk;

namespace {

constexpr int kRows = 1048560;

// Six materials, a reading every 10 s, a point label on every 16th row and a comment on every 40th, with limits.
TMainDataModule& Store() {
  static QTemporaryDir dir;
  static std::unique_ptr<TMainDataModule> store;
  if (store) return *store;
  store = std::make_unique<TMainDataModule>();
  const QString path = dir.filePath(QStringLiteral("filter.cdsm"));
  store->CreateProject(path);
  store->OpenProject(path);
  static const QString kMaterials[] = {QStringLiteral("Сталь 20"),  QStringLiteral("Сталь 45"),
                                       QStringLiteral("Алюминий"),  QStringLiteral("Медь"),
                                       QStringLiteral("Титан ВТ1"), QStringLiteral("Чугун")};
  std::mt19937 rng(7);
  std::vector<NewRow> rows(kRows);
  for (int i = 0; i < kRows; ++i) {
    TMeasurement& m = rows[i].measurement;
    m.DateTime = 41000 + i * (10.0 / 86400);
    m.Number = i % 65536;
    m.Accuracy = 2;
    m.StuffName = kMaterials[rng() % 6];
    m.H = 0.001 + static_cast<double>(rng() % 100000) / 1e6;
    if (i % 16 == 0) rows[i].label = QStringLiteral("У-%1").arg(i / 16);
    if (i % 40 == 0) rows[i].comment = QStringLiteral("ржавчина у фланца %1").arg(i);
  }
  store->AddRows(rows, QStringLiteral("Импорт"));
  ThicknessLimits limits;
  limits.project = {60.0, 20.0};
  limits.materials = {{QStringLiteral("Медь"), {40.0, 10.0}}};
  store->Details().SetLimits(limits);
  return *store;
}

// Ends before the application does.
std::unique_ptr<GridPage>& PageHolder() {
  static std::unique_ptr<GridPage> page;
  return page;
}

GridPage& Page() {
  std::unique_ptr<GridPage>& page = PageHolder();
  if (!page) {
    page = std::make_unique<GridPage>(Store());
    page->resize(900, 600);
    page->show();
    QApplication::processEvents();
  }
  return *page;
}

struct Filter {
  const char* name;
  const char* text;
  int choice;
  const char* material;
};

const Filter kFilters[] = {
    {"below_minimum", "", 1, nullptr},
    {"below_nominal", "", 2, nullptr},
    {"commented", "", 3, nullptr},
    {"material", "", 0, "Медь"},
    {"text_label", "У-12", 0, nullptr},
    {"text_number", "4711", 0, nullptr},
    {"text_no_match", "нет такого", 0, nullptr},
};

void Apply(GridPage& page, const Filter& f) {
  page.ShowFilterBar();
  auto* search = page.findChild<QLineEdit*>(QStringLiteral("FilterSearchEdit"));
  auto* choice = page.findChild<QComboBox*>(QStringLiteral("FilterChoiceBox"));
  auto* material = page.findChild<QComboBox*>(QStringLiteral("FilterMaterialBox"));
  search->setText(QString::fromUtf8(f.text));
  choice->setCurrentIndex(f.choice);
  if (f.material) material->setCurrentIndex(material->findText(QString::fromUtf8(f.material)));
  do QApplication::processEvents();
  while (page.ShownRows()->IsWorking());
}

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

}  // namespace

// The rows a filter passes, worked out alone.
void BM_MatchingRows(benchmark::State& state) {
  const Filter& f = kFilters[state.range(0)];
  RowFilterTerms terms;
  terms.text = QString::fromUtf8(f.text);
  terms.choice = static_cast<RowChoice>(f.choice);
  if (f.material) terms.material = QString::fromUtf8(f.material);
  size_t shown = 0;
  TMainDataModule& store = Store();  // made before the clock runs: the first case must not pay for it
  for (auto _ : state) shown = RowMatcher(store, terms).MatchingRows().size();
  state.SetLabel(f.name);
  state.counters["shown"] = static_cast<double>(shown);
}
BENCHMARK(BM_MatchingRows)->DenseRange(0, std::size(kFilters) - 1)->Unit(benchmark::kMillisecond);

// A filter applied in the bar, from the whole grid to the grid showing its rows, events handled (a search text
// is looked for a slice at a time: until the last slice).
void BM_GridAppliesFilter(benchmark::State& state) {
  const Filter& f = kFilters[state.range(0)];
  GridPage& page = Page();
  for (auto _ : state) {
    state.PauseTiming();
    page.HideFilterBar();
    QApplication::processEvents();
    state.ResumeTiming();
    Apply(page, f);
  }
  state.SetLabel(f.name);
  state.counters["shown"] = page.ShownRows()->ShownCount();
  page.HideFilterBar();
}
BENCHMARK(BM_GridAppliesFilter)->DenseRange(0, std::size(kFilters) - 1)->Unit(benchmark::kMillisecond);

// "у-12", then two keys deleted and "3" typed, one key at a time. The time reported is the longest the window
// was kept from anything else: a key's own handling, or one slice of a search under way.
void BM_TypingInTheSearchBox(benchmark::State& state) {
  GridPage& page = Page();
  auto* search = page.findChild<QLineEdit*>(QStringLiteral("FilterSearchEdit"));
  double longest = 0;
  for (auto _ : state) {
    page.HideFilterBar();
    page.ShowFilterBar();
    QApplication::processEvents();
    double slowest = 0;
    const auto key = [&](auto edit) {
      auto from = std::chrono::steady_clock::now();
      edit();
      QApplication::processEvents();
      slowest = std::max(slowest, Seconds(from));
      while (page.ShownRows()->IsWorking()) {
        from = std::chrono::steady_clock::now();
        QApplication::processEvents();
        slowest = std::max(slowest, Seconds(from));
      }
    };
    for (const QChar c : QStringLiteral("у-12")) key([&] { search->insert(QString(c)); });
    key([&] { search->backspace(); });
    key([&] { search->backspace(); });
    key([&] { search->insert(QStringLiteral("3")); });
    state.SetIterationTime(slowest);
    longest = std::max(longest, slowest);
  }
  state.counters["longest_key_ms"] = longest * 1000;
  page.HideFilterBar();
}
BENCHMARK(BM_TypingInTheSearchBox)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PageHolder().reset();
  return 0;
}
