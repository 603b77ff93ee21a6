// The survey history on both engines: what goes in comes out, a survey is added whole or not at all, the same
// survey is refused, the tables of a newer program are left alone.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>
#include <functional>

#include "HistoryTestSupport.h"
#include "common/CaseNames.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryError.h"
#include "history/HistoryPush.h"
#include "history/HistorySchema.h"
#include "history/HistoryStore.h"
#include "history/HistoryTimes.h"

namespace velk {
namespace {

using testing::At;
using testing::EngineCase;
using testing::HistoryRow;
using testing::kEngines;
using testing::NameFromLabel;
using testing::TestDatabase;
using testing::WriteProject;

// Each test gets its own database of the engine in the parameter and its own temporary folder for
// project files. Every test that uses the database first returns early when it is not ready, so
// the test passes without checking anything.
class HistoryStoreTest : public ::testing::TestWithParam<EngineCase> {
 protected:
  // Parses the test database's connection string again on each call, so every HistoryDatabase a
  // test opens points at the same database.
  HistoryDsn Dsn() const { return ParseHistoryDsn(db_.Dsn()); }
  // Uses EXPECT rather than ASSERT, so a failed write is reported but the path is still returned
  // and the test goes on.
  QString Project(const QString& name, const std::vector<HistoryRow>& rows, const ThicknessLimits& limits = {}) {
    const QString path = files_.filePath(name);
    EXPECT_TRUE(WriteProject(path, rows, limits));
    return path;
  }
  // The object name is set after the survey is read from the project file, and it replaces
  // whatever the file-derived survey carried.
  NewSurvey Survey(const QString& object, const QString& path) {
    NewSurvey s = NewSurveyFromFile(path);
    s.object = object;
    return s;
  }
  // Counts rows through the admin connection rather than through HistoryStore, so the checks see
  // what the tables really hold. The table name is spliced into the SQL, and the tests pass only
  // fixed names.
  int Count(const QString& table) {
    return db_.Admin()->Exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt();
  }

  TestDatabase db_{GetParam().Engine};
  QTemporaryDir files_;
};

// One survey holds an unset material bound, Cyrillic texts, a comment with a line break, an empty
// material and a tiny thickness. Every field must come back as it went in.
TEST_P(HistoryStoreTest, SurveyComesBackAsItWasAdded) {
  if (!db_.Ready()) return;
  ThicknessLimits limits;
  limits.project = {10.0, 8.5};
  // The first material has its first bound unset, so the round trip must keep an unset bound unset
  // and not turn it into zero.
  limits.materials = {{QStringLiteral("Сталь 20"), {std::nullopt, 9.25}}, {QStringLiteral("Медь"), {6.0, 4.0}}};
  // Values whose last bits a text round trip through decimals would lose.
  const std::vector<HistoryRow> rows{
      {At(2024, 5, 6, 7, 8, 9) + 1.0 / 3 / 86400, 7, 0.1 + 0.2, QStringLiteral("Сталь 20"), 3,
       QStringLiteral("вмятина")},
      {At(2024, 5, 6, 7, 9, 0), 8, 0.009876543210123, QStringLiteral("Медь"), 2, QStringLiteral("строка\nвторая")},
      {At(2024, 5, 7, 0, 0, 0), 9, 1e-300, QString(), 18, {}},
  };
  // The limits are written into the project file and reach the survey through NewSurveyFromFile.
  const QString path = Project(QStringLiteral("k3.cdsm"), rows, limits);
  HistoryDatabase database(Dsn());
  HistoryStore store(database);
  NewSurvey survey = Survey(QStringLiteral("Трубопровод К-3"), path);
  survey.inspector = QStringLiteral("Иванов И. И.");
  survey.gaugeSerial = QStringLiteral("R7-00123");
  // Only the first reading gets a label. The others keep whatever the file gave them, and the
  // whole-vector comparison below checks both.
  survey.readings[0].label = QStringLiteral("У-12");
  // The returned id must match the one the loaded survey reports.
  const int64_t id = store.AddSurvey(survey);

  // Loads every survey of the object by its name; exactly one is expected.
  const std::vector<HistorySurvey> loaded = store.LoadSurveys(QStringLiteral("Трубопровод К-3"));
  ASSERT_EQ(loaded.size(), 1u);
  const HistorySurvey& s = loaded.front();
  EXPECT_EQ(s.info.id, id);
  // The path is compared in absolute form, so relative and absolute spellings of the same file do
  // not differ.
  EXPECT_EQ(s.info.projectFile, QFileInfo(path).absoluteFilePath());
  EXPECT_EQ(s.info.inspector, QStringLiteral("Иванов И. И."));
  EXPECT_EQ(s.info.gaugeSerial, QStringLiteral("R7-00123"));
  // The adder is whoever the database connection reports as the current user, not a value taken
  // from the survey.
  EXPECT_EQ(s.info.addedBy, database.CurrentUser());
  EXPECT_FALSE(s.info.addedAt.isEmpty());
  EXPECT_EQ(s.info.readingCount, 3);
  // The first and last reading times come from the earliest and latest rows, here rows[0] and
  // rows[2].
  EXPECT_EQ(s.info.firstReading, rows[0].DateTime);
  EXPECT_EQ(s.info.lastReading, rows[2].DateTime);
  EXPECT_EQ(s.limits, limits);
  EXPECT_EQ(s.readings, survey.readings);
  // Bit for bit, not only equal as printed.
  EXPECT_EQ(std::bit_cast<uint64_t>(*s.readings[0].H), std::bit_cast<uint64_t>(0.1 + 0.2));
  EXPECT_EQ(std::bit_cast<uint64_t>(*s.readings[0].DateTime), std::bit_cast<uint64_t>(rows[0].DateTime));
}

// Adding reads the project only: its bytes, its modification time and the absence of a lock file
// next to it are all checked.
TEST_P(HistoryStoreTest, AddingNeverChangesTheProjectFile) {
  if (!db_.Ready()) return;
  const QString path = Project(QStringLiteral("a.cdsm"), testing::SurveyRows(0, 5));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray before = file.readAll();
  file.close();
  const QDateTime modified = QFileInfo(path).lastModified();
  HistoryDatabase database(Dsn());
  // The store is a temporary that is destroyed at the end of the statement, before the file is
  // read again.
  HistoryStore(database).AddSurvey(Survey(QStringLiteral("Резервуар"), path));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), before);
  EXPECT_EQ(QFileInfo(path).lastModified(), modified);
  // Checks that no lock file is left beside the project, named after it with a leading dot.
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(path).dir().filePath(QStringLiteral(".a.cdsm.lock"))));
}

