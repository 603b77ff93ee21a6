#pragma once
// The history suites run every case against a SQLite file and against the throwaway PostgreSQL cluster that
// ctest starts for them (pg_cluster.sh, the fixture history_server). Each case gets a database of its own.
#include <gtest/gtest.h>

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <memory>
#include <ostream>

#include "common/ProjectSupport.h"
#include "history/HistoryDsn.h"
#include "history/HistoryStore.h"
#include "project/MainDataModule.h"

namespace velk::testing {

struct EngineCase {
  const char* Label;
  HistoryDsn::EngineKind Engine;
};
inline void PrintTo(const EngineCase& c, std::ostream* os) {
  *os << c.Label;
}
inline const EngineCase kEngines[] = {
    {"SQLite", HistoryDsn::EngineKind::SQLite},
    {"PostgreSQL", HistoryDsn::EngineKind::PostgreSQL},
};

// The test server's connection keywords (host=SOCKET_FOLDER user=postgres), or empty when ctest did not start
// it.
inline QString TestServerKeywords() {
  QFile file(QStringLiteral(VELK_HISTORY_SERVER_INFO));
  if (!file.open(QIODevice::ReadOnly)) return {};
  for (const QByteArray& line : file.readAll().split('\n')) {
    if (!line.isEmpty() && !line.startsWith('#')) return QString::fromUtf8(line.trimmed());
  }
  return {};
}

// A connection of the test's own, beside the program's: to make and drop databases and roles, and to look at
// what the program left behind.
class AdminConnection {
 public:
  explicit AdminConnection(const QString& driver, const QString& target) : name_(QUuid::createUuid().toString()) {
    db_ = QSqlDatabase::addDatabase(driver, name_);
    if (driver == QLatin1String("QSQLITE"))
      db_.setDatabaseName(target);
    else
      db_.setConnectOptions(target);
    ok_ = db_.open();
  }
  ~AdminConnection() {
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
  }
  bool Ok() const { return ok_; }
  QString Error() const { return db_.lastError().text(); }
  // Runs a statement of the test itself; returns the first column of the first row, if any.
  QVariant Exec(const QString& sql) {
    QSqlQuery q(db_);
    if (!q.exec(sql)) {
      ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
      return {};
    }
    return q.next() ? q.value(0) : QVariant();
  }

 private:
  QString name_;
  QSqlDatabase db_;
  bool ok_ = false;
};

// A fresh, empty history database: a file in a temporary folder, or a database of its own on the test server.
class TestDatabase {
 public:
  explicit TestDatabase(HistoryDsn::EngineKind engine) : engine_(engine) {
    if (engine == HistoryDsn::EngineKind::SQLite) {
      dsn_ = QStringLiteral("sqlite:") + dir_.filePath(QStringLiteral("history.sqlite"));
      return;
    }
    server_ = TestServerKeywords();
    if (server_.isEmpty()) return;
    name_ = QStringLiteral("velk_%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    AdminConnection admin(QStringLiteral("QPSQL"), server_ + QStringLiteral(" dbname=postgres"));
    if (!admin.Ok()) {
      ADD_FAILURE() << "test server: " << admin.Error().toStdString();
      return;
    }
    admin.Exec(QStringLiteral("CREATE DATABASE %1").arg(name_));
    dsn_ = QStringLiteral("postgresql:%1 dbname=%2").arg(server_, name_);
  }
  ~TestDatabase() {
    if (name_.isEmpty()) return;
    AdminConnection admin(QStringLiteral("QPSQL"), server_ + QStringLiteral(" dbname=postgres"));
    if (admin.Ok()) admin.Exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name_));
  }

  // False (with the reason as a test failure) when the server the case needs is not running.
  bool Ready() const {
    if (!dsn_.isEmpty()) return true;
    ADD_FAILURE() << "the PostgreSQL test server is not running: run the suite through ctest (fixture "
                     "history_server, tests/history/pg_cluster.sh)";
    return false;
  }
  QString Dsn() const { return dsn_; }
  QString Server() const { return server_; }
  QString Name() const { return name_; }
  QString SqlitePath() const { return dir_.filePath(QStringLiteral("history.sqlite")); }
  QString Folder() const { return dir_.path(); }
  // A connection of the test to the same database.
  std::unique_ptr<AdminConnection> Admin() const {
    if (engine_ == HistoryDsn::EngineKind::SQLite)
      return std::make_unique<AdminConnection>(QStringLiteral("QSQLITE"), SqlitePath());
    return std::make_unique<AdminConnection>(QStringLiteral("QPSQL"), server_ + QStringLiteral(" dbname=") + name_);
  }

 private:
  HistoryDsn::EngineKind engine_;
  QTemporaryDir dir_;
  QString server_;
  QString name_;
  QString dsn_;
};

// One measurement of a test project.
struct HistoryRow {
  TDateTime DateTime;
  int32_t Number;
  double H;  // metres
  QString Material = QStringLiteral("Сталь");
  int32_t Accuracy = 2;
  QString Comment = {};
  QString Label = {};  // the point label ("Точка"); empty: none
};

// Writes a project with the rows and limits at path.
inline ::testing::AssertionResult WriteProject(const QString& path, const std::vector<HistoryRow>& rows,
                                               const ThicknessLimits& limits = {}) {
  TMainDataModule store;
  if (auto created = CreateAndOpenProject(store, path); !created) return created;
  for (const HistoryRow& r : rows) {
    TMeasurement m;
    m.DateTime = r.DateTime;
    m.Number = r.Number;
    m.H = r.H;
    m.StuffName = r.Material;
    m.StuffVelocity = 5920;
    m.PECType = 1;
    m.Accuracy = r.Accuracy;
    if (!store.AddMeasurement(m)) return ::testing::AssertionFailure() << "row " << r.Number << " refused";
    if (!r.Comment.isEmpty()) {
      store.cdsVELK().Edit();
      store.cdsVELK().SetValue(cdsVELKComment, r.Comment);
      store.cdsVELK().Post();
    }
  }
  if (!limits.IsEmpty()) store.Details().SetLimits(limits);
  std::vector<std::pair<int, QString>> labels;
  for (size_t i = 0; i < rows.size(); ++i)
    if (!rows[i].Label.isEmpty()) labels.emplace_back(static_cast<int>(i), rows[i].Label);
  if (!labels.empty()) store.Details().SetPointLabels(labels);
  store.SaveProject();
  store.DiscardProject();
  return ::testing::AssertionSuccess();
}

// A survey of `points` readings of one material, a year after `year0`, thinning by `loss` metres per survey.
inline std::vector<HistoryRow> SurveyRows(int survey, int points, double loss = 0.0001) {
  std::vector<HistoryRow> rows;
  for (int p = 0; p < points; ++p) {
    rows.push_back({At(2015 + survey, 3, 1, 8, 0, 0) + p / 86400.0, p + 1, 0.012 - survey * loss - p * 1e-7});
  }
  return rows;
}

}  // namespace velk::testing
