/*
 * Turns the history setting into a HistoryDsn and converts a PostgreSQL target to and from the
 * server form's fields. Both PostgreSQL paths let libpq's PQconninfoParse read the text.
 * ParseHistoryDsn refuses passwords and semicolons and rebuilds a quoted keyword string with a
 * timeout. ServerFormOf splits the keywords into the four form fields and keeps the rest, secrets
 * dropped, in `other`. ServerFormTarget writes the fields back behind "postgresql:", so its output
 * is what ParseHistoryDsn reads again.
 */
#include "history/HistoryDsn.h"

#include <libpq-fe.h>

#include <QDir>
#include <QStandardPaths>
#include <QStringList>
#include <memory>

#include "base/IniFile.h"
#include "history/HistoryError.h"

namespace velk {

namespace {

const QString kSqlitePrefix = QStringLiteral("sqlite:");
const QString kPostgresPrefix = QStringLiteral("postgresql:");
// Keywords whose values are secrets libpq must find on its own.
const QStringList kSecretKeywords{QStringLiteral("password"), QStringLiteral("sslpassword")};

struct ConninfoFree {
  void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};

// Backslashes are doubled before quotes are escaped, so the backslashes added for quotes are not
// doubled again; for example it's becomes 'it\'s' and a\b becomes 'a\\b'.
QString Quoted(const QString& value) {
  QString escaped = value;
  escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  escaped.replace(QLatin1Char('\''), QStringLiteral("\\'"));
  return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

// Parses with libpq itself, so that the program and the server agree on every keyword, quote and URI.
QString PostgresConnectOptions(const QString& conninfo) {
  char* error = nullptr;
  const QByteArray text = conninfo.toUtf8();
  // The unique_ptr frees libpq's option array on every way out, the throws inside the loop
  // included.
  std::unique_ptr<PQconninfoOption, ConninfoFree> options(PQconninfoParse(text.constData(), &error));
  if (!options) {
    // libpq's reason quotes the text it could not read, a password in it included: it is not shown.
    PQfreemem(error);
    throw HistoryError(
        QStringLiteral("Строка подключения к серверу истории не разобрана: проверьте её запись (ключевые слова, "
                       "кавычки, адрес вида postgresql://сервер/база). Сама строка не выводится: в ней может "
                       "быть пароль."));
  }
  QStringList keywords;
  bool hasTimeout = false;
  // The array ends at the entry with a null keyword; options the text did not set have a null val
  // and are not passed on.
  for (const PQconninfoOption* o = options.get(); o->keyword; ++o) {
    if (!o->val) continue;
    const QString keyword = QString::fromUtf8(o->keyword);
    const QString value = QString::fromUtf8(o->val);
    if (kSecretKeywords.contains(keyword)) {
      throw HistoryError(
          QStringLiteral("В строке подключения к серверу истории указан пароль (%1). Программа не хранит и не передаёт "
                         "пароли: уберите его из настройки и запишите в ~/.pgpass (или в файл, названный в PGPASSFILE, "
                         "или в файл служб PostgreSQL).")
              .arg(keyword));
    }
    // The driver turns every ';' of its options into a blank.
    if (value.contains(QLatin1Char(';'))) {
      throw HistoryError(
          QStringLiteral("В строке подключения к серверу истории значение «%1» содержит точку с запятой: так "
                         "его передать нельзя.")
              .arg(keyword));
    }
    // A connect_timeout the user wrote is kept as it is; the default below is added only when
    // there is none.
    hasTimeout = hasTimeout || keyword == QLatin1String("connect_timeout");
    keywords << keyword + QLatin1Char('=') + Quoted(value);
  }
  // A server that does not answer must not freeze the window for libpq's default of forever.
  if (!hasTimeout) keywords << QStringLiteral("connect_timeout=10");
  // For example "host=db dbname=h" becomes "host='db' dbname='h' connect_timeout=10".
  return keywords.join(QLatin1Char(' '));
}

const QStringList kFormKeywords{QStringLiteral("host"), QStringLiteral("port"), QStringLiteral("dbname"),
                                QStringLiteral("user")};

}  // namespace

QString ServerFormTarget(const HistoryServerForm& form) {
  QStringList keywords;
  const QStringList values{form.host, form.port, form.database, form.user};
  // kFormKeywords and values are in the same order, so the index pairs each field with its
  // keyword; blank fields are left out so that libpq's defaults apply.
  for (int i = 0; i < kFormKeywords.size(); ++i) {
    const QString value = values[i].trimmed();
    if (!value.isEmpty()) keywords << kFormKeywords[i] + QLatin1Char('=') + Quoted(value);
  }
  // `other` is appended untouched because ServerFormOf stores it already quoted.
  if (!form.other.trimmed().isEmpty()) keywords << form.other.trimmed();
  return kPostgresPrefix + keywords.join(QLatin1Char(' '));
}

std::optional<HistoryServerForm> ServerFormOf(const QString& target) {
  const QString value = target.trimmed();
  if (!value.startsWith(kPostgresPrefix)) return std::nullopt;
  const bool uri = value.startsWith(QLatin1String("postgresql://"));
  // As in ParseHistoryDsn, a URI is parsed whole and a keyword text without its prefix.
  const QByteArray text = (uri ? value : value.mid(kPostgresPrefix.size())).toUtf8();
  char* error = nullptr;
  std::unique_ptr<PQconninfoOption, ConninfoFree> options(PQconninfoParse(text.constData(), &error));
  if (!options) {
    // A text libpq cannot read gives no form rather than an error, and libpq's reason is freed
    // without being shown.
    PQfreemem(error);
    return std::nullopt;
  }
  HistoryServerForm form;
  QStringList other;
  for (const PQconninfoOption* o = options.get(); o->keyword; ++o) {
    if (!o->val) continue;
    const QString keyword = QString::fromUtf8(o->keyword);
    const QString val = QString::fromUtf8(o->val);
    if (keyword == QLatin1String("host"))
      form.host = val;
    else if (keyword == QLatin1String("port"))
      form.port = val;
    else if (keyword == QLatin1String("dbname"))
      form.database = val;
    else if (keyword == QLatin1String("user"))
      form.user = val;
    else if (!kSecretKeywords.contains(keyword))
      other << keyword + QLatin1Char('=') + Quoted(val);
  }
  form.other = other.join(QLatin1Char(' '));
  return form;
}

QString HistoryDsn::Description() const {
  // connectOptions never holds a password, because PostgresConnectOptions refuses one; the
  // password field is not shown.
  if (Engine == EngineKind::SQLite) return QDir::toNativeSeparators(sqlitePath);
  return QStringLiteral("PostgreSQL: %1").arg(connectOptions);
}

HistoryDsn ParseHistoryDsn(const QString& text) {
  const QString value = text.trimmed();
  HistoryDsn dsn;
  if (value.isEmpty()) {
    // An empty setting means the user's default SQLite file.
    dsn.sqlitePath = DefaultHistoryPath();
    return dsn;
  }
  if (value.startsWith(kSqlitePrefix)) {
    dsn.sqlitePath = value.mid(kSqlitePrefix.size());
    if (dsn.sqlitePath.isEmpty()) throw HistoryError(QStringLiteral("После «sqlite:» не указан файл истории."));
    // A relative path is resolved against the working directory at parse time; for example
    // "sqlite:data/h.sqlite" run from /home/u gives /home/u/data/h.sqlite.
    dsn.sqlitePath = QDir::cleanPath(QDir::current().absoluteFilePath(dsn.sqlitePath));
    return dsn;
  }
  if (value.startsWith(kPostgresPrefix)) {
    dsn.Engine = HistoryDsn::EngineKind::PostgreSQL;
    // "postgresql://…" is a URI as a whole; "postgresql:" before keywords is only the engine's name.
    const bool uri = value.startsWith(QLatin1String("postgresql://"));
    dsn.connectOptions = PostgresConnectOptions(uri ? value : value.mid(kPostgresPrefix.size()));
    return dsn;
  }
  throw HistoryError(
      QStringLiteral("Неизвестный вид базы истории: ожидается пустое значение, «sqlite:ФАЙЛ» или "
                     "«postgresql:host=… dbname=… user=…»."));
}

QString DefaultHistoryPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         QStringLiteral("/velk-r7/history.sqlite");
}

QString ReadHistoryDatabaseSetting(const QString& iniPath) {
  return TIniFile(iniPath).ReadString(QStringLiteral("History"), QStringLiteral("Database"), QString());
}

}  // namespace velk
