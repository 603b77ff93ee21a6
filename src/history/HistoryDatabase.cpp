#include "history/HistoryDatabase.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <memory>

#include "history/HistoryDsn.h"
#include "history/HistoryError.h"
#include "history/HistoryLog.h"
#include "history/HistorySchema.h"

namespace velk {

namespace {

// Another writer held the database: the transaction may simply be tried again.
class TransientError : public HistoryError {
 public:
  using HistoryError::HistoryError;
};

constexpr int kTransactionAttempts = 5;
// A survey of 65 535 rows takes about a second to write; a second program waits that long and more.
constexpr int kSqliteBusyTimeoutMs = 30000;

QString NextConnectionName() {
  static std::atomic<int> counter{0};
  return QStringLiteral("velk-history-%1").arg(++counter);
}

int SqliteCode(const QSqlError& error) {
  bool ok = false;
  const int code = error.nativeErrorCode().toInt(&ok);
  return ok ? code & 0xFF : -1;  // the primary code of an extended one
}

bool IsSqliteDamage(const QSqlError& error) {
  const int code = SqliteCode(error);
  return code == 11 /* SQLITE_CORRUPT */ || code == 26 /* SQLITE_NOTADB */;
}

bool IsTransient(const HistoryDsn& dsn, const QSqlError& error) {
  if (dsn.Engine == HistoryDsn::EngineKind::SQLite) {
    const int code = SqliteCode(error);
    return code == 5 /* SQLITE_BUSY */ || code == 6 /* SQLITE_LOCKED */;
  }
  const QString state = error.nativeErrorCode();
  return state == QLatin1String("40001") || state == QLatin1String("40P01");
}

bool IsUniqueViolation(const HistoryDsn& dsn, const QSqlError& error) {
  if (dsn.Engine == HistoryDsn::EngineKind::PostgreSQL) return error.nativeErrorCode() == QLatin1String("23505");
  return SqliteCode(error) == 19 /* SQLITE_CONSTRAINT */ && error.databaseText().contains(QLatin1String("UNIQUE"));
}

QString Reason(const QSqlError& error) {
  QString reason = error.databaseText().trimmed();
  if (reason.isEmpty()) reason = error.driverText().trimmed();
  if (reason.isEmpty()) reason = error.text().trimmed();
  // libpq ends its lines with newlines and indents its hints with tabs.
  reason.replace(QLatin1Char('\t'), QLatin1Char(' '));
  return reason;
}

QString LoginName() {
  if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_name) return QString::fromLocal8Bit(entry->pw_name);
  return qEnvironmentVariable("USER");
}

// The missing folders of path, each made for this user alone (0700), as the program's other folders are.
bool MakePrivateFolders(const QString& path) {
  const QString clean = QDir::cleanPath(QDir::current().absoluteFilePath(path));
  QString prefix;
  for (const QString& part : clean.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    prefix += QLatin1Char('/') + part;
    const QByteArray name = QFile::encodeName(prefix);
    struct stat st {};
    if (::stat(name.constData(), &st) == 0) continue;
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) return false;
  }
  return QFileInfo(clean).isDir();
}

// A new history file is this user's alone (0600); SQLite gives its journal files the file's mode. An empty file
// is a new database to SQLite. A file that exists keeps its mode: a shared history was made shared on purpose.
void CreatePrivateFile(const QString& path) {
  const int fd =
      ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

// The history in its default place was made readable by everyone by older versions: it names objects, files
// and users, so its folder and its files become this user's alone.
void KeepDefaultHistoryPrivate(const QFileInfo& file) {
  const auto restrict = [](const QString& path, mode_t mode) {
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &st) == 0 && st.st_uid == ::geteuid() && !S_ISLNK(st.st_mode) &&
        (st.st_mode & 077) != 0) {
      ::chmod(name.constData(), mode);
    }
  };
  restrict(file.absolutePath(), 0700);
  for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    restrict(file.absoluteFilePath() + QLatin1String(suffix), 0600);
}

