// The history on a PostgreSQL server: a server that is down, a login refused, a connection lost in the middle of
// an add, passwords from libpq's password file or typed for one connection (never in the DSN), and a team with one role
// per inspector.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include "HistoryTestSupport.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryError.h"
#include "history/HistoryLog.h"
#include "history/HistoryStore.h"

namespace velk {
namespace {

using testing::TestDatabase;

// Returns the message of the HistoryError thrown while the history at dsn is opened, or an empty
// string when it opens. The database closes at the end of the try block, and any other exception
// type propagates.
QString FailureOf(const QString& dsn) {
  try {
    HistoryDatabase database(ParseHistoryDsn(dsn));
  } catch (const HistoryError& error) {
    return error.Message();
  }
  return {};
}

// What libpq itself says when it connects with these keywords (in the language of the locale): the program's
// message must carry it.
QString LibpqReason(const QString& keywords) {
  // PQconnectdb returns a connection object even when it fails. Only the first line of libpq's
  // error text is kept, trimmed. It is empty if libpq connected, and PQfinish frees the object in
  // every case.
  PGconn* connection = PQconnectdb(keywords.toUtf8().constData());
  const QString reason = QString::fromUtf8(PQerrorMessage(connection)).section(QLatin1Char('\n'), 0, 0).trimmed();
  PQfinish(connection);
  return reason;
}

// The prefix, an underscore and the first 12 of the 32 hex digits of a fresh UUID. PostgreSQL
// roles are cluster-wide and outlive the test database, so each run needs new names.
QString UniqueRole(const char* prefix) {
  return QStringLiteral("%1_%2").arg(QLatin1String(prefix), QUuid::createUuid().toString(QUuid::Id128).left(12));
}

// Sets an environment variable for the scope.
class ServerEnvironment {
 public:
  // A null saved_ records that the variable was unset, and the destructor then unsets it again
  // instead of setting it to an empty value. name_ is kept as a pointer, so it must outlive the
  // object, as the string literals used here do.
  ServerEnvironment(const char* name, const QByteArray& value) : name_(name), saved_(qgetenv(name)) {
    qputenv(name, value);
  }
  ~ServerEnvironment() {
    if (saved_.isNull())
      qunsetenv(name_);
    else
      qputenv(name_, saved_);
  }