// Adding the same readings to the same object twice is refused. The message says when, by whom and
// under which id the survey is already stored.
TEST_P(HistoryStoreTest, SameReadingsTwiceAreRefusedWithWhereTheyAre) {
  if (!db_.Ready()) return;
  // SurveyRows(1, 4) gives four rows, which is why the readings table counts 4 below.
  const QString path = Project(QStringLiteral("a.cdsm"), testing::SurveyRows(1, 4));
  HistoryDatabase database(Dsn());
  HistoryStore store(database);
  const int64_t id = store.AddSurvey(Survey(QStringLiteral("Котёл"), path));
  // Comments and labels given since do not make it another survey.
  NewSurvey again = Survey(QStringLiteral("Котёл"), path);
  // A changed comment and a changed label still make the survey count as the same, so these fields
  // do not decide whether a survey is a duplicate.
  again.readings[1].comment = QStringLiteral("новый комментарий");
  again.readings[2].label = QStringLiteral("Т5");
  try {
    store.AddSurvey(again);
    FAIL() << "added twice";
  } catch (const HistoryDuplicate& error) {
    // When, in local time, and by whom, then where.
    const HistorySurveyInfo first = store.Surveys(QStringLiteral("Котёл")).front();
    // The addition time is shown through LocalAddedText, in local time, and must come before the
    // user's name at the very start of the message.
    EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Это обследование уже добавлено %1 (пользователь %2)")
                                               .arg(LocalAddedText(first.addedAt), first.addedBy)))
        << error.what();
    // The raw stored stamp must not appear, only its local-time form.
    EXPECT_FALSE(error.Message().contains(first.addedAt)) << "not the stored UTC stamp: " << error.what();
    // The message names the object and the id that AddSurvey returned for the first copy.
    EXPECT_TRUE(error.Message().contains(QStringLiteral("объекта «Котёл» под номером %1").arg(id))) << error.what();
  }
  // The refused add left neither a survey nor readings behind.
  EXPECT_EQ(store.Surveys(QStringLiteral("Котёл")).size(), 1u);
  EXPECT_EQ(Count(QStringLiteral("readings")), 4);
  // The same project is a survey of another object as well.
  store.AddSurvey(Survey(QStringLiteral("Котёл 2"), path));
  // 4 + 4 = 8: the same readings under another object are a new survey, so the duplicate check
  // applies within one object only.
  EXPECT_EQ(Count(QStringLiteral("readings")), 8);
}