// What libpq says of a failed COPY, as Qt's driver says it of a failed statement: the server's SQLSTATE (none when
// the connection failed) and its message.
QSqlError CopyError(PGconn* connection, const PGresult* result) {
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const char* message = result ? PQresultErrorMessage(result) : nullptr;
  if (!message || !*message) message = PQerrorMessage(connection);
  return QSqlError(QStringLiteral("COPY"), QString::fromUtf8(message).trimmed(), QSqlError::StatementError,
                   state ? QString::fromLatin1(state) : QString());
}

// The connection under Qt's PostgreSQL driver; null for another driver. Qt 6 names the handle's type after the
// struct behind libpq's typedef.
PGconn* PostgresConnection(const QSqlDatabase& db) {
  if (!db.driver()) return nullptr;
  const QVariant handle = db.driver()->handle();
  if (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0) return nullptr;
  return *static_cast<PGconn* const*>(handle.data());
}

// The server's own words for a database that is missing, in English and in Russian (its lc_messages).
bool SaysNoSuchDatabase(const QString& reason) {
  return (reason.contains(QLatin1String("database \"")) && reason.contains(QLatin1String("does not exist"))) ||
         (reason.contains(QStringLiteral("база данных")) && reason.contains(QStringLiteral("не существует")));
}

struct PgConnFinish {
  void operator()(PGconn* connection) const { PQfinish(connection); }
};

// Qt's driver tells only libpq's text of a refused connection, in the language of the server and of the locale;
// libpq itself tells whether a password was wanted or sent. So the connection is tried once more through libpq
// alone, with the same keywords and password.
ServerRefusal DiagnoseRefusal(const HistoryDsn& dsn, const QString& reason) {
  const QByteArray options = dsn.connectOptions.toUtf8();
  const QByteArray password = dsn.password.toUtf8();
  const char* keywords[] = {"dbname", dsn.password.isEmpty() ? nullptr : "password", nullptr};
  const char* values[] = {options.constData(), password.constData(), nullptr};
  std::unique_ptr<PGconn, PgConnFinish> probe(PQconnectdbParams(keywords, values, 1));
  if (!probe) return ServerRefusal::Other;
  if (PQstatus(probe.get()) == CONNECTION_OK) return ServerRefusal::Other;  // refused a moment ago only
  const QString probeReason = QString::fromUtf8(PQerrorMessage(probe.get()));
  if (SaysNoSuchDatabase(reason) || SaysNoSuchDatabase(probeReason)) return ServerRefusal::NoDatabase;
  if (PQconnectionNeedsPassword(probe.get())) return ServerRefusal::NoPassword;
  if (PQconnectionUsedPassword(probe.get())) return ServerRefusal::WrongPassword;
  if (PQpingParams(keywords, values, 1) == PQPING_NO_RESPONSE) return ServerRefusal::Unreachable;
  return ServerRefusal::Other;
}

QString RefusalText(ServerRefusal refusal) {
  switch (refusal) {
    case ServerRefusal::NoPassword:
      return QStringLiteral(
          "сервер просит пароль, а он не введён и не найден в ~/.pgpass (или в файле, названном в PGPASSFILE)");
    case ServerRefusal::WrongPassword:
      return QStringLiteral("сервер не принял пароль: неверен пароль или имя пользователя");
    case ServerRefusal::Unreachable:
      return QStringLiteral("сервер не отвечает: проверьте имя сервера и порт, включён ли сервер и есть ли сеть");
    case ServerRefusal::NoDatabase:
      return QStringLiteral("на сервере нет базы данных с таким именем");
    case ServerRefusal::Other:
      break;
  }
  return QStringLiteral("сервер отказал в подключении");
}

}  // namespace

