// The project store: state queries, change counter, measurements, archive records.
#include <gtest/gtest.h>

#include <QDate>
#include <QStringList>
#include <QTemporaryDir>
#include <cstring>
#include <limits>
#include <type_traits>

#include "QtPrinters.h"
#include "common/CaseNames.h"
#include "common/ProjectSupport.h"
#include "project/MainDataModule.h"

using namespace velk;
using velk::testing::At;
using velk::testing::CreateAndOpenProject;

namespace {

// Tests the project store: whether a project is open, empty or modified, the odd change counter,
// adding and finding measurements with their refusals logged, bulk updates, and turning 36-byte
// gauge archive records into measurement rows. A StoreTest fixture creates and opens a project in
// a temporary directory before each test, and helpers build a measurement or raw archive record to
// feed in. The change counter is advanced by each before-event of either dataset, whether edit,
// post or delete. A rise in the counter is what marks the project modified, so several tests
// compare it against NextChangeCount to count the events.
TMeasurement Measurement(TDateTime when, int32_t number) {
  TMeasurement m;
  m.DateTime = when;
  m.Number = number;
  m.PECType = 2;
  m.Accuracy = 2;
  m.StuffName = QStringLiteral("Сталь");
  m.StuffVelocity = 5920;
  m.H = 0.01234;
  return m;
}

// Builds the 36 bytes of an archive record the way the gauge sends them.
TArchiveRecord Record(const std::vector<uint8_t>& time6, uint16_t number, uint8_t nameLength, const char* name,
                      double h = 0.0125) {
  // Bytes not set below stay zero; the record is filled little-endian at fixed offsets, and only
  // the first six time bytes, the number, the name and its length, the velocity and H vary between
  // tests.
  uint8_t b[36] = {};
  std::memcpy(b, time6.data(), 6);
  // The number is split low byte first, so 0x0102 lands as 0x02 then 0x01 and reads back as 258.
  b[6] = number & 0xFF;
  b[7] = number >> 8;
  b[8] = 3;   // transducer
  b[10] = 1;  // accuracy
  b[12] = nameLength;
  // At most 13 name bytes are copied, into offsets 13 to 25, whatever nameLength claims, so a
  // length of 200 with a 13-letter name tests clipping.
  std::memcpy(b + 13, name, std::min<size_t>(13, std::strlen(name)));
  b[26] = 0x20;  // 5920 m/s = 0x1720
  b[27] = 0x17;
  // H is stored as its 8 IEEE bytes, lowest first, at offsets 28 to 35, read out through memcpy.
  uint64_t bits;
  std::memcpy(&bits, &h, 8);
  for (int i = 0; i < 8; ++i) b[28 + i] = static_cast<uint8_t>(bits >> (8 * i));
  TArchiveRecord r;
  // Exactly 36 bytes are copied into the record, so offsets past 35 are never written.
  std::memcpy(&r, b, 36);
  return r;
}

// Each test gets its own temporary directory, so project files never leak between tests.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    path = dir.filePath(QStringLiteral("line 4.cdsm"));
    // An assertion failing in SetUp stops the test before its body runs against an unopened store.
    ASSERT_TRUE(CreateAndOpenProject(store, path));
  }
  QTemporaryDir dir;
  QString path;
  TMainDataModule store;
};

}  // namespace

TEST(StoreFresh, AFreshStoreIsClosedAndEmpty) {
  TMainDataModule store;
  EXPECT_FALSE(store.IsProjectOpen());
  EXPECT_FALSE(store.IsModified());
  EXPECT_TRUE(store.IsEmpty());
  EXPECT_EQ(store.MeasurementCount(), 0);
  // A fresh store's counter is 0, a value NextChangeCount never returns, so 0 means no change has
  // been counted.
  EXPECT_EQ(store.ChangeCount(), 0u);
  EXPECT_TRUE(store.FileName().isEmpty());
  EXPECT_FALSE(store.FindMeasurement(1, 1));
}

// The counter moves to the next odd value: 0 to 1, 1 to 3, and an even 4294967294 to 4294967295.
// At the top it wraps to 1, skipping 0 so a changed project can never look fresh.
TEST(StoreFresh, CounterIsOddAndWrapsToOne) {
  EXPECT_EQ(NextChangeCount(0), 1u);
  EXPECT_EQ(NextChangeCount(1), 3u);
  EXPECT_EQ(NextChangeCount(4294967293u), 4294967295u);
  EXPECT_EQ(NextChangeCount(4294967295u), 1u);
  EXPECT_EQ(NextChangeCount(4294967294u), 4294967295u);
}

