#pragma once
// An in-memory dataset with typed fields, a cursor, browse/edit/insert states, the four "before"
// events, an optional unique ascending index, and bulk-update nesting for bound views.
//
// Row numbers (RecNo) are 1-based positions in the current order (the index order when an index
// is current, otherwise the order of insertion). Every call runs on the user-interface thread.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

namespace velk {

enum class TFieldKind : uint8_t { DateTime = 1, Integer = 2, Float = 3, String = 4, Memo = 5 };

struct TFieldDef {
  QString Name;
  TFieldKind Kind;
  int Size = 0;  // characters, for String fields; 0 otherwise
  bool operator==(const TFieldDef&) const = default;
};

// A field value; std::monostate is null (the field holds no value).
using TFieldValue = std::variant<std::monostate, double, int32_t, QString>;

enum class TDataSetState { Inactive, Browse, Edit, Insert };

// What a bound view (the grid's item model) hears from the dataset. While a bulk update is under
// way nothing is reported; the outer EndBulkUpdate reports one Reset.
class DataSetObserver {
 public:
  virtual ~DataSetObserver() = default;
  virtual void RowsReset() = 0;                // structure or many rows changed
  virtual void RowInserted(int position) = 0;  // 0-based position in the current order
  virtual void RowRemoved(int position) = 0;
  virtual void RowChanged(int position) = 0;
  virtual void CurrentRowChanged(int position) = 0;  // -1 when there is no current row
};

class TDataSet;

// The rows of a dataset frozen at one moment, with an unfinished edit of the current row in them: what a
// worker thread turns into a packet while the dataset goes on changing. Copies share one frozen state,
// which may be read from any thread.
class DataSetSnapshot {
 public:
  DataSetSnapshot();
  int RecordCount() const;
  const std::vector<TFieldDef>& FieldDefs() const;
  // 0-based position in the order the rows had; throws std::out_of_range outside the rows or fields.
  TFieldValue ValueAt(int position, int field) const;
  // The bytes SaveToPacket gives for these rows.
  QByteArray Packet() const;

 private:
  friend class TDataSet;
  struct Frozen;
  std::shared_ptr<const Frozen> d;
};

using TDataSetEvent = std::function<void(TDataSet&)>;

// A view's registration with a dataset (AddObserver): the view hears the dataset while the registration lives, and
// destroying or resetting it unregisters the view. It may outlive the dataset and then does nothing, so a view and
// the store it shows may go in either order.
class ObserverRegistration {
 public:
  ObserverRegistration() = default;
  ~ObserverRegistration() { Reset(); }
  ObserverRegistration(ObserverRegistration&& other) noexcept;
  ObserverRegistration& operator=(ObserverRegistration&& other) noexcept;
  ObserverRegistration(const ObserverRegistration&) = delete;
  ObserverRegistration& operator=(const ObserverRegistration&) = delete;

  void Reset();
  bool Registered() const;

 private:
  friend class TDataSet;
  using ObserverList = std::vector<DataSetObserver*>;
  ObserverRegistration(std::weak_ptr<ObserverList> list, DataSetObserver* observer)
      : list_(std::move(list)), observer_(observer) {}
  std::weak_ptr<ObserverList> list_;
  DataSetObserver* observer_ = nullptr;
};

class TDataSet {
 public:
  TDataSet();
  ~TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;

  // Structure.
  void SetFieldDefs(std::vector<TFieldDef> defs);  // only while closed; drops all rows
  const std::vector<TFieldDef>& FieldDefs() const;
  int FieldIndex(const QString& name) const;  // -1 when there is no such field

  // Life cycle. A closed dataset keeps its rows (Close does not drop them), like a client dataset.
  void CreateDataSet();  // drops all rows, opens
  void Open();
  void Close();  // cancels a pending edit or insert
  bool Active() const;
  TDataSetState State() const;
  void EmptyDataSet();  // removes every row; raises none of the "before" events

  // Events, raised before the change is made; an exception thrown by a handler aborts the change.
  TDataSetEvent BeforeInsert, BeforeEdit, BeforePost, BeforeDelete;
  // Raised once a post or a delete is done (not when it failed).
  TDataSetEvent AfterPost, AfterDelete;

