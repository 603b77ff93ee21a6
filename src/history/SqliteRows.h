#pragma once
// Many rows of one statement read straight from the SQLite connection under Qt's driver: each value is taken in
// the form the caller wants (a double, an int, a text) instead of passing through a QVariant per value and a
// cached row per step. Used where a read runs to hundreds of thousands of rows (a history's readings); the
// statement is a fixed text of the program and every value is bound.
#include <QString>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace velk {

class HistoryDatabase;

class SqliteRows {
 public:
  // Prepares sql on the database's SQLite connection. Throws HistoryError as HistoryDatabase::Run does.
  SqliteRows(const HistoryDatabase& db, sqlite3* connection, const QString& sql);
  ~SqliteRows();
  SqliteRows(const SqliteRows&) = delete;
  SqliteRows& operator=(const SqliteRows&) = delete;

  void Bind(int index, int64_t value);  // 1-based, as the engine counts parameters
  // The next row; false after the last one. A failed step (a damaged file, a busy database) throws HistoryError
  // as HistoryDatabase::Run does: a read never ends early without saying so.
  bool Next();

  // The values of the current row, 0-based, each converted as Qt's driver converts it.
  int64_t Int64(int column) const;
  std::optional<double> Double(int column) const;
  std::optional<int32_t> Int32(int column) const;
  QString Text(int column) const;
  // The same text, shared with the last row that held it: a column of few distinct values (a material) costs
  // one string for all its rows.
  QString SharedText(int column);

 private:
  [[noreturn]] void Fail(int code) const;

  const HistoryDatabase& db_;
  sqlite3* connection_;
  sqlite3_stmt* statement_ = nullptr;
  std::vector<std::pair<QByteArray, QString>> shared_;
};

}  // namespace velk
