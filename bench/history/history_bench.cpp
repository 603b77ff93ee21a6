// The survey history on both engines: adding a survey of 65 535 readings, and `velk-r7-cli history rates` over an
// object's 20 surveys of 5 000 points each.
//
// SQLite runs in a temporary folder. PostgreSQL runs when VELK_HISTORY_BENCH_SERVER names a server's keywords
// (e.g. "host=/tmp/velk-history-pg.XXXXXX user=postgres", as tests/history/pg_cluster.sh writes them): a database
// of its own is made there for the run and dropped afterwards.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <memory>

#include "history/HistoryComparison.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryStore.h"

namespace velk {
namespace {

constexpr double kDay0 = 43000;  // 2017-09-22

NewSurvey MakeSurvey(const QString& object, int survey, int points) {
  NewSurvey s;
  s.object = object;
  s.projectFile = QStringLiteral("/data/survey-%1.cdsm").arg(survey);
  s.limits.project = {12.0, 8.0};
  s.readings.resize(static_cast<size_t>(points));
  for (int p = 0; p < points; ++p) {
    HistoryReading& r = s.readings[static_cast<size_t>(p)];
    r.label = QStringLiteral("Т%1").arg(p + 1);
    r.material = p % 3 ? QStringLiteral("Сталь 20") : QStringLiteral("09Г2С");
    r.DateTime = kDay0 + survey * 365.25 + p / 86400.0;
    r.Number = p + 1;
    r.H = 0.012 - survey * 0.00005 - (p % 97) * 1e-6;
    r.Accuracy = 2;
    r.velocity = 5920;
    r.transducer = 1;
  }
  return s;
}

// A database for one benchmark: a new file, or a new database on the server.
class BenchDatabase {
 public:
  explicit BenchDatabase(bool postgres) {
    if (!postgres) {
      dsn_ = QStringLiteral("sqlite:") + dir_.filePath(QStringLiteral("history.sqlite"));
      return;
    }
    server_ = qEnvironmentVariable("VELK_HISTORY_BENCH_SERVER");
    if (server_.isEmpty()) return;
    name_ = QStringLiteral("velk_bench_%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    Admin(QStringLiteral("CREATE DATABASE %1").arg(name_));
    dsn_ = QStringLiteral("postgresql:%1 dbname=%2").arg(server_, name_);
  }
  ~BenchDatabase() {
    if (!name_.isEmpty()) Admin(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(name_));
  }
  QString Dsn() const { return dsn_; }

 private:
  void Admin(const QString& sql) {
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("bench-admin"));
      db.setConnectOptions(server_ + QStringLiteral(" dbname=postgres"));
      if (db.open()) QSqlQuery(db).exec(sql);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-admin"));
  }
  QTemporaryDir dir_;
  QString server_;
  QString name_;
  QString dsn_;
};

void AddSurvey(benchmark::State& state) {
  BenchDatabase target(state.range(0) != 0);
  if (target.Dsn().isEmpty()) return state.SkipWithError("VELK_HISTORY_BENCH_SERVER is not set");
  HistoryDatabase database(ParseHistoryDsn(target.Dsn()));
  HistoryStore store(database);
  NewSurvey survey = MakeSurvey(QString(), 0, 65535);
  int n = 0;
  for (auto _ : state) {
    // The same readings are another survey only of another object.
    survey.object = QStringLiteral("Объект %1").arg(++n);
    benchmark::DoNotOptimize(store.AddSurvey(survey));
  }
  state.SetItemsProcessed(state.iterations() * 65535);
}
BENCHMARK(AddSurvey)->ArgName("postgres")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2);

// What `velk-r7-cli history rates` does: read the surveys, compare them, make the lines.
void HistoryRates(benchmark::State& state) {
  BenchDatabase target(state.range(0) != 0);
  if (target.Dsn().isEmpty()) return state.SkipWithError("VELK_HISTORY_BENCH_SERVER is not set");
  HistoryDatabase database(ParseHistoryDsn(target.Dsn()));
  HistoryStore store(database);
  for (int s = 0; s < 20; ++s) store.AddSurvey(MakeSurvey(QStringLiteral("Трубопровод К-3"), s, 5000));
  for (auto _ : state) {
    const std::vector<Survey> surveys = ComparisonSurveys(
        store.LoadSurveys(QStringLiteral("Трубопровод К-3"), HistoryStore::ReadingFields::ForComparison));
    const CorrosionComparison comparison = CompareSurveys(surveys);
    QString out = CorrosionHeaderLine() + QLatin1Char('\n');
    for (const CorrosionPoint& point : comparison.points) out += CorrosionLine(point) + QLatin1Char('\n');
    for (const UnmatchedRow& row : comparison.unmatched) out += UnmatchedLine(row, surveys) + QLatin1Char('\n');
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * 20 * 5000);
}
BENCHMARK(HistoryRates)->ArgName("postgres")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velk

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