sqlite3* HistoryDatabase::SqliteConnection() const {
  if (dsn_.Engine != HistoryDsn::EngineKind::SQLite || !db_.driver()) return nullptr;
  const QVariant handle = db_.driver()->handle();
  if (qstrcmp(handle.typeName(), "sqlite3*") != 0) return nullptr;
  return *static_cast<sqlite3* const*>(handle.data());
}

HistoryDatabase::HistoryDatabase(const HistoryDsn& dsn)
    : dsn_(dsn), dialect_(DialectFor(dsn.Engine)), connectionName_(NextConnectionName()) {
  KeepSqlWarningsInTheLog();
  if (!QSqlDatabase::isDriverAvailable(dialect_.driverName)) {
    const QString package = dsn_.Engine == HistoryDsn::EngineKind::SQLite ? QStringLiteral("libqt6sql6-sqlite")
                                                                          : QStringLiteral("libqt6sql6-psql");
    throw HistoryError(
        QStringLiteral("Не установлен драйвер базы данных %1 (пакет %2).").arg(dialect_.driverName, package));
  }
  db_ = QSqlDatabase::addDatabase(dialect_.driverName, connectionName_);
  try {
    if (dsn_.Engine == HistoryDsn::EngineKind::SQLite)
      OpenSqlite();
    else
      OpenPostgres();
    PrepareSchema();
  } catch (...) {
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName_);
    throw;
  }
}

HistoryDatabase::~HistoryDatabase() {
  db_.close();
  db_ = QSqlDatabase();
  QSqlDatabase::removeDatabase(connectionName_);
}

void HistoryDatabase::OpenSqlite() {
  const QFileInfo file(dsn_.sqlitePath);
  if (!MakePrivateFolders(file.absolutePath())) {
    throw HistoryError(
        QStringLiteral("Не удалось создать папку базы истории %1.").arg(QDir::toNativeSeparators(file.absolutePath())));
  }
  if (file.exists() && !file.isFile()) {
    throw HistoryError(
        QStringLiteral("%1 не файл базы истории.").arg(QDir::toNativeSeparators(file.absoluteFilePath())));
  }
  if (dsn_.sqlitePath == DefaultHistoryPath()) KeepDefaultHistoryPrivate(file);
  CreatePrivateFile(file.absoluteFilePath());
  db_.setDatabaseName(file.absoluteFilePath());
  db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kSqliteBusyTimeoutMs));
  if (!db_.open()) {
    throw HistoryError(QStringLiteral("Не удалось открыть базу истории %1: %2")
                           .arg(QDir::toNativeSeparators(file.absoluteFilePath()), Reason(db_.lastError())));
  }
  // The first statements read the file's header: a damaged file or one that is no database shows here.
  Run(QStringLiteral("PRAGMA foreign_keys = ON"));
  // Readers and one writer at a time without waiting for each other (several windows, velk-r7-cli).
  Run(QStringLiteral("PRAGMA journal_mode = WAL"));
}

void HistoryDatabase::OpenPostgres() {
  db_.setConnectOptions(dsn_.connectOptions);
  if (!dsn_.password.isEmpty()) db_.setPassword(dsn_.password);
  if (!db_.open()) {
    const QString reason = Reason(db_.lastError());
    const ServerRefusal refusal = DiagnoseRefusal(dsn_, reason);
    throw HistoryConnectionRefused(
        QStringLiteral("Не удалось подключиться к серверу истории: %1. Ответ: %2").arg(RefusalText(refusal), reason),
        refusal);
  }
  // libpq prints what the server says outside a statement (a session ended by its administrator) on standard
  // error; the failure reaches the user as the history's own message, the server's words go to the log.
  if (PGconn* connection = PostgresConnection(db_)) {
    PQsetNoticeProcessor(
        connection,
        [](void*, const char* message) { qCWarning(lcHistory).noquote() << QString::fromUtf8(message).trimmed(); },
        nullptr);
  }
}

