// The in-memory dataset: states, events, cursor, unique index, observers, packets.
#include "project/DataSet.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <stdexcept>

#include "QtPrinters.h"

using namespace velk;

namespace {

// Field indices 0 to 3 are When, No, Name and Note, the order that SetValue and ValueAt use below.
// The third value is the size, which only Name sets: it keeps at most 4 characters.
std::vector<TFieldDef> KeyedFields() {
  return {{QStringLiteral("When"), TFieldKind::DateTime, 0},
          {QStringLiteral("No"), TFieldKind::Integer, 0},
          {QStringLiteral("Name"), TFieldKind::String, 4},
          {QStringLiteral("Note"), TFieldKind::Memo, 0}};
}

// Each test starts with an empty, created dataset in Browse state. Each before-handler appends one
// letter to events, so a test can check which events fired and in what order.
class DataSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ds.SetFieldDefs(KeyedFields());
    ds.CreateDataSet();
    ds.BeforeInsert = [this](TDataSet&) { events += "I"; };
    ds.BeforeEdit = [this](TDataSet&) { events += "E"; };
    ds.BeforePost = [this](TDataSet&) { events += "P"; };
    ds.BeforeDelete = [this](TDataSet&) { events += "D"; };
  }
  // Name is set only for a non-null QString, so the default leaves it null. When Post throws on a
  // duplicate key, the dataset stays in Insert, and the caller must Cancel before the next Append.
  void Add(double when, int32_t no, const QString& name = {}) {
    ds.Append();
    ds.SetValue(0, when);
    ds.SetValue(1, no);
    if (!name.isNull()) ds.SetValue(2, name);
    ds.Post();
  }
  // Reads No at each position in the current order. std::get throws when a row's No is null, so
  // this only suits tests where every row sets No.
  std::vector<int32_t> Numbers() const {
    std::vector<int32_t> out;
    for (int p = 0; p < ds.RecordCount(); ++p) out.push_back(std::get<int32_t>(ds.ValueAt(p, 1)));
    return out;
  }
  // Selects a unique index on When, then No. From here on, positions and RecNo follow key order
  // rather than insertion order.
  void Index() {
    ds.AddIndex(QStringLiteral("MainIndex"), QStringLiteral("When;No"));
    ds.SetIndexName(QStringLiteral("MainIndex"));
  }
  TDataSet ds;
  std::string events;
};

class Recorder : public DataSetObserver {
 public:
  void RowsReset() override { log += "R;"; }
  void RowInserted(int p) override { log += "I" + std::to_string(p) + ";"; }
  void RowRemoved(int p) override { log += "X" + std::to_string(p) + ";"; }
  void RowChanged(int p) override { log += "C" + std::to_string(p) + ";"; }
  void CurrentRowChanged(int p) override { log += "@" + std::to_string(p) + ";"; }
  std::string log;
};

}  // namespace

// Append fires I, Post fires P, Edit fires E, the second Post fires P, and Delete fires D, which
// gives "IPEPD".
TEST_F(DataSetTest, AppendAndEditRaiseTheirBeforeEventsAndChangeState) {
  EXPECT_EQ(ds.State(), TDataSetState::Browse);
  ds.Append();
  EXPECT_EQ(ds.State(), TDataSetState::Insert);
  ds.SetValue(1, 7);
  ds.Post();
  EXPECT_EQ(ds.State(), TDataSetState::Browse);
  ds.Edit();
  EXPECT_EQ(ds.State(), TDataSetState::Edit);
  ds.SetValue(3, QStringLiteral("note"));
  ds.Post();
  ds.Delete();
  EXPECT_EQ(events, "IPEPD");
  EXPECT_TRUE(ds.IsEmpty());
}

