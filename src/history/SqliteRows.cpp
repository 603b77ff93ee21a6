#include "history/SqliteRows.h"

#include <sqlite3.h>

#include <QSqlError>
#include <QVariant>
#include <cstring>

#include "history/HistoryDatabase.h"

namespace velk {

namespace {

// A value of a type the column does not declare (a text in a number column of a file written by another
// program): converted as Qt's driver would give it and QVariant convert it.
QVariant AsQtGivesIt(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      return QVariant::fromValue<qlonglong>(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
      return sqlite3_column_double(statement, column);
    case SQLITE_BLOB:
      return QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, column)),
                        sqlite3_column_bytes(statement, column));
    case SQLITE_TEXT:
      return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                               sqlite3_column_bytes(statement, column));
    default:
      return {};
  }
}

}  // namespace

SqliteRows::SqliteRows(const HistoryDatabase& db, sqlite3* connection, const QString& sql)
    : db_(db), connection_(connection) {
  const QByteArray text = sql.toUtf8();
  const int code =
      sqlite3_prepare_v2(connection_, text.constData(), static_cast<int>(text.size()) + 1, &statement_, nullptr);
  if (code != SQLITE_OK) Fail(code);
}

SqliteRows::~SqliteRows() {
  sqlite3_finalize(statement_);
}

void SqliteRows::Bind(int index, int64_t value) {
  if (const int code = sqlite3_bind_int64(statement_, index, value); code != SQLITE_OK) Fail(code);
}

bool SqliteRows::Next() {
  const int code = sqlite3_step(statement_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  Fail(code);
}

int64_t SqliteRows::Int64(int column) const {
  if (sqlite3_column_type(statement_, column) == SQLITE_INTEGER) return sqlite3_column_int64(statement_, column);
  return AsQtGivesIt(statement_, column).toLongLong();
}

std::optional<double> SqliteRows::Double(int column) const {
  switch (sqlite3_column_type(statement_, column)) {
    case SQLITE_FLOAT:
      return sqlite3_column_double(statement_, column);
    case SQLITE_INTEGER:
      return static_cast<double>(sqlite3_column_int64(statement_, column));
    case SQLITE_NULL:
      return std::nullopt;
    default:
      return AsQtGivesIt(statement_, column).toDouble();
  }
}

std::optional<int32_t> SqliteRows::Int32(int column) const {
  switch (sqlite3_column_type(statement_, column)) {
    case SQLITE_INTEGER:
      return QVariant::fromValue<qlonglong>(sqlite3_column_int64(statement_, column)).toInt();
    case SQLITE_NULL:
      return std::nullopt;
    default:
      return AsQtGivesIt(statement_, column).toInt();
  }
}

QString SqliteRows::Text(int column) const {
  if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return {};
  // The pointer first, then its length: the engine may convert the value to text on the first call.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  return QString::fromUtf8(text, sqlite3_column_bytes(statement_, column));
}

QString SqliteRows::SharedText(int column) {
  if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return {};
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  const int size = sqlite3_column_bytes(statement_, column);
  for (const auto& [bytes, string] : shared_) {
    if (bytes.size() == size && std::memcmp(bytes.constData(), text, static_cast<size_t>(size)) == 0) return string;
  }
  QString string = QString::fromUtf8(text, size);
  // A column of many distinct values is not worth looking through: only the first few are kept.
  constexpr size_t kMostShared = 16;
  if (shared_.size() < kMostShared) shared_.emplace_back(QByteArray(text, size), string);
  return string;
}

// As Qt's driver reports a failed statement: the engine's message and its result code.
void SqliteRows::Fail(int code) const {
  db_.Fail(QSqlError(QStringLiteral("Unable to fetch row"), QString::fromUtf8(sqlite3_errmsg(connection_)),
                     QSqlError::StatementError, QString::number(code)));
}

}  // namespace velk