TEST_F(StoreTest, NewProjectIsOpenEmptyAndUnmodified) {
  EXPECT_TRUE(store.IsProjectOpen());
  EXPECT_TRUE(store.IsEmpty());
  EXPECT_EQ(store.MeasurementCount(), 0);
  EXPECT_FALSE(store.IsModified());
  EXPECT_EQ(store.FileName(), path);
  EXPECT_EQ(store.cdsVELK().IndexName(), QStringLiteral("MainIndex"));
  // The new project holds exactly one description row, which the rest of the store relies on.
  ASSERT_EQ(store.cdsDesc().RecordCount(), 1);
  EXPECT_EQ(store.cdsDesc().AsString(cdsDescName), QStringLiteral("VELK-R7"));
  EXPECT_EQ(store.cdsDesc().AsInteger(cdsDescVersion), 65537);
  // The comment is an empty string rather than null, so reads of it need no null case.
  EXPECT_FALSE(store.cdsDesc().IsNull(cdsDescComment));
  EXPECT_EQ(store.cdsDesc().AsString(cdsDescComment), QString());
}

TEST_F(StoreTest, AddMeasurementSortsCountsAndRefusesDuplicates) {
  ASSERT_TRUE(store.AddMeasurement(Measurement(At(2013, 5, 2), 7)));
  EXPECT_TRUE(store.IsModified());
  const uint32_t afterOne = store.ChangeCount();
  // One add counts twice, insert then post: 0 to 1 to 3.
  EXPECT_EQ(afterOne, 3u);  // insert and post
  ASSERT_TRUE(store.AddMeasurement(Measurement(At(2013, 5, 1), 9)));
  ASSERT_TRUE(store.AddMeasurement(Measurement(At(2013, 5, 2), 3)));
  // Rows sort by date-time, then number: (1 May, 9), (2 May, 3), (2 May, 7), so the row just added
  // sits at RecNo 2, counting from 1.
  EXPECT_EQ(store.cdsVELK().RecNo(), 2);  // the new row is current, in key order
  EXPECT_FALSE(store.AddMeasurement(Measurement(At(2013, 5, 2), 7)));
  EXPECT_EQ(store.MeasurementCount(), 3);
  // A refused duplicate must not leave the dataset in insert state, or the next add would fail
  // too.
  EXPECT_EQ(store.cdsVELK().State(), TDataSetState::Browse);  // the refused row is not left pending
  std::vector<int32_t> numbers;
  for (int p = 0; p < 3; ++p) numbers.push_back(std::get<int32_t>(store.cdsVELK().ValueAt(p, cdsVELKNumber)));
  EXPECT_EQ(numbers, (std::vector<int32_t>{9, 3, 7}));
  const TFieldValue comment = store.cdsVELK().ValueAt(0, cdsVELKComment);
  EXPECT_EQ(comment, TFieldValue(QString()));
  EXPECT_TRUE(store.AddMeasurement(Measurement(At(2013, 5, 3), 1)));  // later posts still work
}

namespace {

// The warnings of velk.project while it lives.
class ProjectWarnings {
 public:
  ProjectWarnings() : previous_(qInstallMessageHandler(Capture)) { captured_ = &lines_; }
  ~ProjectWarnings() {
    qInstallMessageHandler(previous_);
    captured_ = nullptr;
  }
  const QStringList& Lines() const { return lines_; }