// When BeforeDelete throws, the row stays. When BeforePost throws, the dataset stays in Insert
// with the pending row, and Cancel drops that row, so the count is still 1.
TEST_F(DataSetTest, ThrowingHandlerAbortsTheChange) {
  Add(1, 1);
  ds.BeforeDelete = [](TDataSet&) { throw std::runtime_error("no"); };
  EXPECT_THROW(ds.Delete(), std::runtime_error);
  EXPECT_EQ(ds.RecordCount(), 1);
  ds.BeforePost = [](TDataSet&) { throw std::runtime_error("no"); };
  ds.Append();
  ds.SetValue(1, 2);
  EXPECT_THROW(ds.Post(), std::runtime_error);
  EXPECT_EQ(ds.State(), TDataSetState::Insert);
  ds.Cancel();
  EXPECT_EQ(ds.RecordCount(), 1);
}

TEST_F(DataSetTest, NullValuesAndKindChecks) {
  ds.Append();
  EXPECT_TRUE(ds.IsNull(0));
  ds.SetValue(0, 5);  // an integer is a valid date-time
  EXPECT_DOUBLE_EQ(ds.AsDateTime(0), 5.0);
  // An Integer field accepts neither a double nor text.
  EXPECT_THROW(ds.SetValue(1, 2.5), std::runtime_error);
  EXPECT_THROW(ds.SetValue(1, QStringLiteral("x")), std::runtime_error);
  ds.SetValue(2, QStringLiteral("abcdefgh"));
  EXPECT_EQ(ds.AsString(2), QStringLiteral("abcd"));  // String fields keep Size characters
  ds.Post();
  // No was never set, so it stays null after Post, and AsInteger reads that null as 0.
  EXPECT_TRUE(ds.IsNull(1));
  EXPECT_EQ(ds.AsInteger(1), 0);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(ds.ValueAt(0, 3)));
  EXPECT_THROW(ds.SetValue(1, 3), std::runtime_error);  // browse state
  // Only position 0 exists, so position 1 is out of range.
  EXPECT_THROW(ds.ValueAt(1, 0), std::out_of_range);
}

// RecNo counts from 1. MoveBy returns how many rows it really moved, cut at the ends: from 4, +10
// moves 1 to reach 5, and from 5, -10 moves -4 to reach 1. On the last row, Next sets Eof without
// moving.
TEST_F(DataSetTest, CursorMovesStopAtTheEnds) {
  for (int i = 1; i <= 5; ++i) Add(i, i);
  ds.First();
  EXPECT_EQ(ds.RecNo(), 1);
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(ds.MoveBy(3), 3);
  EXPECT_EQ(ds.RecNo(), 4);
  EXPECT_EQ(ds.MoveBy(10), 1);
  EXPECT_EQ(ds.RecNo(), 5);
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(ds.MoveBy(-10), -4);
  EXPECT_EQ(ds.RecNo(), 1);
  EXPECT_TRUE(ds.Bof());
  ds.Last();
  ds.Next();
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(ds.RecNo(), 5);
  ds.Prior();
  EXPECT_EQ(ds.RecNo(), 4);
  EXPECT_FALSE(ds.Eof());
}

// With no rows there is no current row: RecNo is 0, both Bof and Eof hold, MoveBy moves nothing,
// Edit and Delete throw, and any field reads as null.
TEST_F(DataSetTest, EmptyDataSetHasNoCurrentRow) {
  EXPECT_EQ(ds.RecNo(), 0);
  EXPECT_TRUE(ds.Eof());
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(ds.MoveBy(3), 0);
  EXPECT_THROW(ds.Edit(), std::runtime_error);
  EXPECT_THROW(ds.Delete(), std::runtime_error);
  EXPECT_TRUE(ds.IsNull(0));
}