// A callback given to AddSurvey reports how many rows have been written. Throwing from it part-way
// must undo the whole survey, including the new object.
TEST_P(HistoryStoreTest, FailureInTheMiddleLeavesNoHalfSurvey) {
  if (!db_.Ready()) return;
  const QString first = Project(QStringLiteral("a.cdsm"), testing::SurveyRows(0, 10));
  const QString big = Project(QStringLiteral("b.cdsm"), testing::SurveyRows(1, 1000));
  HistoryDatabase database(Dsn());
  HistoryStore store(database);
  store.AddSurvey(Survey(QStringLiteral("Колонна"), first));
  int written = 0;
  // The callback stops the add by throwing once it is told of 512 or more rows.
  EXPECT_THROW(store.AddSurvey(Survey(QStringLiteral("Новый объект"), big),
                               [&](int rows) {
                                 written = rows;
                                 if (rows >= 512) throw HistoryError(QStringLiteral("прервано"));
                               }),
               HistoryError);
  // written ends at exactly 512, so the callback was told of 512 rows and of nothing after the
  // throw.
  EXPECT_EQ(written, 512);
  // The counts are still those of the first survey alone (10 readings, 1 survey, 1 object), so the
  // object created for the failed survey was rolled back with it.
  EXPECT_EQ(Count(QStringLiteral("readings")), 10);
  EXPECT_EQ(Count(QStringLiteral("surveys")), 1);
  EXPECT_EQ(Count(QStringLiteral("objects")), 1);
  // The connection is usable afterwards, and the same survey goes in whole.
  store.AddSurvey(Survey(QStringLiteral("Новый объект"), big));
  // 10 + 1000 = 1010: after the failure the same connection takes the whole 1000-row survey.
  EXPECT_EQ(Count(QStringLiteral("readings")), 1010);
}

// Objects are listed by name and an object's surveys by reading time, whatever order they were
// added in.
TEST_P(HistoryStoreTest, ObjectsAndSurveysAreListedInOrder) {
  if (!db_.Ready()) return;
  HistoryDatabase database(Dsn());
  HistoryStore store(database);
  // The file names do not decide the order. The rows do, and SurveyRows(1, 2) are earlier than
  // SurveyRows(4, 3), as the checks below show.
  const QString later = Project(QStringLiteral("2019.cdsm"), testing::SurveyRows(4, 3));
  const QString earlier = Project(QStringLiteral("2016.cdsm"), testing::SurveyRows(1, 2));
  const int64_t laterId = store.AddSurvey(Survey(QStringLiteral("Б-2"), later));
  NewSurvey withDescription = Survey(QStringLiteral("Б-2"), earlier);
  // The description is given with a survey of an object that already exists, and it is stored for
  // that object.
  withDescription.objectDescription = QStringLiteral("Сепаратор, цех 4");
  const int64_t earlierId = store.AddSurvey(withDescription);
  store.AddSurvey(Survey(QStringLiteral("А-1"), earlier));

  const std::vector<HistoryObject> objects = store.Objects();
  ASSERT_EQ(objects.size(), 2u);
  // А-1 comes first though it was added last, so the list is ordered by name.
  EXPECT_EQ(objects[0].name, QStringLiteral("А-1"));
  EXPECT_EQ(objects[1].name, QStringLiteral("Б-2"));
  EXPECT_EQ(objects[1].description, QStringLiteral("Сепаратор, цех 4"));
  EXPECT_EQ(objects[1].surveyCount, 2);
  // The object's reading span runs from the earliest row of any of its surveys to the latest row
  // of any of them.
  EXPECT_EQ(objects[1].firstReading, testing::SurveyRows(1, 2).front().DateTime);
  EXPECT_EQ(objects[1].lastReading, testing::SurveyRows(4, 3).back().DateTime);

  const std::vector<HistorySurveyInfo> surveys = store.Surveys(QStringLiteral("Б-2"));
  ASSERT_EQ(surveys.size(), 2u);
  // The survey added second comes first because its readings are earlier, so the list is not
  // ordered by id.
  EXPECT_EQ(surveys[0].id, earlierId);
  EXPECT_EQ(surveys[1].id, laterId);
  // An object that does not exist is an error, not an empty list.
  EXPECT_THROW(store.Surveys(QStringLiteral("В-3")), HistoryError);
}

// Removing a survey also removes its readings and its limit rows, and leaves the other survey of
// the object whole.
TEST_P(HistoryStoreTest, RemovingASurveyTakesItsReadingsAndLimits) {
  if (!db_.Ready()) return;
  ThicknessLimits limits;
  // One material limit per survey, so two limit rows exist before the removal and one after it.
  limits.materials = {{QStringLiteral("Сталь"), {12.0, 9.0}}};
  HistoryDatabase database(Dsn());
  HistoryStore store(database);
  const int64_t keep = store.AddSurvey(
      Survey(QStringLiteral("Т"), Project(QStringLiteral("1.cdsm"), testing::SurveyRows(0, 3), limits)));
  const int64_t drop = store.AddSurvey(
      Survey(QStringLiteral("Т"), Project(QStringLiteral("2.cdsm"), testing::SurveyRows(1, 5), limits)));
  store.RemoveSurvey(drop);
  EXPECT_EQ(Count(QStringLiteral("readings")), 3);
  EXPECT_EQ(Count(QStringLiteral("survey_limits")), 1);
  ASSERT_EQ(store.Surveys(QStringLiteral("Т")).size(), 1u);
  EXPECT_EQ(store.Surveys(QStringLiteral("Т")).front().id, keep);
  // A second removal of the same id throws, and the message names that id.
  try {
    store.RemoveSurvey(drop);
    FAIL() << "removed twice";
  } catch (const HistoryError& error) {
    EXPECT_TRUE(error.Message().contains(QStringLiteral("нет обследования %1").arg(drop))) << error.what();
  }
}

