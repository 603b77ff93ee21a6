// Where the history lives: the setting's forms, and passwords kept out of it.
#include <gtest/gtest.h>

#include <QDir>
#include <QStandardPaths>

#include "common/CaseNames.h"
#include "history/HistoryDsn.h"
#include "history/HistoryError.h"

namespace velk {
namespace {

using testing::NameFromLabel;

struct RefusedCase {
  const char* Label;
  const char* Dsn;
  const char* MessagePart;  // what the message must say
  const char* Secret;       // what it must never repeat (empty: nothing)
};
// Lets gtest show a failing parameter by its label alone rather than printing the raw DSN and
// secret fields.
void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.Label;
}

class HistoryDsnRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(HistoryDsnRefused, SaysWhyAndNeverRepeatsTheSecret) {
  const RefusedCase& c = GetParam();
  try {
    ParseHistoryDsn(QString::fromUtf8(c.Dsn));
    // Reaching this line means no HistoryError was thrown, so the case fails. Exceptions of any
    // other type are not caught here and fail the test through gtest.
    FAIL() << "accepted " << c.Dsn;
  } catch (const HistoryError& error) {
    EXPECT_TRUE(error.Message().contains(QString::fromUtf8(c.MessagePart))) << error.what();
    // An empty Secret makes *c.Secret the terminating null character, so cases with nothing to
    // hide skip this check.
    if (*c.Secret) {
      EXPECT_FALSE(error.Message().contains(QString::fromUtf8(c.Secret))) << error.what();
    }
  }
}

// Passwords are refused in keyword, quoted, URI and sslpassword forms. So are strings that fail to
// parse while a password-like word is present, and even then the error must not echo it. The last
// argument builds each test's name from its Label field.
INSTANTIATE_TEST_SUITE_P(
    Forms, HistoryDsnRefused,
    ::testing::Values(
        RefusedCase{"password keyword", "postgresql:host=db dbname=h user=ivanov password=Secret1", "пароль",
                    "Secret1"},
        RefusedCase{"quoted password", "postgresql:dbname=h password='a b Secret2'", "пароль", "Secret2"},
        RefusedCase{"password in a URI", "postgresql://ivanov:Secret3@db/h", "пароль", "Secret3"},
        RefusedCase{"ssl key password", "postgresql:dbname=h sslpassword=Secret4", "пароль", "Secret4"},
        RefusedCase{"unknown keyword", "postgresql:dbname=h colour=red", "не разобрана", ""},
        RefusedCase{"malformed URI with a password", "postgresql://ivanov:Sekr3t!@[bad/db", "не разобрана", "Sekr3t"},
        RefusedCase{"password without its keyword", "postgresql:dbname=h user=ivanov Sekr3t", "не разобрана", "Sekr3t"},
        RefusedCase{"semicolon in a value", "postgresql:dbname='a;b'", "точку с запятой", ""},
        RefusedCase{"unknown engine", "postgres:dbname=h", "Неизвестный вид", ""},
        RefusedCase{"sqlite without a file", "sqlite:", "не указан файл", ""}),
    NameFromLabel<&RefusedCase::Label>());

TEST(HistoryDsn, EmptyMeansTheUsersOwnSqliteFile) {
  // A string of blanks counts as empty. The parse then falls back to an SQLite file under the
  // generic data location with the fixed suffix velk-r7/history.sqlite.
  const HistoryDsn dsn = ParseHistoryDsn(QStringLiteral("  "));
  EXPECT_EQ(dsn.Engine, HistoryDsn::EngineKind::SQLite);
  EXPECT_EQ(dsn.sqlitePath, QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                QStringLiteral("/velk-r7/history.sqlite"));
}

TEST(HistoryDsn, DefaultFollowsXdgDataHome) {
  // The old value is kept as a QByteArray so an unset variable (null) can be told apart from an
  // empty one. It is restored before the check, so a failed expectation still leaves the
  // environment as it was.
  const QByteArray saved = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", "/srv/inspector-data");
  const QString path = DefaultHistoryPath();
  if (saved.isNull())
    qunsetenv("XDG_DATA_HOME");
  else
    qputenv("XDG_DATA_HOME", saved);
  EXPECT_EQ(path, QStringLiteral("/srv/inspector-data/velk-r7/history.sqlite"));
}

TEST(HistoryDsn, SqliteFileIsTakenFromTheCurrentFolder) {
  // A relative file after "sqlite:" is resolved against the current directory at parse time. So
  // "team/h.sqlite" comes back as an absolute path.
  const HistoryDsn dsn = ParseHistoryDsn(QStringLiteral("sqlite:team/h.sqlite"));
  EXPECT_EQ(dsn.Engine, HistoryDsn::EngineKind::SQLite);
  EXPECT_EQ(dsn.sqlitePath, QDir::current().absoluteFilePath(QStringLiteral("team/h.sqlite")));
}

// libpq gives the keywords in its own order.
TEST(HistoryDsn, ServerKeywordsAreQuotedAndGetATimeout) {
  // The keyword form is rebuilt with every value single-quoted, so the space inside dbname
  // survives. connect_timeout=10 is appended because none was given.
  const HistoryDsn dsn =
      ParseHistoryDsn(QStringLiteral("postgresql:host=db.example port=5433 dbname='кор розия' user=ivanov"));
  EXPECT_EQ(dsn.Engine, HistoryDsn::EngineKind::PostgreSQL);
  EXPECT_EQ(dsn.connectOptions,
            QStringLiteral("user='ivanov' dbname='кор розия' host='db.example' port='5433' connect_timeout=10"));
}

TEST(HistoryDsn, UriAndOwnTimeoutAreKept) {
  const HistoryDsn dsn = ParseHistoryDsn(QStringLiteral("postgresql://ivanov@db/h?connect_timeout=3"));
  // A URI is turned into the same quoted keyword string. Its own connect_timeout is kept, quoted
  // as '3', and the default 10 is not added.
  EXPECT_EQ(dsn.connectOptions, QStringLiteral("user='ivanov' connect_timeout='3' dbname='h' host='db'"));
}

TEST(HistoryDsn, PasswordFileAndServiceAreLibpqsOwnMeans) {
  // service and passfile are passed through quoted; they let libpq find credentials without a
  // password in the setting.
  const HistoryDsn dsn = ParseHistoryDsn(QStringLiteral("postgresql:service=velk passfile=/home/i/.pgpass"));
  EXPECT_TRUE(dsn.connectOptions.contains(QStringLiteral("service='velk'")));
  EXPECT_TRUE(dsn.connectOptions.contains(QStringLiteral("passfile='/home/i/.pgpass'")));
}

// The team server's form: each field one keyword, quoted as libpq reads it, and read back from what was kept.
struct ServerFormCase {
  const char* Label;
  HistoryServerForm Form;
  const char* Target;
};
void PrintTo(const ServerFormCase& c, std::ostream* os) {
  *os << c.Label;
}

class HistoryServerFormCases : public ::testing::TestWithParam<ServerFormCase> {};

// The form is turned into a target string and read back with ServerFormOf. Host, port, database
// and user come back trimmed, while other is compared unchanged. For example, " db " is written as
// host='db' and returns as "db".
TEST_P(HistoryServerFormCases, BecomesATargetAndIsReadBackFromIt) {
  const ServerFormCase& c = GetParam();
  const QString target = ServerFormTarget(c.Form);
  EXPECT_EQ(target, QString::fromUtf8(c.Target));
  const std::optional<HistoryServerForm> back = ServerFormOf(target);
  ASSERT_TRUE(back);
  HistoryServerForm trimmed{c.Form.host.trimmed(), c.Form.port.trimmed(), c.Form.database.trimmed(),
                            c.Form.user.trimmed(), c.Form.other};
  EXPECT_EQ(*back, trimmed);
  // The built target must also pass ParseHistoryDsn as a PostgreSQL setting.
  EXPECT_EQ(ParseHistoryDsn(target).Engine, HistoryDsn::EngineKind::PostgreSQL);
}

// Empty fields are left out, so libpq applies its defaults. An apostrophe becomes \' and a
// backslash is doubled, as in user='a\\b'. Extra keywords in other follow the fields verbatim.
INSTANTIATE_TEST_SUITE_P(
    Forms, HistoryServerFormCases,
    ::testing::Values(ServerFormCase{"every field",
                                     {"db.office", "5433", "history", "ivanov", ""},
                                     "postgresql:host='db.office' port='5433' dbname='history' user='ivanov'"},
                      ServerFormCase{
                          "defaults left to libpq", {"", "", "history", "", ""}, "postgresql:dbname='history'"},
                      ServerFormCase{"blanks, quotes and backslashes",
                                     {" db ", "", "кор ро'зия", "a\\b", ""},
                                     "postgresql:host='db' dbname='кор ро\\'зия' user='a\\\\b'"},
                      ServerFormCase{"keywords without a field kept",
                                     {"db", "", "h", "", "sslmode='require'"},
                                     "postgresql:host='db' dbname='h' sslmode='require'"}),
    NameFromLabel<&ServerFormCase::Label>());

TEST(HistoryServerForm, ATargetKeptBeforeTheFormIsReadIntoItsFieldsWithoutAPassword) {
  // A URI yields host, port, dbname and user; the password it carries appears in none of the
  // fields.
  const std::optional<HistoryServerForm> uri = ServerFormOf(QStringLiteral("postgresql://ivanov:Secret1@db:5433/h"));
  ASSERT_TRUE(uri);
  EXPECT_EQ(*uri, (HistoryServerForm{"db", "5433", "h", "ivanov", ""}));
  const std::optional<HistoryServerForm> keywords =
      ServerFormOf(QStringLiteral("postgresql:host=db dbname=h password=Secret2 connect_timeout=5"));
  ASSERT_TRUE(keywords);
  // Keywords with no form field land in other, requoted. The password keyword goes nowhere, so
  // rebuilding the target cannot bring it back.
  EXPECT_EQ(keywords->other, QStringLiteral("connect_timeout='5'"));
  EXPECT_FALSE(ServerFormTarget(*keywords).contains(QStringLiteral("Secret2")));
  // An SQLite target and a keyword string with an unclosed quote both give an empty optional
  // rather than a form.
  EXPECT_FALSE(ServerFormOf(QStringLiteral("sqlite:/tmp/h.sqlite")));
  EXPECT_FALSE(ServerFormOf(QStringLiteral("postgresql:dbname='unclosed")));
}

}  // namespace
}  // namespace velk