// The keys (2,1), (1,9) and (2,0) sort to (1,9), (2,0), (2,1), which gives Nos 9, 0, 1. (1.5,4)
// falls between (1,9) and (2,0), so it lands at RecNo 2. The cancelled duplicate leaves no trace
// in the insertion order.
TEST_F(DataSetTest, IndexOrdersByKeyAndRejectsDuplicates) {
  Add(2, 1);
  Add(1, 9);
  Add(2, 0);
  Index();
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{9, 0, 1}));
  EXPECT_THROW(Add(1, 9), std::runtime_error);
  EXPECT_EQ(ds.State(), TDataSetState::Insert);
  ds.Cancel();
  Add(1.5, 4);
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{9, 4, 0, 1}));
  EXPECT_EQ(ds.RecNo(), 2);  // the new row is current
  ds.SetIndexName(QString());
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{1, 9, 0, 4}));  // insertion order
}

// Neither a clash among existing rows nor an unknown field in the key list creates an index, so no
// index becomes current.
TEST_F(DataSetTest, AddIndexFailsOnExistingDuplicates) {
  Add(1, 1);
  Add(1, 1);
  EXPECT_THROW(ds.AddIndex(QStringLiteral("MainIndex"), QStringLiteral("When;No")), std::runtime_error);
  EXPECT_THROW(ds.AddIndex(QStringLiteral("Other"), QStringLiteral("When;Missing")), std::runtime_error);
  EXPECT_TRUE(ds.IndexName().isEmpty());
}

// Setting the first row's When to 10 moves it to the end, giving 2,3,4,1, and the cursor follows
// it to RecNo 4. The second edit turns row (2,2) into (3,3), which belongs to another row, so Post
// throws and Cancel restores the order.
TEST_F(DataSetTest, EditingAKeyMovesTheRowAndKeepsItCurrent) {
  for (int i = 1; i <= 4; ++i) Add(i, i);
  Index();
  ds.First();
  ds.Edit();
  ds.SetValue(0, 10.0);
  ds.Post();
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{2, 3, 4, 1}));
  EXPECT_EQ(ds.RecNo(), 4);
  ds.First();
  ds.Edit();
  ds.SetValue(0, 3.0);
  ds.SetValue(1, 3);
  EXPECT_THROW(ds.Post(), std::runtime_error);  // the key of another row
  ds.Cancel();
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{2, 3, 4, 1}));
}

// The keys are (0.5,1), (1,2), (1.5,3), (2,4) and (2.5,5). FindKey takes the values in index-field
// order. A miss leaves the cursor where it was.
TEST_F(DataSetTest, FindKeyMovesOnlyWhenFound) {
  for (int i = 1; i <= 5; ++i) Add(i * 0.5, i);
  Index();
  ds.First();
  EXPECT_TRUE(ds.FindKey({1.5, int32_t{3}}));
  EXPECT_EQ(ds.RecNo(), 3);
  EXPECT_FALSE(ds.FindKey({1.5, int32_t{4}}));
  EXPECT_EQ(ds.RecNo(), 3);
  EXPECT_FALSE(ds.FindKey({9.0, int32_t{1}}));
}

// Next during an Edit that set a value posts the edit before moving. An Edit with nothing set is
// dropped on navigation without BeforePost, so only "E" is logged.
TEST_F(DataSetTest, NavigationPostsAChangedEditAndDropsAnUnchangedOne) {
  Add(1, 1);
  Add(2, 2);
  ds.First();
  ds.Edit();
  ds.SetValue(3, QStringLiteral("kept"));
  ds.Next();
  EXPECT_EQ(ds.State(), TDataSetState::Browse);
  EXPECT_EQ(std::get<QString>(ds.ValueAt(0, 3)), QStringLiteral("kept"));
  events.clear();
  ds.Edit();
  ds.First();
  EXPECT_EQ(events, "E");  // nothing set: no post
}

// Deleting 2 out of 1,2,3 leaves the cursor on the next row, 3.
TEST_F(DataSetTest, DeleteKeepsTheCursorOnTheFollowingRow) {
  for (int i = 1; i <= 3; ++i) Add(i, i);
  ds.First();
  ds.Next();
  ds.Delete();
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(ds.AsInteger(1), 3);
  ds.Delete();
  EXPECT_EQ(ds.AsInteger(1), 1);  // the last row went: the cursor stays on the new last row
}