// Quotes, semicolons, comment markers, a backslash and the placeholder signs ? and $1 must all be
// stored as plain text, in the object name, the material, the comment and the inspector.
TEST_P(HistoryStoreTest, TextsThatLookLikeSqlAreStoredAsTexts) {
  if (!db_.Ready()) return;
  const QString name = QStringLiteral("К-3'); DROP TABLE readings; -- \"х\" \\ ?");
  std::vector<HistoryRow> rows = testing::SurveyRows(0, 2);
  rows[0].Material = QStringLiteral("'?'");
  rows[1].Comment = QStringLiteral("$1 ?; DELETE FROM surveys");
  HistoryDatabase database(Dsn());
  HistoryStore store(database);
  NewSurvey survey = Survey(name, Project(QStringLiteral("q.cdsm"), rows));
  survey.inspector = QStringLiteral("O'Brien");
  store.AddSurvey(survey);
  const std::vector<HistorySurvey> loaded = store.LoadSurveys(name);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].info.object, name);
  EXPECT_EQ(loaded[0].info.inspector, QStringLiteral("O'Brien"));
  EXPECT_EQ(loaded[0].readings, survey.readings);
}

// PostgreSQL takes no zero character in a text and SQLite kept such a text only up to it: a survey holding one
// is refused whole, saying where the character is, with no reading's values in the message.
TEST_P(HistoryStoreTest, ATextWithAZeroCharacterIsRefusedSayingWhere) {
  // The loop tries each place where a text may hold a zero character. After every refusal nothing
  // at all is stored, and finally the survey without it goes in.
  if (!db_.Ready()) return;
  // The text after the zero character must never appear in the message.
  const QString zero = QStringLiteral("до") + QChar(0) + QStringLiteral("после");
  // label names the case in the trace, change spoils one field of a copy, and where is the prefix
  // the message must begin with.
  struct Case {
    const char* label;
    std::function<void(NewSurvey&)> change;
    QString where;
  };
  // Row numbers in the messages count from 1: readings[1] is row 2 and readings[2] is row 3.
  const Case cases[] = {
      {"comment", [&](NewSurvey& s) { s.readings[1].comment = zero; }, QStringLiteral("Комментарий строки 2")},
      {"material", [&](NewSurvey& s) { s.readings[2].material = zero; }, QStringLiteral("Материал строки 3")},
      {"inspector", [&](NewSurvey& s) { s.inspector = zero; }, QStringLiteral("Имя проводившего")},
      {"object", [&](NewSurvey& s) { s.object = zero; }, QStringLiteral("Имя объекта")},
  };
  HistoryDatabase database(Dsn());
  HistoryStore store(database);
  // Built once and copied for each case, so each case spoils only one field.
  const NewSurvey sound = Survey(QStringLiteral("К-1"), Project(QStringLiteral("z.cdsm"), testing::SurveyRows(0, 3)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    NewSurvey survey = sound;
    c.change(survey);
    try {
      store.AddSurvey(survey);
      // ADD_FAILURE rather than FAIL, so the remaining cases still run.
      ADD_FAILURE() << "stored";
    } catch (const HistoryError& error) {
      EXPECT_TRUE(error.Message().startsWith(c.where)) << error.what();
      EXPECT_TRUE(error.Message().contains(QStringLiteral("нулевой символ"))) << error.what();
      EXPECT_FALSE(error.Message().contains(QStringLiteral("после"))) << error.what();
    }
    // Even the object row is absent, so the refusal leaves nothing behind, not even the object.
    EXPECT_EQ(Count(QStringLiteral("objects")), 0);
    EXPECT_EQ(Count(QStringLiteral("readings")), 0);
  }
  // The same survey without the character goes in whole.
  store.AddSurvey(sound);
  // The readings of the earlier refused tries left nothing that would make this one look like a
  // duplicate.
  EXPECT_EQ(store.LoadSurveys(QStringLiteral("К-1")).front().readings, sound.readings);
}

TEST_P(HistoryStoreTest, NewerTablesAreRefusedAndLeftAlone) {
  if (!db_.Ready()) return;
  {
    // The scope closes the program's connection before the admin connection changes the version.
    HistoryDatabase database(Dsn());
    HistoryStore(database).AddSurvey(
        Survey(QStringLiteral("О"), Project(QStringLiteral("o.cdsm"), testing::SurveyRows(0, 3))));
  }
  // Sets the schema version one above what this program knows.
  db_.Admin()->Exec(QStringLiteral("UPDATE history_schema SET version = %1").arg(kHistorySchemaVersion + 1));
  // The refusal comes from the HistoryDatabase constructor itself, as HistoryTooNew.
  try {
    HistoryDatabase database(Dsn());
    FAIL() << "opened a newer database";
  } catch (const HistoryTooNew& error) {
    EXPECT_TRUE(error.Message().contains(QStringLiteral("более новой версией"))) << error.what();
  }
  // The stored version is not lowered and the survey's three readings are still there.
  EXPECT_EQ(db_.Admin()->Exec(QStringLiteral("SELECT version FROM history_schema")).toInt(), kHistorySchemaVersion + 1);
  EXPECT_EQ(Count(QStringLiteral("readings")), 3);
}

// A database as every earlier version of the program left it, with a survey of that version's shape where it
// has surveys at all, is brought up to date and keeps what it holds.
TEST_P(HistoryStoreTest, EveryEarlierVersionIsBroughtUpToDate) {
  // Each pass builds a fresh database at version 0 (nothing applied), 1, 2 and so on, applying the
  // same schema steps the program uses for this engine, then opens it with the program.
  if (!db_.Ready()) return;
  for (int version = 0; version < kHistorySchemaVersion; ++version) {
    SCOPED_TRACE(version);
    // A new database for each version, so no pass sees what an earlier pass did.
    TestDatabase old(GetParam().Engine);
    ASSERT_TRUE(old.Ready());
    {
      auto admin = old.Admin();
      for (int step = 1; step <= version; ++step) {
        // After each step the version row is set to that step, as the program would have left it.
        for (const QString& statement : SchemaStep(step, DialectFor(GetParam().Engine))) admin->Exec(statement);
        admin->Exec(QStringLiteral("UPDATE history_schema SET version = %1").arg(step));
      }
    }
    // Opening brings the database up to kHistorySchemaVersion. Both the reported version and the
    // stored row are checked.
    HistoryDatabase database(ParseHistoryDsn(old.Dsn()));
    EXPECT_EQ(database.SchemaVersion(), kHistorySchemaVersion);
    EXPECT_EQ(old.Admin()->Exec(QStringLiteral("SELECT version FROM history_schema")).toInt(), kHistorySchemaVersion);
    HistoryStore store(database);
    // A survey can then be added and read back in the upgraded tables.
    store.AddSurvey(Survey(QStringLiteral("О"), Project(QStringLiteral("m.cdsm"), testing::SurveyRows(0, 3))));
    EXPECT_EQ(store.LoadSurveys(QStringLiteral("О")).front().readings.size(), 3u);
  }
}

// A name of spaces only counts as empty, and so does a project without rows. Neither refusal
// creates an object.
TEST_P(HistoryStoreTest, EmptyNameAndEmptyProjectAreRefused) {
  if (!db_.Ready()) return;
  HistoryDatabase database(Dsn());
  HistoryStore store(database);
  EXPECT_THROW(
      store.AddSurvey(Survey(QStringLiteral("  "), Project(QStringLiteral("a.cdsm"), testing::SurveyRows(0, 1)))),
      HistoryError);
  EXPECT_THROW(store.AddSurvey(Survey(QStringLiteral("О"), Project(QStringLiteral("e.cdsm"), {}))), HistoryError);
  EXPECT_EQ(Count(QStringLiteral("objects")), 0);
}

// Runs every HistoryStoreTest on each engine in kEngines, named by its label.
INSTANTIATE_TEST_SUITE_P(Engines, HistoryStoreTest, ::testing::ValuesIn(kEngines), NameFromLabel<&EngineCase::Label>());

// --- SQLite file faults ------------------------------------------------------------------------------------------

TEST(HistorySqlite, FileIsCreatedOnFirstUseInWalMode) {
  QTemporaryDir dir;
  // The folders on the path do not exist yet; opening creates them together with the file.
  const QString path = dir.filePath(QStringLiteral("deep/folder/history.sqlite"));
  {
    HistoryDatabase database(ParseHistoryDsn(QStringLiteral("sqlite:") + path));
    EXPECT_EQ(database.SchemaVersion(), kHistorySchemaVersion);
  }
  ASSERT_TRUE(QFileInfo(path).isFile());
  // WAL mode is stored in the file itself, so a separate connection opened after the program's one
  // is closed still reports it.
  testing::AdminConnection admin(QStringLiteral("QSQLITE"), path);
  EXPECT_EQ(admin.Exec(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
}

TEST(HistorySqlite, DamagedFileIsReportedAndLeftAsItIs) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  // The 8192 bytes are filled with a fixed pattern, so the file can be compared byte for byte
  // after the failed open.
  QByteArray garbage(8192, '\0');
  for (int i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 7919) % 251);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(garbage);
  file.close();
  try {
    HistoryDatabase database(ParseHistoryDsn(QStringLiteral("sqlite:") + path));
    FAIL() << "opened a damaged file";
  } catch (const HistoryError& error) {
    EXPECT_TRUE(error.Message().contains(QStringLiteral("повреждён"))) << error.what();
    // The message also names the file's path.
    EXPECT_TRUE(error.Message().contains(path)) << error.what();
  }
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), garbage);
  // Only the damaged file remains in the folder: no WAL file, shared-memory file or copy was left
  // beside it.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("history.sqlite")});
}