int HistoryDatabase::ReadSchemaVersion() const {
  if (!db_.tables().contains(QStringLiteral("history_schema"))) return 0;
  QSqlQuery query = Run(QStringLiteral("SELECT version FROM history_schema"));
  if (!query.next()) throw HistoryError(QStringLiteral("В базе истории нет номера версии её таблиц: она повреждена."));
  return query.value(0).toInt();
}

void HistoryDatabase::PrepareSchema() {
  const auto refuseNewer = [](int version) {
    throw HistoryTooNew(QStringLiteral("База истории записана более новой версией программы (версия таблиц %1, "
                                       "эта программа знает версии до %2). Обновите программу; база "
                                       "оставлена без изменений.")
                            .arg(version)
                            .arg(kHistorySchemaVersion));
  };
  schemaVersion_ = ReadSchemaVersion();
  if (schemaVersion_ > kHistorySchemaVersion) refuseNewer(schemaVersion_);
  if (schemaVersion_ == kHistorySchemaVersion) return;
  WriteTransaction([&] {
    if (!dialect_.schemaLock.isEmpty()) Run(dialect_.schemaLock);
    // Another program may have built or migrated the tables while this one waited for the lock.
    int version = ReadSchemaVersion();
    if (version > kHistorySchemaVersion) refuseNewer(version);
    if (!dialect_.schemaOwner.isEmpty()) Run(dialect_.schemaOwner);
    for (++version; version <= kHistorySchemaVersion; ++version) {
      // Table definitions are not statements a server prepares; they are fixed texts of the program.
      for (const QString& statement : SchemaStep(version, dialect_)) Control(statement);
      Run(QStringLiteral("UPDATE history_schema SET version = ?"), {version});
    }
  });
  schemaVersion_ = kHistorySchemaVersion;
}

QSqlQuery HistoryDatabase::Prepare(const QString& sql) const {
  QSqlQuery query(db_);
  query.setForwardOnly(true);
  if (!query.prepare(sql)) Fail(query.lastError());
  return query;
}

void HistoryDatabase::Exec(QSqlQuery& query) const {
  if (!query.exec()) Fail(query.lastError());
}

// One reading of what went wrong, for every statement: a retry is worth it, the file is damaged, the row
// exists already, the server went away, or the server's own reason.
void HistoryDatabase::Fail(const QSqlError& error) const {
  if (IsTransient(dsn_, error)) throw TransientError(Reason(error));
  if (dsn_.Engine == HistoryDsn::EngineKind::SQLite && IsSqliteDamage(error)) {
    throw HistoryError(QStringLiteral("Файл базы истории %1 повреждён или не является базой SQLite (%2). "
                                      "Программа оставила его как есть.")
                           .arg(QDir::toNativeSeparators(dsn_.sqlitePath), Reason(error)));
  }
  if (IsUniqueViolation(dsn_, error)) throw HistoryConflict(Reason(error));
  if (ServerConnectionLost(error)) {
    throw HistoryError(QStringLiteral("Связь с сервером истории прервалась: %1").arg(Reason(error)));
  }
  throw HistoryError(QStringLiteral("Ошибка базы истории: %1").arg(Reason(error)));
}

QSqlQuery HistoryDatabase::Run(const QString& sql, const QVariantList& values) const {
  QSqlQuery query = Prepare(sql);
  for (const QVariant& value : values) query.addBindValue(value);
  Exec(query);
  return query;
}