// In index order, Add(1,1) sorts before (2,2), so both inserts report position 0. The later Post
// changes only Note, so the row stays at position 1 and reports C1. DisableControls nests: only
// the second EnableControls ends the silence. It reports one reset, then the current row: 2 + 47
// added − 1 deleted = 48 rows, and the cursor sits on the last one, position 47.
TEST_F(DataSetTest, ObserversHearRowChangesAndOneResetAfterBulkUpdate) {
  Index();
  Recorder r;
  ObserverRegistration registration = ds.AddObserver(&r);
  Add(2, 2);
  Add(1, 1);
  EXPECT_EQ(r.log, "I0;@0;I0;@0;");
  r.log.clear();
  ds.Last();
  ds.Edit();
  ds.SetValue(3, QStringLiteral("x"));
  ds.Post();
  EXPECT_EQ(r.log, "@1;C1;");
  r.log.clear();
  ds.DisableControls();
  ds.DisableControls();
  for (int i = 3; i < 50; ++i) Add(i, i);
  ds.Delete();
  ds.EnableControls();
  EXPECT_EQ(r.log, "");
  ds.EnableControls();
  EXPECT_EQ(r.log, "R;@47;");
  registration.Reset();
  Add(100, 1);
  EXPECT_EQ(r.log, "R;@47;");
}

// A view hears the dataset while its registration lives; the registration may outlive the dataset.
TEST_F(DataSetTest, ObserverRegistrationEndsWithItsHandle) {
  // A move hands the registration to the new handle and leaves the source unregistered. Leaving
  // the block ends the moved handle, and with it the callbacks.
  Index();
  Recorder r;
  {
    ObserverRegistration registration = ds.AddObserver(&r);
    ObserverRegistration moved = std::move(registration);
    EXPECT_FALSE(registration.Registered());
    EXPECT_TRUE(moved.Registered());
    Add(1, 1);
  }
  EXPECT_EQ(r.log, "I0;@0;");
  Add(2, 2);
  EXPECT_EQ(r.log, "I0;@0;") << "nothing after the registration went";

  Recorder late;
  ObserverRegistration outliving;
  {
    // This dataset is destroyed at the end of the block, before outliving is.
    TDataSet other;
    other.SetFieldDefs({{QStringLiteral("N"), TFieldKind::Integer}});
    other.CreateDataSet();
    outliving = other.AddObserver(&late);
    EXPECT_TRUE(outliving.Registered());
  }
  EXPECT_FALSE(outliving.Registered());
  outliving.Reset();  // the dataset is gone: nothing to unregister from
}

// While closed, RecordCount is 0 and the pending Append is dropped. Open shows the one posted row
// again. Changing the field definitions of an open dataset throws.
TEST_F(DataSetTest, CloseKeepsRowsAndCancelsPending) {
  Add(1, 1);
  ds.Append();
  ds.Close();
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(ds.State(), TDataSetState::Inactive);
  EXPECT_EQ(ds.RecordCount(), 0);
  ds.Open();
  EXPECT_EQ(ds.RecordCount(), 1);
  EXPECT_THROW(ds.SetFieldDefs(KeyedFields()), std::runtime_error);
}