 private:
  const char* name_;
  QByteArray saved_;
};

class HistoryServerTest : public ::testing::Test {
 protected:
  // Writes a project named <survey>-<points>.cdsm, reads it back as a new survey and sets its
  // object. The same arguments reuse, and overwrite, the same file.
  NewSurvey Survey(const QString& object, int survey, int points) {
    const QString path = files_.filePath(QStringLiteral("%1-%2.cdsm").arg(survey).arg(points));
    EXPECT_TRUE(testing::WriteProject(path, testing::SurveyRows(survey, points)));
    NewSurvey s = NewSurveyFromFile(path);
    s.object = object;
    return s;
  }
  TestDatabase db_{HistoryDsn::EngineKind::PostgreSQL};
  QTemporaryDir files_;
};

TEST_F(HistoryServerTest, ServerThatIsDownIsNamedWithItsReason) {
  // A socket directory that does not exist, so the first test needs no running server.
  const QString keywords = QStringLiteral("host=/nonexistent/velk-socket dbname=h");
  const QString message = FailureOf(QStringLiteral("postgresql:") + keywords);
  EXPECT_TRUE(message.startsWith(QStringLiteral("Не удалось подключиться к серверу истории: ")))
      << message.toStdString();
  const QString reason = LibpqReason(keywords);
  ASSERT_FALSE(reason.isEmpty());
  // After the Russian prefix, the message must carry libpq's own reason for the same keywords.
  EXPECT_TRUE(message.contains(reason)) << message.toStdString() << "\n" << reason.toStdString();
}

TEST_F(HistoryServerTest, RefusedLoginGivesTheServersReason) {
  if (!db_.Ready()) return;
  const QString message =
      FailureOf(QStringLiteral("postgresql:%1 dbname=%2 user=velk_nobody").arg(db_.Server(), db_.Name()));
  EXPECT_TRUE(message.startsWith(QStringLiteral("Не удалось подключиться к серверу истории: ")))
      << message.toStdString();
  // The server's own refusal text, in English, must come through inside the message.
  EXPECT_TRUE(message.contains(QStringLiteral("role \"velk_nobody\" does not exist"))) << message.toStdString();
}

TEST_F(HistoryServerTest, PasswordComesFromThePasswordFileOnly) {
  if (!db_.Ready()) return;
  const QString role = UniqueRole("velk_pw");
  const QString password = QUuid::createUuid().toString(QUuid::Id128);
  db_.Admin()->Exec(
      QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2' IN ROLE velk_password_users").arg(role, password));
  db_.Admin()->Exec(QStringLiteral("GRANT ALL ON DATABASE %1 TO %2").arg(db_.Name(), role));
  db_.Admin()->Exec(QStringLiteral("GRANT ALL ON SCHEMA public TO %1").arg(role));
  // Server() starts with a host=... keyword. The first space-separated word without its 5
  // characters "host=" is the socket directory; "host=/tmp/s port=5432" gives "/tmp/s".
  const QString socket = db_.Server().section(QLatin1Char(' '), 0, 0).mid(5);
  const QString dsn = QStringLiteral("postgresql:host=%1 dbname=%2 user=%3").arg(socket, db_.Name(), role);

  QTemporaryDir home;
  const QString passFile = home.filePath(QStringLiteral("pgpass"));
  QFile pass(passFile);
  ASSERT_TRUE(pass.open(QIODevice::WriteOnly));
  // One libpq password-file line, host:port:database:user:password, with wildcards for all but
  // user and password.
  pass.write(QStringLiteral("*:*:*:%1:%2\n").arg(role, password).toUtf8());
  pass.close();
  // libpq ignores a password file that group or others can read, so it is limited to the owner.
  pass.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

  {
    // With the password file pointing nowhere, no password can be found and the login is refused.
    // libpq is asked with the same keywords, without the "postgresql:" prefix.
    ServerEnvironment noFile("PGPASSFILE", home.filePath(QStringLiteral("missing")).toUtf8());
    const QString message = FailureOf(dsn);
    EXPECT_TRUE(message.startsWith(QStringLiteral("Не удалось подключиться к серверу истории: ")))
        << message.toStdString();
    const QString reason = LibpqReason(dsn.mid(QStringLiteral("postgresql:").size()));
    ASSERT_FALSE(reason.isEmpty());
    EXPECT_TRUE(message.contains(reason)) << message.toStdString() << "\n" << reason.toStdString();
  }
  // With the file in place, the same DSN logs in as the new role.
  ServerEnvironment withFile("PGPASSFILE", passFile.toUtf8());
  HistoryDatabase database(ParseHistoryDsn(dsn));
  EXPECT_EQ(database.CurrentUser(), role);
}

TEST_F(HistoryServerTest, APasswordTypedForOneConnectionLogsInAndIsShownNowhere) {
  if (!db_.Ready()) return;
  const QString role = UniqueRole("velk_typed");
  const QString password = QUuid::createUuid().toString(QUuid::Id128);
  db_.Admin()->Exec(
      QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2' IN ROLE velk_password_users").arg(role, password));
  db_.Admin()->Exec(QStringLiteral("GRANT ALL ON DATABASE %1 TO %2").arg(db_.Name(), role));
  db_.Admin()->Exec(QStringLiteral("GRANT ALL ON SCHEMA public TO %1").arg(role));
  const QString socket = db_.Server().section(QLatin1Char(' '), 0, 0).mid(5);
  QTemporaryDir home;
  ServerEnvironment noFile("PGPASSFILE", home.filePath(QStringLiteral("missing")).toUtf8());
  HistoryDsn dsn =
      ParseHistoryDsn(QStringLiteral("postgresql:host=%1 dbname=%2 user=%3").arg(socket, db_.Name(), role));

  // A wrong password built from the right one. The refusal must not show it, which would also show
  // the real password inside it.
  dsn.password = QStringLiteral("wrong") + password;
  try {
    HistoryDatabase refused(dsn);
    ADD_FAILURE() << "logged in with a wrong password";
  } catch (const HistoryError& error) {
    EXPECT_FALSE(error.Message().contains(password)) << error.what();
  }
  dsn.password = password;
  HistoryDatabase database(dsn);
  EXPECT_EQ(database.CurrentUser(), role);
  // The DSN's description must not show the typed password.
  EXPECT_FALSE(dsn.Description().contains(password));
}

// A refused connection says why in Russian, with libpq's own words after it; the window asks for the password
// again on the first two.
TEST_F(HistoryServerTest, ARefusedConnectionSaysWhyInRussian) {
  if (!db_.Ready()) return;
  const QString role = UniqueRole("velk_why");
  const QString password = QUuid::createUuid().toString(QUuid::Id128);
  db_.Admin()->Exec(
      QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2' IN ROLE velk_password_users").arg(role, password));
  db_.Admin()->Exec(QStringLiteral("GRANT ALL ON DATABASE %1 TO %2").arg(db_.Name(), role));
  db_.Admin()->Exec(QStringLiteral("GRANT ALL ON SCHEMA public TO %1").arg(role));
  const QString socket = db_.Server().section(QLatin1Char(' '), 0, 0).mid(5);
  QTemporaryDir home;
  ServerEnvironment noFile("PGPASSFILE", home.filePath(QStringLiteral("missing")).toUtf8());
  // target holds libpq keywords without the engine prefix. password is what is typed for the
  // connection, and says is the Russian reason that must follow the common prefix.
  struct Case {
    const char* label;
    QString target;
    QString password;
    ServerRefusal reason;
    QString says;
  };
  // "server not running" points host at home, an existing directory with no socket in it. Port 1
  // on the loopback address has nothing listening.
  const Case cases[] = {
      {"no password", QStringLiteral("host=%1 dbname=%2 user=%3").arg(socket, db_.Name(), role), QString(),
       ServerRefusal::NoPassword, QStringLiteral("сервер просит пароль, а он не введён и не найден в ~/.pgpass")},
      {"wrong password", QStringLiteral("host=%1 dbname=%2 user=%3").arg(socket, db_.Name(), role),
       QStringLiteral("wrong") + password, ServerRefusal::WrongPassword, QStringLiteral("сервер не принял пароль")},
      {"no such database", QStringLiteral("host=%1 dbname=velk_no_such_db user=%2").arg(socket, role), password,
       ServerRefusal::NoDatabase, QStringLiteral("на сервере нет базы данных с таким именем")},
      {"server not running", QStringLiteral("host=%1 dbname=h").arg(home.path()), QString(), ServerRefusal::Unreachable,
       QStringLiteral("сервер не отвечает")},
      {"nothing listens on the port", QStringLiteral("host=127.0.0.1 port=1 dbname=h"), QString(),
       ServerRefusal::Unreachable, QStringLiteral("сервер не отвечает")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HistoryDsn dsn = ParseHistoryDsn(QStringLiteral("postgresql:") + c.target);
    dsn.password = c.password;
    try {
      HistoryDatabase refused(dsn);
      ADD_FAILURE() << "connected";
    } catch (const HistoryConnectionRefused& error) {
      EXPECT_EQ(error.Reason(), c.reason);
      EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Не удалось подключиться к серверу истории: ") + c.says))
          << error.what();
      // A typed password goes into the keywords in quotes, so libpq makes the same attempt and
      // gives the same reason.
      const QString keywords =
          c.password.isEmpty() ? c.target : c.target + QStringLiteral(" password='%1'").arg(c.password);
      EXPECT_TRUE(error.Message().contains(LibpqReason(keywords))) << error.what();
      // The real password must appear in none of the messages, the wrong-password case included.
      EXPECT_FALSE(error.Message().contains(password)) << error.what();
    }
  }
  // The right password and a password file both log in.
  HistoryDsn typed =
      ParseHistoryDsn(QStringLiteral("postgresql:host=%1 dbname=%2 user=%3").arg(socket, db_.Name(), role));
  typed.password = password;
  EXPECT_EQ(HistoryDatabase(typed).CurrentUser(), role);
}

TEST_F(HistoryServerTest, ConnectionLostInTheMiddleOfAnAddLeavesNothing) {
  if (!db_.Ready()) return;
  HistoryDatabase database(ParseHistoryDsn(db_.Dsn()));
  HistoryStore store(database);
  store.AddSurvey(Survey(QStringLiteral("Трубопровод К-3"), 0, 10));
  const NewSurvey big = Survey(QStringLiteral("Трубопровод К-3"), 1, 2000);
  // cut makes the callback terminate the connections on its first call only. Every other backend
  // of this database is ended, the store's included; the admin session itself is spared by
  // pg_backend_pid.
  bool cut = false;
  try {
    store.AddSurvey(big, [&](int) {
      if (cut) return;
      cut = true;
      db_.Admin()->Exec(
          QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                         "WHERE datname = current_database() AND pid <> pg_backend_pid()"));
    });
    // Reached only if AddSurvey returns after its connection was ended.
    FAIL() << "the add went on without its connection";
  } catch (const HistoryError& error) {
    EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Связь с сервером истории прервалась: "))) << error.what();
    EXPECT_TRUE(error.Message().contains(QStringLiteral("terminating connection"))) << error.what();
  }
  auto admin = db_.Admin();
  // Only the first survey and its 10 readings remain. The interrupted add left no survey and no
  // reading.
  EXPECT_EQ(admin->Exec(QStringLiteral("SELECT COUNT(*) FROM surveys")).toInt(), 1);
  EXPECT_EQ(admin->Exec(QStringLiteral("SELECT COUNT(*) FROM readings")).toInt(), 10);
  // A new connection adds it whole.
  HistoryDatabase again(ParseHistoryDsn(db_.Dsn()));
  HistoryStore(again).AddSurvey(big);
  EXPECT_EQ(admin->Exec(QStringLiteral("SELECT COUNT(*) FROM readings")).toInt(), 2010);
}

// What the server says beside a statement (a notice, a session ended while idle) goes to the history's log:
// libpq would print it on standard error, where velk-r7-cli's output and the window's terminal are.
QStringList* capturedHistoryLog = nullptr;
// Keeps only messages of the history log category and drops everything else while installed. It
// also drops everything when no list is set.
void CaptureHistoryLog(QtMsgType, const QMessageLogContext& context, const QString& message) {
  if (capturedHistoryLog && context.category && QByteArray(context.category) == lcHistory().categoryName())
    capturedHistoryLog->append(message);
}

TEST_F(HistoryServerTest, ServerNoticesGoToTheHistoryLog) {
  if (!db_.Ready()) return;
  HistoryDatabase database(ParseHistoryDsn(db_.Dsn()));
  QStringList log;
  capturedHistoryLog = &log;
  const QtMessageHandler previous = qInstallMessageHandler(CaptureHistoryLog);
  // DROP TABLE IF EXISTS on a missing table makes the server send a notice. It must reach the
  // history log exactly once.
  QSqlQuery(database.Connection()).exec(QStringLiteral("DROP TABLE IF EXISTS no_such_table_here"));
  // The previous handler is restored and the pointer cleared before any assertion, since log goes
  // out of scope when the test ends.
  qInstallMessageHandler(previous);
  capturedHistoryLog = nullptr;
  ASSERT_EQ(log.size(), 1);
  EXPECT_TRUE(log.front().contains(QStringLiteral("no_such_table_here"))) << log.front().toStdString();
}

// The team's server as the README sets it up: a database owned by a group role, one login role per inspector in
// that group. Whoever comes first builds the tables; every other inspector may add to them and is recorded.
TEST_F(HistoryServerTest, EveryInspectorOfTheTeamMayAdd) {
  if (!db_.Ready()) return;
  const QString team = UniqueRole("velk_team");
  const QString ivanov = UniqueRole("ivanov");
  const QString petrova = UniqueRole("petrova");
  auto admin = db_.Admin();
  // The team role cannot log in but owns the database. Both inspectors are login roles inside it.
  admin->Exec(QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(team));
  admin->Exec(QStringLiteral("CREATE ROLE %1 LOGIN IN ROLE %2").arg(ivanov, team));
  admin->Exec(QStringLiteral("CREATE ROLE %1 LOGIN IN ROLE %2").arg(petrova, team));
  admin->Exec(QStringLiteral("ALTER DATABASE %1 OWNER TO %2").arg(db_.Name(), team));
  const QString socket = db_.Server().section(QLatin1Char(' '), 0, 0).mid(5);
  const auto dsnOf = [&](const QString& role) {
    return ParseHistoryDsn(QStringLiteral("postgresql:host=%1 dbname=%2 user=%3").arg(socket, db_.Name(), role));
  };
  {
    // The first inspector's connection is closed at the end of this block, before the second one
    // connects. This first add is the one that creates the tables.
    HistoryDatabase first(dsnOf(ivanov));
    HistoryStore(first).AddSurvey(Survey(QStringLiteral("Резервуар РВС-5000"), 0, 5));
  }
  HistoryDatabase second(dsnOf(petrova));
  HistoryStore store(second);
  store.AddSurvey(Survey(QStringLiteral("Резервуар РВС-5000"), 1, 5));
  const std::vector<HistorySurveyInfo> surveys = store.Surveys(QStringLiteral("Резервуар РВС-5000"));
  ASSERT_EQ(surveys.size(), 2u);
  // addedBy records the login role of whoever added each survey, in the order of the surveys.
  EXPECT_EQ(surveys[0].addedBy, ivanov);
  EXPECT_EQ(surveys[1].addedBy, petrova);
  // The second inspector may remove a survey the first one added. The readings table then belongs
  // to the team role, not to the inspector who created it.
  store.RemoveSurvey(surveys[0].id);
  EXPECT_EQ(admin->Exec(QStringLiteral("SELECT tableowner FROM pg_tables WHERE tablename = 'readings'")).toString(),
            team);
}

}  // namespace
}  // namespace velk