  // Cursor.
  int RecordCount() const;
  int RecNo() const;  // 1-based; 0 when there are no rows
  bool IsEmpty() const;
  bool Eof() const;  // past the last row (after Next on the last row) or no rows
  bool Bof() const;
  void First();
  void Last();
  void Next();
  void Prior();
  int MoveBy(int distance);  // stops at the first/last row; returns the distance moved

  // Current-row values (the pending values while editing or inserting). Values are returned by
  // value: rows live in typed columns, so there is no stored variant to refer to.
  TFieldValue Value(int field) const;
  bool IsNull(int field) const;
  double AsDateTime(int field) const;  // null reads as 0
  int32_t AsInteger(int field) const;  // null reads as 0
  double AsFloat(int field) const;     // null reads as 0
  QString AsString(int field) const;   // null reads as empty
  // Needs Edit or Insert state. An integer is accepted by a float or date-time field; any other
  // value of another kind throws std::runtime_error. A String field keeps at most Size characters.
  void SetValue(int field, TFieldValue value);
  bool Modified() const;  // a value was set since Edit or Append

  // Random access by 0-based position in the current order, without moving the cursor.
  // Throws std::out_of_range for a position outside 0..RecordCount()-1.
  TFieldValue ValueAt(int position, int field) const;

  // One field of every row in the current order, at once: what a view of all rows (statistics, a
  // chart) reads instead of a million ValueAt calls. A null value reads as nullValue; a text column
  // shares its strings with the dataset. Throws std::out_of_range for an unknown field and
  // std::runtime_error for a field of another kind (Real: date-time or float; Integer; Text).
  std::vector<double> RealColumn(int field, double nullValue) const;
  std::vector<int32_t> IntegerColumn(int field, int32_t nullValue) const;
  std::vector<QString> TextColumn(int field) const;
  // Which rows hold no value in the field (1: null), in the current order, for a field of any kind.
  std::vector<uint8_t> NullColumn(int field) const;
  // A text field as indices into its distinct texts, in the order of their first row; null reads
  // as the empty text. For texts that repeat (material names) it is much cheaper than TextColumn.
  std::vector<int32_t> TextIndexColumn(int field, std::vector<QString>& distinct) const;

  // Editing. Edit/Append raise their "before" event; Post raises BeforePost and may throw
  // (for example when the unique index rejects the key); Cancel drops the pending row.
  void Edit();
  void Append();
  void Post();
  void Cancel();
  void Delete();  // removes the current row (BeforeDelete first)
  // What navigation does with a pending edit or insert: posts it when a value was set, drops it
  // otherwise.
  void CheckBrowseMode();

  // Unique ascending index over the named fields ("DateTime;Number"). AddIndex throws
  // std::runtime_error when a field is unknown or two rows share a key; Post throws when a row
  // would share its key with another. Null orders first; NaN orders after every number.
  void AddIndex(const QString& name, const QString& fields);
  void DeleteIndex(const QString& name);
  void SetIndexName(const QString& name);  // makes it current; empty: insertion order
  QString IndexName() const;
  // Key lookup on the current index; moves the cursor to the row found.
  bool FindKey(const std::vector<TFieldValue>& key);

  // Bound views.
  [[nodiscard]] ObserverRegistration AddObserver(DataSetObserver* observer);
  void DisableControls();  // nests
  void EnableControls();   // the outer call reports RowsReset
  bool ControlsDisabled() const;

  // Binary save form (the packet of a project file) and loading from it; LoadFromPacket throws
  // std::runtime_error on any malformed input and leaves the dataset unchanged then.
  QByteArray SaveToPacket() const;
  void LoadFromPacket(const QByteArray& packet);
  // The same, keeping exactly the given fields in the given order: a packet that lacks one of them
  // or holds it with another kind is rejected; fields the packet holds beyond them are dropped.
  void LoadFromPacket(const QByteArray& packet, const std::vector<TFieldDef>& fields);

  // The rows as they stand (an edit under way included, an unfinished new row left out); costs a copy of
  // the columns, a few tens of milliseconds for a million rows, and nothing more on this thread.
  DataSetSnapshot Snapshot() const;
  // The same, filling the memory of `recycled` when no other copy of it is held: fresh pages for a
  // million rows cost more than copying the rows.
  DataSetSnapshot Snapshot(DataSetSnapshot recycled) const;
  // Grows with every change of the rows or of a pending edit's values: two equal readings mean the
  // content did not change in between.
  uint64_t Revision() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
};

}  // namespace velk