// With the file's header intact, opening may succeed. Either the open or the load must then report
// the damage.
TEST(HistorySqlite, DamageInsideATableIsReported) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  {
    HistoryDatabase database(ParseHistoryDsn(QStringLiteral("sqlite:") + path));
    HistoryStore store(database);
    QTemporaryDir files;
    const QString project = files.filePath(QStringLiteral("p.cdsm"));
    // 3000 rows make the file bigger than 64 KiB, which is checked below, so its middle half holds
    // table pages.
    ASSERT_TRUE(WriteProject(project, testing::SurveyRows(0, 3000)));
    NewSurvey s = NewSurveyFromFile(project);
    s.object = QStringLiteral("О");
    store.AddSurvey(s);
    // The TRUNCATE checkpoint moves everything from the WAL into the main file, so damaging the
    // main file hits the stored rows.
    testing::AdminConnection(QStringLiteral("QSQLITE"), path).Exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
  }
  // Overwrite the pages of the middle half of the file: the readings' table lies among them, its pages mixed with
  // those of its indexes in an order that depends on every table the history has.
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_GT(file.size(), 64 * 1024);
  // Overwrites from a quarter of the way in for half the size. For a 200 KiB file that is bytes 50
  // KiB to 150 KiB.
  file.seek(file.size() / 4);
  file.write(QByteArray(static_cast<int>(file.size() / 2), '\x5A'));
  file.close();
  try {
    HistoryDatabase database(ParseHistoryDsn(QStringLiteral("sqlite:") + path));
    HistoryStore(database).LoadSurveys(QStringLiteral("О"));
    FAIL() << "read a damaged table";
  } catch (const HistoryError& error) {
    EXPECT_TRUE(error.Message().contains(QStringLiteral("повреждён"))) << error.what();
  }
}