 private:
  static void Capture(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // Only warnings of the velk.project category are kept, and only while an instance is alive and
    // captured_ points at its list.
    if (captured_ && type == QtWarningMsg && qstrcmp(context.category, "velk.project") == 0) captured_->append(text);
  }
  // The handler is a plain function, so it reaches the list through this static pointer; only one
  // ProjectWarnings can collect at a time.
  static inline QStringList* captured_ = nullptr;
  QtMessageHandler previous_;
  QStringList lines_;
};

struct RefusedRowCase {
  const char* label;
  bool closeFirst;     // the project is closed before the row comes
  const char* reason;  // what the log must say of why
};

void PrintTo(const RefusedRowCase& c, std::ostream* os) {
  *os << c.label;
}

// Each case first adds one row, then either closes the project or not before adding the same row
// again.
class RefusedRowTest : public StoreTest, public ::testing::WithParamInterface<RefusedRowCase> {};

// AddMeasurement answers false and reports nothing to the user: the reason goes to the log, not into the void.
TEST_P(RefusedRowTest, AddMeasurementLogsWhyItGaveFalse) {
  ASSERT_TRUE(store.AddMeasurement(Measurement(At(2013, 5, 2), 7)));
  if (GetParam().closeFirst) store.CloseProject();
  ProjectWarnings warnings;
  EXPECT_FALSE(store.AddMeasurement(Measurement(At(2013, 5, 2), 7)));
  // Exactly one warning must come from one refused add; on failure all captured lines are printed.
  ASSERT_EQ(warnings.Lines().size(), 1) << warnings.Lines().join(u'\n').toStdString();
  const QString line = warnings.Lines().front();
  // The line must start with the fixed prefix and carry the case's reason text.
  EXPECT_TRUE(line.startsWith(QStringLiteral("measurement not added"))) << line.toStdString();
  EXPECT_TRUE(line.contains(QString::fromUtf8(GetParam().reason))) << line.toStdString();
  // The log says nothing of the user's data.
  EXPECT_FALSE(line.contains(QStringLiteral("12,34")) || line.contains(QStringLiteral("12.34"))) << line.toStdString();
  EXPECT_FALSE(line.contains(QStringLiteral("Сталь"))) << line.toStdString();
}

// One case is refused by its key and one by the closed dataset, so both refusal paths are checked
// for their log line.
INSTANTIATE_TEST_SUITE_P(Rows, RefusedRowTest,
                         ::testing::Values(RefusedRowCase{"SameDateTimeAndNumber", false,
                                                          "Запись с таким же ключом уже есть"},
                                           RefusedRowCase{"NoProjectOpen", true, "Набор данных закрыт"}),
                         velk::testing::NameFromLabel<&RefusedRowCase::label>());

TEST_F(StoreTest, AddMeasurementThatSucceedsLogsNothing) {
  ProjectWarnings warnings;
  EXPECT_TRUE(store.AddMeasurement(Measurement(At(2013, 5, 2), 7)));
  EXPECT_TRUE(warnings.Lines().isEmpty()) << warnings.Lines().join(u'\n').toStdString();
}

// Its details and undo keep a reference to the store: a copy would change the original's.
static_assert(!std::is_copy_constructible_v<TMainDataModule> && !std::is_copy_assignable_v<TMainDataModule> &&
              !std::is_move_constructible_v<TMainDataModule>);

}  // namespace

TEST_F(StoreTest, FindMeasurementNeedsBothValues) {
  ASSERT_TRUE(store.AddMeasurement(Measurement(At(2013, 5, 1), 1)));
  ASSERT_TRUE(store.AddMeasurement(Measurement(At(2013, 5, 2), 2)));
  store.cdsVELK().First();
  // Both the date-time and the number must match; on success the cursor moves to the found row,
  // here the second.
  EXPECT_TRUE(store.FindMeasurement(At(2013, 5, 2), 2));
  EXPECT_EQ(store.cdsVELK().RecNo(), 2);
  EXPECT_FALSE(store.FindMeasurement(At(2013, 5, 2), 1));
  // A shift of 1e-9 of a day makes the search fail, so date-times are compared exactly.
  EXPECT_FALSE(store.FindMeasurement(At(2013, 5, 2) + 1e-9, 2));
}

TEST_F(StoreTest, FindMeasurementFinishesAnEdit) {
  ASSERT_TRUE(store.AddMeasurement(Measurement(At(2013, 5, 1), 1)));
  TDataSet& ds = store.cdsVELK();
  // The first edit changes a value, and FindMeasurement must post it before moving.
  ds.Edit();
  ds.SetValue(cdsVELKComment, QStringLiteral("posted"));
  store.FindMeasurement(At(2013, 5, 1), 1);
  EXPECT_EQ(ds.State(), TDataSetState::Browse);
  EXPECT_EQ(ds.AsString(cdsVELKComment), QStringLiteral("posted"));
  const uint32_t before = store.ChangeCount();
  // This second edit changes nothing, so FindMeasurement cancels it: a post would have counted a
  // second time.
  ds.Edit();  // one count
  store.FindMeasurement(At(2013, 5, 1), 1);
  EXPECT_EQ(ds.State(), TDataSetState::Browse);
  EXPECT_EQ(store.ChangeCount(), NextChangeCount(before));  // dropped, not posted
}

