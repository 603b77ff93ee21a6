// The survey history on both engines: adding a survey of 65 535 readings, beside the engine's own bulk load of the
// same rows into a table of the same shape and indexes (psql's \copy, sqlite3's .import, each a program run of its
// own); `velk-r7-cli history rates` over an object's 20 surveys of 5 000 points each; and the due points of a
// history of 20 objects of 5 surveys of 5 000 points.
//
// SQLite runs in a temporary folder. PostgreSQL runs when VELK_HISTORY_BENCH_SERVER names a server's keywords
// (e.g. "host=/tmp/velk-history-pg.XXXXXX user=postgres", as tests/history/pg_cluster.sh writes them): a database
// of its own is made there for the run and dropped afterwards.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <memory>

#include "history/HistoryComparison.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryDue.h"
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
  // What psql connects with; the SQLite file.
  QString PsqlTarget() const { return server_ + QStringLiteral(" dbname=") + name_; }
  QString SqlitePath() const { return dir_.filePath(QStringLiteral("history.sqlite")); }
  QString Folder() const { return dir_.path(); }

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
// Wall time: the server's share of the work is the larger one, as it is for the bulk load beside it.
BENCHMARK(AddSurvey)->ArgName("postgres")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

// The readings of MakeSurvey as CSV lines in the column order of the readings table, for survey `surveyId`.
// Texts are quoted (an empty text stays a text); an absent value is an empty field.
QByteArray ReadingsCsv(const NewSurvey& survey, qint64 surveyId) {
  const auto quoted = [](const QString& text) { return '"' + text.toUtf8().replace('"', "\"\"") + '"'; };
  const auto number = [](const auto& value) { return value ? QByteArray::number(*value) : QByteArray(); };
  QByteArray csv;
  csv.reserve(static_cast<qsizetype>(survey.readings.size()) * 96);
  for (size_t i = 0; i < survey.readings.size(); ++i) {
    const HistoryReading& r = survey.readings[i];
    const std::optional<double> dateTime = r.DateTime, h = r.H;
    csv += QByteArray::number(surveyId) + ',' + QByteArray::number(static_cast<qint64>(i + 1)) + ",1," +
           quoted(r.label) + ',' + quoted(r.material) + ",," + QByteArray::number(*dateTime, 'g', 17) + ',' +
           number(r.Number) + ',' + QByteArray::number(*h, 'g', 17) + ',' + number(r.Accuracy) + ',' +
           number(r.velocity) + ',' + number(r.transducer) + ',' + quoted(r.comment) + '\n';
  }
  return csv;
}

bool RunProgram(const QString& program, const QStringList& args, QString* error) {
  QProcess process;
  process.start(program, args);
  if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    *error = QString::fromLocal8Bit(process.readAllStandardError()).left(300);
    return false;
  }
  return true;
}

// The engine's own bulk load of the 65 535 readings AddSurvey adds, into a table of the readings' shape with their
// primary key and index (without their foreign keys, which the program's table checks besides): psql's \copy of a
// CSV file on PostgreSQL, sqlite3's .import on SQLite. Each run is a program started for it, as a user would.
void EngineBulkLoad(benchmark::State& state) {
  const bool postgres = state.range(0) != 0;
  BenchDatabase target(postgres);
  if (target.Dsn().isEmpty()) return state.SkipWithError("VELK_HISTORY_BENCH_SERVER is not set");
  const QString program = QStandardPaths::findExecutable(postgres ? QStringLiteral("psql") : QStringLiteral("sqlite3"));
  if (program.isEmpty()) return state.SkipWithError("psql or sqlite3 is not installed");
  {
    HistoryDatabase database(ParseHistoryDsn(target.Dsn()));
    if (postgres) {
      QSqlQuery(database.Connection()).exec(QStringLiteral("CREATE TABLE bulk_readings (LIKE readings INCLUDING ALL)"));
    } else {
      // The same definitions as the program's table and index, under another name.
      QSqlQuery q = database.Run(QStringLiteral(
          "SELECT sql FROM sqlite_master WHERE tbl_name = 'readings' AND sql IS NOT NULL ORDER BY type DESC"));
      QStringList statements;
      while (q.next()) statements << q.value(0).toString();
      q.finish();
      for (QString sql : statements) {
        sql.replace(QStringLiteral("readings_of_point"), QStringLiteral("bulk_readings_of_point"));
        sql.replace(QRegularExpression(QStringLiteral("\\breadings\\b")), QStringLiteral("bulk_readings"));
        sql.replace(QRegularExpression(QStringLiteral(" REFERENCES \\w+ \\(id\\) ON DELETE CASCADE")), QString());
        QSqlQuery(database.Connection()).exec(sql);
      }
    }
  }
  const NewSurvey survey = MakeSurvey(QString(), 0, 65535);
  const QString csvPath = target.Folder() + QStringLiteral("/readings.csv");
  qint64 surveyId = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      QFile csv(csvPath);
      if (!csv.open(QIODevice::WriteOnly | QIODevice::Truncate)) return state.SkipWithError("cannot write the CSV");
      csv.write(ReadingsCsv(survey, ++surveyId));
    }
    state.ResumeTiming();
    QString error;
    const bool loaded =
        postgres ? RunProgram(program,
                              {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                               QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"), target.PsqlTarget(),
                               QStringLiteral("-c"),
                               QStringLiteral("\\copy bulk_readings FROM '%1' WITH (FORMAT csv)").arg(csvPath)},
                              &error)
                 : RunProgram(program,
                              {QStringLiteral("-bail"), target.SqlitePath(),
                               QStringLiteral(".import --csv %1 bulk_readings").arg(csvPath)},
                              &error);
    if (!loaded) return state.SkipWithError(error.toStdString().c_str());
  }
  state.SetItemsProcessed(state.iterations() * 65535);
}
BENCHMARK(EngineBulkLoad)
    ->ArgName("postgres")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2)
    ->UseRealTime();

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

// What `velk-r7-cli history due` does: every object's surveys read and compared, the points due by the day asked.
// The day is one on which every point of the history is due, so that each is listed.
void HistoryDue(benchmark::State& state) {
  BenchDatabase target(state.range(0) != 0);
  if (target.Dsn().isEmpty()) return state.SkipWithError("VELK_HISTORY_BENCH_SERVER is not set");
  HistoryDatabase database(ParseHistoryDsn(target.Dsn()));
  HistoryStore store(database);
  for (int o = 0; o < 20; ++o) {
    for (int s = 0; s < 5; ++s) store.AddSurvey(MakeSurvey(QStringLiteral("Объект %1").arg(o + 1), s, 5000));
  }
  DueQuery query;
  query.today = QDate(2040, 1, 1);
  size_t listed = 0;
  for (auto _ : state) {
    const std::vector<DueInspection> due = DueInspections(store, query);
    listed = due.size();
    benchmark::DoNotOptimize(due.data());
  }
  state.counters["points"] = static_cast<double>(listed);
  state.SetItemsProcessed(state.iterations() * 20 * 5 * 5000);
}
BENCHMARK(HistoryDue)->ArgName("postgres")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velk

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