// The order structure against a reference map, through inserts and deletes at random places in
// several thousand rows (enough to split and drop blocks).
TEST_F(DataSetTest, RandomInsertsAndDeletesKeepIndexOrder) {
  // The fixed seed makes every run the same. std::map orders its pairs by When, then No, as the
  // index does, so its iteration order is the expected row order. With When in 0..2999 and No in
  // 0..2, duplicates come up often and must throw.
  Index();
  std::mt19937 rng(12345);
  std::map<std::pair<double, int32_t>, int> reference;
  for (int i = 0; i < 6000; ++i) {
    const double when = static_cast<double>(rng() % 3000);
    const int32_t no = static_cast<int32_t>(rng() % 3);
    const bool duplicate = reference.count({when, no}) > 0;
    if (duplicate) {
      EXPECT_THROW(Add(when, no), std::runtime_error);
      ds.Cancel();
    } else {
      Add(when, no);
      reference[{when, no}] = i;
    }
    // Every seventh step deletes a random row. RecNo()-1 is the current position, counted from 0,
    // so MoveBy moves by the offset to the target: from RecNo 10 to position 3 it moves 3−9 = −6.
    // The key is read before Delete, so the same entry can leave the map.
    if (i % 7 == 0 && !reference.empty()) {
      const int position = static_cast<int>(rng() % reference.size());
      ds.MoveBy(position - (ds.RecNo() - 1));
      const auto key = std::make_pair(ds.AsDateTime(0), ds.AsInteger(1));
      ds.Delete();
      reference.erase(key);
    }
  }
  ASSERT_EQ(ds.RecordCount(), static_cast<int>(reference.size()));
  int position = 0;
  for (const auto& [key, unused] : reference) {
    ASSERT_EQ(std::get<double>(ds.ValueAt(position, 0)), key.first) << position;
    ASSERT_EQ(std::get<int32_t>(ds.ValueAt(position, 1)), key.second) << position;
    ++position;
  }
  // Walks the cursor from First with single steps until MoveBy stops moving, and checks that this
  // reaches every row.
  ds.First();
  int walked = 1;
  while (ds.MoveBy(1) == 1) ++walked;
  EXPECT_EQ(walked, ds.RecordCount());
}

TEST_F(DataSetTest, PacketRoundTripKeepsFieldsValuesAndNulls) {
  // The rows cover non-Latin text, a row with only a multi-line Note and the other fields null,
  // int32 max, and a null Name, since Add skips the null QString.
  Add(1.25, -3, QStringLiteral("Сталь"));
  ds.Append();
  ds.SetValue(3, QStringLiteral("line 1\nline 2"));
  ds.Post();
  Add(-7.5, 2147483647, QString());
  TDataSet copy;
  // Loading into a fresh dataset leaves it active, with the same definitions, values and nulls.
  copy.LoadFromPacket(ds.SaveToPacket());
  EXPECT_EQ(copy.FieldDefs(), ds.FieldDefs());
  ASSERT_EQ(copy.RecordCount(), 3);
  for (int p = 0; p < 3; ++p)
    for (int f = 0; f < 4; ++f) EXPECT_EQ(copy.ValueAt(p, f), ds.ValueAt(p, f)) << p << "," << f;
  EXPECT_TRUE(copy.Active());
}

// With a list of required fields, only those fields are taken, by name and in the list's order, so
// Name becomes field 0. A missing name or a different kind throws, and the earlier content stays.
TEST_F(DataSetTest, LoadingWithRequiredFieldsChecksNamesAndKinds) {
  Add(1, 1, QStringLiteral("ab"));
  const QByteArray packet = ds.SaveToPacket();
  TDataSet target;
  std::vector<TFieldDef> subset{{QStringLiteral("Name"), TFieldKind::String, 4},
                                {QStringLiteral("No"), TFieldKind::Integer, 0}};
  target.LoadFromPacket(packet, subset);
  EXPECT_EQ(target.FieldDefs(), subset);
  EXPECT_EQ(target.ValueAt(0, 0), TFieldValue(QStringLiteral("ab")));
  EXPECT_EQ(target.ValueAt(0, 1), TFieldValue(int32_t{1}));

  std::vector<TFieldDef> missing{{QStringLiteral("Other"), TFieldKind::Integer, 0}};
  std::vector<TFieldDef> otherKind{{QStringLiteral("No"), TFieldKind::Float, 0}};
  EXPECT_THROW(target.LoadFromPacket(packet, missing), std::runtime_error);
  EXPECT_THROW(target.LoadFromPacket(packet, otherKind), std::runtime_error);
  EXPECT_EQ(target.FieldDefs(), subset);  // a failed load changes nothing
  EXPECT_EQ(target.RecordCount(), 1);
}