TEST_F(StoreTest, CancelledEditLeavesTheProjectModified) {
  store.cdsDesc().Edit();
  store.cdsDesc().SetValue(cdsDescComment, QStringLiteral("x"));
  // The before-edit event has already moved the counter and Cancel does not move it back, so the
  // project stays modified.
  store.cdsDesc().Cancel();
  EXPECT_TRUE(store.IsModified());
}

TEST_F(StoreTest, DeleteAllMeasurementsKeepsTheDescription) {
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(store.AddMeasurement(Measurement(At(2013, 5, 1), i)));
  // Saving first makes sure the modified flag seen afterwards comes from the delete alone.
  store.SaveProject();
  ASSERT_FALSE(store.IsModified());
  store.DeleteAllMeasurements();
  EXPECT_EQ(store.MeasurementCount(), 0);
  EXPECT_TRUE(store.IsModified());
  EXPECT_EQ(store.cdsDesc().RecordCount(), 1);
  // Deleting in bulk must re-enable controls when it finishes.
  EXPECT_FALSE(store.cdsVELK().ControlsDisabled());
}

TEST_F(StoreTest, PostPendingEditsPostsBothDatasets) {
  ASSERT_TRUE(store.AddMeasurement(Measurement(At(2013, 5, 1), 1)));
  store.cdsDesc().Edit();
  store.cdsDesc().SetValue(cdsDescComment, QStringLiteral("описание"));
  store.cdsVELK().Edit();
  store.cdsVELK().SetValue(cdsVELKComment, QStringLiteral("comment"));
  store.PostPendingEdits();
  EXPECT_EQ(store.cdsDesc().State(), TDataSetState::Browse);
  EXPECT_EQ(store.cdsVELK().State(), TDataSetState::Browse);
  EXPECT_EQ(store.cdsDesc().AsString(cdsDescComment), QStringLiteral("описание"));
  EXPECT_EQ(store.cdsVELK().AsString(cdsVELKComment), QStringLiteral("comment"));
}

TEST_F(StoreTest, SaveAndRestoreCurrentRow) {
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(store.AddMeasurement(Measurement(At(2013, 5, 1), i)));
  store.cdsVELK().First();
  store.cdsVELK().MoveBy(4);
  // After First and MoveBy(4) the cursor is on row 5, and that is the row saved.
  store.SaveCurrentRow();
  store.BeginBulkUpdate();
  store.cdsVELK().First();
  while (!store.cdsVELK().Eof()) store.cdsVELK().Next();
  store.RestoreCurrentRow();
  store.EndBulkUpdate();
  EXPECT_EQ(store.cdsVELK().RecNo(), 5);
}

TEST_F(StoreTest, BulkUpdateNests) {
  store.BeginBulkUpdate();
  store.BeginBulkUpdate();
  store.EndBulkUpdate();
  // Controls stay disabled until the outermost EndBulkUpdate; the nesting depth, not one flag,
  // decides.
  EXPECT_TRUE(store.cdsVELK().ControlsDisabled());
  store.EndBulkUpdate();
  EXPECT_FALSE(store.cdsVELK().ControlsDisabled());
}