// The first readings read well and the last ones lie on a damaged page: the read must not end early as if the
// survey were shorter.
TEST(HistorySqlite, DamageAfterTheFirstReadingsIsReported) {
  // Only the last leaf page of the readings table is overwritten, so a read that stopped quietly
  // at it would return fewer than 3000 readings.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  {
    HistoryDatabase database(ParseHistoryDsn(QStringLiteral("sqlite:") + path));
    HistoryStore store(database);
    QTemporaryDir files;
    const QString project = files.filePath(QStringLiteral("p.cdsm"));
    ASSERT_TRUE(WriteProject(project, testing::SurveyRows(0, 3000)));
    NewSurvey s = NewSurveyFromFile(project);
    s.object = QStringLiteral("О");
    store.AddSurvey(s);
  }
  qint64 page = 0, pageSize = 0;
  {
    testing::AdminConnection admin(QStringLiteral("QSQLITE"), path);
    // The checkpoint comes first, so dbstat and the later write see the rows in the main file.
    admin.Exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    pageSize = admin.Exec(QStringLiteral("PRAGMA page_size")).toLongLong();
    // The leaf of the table's last rows.
    page = admin
               .Exec(QStringLiteral("SELECT pageno FROM dbstat WHERE name = 'readings' AND pagetype = 'leaf' "
                                    "ORDER BY path DESC LIMIT 1"))
               .toLongLong();
  }
  // Page 1 holds the file header and must stay readable.
  ASSERT_GT(page, 1);
  ASSERT_GT(pageSize, 0);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  // Pages are numbered from 1, so page 5 with 4096-byte pages starts at byte 16384.
  file.seek((page - 1) * pageSize);
  file.write(QByteArray(pageSize, '\x5A'));
  file.close();
  try {
    HistoryDatabase database(ParseHistoryDsn(QStringLiteral("sqlite:") + path));
    const std::vector<HistorySurvey> surveys = HistoryStore(database).LoadSurveys(QStringLiteral("О"));
    // If the read does not fail, the message shows how many readings it returned.
    FAIL() << "read " << (surveys.empty() ? 0 : surveys.front().readings.size()) << " readings of a damaged table";
  } catch (const HistoryError& error) {
    EXPECT_TRUE(error.Message().contains(QStringLiteral("повреждён"))) << error.what();
  }
}

