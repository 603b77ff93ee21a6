#pragma once
// Where the survey history lives. The setting [History] Database (or velk-r7-cli's --database) names it:
//   (empty)                      the SQLite file $XDG_DATA_HOME/velk-r7/history.sqlite of this user
//   sqlite:PATH                  another SQLite file
//   postgresql:KEY=VALUE ...     a PostgreSQL server, as a libpq keyword string (host=… dbname=… user=…)
//   postgresql://…               the same as a libpq connection URI
// A password never belongs here: the settings file is plain text and a command line is visible to every
// user of the computer. libpq finds it in ~/.pgpass, PGPASSFILE or a service file; a DSN that carries one is
// refused.
#include <QString>
#include <optional>

namespace velk {

struct HistoryDsn {
  enum class EngineKind { SQLite, PostgreSQL };
  EngineKind Engine = EngineKind::SQLite;
  QString sqlitePath;      // SQLite: the database file
  QString connectOptions;  // PostgreSQL: the libpq keyword string the driver is given
  // PostgreSQL: a password the user typed for this connection alone; kept in memory only, never written, shown or
  // logged. Empty: libpq finds one itself (~/.pgpass, PGPASSFILE, a service file) or needs none.
  QString password;

  // What the user is shown: the file, or the server's keywords (there is never a password among them).
  QString Description() const;
};

// Throws HistoryError (a Russian message that never repeats the text: it may hold a password) for a value it
// cannot use.
HistoryDsn ParseHistoryDsn(const QString& text);

// A team server as the inspector fills it in: each field is one libpq keyword, empty ones left to libpq's
// defaults (a local socket, port 5432, the database and user named as the login). `other` keeps keywords of a
// remembered target that the form has no field for (sslmode, a service name…), already quoted.
struct HistoryServerForm {
  QString host;
  QString port;
  QString database;
  QString user;
  QString other;
  bool operator==(const HistoryServerForm&) const = default;
};

// "postgresql:host='…' port='…' dbname='…' user='…'": what ParseHistoryDsn takes and the settings remember.
QString ServerFormTarget(const HistoryServerForm& form);
// The fields of a "postgresql:…" target (keywords or URI); none for a file, an empty text or a text libpq cannot
// read. A password among the keywords is left out.
std::optional<HistoryServerForm> ServerFormOf(const QString& target);

// $XDG_DATA_HOME/velk-r7/history.sqlite (~/.local/share/velk-r7/history.sqlite when XDG_DATA_HOME is not set).
QString DefaultHistoryPath();

// [History] Database of the settings file at iniPath; empty when not set.
QString ReadHistoryDatabaseSetting(const QString& iniPath);

}  // namespace velk