TEST_F(DataSetTest, MalformedPacketsAreRejected) {
  Add(1, 1, QStringLiteral("ab"));
  const QByteArray good = ds.SaveToPacket();
  TDataSet target;
  std::vector<QByteArray> bad{QByteArray(),
                              QByteArray("\x00", 1),
                              good.left(good.size() / 2),
                              good + QByteArray("\x00", 1),
                              QByteArray("\xa0", 1),       // an empty map
                              QByteArray("\xbf\xff", 2)};  // a map of unknown length
  // XORs every third byte of a good packet with a fixed mask. Each result must either throw
  // runtime_error or load exactly one row.
  for (int i = 0; i < good.size(); i += 3) {
    QByteArray flipped = good;
    flipped[i] = static_cast<char>(flipped[i] ^ 0x5a);
    bad.push_back(flipped);
  }
  for (const QByteArray& packet : bad) {
    try {
      target.LoadFromPacket(packet);
    } catch (const std::runtime_error&) {
      continue;
    }
    // A flipped byte inside a value may still leave a valid packet: then it must hold one row.
    EXPECT_EQ(target.RecordCount(), 1) << packet.toHex().constData();
  }
}

// Whole-column reads follow the current order, here the ByT index on T.
TEST(DataSetColumns, WholeColumnsFollowTheCurrentOrderWithNulls) {
  TDataSet ds;
  ds.SetFieldDefs({{QStringLiteral("T"), TFieldKind::DateTime, 0},
                   {QStringLiteral("N"), TFieldKind::Integer, 0},
                   {QStringLiteral("S"), TFieldKind::String, 16}});
  ds.CreateDataSet();
  // An empty optional leaves that field null.
  const struct {
    double t;
    std::optional<int32_t> n;
    std::optional<QString> s;
  } rows[] = {{3, 30, QStringLiteral("Медь")},
              {1, std::nullopt, QStringLiteral("Сталь")},
              {2, 20, std::nullopt},
              {4, 40, QStringLiteral("Сталь")}};
  for (const auto& r : rows) {
    ds.Append();
    ds.SetValue(0, r.t);
    if (r.n) ds.SetValue(1, *r.n);
    if (r.s) ds.SetValue(2, *r.s);
    ds.Post();
  }
  ds.AddIndex(QStringLiteral("ByT"), QStringLiteral("T"));
  ds.SetIndexName(QStringLiteral("ByT"));
  // In T order the rows are (1,null,Сталь), (2,20,null), (3,30,Медь) and (4,40,Сталь).
  // IntegerColumn puts -7 in place of the null.
  EXPECT_EQ(ds.RealColumn(0, -1), (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(ds.IntegerColumn(1, -7), (std::vector<int32_t>{-7, 20, 30, 40}));
  EXPECT_EQ(ds.TextColumn(2), (std::vector<QString>{QStringLiteral("Сталь"), QString(), QStringLiteral("Медь"),
                                                    QStringLiteral("Сталь")}));
  std::vector<QString> distinct;
  // Each value is coded as its place in distinct, in order of first appearance. A null counts as a
  // value of its own, so the second Сталь reuses code 0.
  EXPECT_EQ(ds.TextIndexColumn(2, distinct), (std::vector<int32_t>{0, 1, 2, 0}));
  EXPECT_EQ(distinct, (std::vector<QString>{QStringLiteral("Сталь"), QString(), QStringLiteral("Медь")}));
  // A column of another kind throws runtime_error, a field index past the end throws out_of_range,
  // and a closed dataset gives an empty column.
  EXPECT_THROW(ds.RealColumn(1, 0), std::runtime_error);
  EXPECT_THROW(ds.TextColumn(0), std::runtime_error);
  EXPECT_THROW(ds.IntegerColumn(9, 0), std::out_of_range);
  ds.Close();
  EXPECT_TRUE(ds.RealColumn(0, 0).empty());
}