void HistoryDatabase::CopyIn(const QString& sql, const std::function<bool(CopyRows& batch)>& fill) {
  PGconn* connection = PostgresConnection(db_);
  // Every statement of Qt's driver has been read to its end (queries are finished before), so the connection is
  // idle inside the transaction; anything else would mix this COPY with the driver's own traffic.
  if (!connection || PQtransactionStatus(connection) != PQTRANS_INTRANS) {
    throw HistoryError(QStringLiteral("Ошибка базы истории: массовая запись начата вне транзакции."));
  }
  PGresult* started = PQexec(connection, sql.toUtf8().constData());
  if (PQresultStatus(started) != PGRES_COPY_IN) {
    const QSqlError error = CopyError(connection, started);
    PQclear(started);
    while (PGresult* rest = PQgetResult(connection)) PQclear(rest);
    Fail(error);
  }
  PQclear(started);
  const auto send = [connection](const QByteArray& data) {
    return PQputCopyData(connection, data.constData(), static_cast<int>(data.size())) == 1;
  };
  bool sent = send(CopyRows::Header());
  CopyRows batch;
  try {
    for (bool more = sent; more;) {
      batch.Clear();
      more = fill(batch);
      if (!batch.Data().isEmpty() && !send(batch.Data())) sent = more = false;
    }
  } catch (...) {
    // The caller gave up: the COPY ends with an error so that the connection can roll the transaction back.
    PQputCopyEnd(connection, "cancelled");
    while (PGresult* rest = PQgetResult(connection)) PQclear(rest);
    throw;
  }
  if (sent) sent = send(CopyRows::Trailer());
  // A COPY whose rows could not all be sent is ended with an error, so that the server keeps none of them.
  const bool ended = PQputCopyEnd(connection, sent ? nullptr : "interrupted") == 1;
  // The server's own reason (a session ended by its administrator, a broken constraint) comes first; libpq's
  // account of the connection only when the server gave none.
  QSqlError error;
  while (PGresult* result = PQgetResult(connection)) {
    if (PQresultStatus(result) != PGRES_COMMAND_OK && !error.isValid()) error = CopyError(connection, result);
    PQclear(result);
  }
  if (error.isValid()) Fail(error);
  if (!sent || !ended) Fail(CopyError(connection, nullptr));
}

bool HistoryDatabase::ServerConnectionLost(const QSqlError& error) const {
  if (dsn_.Engine != HistoryDsn::EngineKind::PostgreSQL || !db_.driver()) return false;
  // Connection failures (class 08) and a server shut down or the session ended by its administrator.
  const QString state = error.nativeErrorCode();
  if (state.startsWith(QLatin1String("08")) || state.startsWith(QLatin1String("57P"))) return true;
  // Every error of a statement the server ran carries its SQLSTATE: one without came from the connection.
  if (state.isEmpty()) return true;
  PGconn* connection = PostgresConnection(db_);
  if (!connection) return false;
  return PQstatus(connection) == CONNECTION_BAD;
}

// Transaction control and table definitions are not statements a server prepares: they run as they stand.
void HistoryDatabase::Control(const QString& sql) const {
  QSqlQuery query(db_);
  if (!query.exec(sql)) Fail(query.lastError());
}

void HistoryDatabase::Begin() {
  Control(dialect_.beginWrite);
}

void HistoryDatabase::Commit() {
  Control(QStringLiteral("COMMIT"));
}

void HistoryDatabase::Rollback() noexcept {
  QSqlQuery query(db_);
  query.exec(QStringLiteral("ROLLBACK"));
}

void HistoryDatabase::WriteTransaction(const std::function<void()>& work) {
  for (int attempt = 1;; ++attempt) {
    try {
      Begin();
      work();
      Commit();
      return;
    } catch (const TransientError& error) {
      Rollback();
      if (attempt == kTransactionAttempts) {
        throw HistoryError(QStringLiteral("База истории занята другой программой: %1").arg(error.Message()));
      }
      QThread::msleep(50 * attempt);
    } catch (...) {
      Rollback();
      throw;
    }
  }
}

QString HistoryDatabase::CurrentUser() const {
  if (dialect_.currentUser.isEmpty()) return LoginName();
  QSqlQuery query = Run(dialect_.currentUser);
  return query.next() ? query.value(0).toString() : LoginName();
}

}  // namespace velk