// A history file whose readings of the one survey lie partly on a damaged page, and a copy of it made before
// the damage. The page is the leaf of the table's last rows: the first readings still read well.
class DamagedHistory {
 public:
  // Builds the file, checkpoints it, finds the last leaf of readings, copies the file as the
  // intact one, then overwrites that page in the original. Failures are reported with EXPECT and
  // construction goes on.
  DamagedHistory() {
    {
      HistoryDatabase database(ParseHistoryDsn(QStringLiteral("sqlite:") + Damaged()));
      HistoryStore store(database);
      const QString project = dir_.filePath(QStringLiteral("p.cdsm"));
      EXPECT_TRUE(WriteProject(project, testing::SurveyRows(0, 3000)));
      NewSurvey s = NewSurveyFromFile(project);
      s.object = QStringLiteral("О");
      store.AddSurvey(s);
    }
    qint64 page = 0, pageSize = 0;
    {
      testing::AdminConnection admin(QStringLiteral("QSQLITE"), Damaged());
      admin.Exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
      pageSize = admin.Exec(QStringLiteral("PRAGMA page_size")).toLongLong();
      page = admin
                 .Exec(QStringLiteral("SELECT pageno FROM dbstat WHERE name = 'readings' AND pagetype = 'leaf' "
                                      "ORDER BY path DESC LIMIT 1"))
                 .toLongLong();
    }
    EXPECT_GT(page, 1);
    // The copy is made after the checkpoint and after every connection is closed, so it holds all
    // 3000 readings.
    EXPECT_TRUE(QFile::copy(Damaged(), Intact()));
    // The QFile is closed when the constructor ends, which flushes the overwritten page.
    QFile file(Damaged());
    EXPECT_TRUE(file.open(QIODevice::ReadWrite));
    file.seek((page - 1) * pageSize);
    file.write(QByteArray(pageSize, '\x5A'));
  }
  QString Damaged() const { return dir_.filePath(QStringLiteral("damaged.sqlite")); }
  QString Intact() const { return dir_.filePath(QStringLiteral("intact.sqlite")); }

 private:
  // Both files live here and go away with the object.
  QTemporaryDir dir_;
};

// The target is each engine in turn, and the source is always an SQLite file.
class DamagedSourcePushTest : public ::testing::TestWithParam<EngineCase> {
 protected:
  TestDatabase target_{GetParam().Engine};
};

// A push from the damaged file sends nothing and says why; the intact copy pushed afterwards sends the survey
// whole, known there by the key of what was sent.
TEST_P(DamagedSourcePushTest, SendsNothingOfADamagedSurveyAndAnIntactCopyLater) {
  if (!target_.Ready()) return;
  const DamagedHistory history;
  HistoryDatabase targetDb(ParseHistoryDsn(target_.Dsn()));
  HistoryStore target(targetDb);
  {
    HistoryDatabase sourceDb(ParseHistoryDsn(QStringLiteral("sqlite:") + history.Damaged()));
    const HistoryStore source(sourceDb);
    try {
      // The push must fail as a whole. If it does not, the message shows what it counted as sent
      // and as already present.
      const PushResult result = PushSurveys(source, target);
      ADD_FAILURE() << "pushed a damaged survey: sent " << result.sent << ", present " << result.present;
    } catch (const HistoryError& error) {
      EXPECT_TRUE(error.Message().contains(QStringLiteral("повреждён"))) << error.what();
    }
    // An object may exist in the target after the failed push, but it must hold no survey.
    for (const HistoryObject& object : target.Objects()) EXPECT_EQ(object.surveyCount, 0) << "a part was sent";
  }
  HistoryDatabase intactDb(ParseHistoryDsn(QStringLiteral("sqlite:") + history.Intact()));
  const HistoryStore intact(intactDb);
  // sent 1 and present 0: the failed push left nothing the target counts as already present.
  const PushResult result = PushSurveys(intact, target);
  EXPECT_EQ(result.sent, 1);
  EXPECT_EQ(result.present, 0);
  const std::vector<HistorySurvey> sent = target.LoadSurveys(QStringLiteral("О"));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].readings.size(), 3000u);
  // The key stored in the target equals the key computed from the readings it now holds.
  EXPECT_EQ(sent[0].info.contentKey, SurveyContentKey(sent[0].readings));
}

// The key a survey is known by in the target is that of the readings it holds there, whatever the source says.
TEST_P(DamagedSourcePushTest, APushedSurveyIsKnownByTheKeyOfItsReadings) {
  if (!target_.Ready()) return;
  QTemporaryDir dir;
  const QString sourcePath = dir.filePath(QStringLiteral("source.sqlite"));
  HistoryDatabase sourceDb(ParseHistoryDsn(QStringLiteral("sqlite:") + sourcePath));
  HistoryStore source(sourceDb);
  const QString project = dir.filePath(QStringLiteral("p.cdsm"));
  ASSERT_TRUE(WriteProject(project, testing::SurveyRows(0, 20)));
  NewSurvey s = NewSurveyFromFile(project);
  s.object = QStringLiteral("О");
  source.AddSurvey(s);
  // Replaces the source's stored key behind the program's back, so it no longer matches the
  // readings.
  testing::AdminConnection(QStringLiteral("QSQLITE"), sourcePath)
      .Exec(QStringLiteral("UPDATE surveys SET content_key = 'abc'"));
  HistoryDatabase targetDb(ParseHistoryDsn(target_.Dsn()));
  HistoryStore target(targetDb);
  EXPECT_EQ(PushSurveys(source, target).sent, 1);
  const std::vector<HistorySurveyInfo> sent = target.Surveys(QStringLiteral("О"));
  ASSERT_EQ(sent.size(), 1u);
  // The target stores the key of the readings, not the one the source gave.
  EXPECT_EQ(sent[0].contentKey, SurveyContentKey(s.readings));
}