TEST_F(StoreTest, ArchiveRecordDatesFollowTheCalendar) {
  // 14:45:30 on 29 February 2013 does not exist.
  EXPECT_EQ(store.AddArchiveRecord(Record({0x1E, 0x2D, 0x0E, 0x1D, 0x02, 0x03}, 1, 3, "abc")), 1);
  EXPECT_EQ(store.MeasurementCount(), 0);
  // 2012 is a leap year; 2100 (year byte 90) is not.
  EXPECT_EQ(store.AddArchiveRecord(Record({0, 0, 0, 29, 2, 2}, 1, 0, "")), 0);
  EXPECT_EQ(store.AddArchiveRecord(Record({0, 0, 0, 29, 2, 90}, 1, 0, "")), 1);
  // Each entry breaks one field: second 60, minute 60, hour 24, day 0, day 32, month 0, month 13,
  // and 31 April. Each is refused with 1.
  const std::vector<std::vector<uint8_t>> impossible{{60, 0, 0, 1, 1, 3}, {0, 60, 0, 1, 1, 3}, {0, 0, 24, 1, 1, 3},
                                                     {0, 0, 0, 0, 1, 3},  {0, 0, 0, 32, 1, 3}, {0, 0, 0, 1, 0, 3},
                                                     {0, 0, 0, 1, 13, 3}, {0, 0, 0, 31, 4, 3}};
  for (const auto& t : impossible) EXPECT_EQ(store.AddArchiveRecord(Record(t, 1, 0, "")), 1);
  // Only the 2012 record was added among all the records tried.
  EXPECT_EQ(store.MeasurementCount(), 1);
}

TEST_F(StoreTest, ArchiveRecordBecomesAMeasurementOnce) {
  const TArchiveRecord r = Record({0x1E, 0x2D, 0x0E, 0x1C, 0x02, 0x03}, 0x0102, 5, "\xD1\xF2\xE0\xEB\xFC", 0.0125);
  EXPECT_EQ(store.AddArchiveRecord(r), 0);
  // The same record again answers 2: its date-time and number are already in the project, and no
  // second row is made.
  EXPECT_EQ(store.AddArchiveRecord(r), 2);
  ASSERT_EQ(store.MeasurementCount(), 1);
  const TDataSet& ds = store.cdsVELK();
  // Day byte 0x1C is the 28th, so the date is valid this time.
  EXPECT_EQ(ds.AsDateTime(cdsVELKDateTime), At(2013, 2, 28, 14, 45, 30));
  EXPECT_EQ(ds.AsInteger(cdsVELKNumber), 258);
  EXPECT_EQ(ds.AsInteger(cdsVELKPECType), 3);
  EXPECT_EQ(ds.AsInteger(cdsVELKAccuracy), 1);
  EXPECT_EQ(ds.AsString(cdsVELKStuffName), QStringLiteral("Сталь"));
  EXPECT_EQ(ds.AsInteger(cdsVELKStuffVelocity), 5920);
  // H comes back as the exact double that was packed, with no rounding.
  EXPECT_EQ(ds.AsFloat(cdsVELKH), 0.0125);
}

TEST_F(StoreTest, ArchiveRecordNameLengths) {
  struct Case {
    uint8_t length;
    const char* expected;
  };
  // The name is clipped to the smaller of the length byte and 13: 0 gives an empty name, 3 gives
  // "ABC", and both 13 and 200 give all 13 letters.
  const Case cases[] = {{0, ""}, {13, "ABCDEFGHIJKLM"}, {200, "ABCDEFGHIJKLM"}, {3, "ABC"}};
  uint16_t number = 1;
  for (const Case& c : cases) {
    // Each case takes a fresh number, so no record is refused as a duplicate of the one before.
    ASSERT_EQ(store.AddArchiveRecord(Record({0, 0, 0, 1, 1, 3}, number, c.length, "ABCDEFGHIJKLM")), 0);
    ASSERT_TRUE(store.FindMeasurement(At(2013, 1, 1), number));
    EXPECT_EQ(store.cdsVELK().AsString(cdsVELKStuffName), QString::fromLatin1(c.expected)) << int(c.length);
    ++number;
  }
}

TEST_F(StoreTest, CountsForEveryBeforeEventOfBothDatasets) {
  ASSERT_TRUE(store.AddMeasurement(Measurement(At(2013, 5, 1), 1)));
  uint32_t expected = store.ChangeCount();
  store.cdsVELK().Edit();
  expected = NextChangeCount(expected);
  EXPECT_EQ(store.ChangeCount(), expected);
  store.cdsVELK().SetValue(cdsVELKComment, QStringLiteral("c"));
  // SetValue does not count; Post does.
  store.cdsVELK().Post();
  expected = NextChangeCount(expected);
  EXPECT_EQ(store.ChangeCount(), expected);
  store.cdsVELK().Delete();
  expected = NextChangeCount(expected);
  EXPECT_EQ(store.ChangeCount(), expected);
  store.cdsDesc().Edit();
  expected = NextChangeCount(expected);
  EXPECT_EQ(store.ChangeCount(), expected);
}
