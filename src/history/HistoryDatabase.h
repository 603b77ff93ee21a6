#pragma once
// One connection to the survey history (SQLite file or PostgreSQL server) through Qt SQL. Opening it makes
// sure the tables are those of this program: it builds them in an empty database, brings an older one up to
// date, and refuses one written by a newer program without touching it.
//
// Every value reaches SQL as a bound parameter; the statements themselves are fixed texts of the program.
// A connection belongs to the thread that opened it.
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>

#include "history/CopyRows.h"
#include "history/HistoryDsn.h"
#include "history/HistoryError.h"
#include "history/SqlDialect.h"

struct sqlite3;

namespace velk {

// A statement broke a unique constraint (a row that another program added first).
class HistoryConflict : public HistoryError {
 public:
  using HistoryError::HistoryError;
};

class HistoryDatabase {
 public:
  // Throws HistoryError: the server cannot be reached or refuses the login (with its reason), the SQLite
  // file is damaged or is no database, the database's tables are of a newer version.
  explicit HistoryDatabase(const HistoryDsn& dsn);
  ~HistoryDatabase();
  HistoryDatabase(const HistoryDatabase&) = delete;
  HistoryDatabase& operator=(const HistoryDatabase&) = delete;

  const HistoryDsn& Dsn() const { return dsn_; }
  const SqlDialect& Dialect() const { return dialect_; }
  QSqlDatabase Connection() const { return db_; }
  int SchemaVersion() const { return schemaVersion_; }

  // Prepares and runs one statement with its values bound in order; throws HistoryError (what failed
  // and the engine's reason). The query is forward only.
  QSqlQuery Run(const QString& sql, const QVariantList& values = {}) const;
  QSqlQuery Prepare(const QString& sql) const;
  void Exec(QSqlQuery& query) const;
  // Throws the HistoryError that Run throws for this failure of a statement.
  [[noreturn]] void Fail(const QSqlError& error) const;

  // The SQLite connection under Qt's driver, for reads of many rows (SqliteRows); null on PostgreSQL.
  sqlite3* SqliteConnection() const;

  // PostgreSQL only, inside a transaction: runs the COPY … FROM STDIN (FORMAT binary) statement `sql` (a fixed
  // text of the program) and sends the rows that `fill` puts into its CopyRows, one batch per call, until it
  // returns false. Throws HistoryError as Run does; the rows are then part of the transaction that fails.
  void CopyIn(const QString& sql, const std::function<bool(CopyRows& batch)>& fill);

  // Runs work as one transaction that writes: all of it or nothing. When the engine reports that another
  // writer was in the way (a busy SQLite file, a PostgreSQL deadlock or serialisation failure), the whole
  // transaction is tried again a few times.
  void WriteTransaction(const std::function<void()>& work);

  // The user the history records as having made a change: the database's user on a server, else the
  // login of this computer's user.
  QString CurrentUser() const;

 private:
  void OpenSqlite();
  void OpenPostgres();
  void PrepareSchema();
  int ReadSchemaVersion() const;
  bool ServerConnectionLost(const QSqlError& error) const;
  void Control(const QString& sql) const;
  void Begin();
  void Commit();
  void Rollback() noexcept;

  HistoryDsn dsn_;
  const SqlDialect& dialect_;
  QString connectionName_;
  QSqlDatabase db_;
  int schemaVersion_ = 0;
};

}  // namespace velk