INSTANTIATE_TEST_SUITE_P(Targets, DamagedSourcePushTest, ::testing::ValuesIn(kEngines),
                         NameFromLabel<&EngineCase::Label>());

// A survey read alone stops at a damaged page as the object's surveys do.
TEST(HistorySqlite, ASurveyReadAloneWithADamagedPageIsRefused) {
  const DamagedHistory history;
  HistoryDatabase database(ParseHistoryDsn(QStringLiteral("sqlite:") + history.Damaged()));
  const HistoryStore store(database);
  // Listing surveys does not read the damaged readings, so it succeeds and gives the id and the
  // recorded count.
  const std::vector<HistorySurveyInfo> surveys = store.Surveys(QStringLiteral("О"));
  ASSERT_EQ(surveys.size(), 1u);
  try {
    // Reading the survey by its id must fail like reading the object's surveys. If it does not,
    // the message shows how many of how many readings were read.
    const HistorySurvey survey = store.LoadSurvey(surveys[0].id);
    ADD_FAILURE() << "read " << survey.readings.size() << " of " << surveys[0].readingCount << " readings";
  } catch (const HistoryError& error) {
    EXPECT_TRUE(error.Message().contains(QStringLiteral("повреждён"))) << error.what();
  }
}

// The readings read are those the survey records, or the survey is refused: rows gone from the table (or a
// count changed by another program) are no shorter survey.
TEST_P(HistoryStoreTest, ASurveyMissingReadingsIsRefusedReadAloneOrWithItsObject) {
  if (!db_.Ready()) return;
  HistoryDatabase database(Dsn());
  HistoryStore store(database);
  store.AddSurvey(Survey(QStringLiteral("О"), Project(QStringLiteral("a.cdsm"), testing::SurveyRows(0, 10))));
  // Leaves rows 1 to 7 of the ten, while the survey still records ten readings.
  db_.Admin()->Exec(QStringLiteral("DELETE FROM readings WHERE row_no > 7"));
  const int64_t id = store.Surveys(QStringLiteral("О")).front().id;
  // All three ways of reading must refuse: by id, by object, and by object with only the fields
  // needed for comparison.
  for (const auto& read : std::vector<std::function<void()>>{
           [&] { store.LoadSurvey(id); }, [&] { store.LoadSurveys(QStringLiteral("О")); },
           [&] { store.LoadSurveys(QStringLiteral("О"), HistoryStore::ReadingFields::ForComparison); }}) {
    try {
      read();
      ADD_FAILURE() << "read 7 of 10 readings as the whole survey";
    } catch (const HistoryError& error) {
      EXPECT_TRUE(error.Message().contains(QStringLiteral("повреждено"))) << error.what();
      // The message names the recorded count of 10.
      EXPECT_TRUE(error.Message().contains(QStringLiteral("10"))) << error.what();
    }
  }
}

// A labelled point must stay that point in the history: matched by position instead, it would be compared
// with another place of the object.
TEST(HistorySurveyFromProject, CarriesThePointLabelsOfTheProject) {
  QTemporaryDir files;
  const QString path = files.filePath(QStringLiteral("p.cdsm"));
  ASSERT_TRUE(WriteProject(
      path, {{At(2024, 5, 6, 7), 1, 0.008}, {At(2024, 5, 6, 8), 2, 0.009}, {At(2024, 5, 6, 9), 3, 0.007}}));
  {
    // The project is opened, labelled at rows 0 and 2, saved and closed before the history reads
    // it, so the labels come from the saved file.
    TMainDataModule store;
    ASSERT_TRUE(store.OpenProject(path));
    store.Details().SetPointLabels({{0, QStringLiteral("У-1")}, {2, QStringLiteral("У-3")}});
    store.SaveProject();
    store.DiscardProject();
  }
  const NewSurvey survey = NewSurveyFromFile(path);
  ASSERT_EQ(survey.readings.size(), 3u);
  EXPECT_EQ(survey.readings[0].label, QStringLiteral("У-1"));
  // The unlabelled middle row stays empty, and the labels keep their rows rather than closing up.
  EXPECT_EQ(survey.readings[1].label, QString());
  EXPECT_EQ(survey.readings[2].label, QStringLiteral("У-3"));
}

}  // namespace
}  // namespace velk
