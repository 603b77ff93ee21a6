/*
 * Implements an in-memory table with a navigable cursor. Rows live in a detail::Table of columns
 * addressed by row id, and table.order lists those ids in the current order, either insertion
 * order or one named index. Edit and Append fill a pending buffer that SetValue changes; Post
 * checks every index for a duplicate key, writes the buffer into the columns, and places or moves
 * the row by the current index; Cancel drops it. Content changes bump dataVersion and revision,
 * observers hear of inserts, removals, changes, resets and cursor moves unless controls are
 * disabled, and Snapshot copies the values into a detached shareable object.
 */
#include "project/DataSet.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "project/DataSetImpl.h"

namespace velk {

using detail::Column;
using detail::Table;

namespace {

[[noreturn]] void Fail(const QString& message) {
  throw std::runtime_error(message.toStdString());
}

struct IndexDef {
  QString name;
  std::vector<int> fields;
};

}  // namespace

struct TDataSet::Impl {
  Table table;
  bool active = false;
  TDataSetState state = TDataSetState::Inactive;

  // Cursor: 0-based position in the current order, -1 when there is no row.
  int pos = -1;
  // bof and eof follow the navigation calls, not just the position: Last sets eof on a non-empty
  // table, and MoveBy sets them only when a move overshoots.
  bool bof = true;
  bool eof = true;

  // Pending row of Edit or Insert.
  std::vector<TFieldValue> buffer;
  bool modified = false;
  // Row id of the row under Edit: Post writes the buffer back to it, and uniqueness checks skip it
  // so an unchanged key does not clash with itself.
  uint32_t editId = 0;

  std::vector<IndexDef> indexes;
  int current = -1;  // the current index, -1: insertion order

  // AddIndex sorts the rows to check them; SetIndexName reuses that order when nothing changed.
  uint64_t dataVersion = 0;
  QString sortedIndex;
  // The cached order in sortedIds is valid only while sortedVersion still equals dataVersion.
  uint64_t sortedVersion = 0;
  std::vector<uint32_t> sortedIds;

  // Shared with the registrations, which find it gone once the dataset is.
  std::shared_ptr<std::vector<DataSetObserver*>> observers = std::make_shared<std::vector<DataSetObserver*>>();
  // Nesting count of DisableControls; while it is positive, notify and reportCurrent send nothing.
  int disabled = 0;
  // Last row sent through CurrentRowChanged; -2 differs from every row and from -1, so the first
  // report always goes out.
  int reportedRow = -2;

  // A closed dataset counts 0 rows even though its table keeps them.
  int count() const { return active ? table.order.size() : 0; }

  void requireActive() const {
    if (!active) Fail(QStringLiteral("Набор данных закрыт"));
  }
  void requireField(int field) const {
    if (field < 0 || field >= static_cast<int>(table.defs.size())) throw std::out_of_range("field index out of range");
  }
  bool editing() const { return state == TDataSetState::Edit || state == TDataSetState::Insert; }

  // Counts every change of the content, pending edits included (Revision).
  uint64_t revision = 0;

  // dataVersion invalidates the cached sort; revision is for callers. SetValue bumps only
  // revision, since the buffer is not part of the table yet.
  void changed() {
    ++dataVersion;
    ++revision;
  }

  // --- Keys -------------------------------------------------------------------------------------
  int compareRows(const IndexDef& index, uint32_t a, uint32_t b) const {
    // Field by field in index order; the first difference decides, and rows equal on every index
    // field compare 0.
    for (int f : index.fields) {
      const int c = detail::CompareCells(table.columns[f], a, b);
      if (c != 0) return c;
    }
    return 0;
  }
  // Compares the first `fields` fields of the index (all of them when -1).
  int compareKey(const IndexDef& index, const std::vector<TFieldValue>& key, uint32_t id, bool keyIsRow) const {
    // With keyIsRow the key is a whole row indexed by field number and every index field is
    // compared; otherwise key[i] is the value for the i-th index field and only the first
    // key.size() fields count, so for an index on A;B the key {5} matches any row with A = 5.
    const size_t n = keyIsRow ? index.fields.size() : std::min(key.size(), index.fields.size());
    for (size_t i = 0; i < n; ++i) {
      const int f = index.fields[i];
      const TFieldValue& v = keyIsRow ? key[f] : key[i];
      const int c = detail::CompareValueToCell(v, table.columns[f], id);
      if (c != 0) return c;
    }
    return 0;
  }
  int lowerBound(const IndexDef& index, const std::vector<TFieldValue>& key, bool keyIsRow) const {
    // The first position whose row does not sort before the key; this is meaningful only when
    // table.order is sorted by this same index.
    return table.order.lowerBound([&](uint32_t id) { return compareKey(index, key, id, keyIsRow) > 0; });
  }

  std::vector<uint32_t> sortedBy(const IndexDef& index) const {
    std::vector<uint32_t> ids = table.order.ids();
    const auto less = [&](uint32_t a, uint32_t b) {
      const int c = compareRows(index, a, b);
      // Ties fall back to the insertion sequence, so rows with equal keys keep their insertion
      // order and the sort is deterministic.
      return c != 0 ? c < 0 : table.sequence[a] < table.sequence[b];
    };
    // A saved project holds its rows in index order already: one pass tells.
    if (!std::is_sorted(ids.begin(), ids.end(), less)) std::sort(ids.begin(), ids.end(), less);
    return ids;
  }
  std::vector<uint32_t> insertionOrder() const {
    std::vector<uint32_t> ids = table.order.ids();
    // Restores insertion order from each row's sequence number, whatever order table.order holds
    // now.
    std::sort(ids.begin(), ids.end(), [&](uint32_t a, uint32_t b) { return table.sequence[a] < table.sequence[b]; });
    return ids;
  }

  [[noreturn]] void keyViolation(const IndexDef& index) const {
    Fail(QStringLiteral("Запись с таким же ключом уже есть (индекс «%1»)").arg(index.name));
  }

  // Throws when the pending row would share its key with another row on any index.
  void checkUnique(const std::vector<TFieldValue>& row, bool excludeEdited) const {
    for (size_t i = 0; i < indexes.size(); ++i) {
      const IndexDef& index = indexes[i];
      // The current index's order is sorted, so only the first row at or after the key can be
      // equal to it; every other index is checked by scanning all rows.
      if (static_cast<int>(i) == current) {
        const int p = lowerBound(index, row, true);
        if (p < table.order.size()) {
          const uint32_t id = table.order.at(p);
          if (compareKey(index, row, id, true) == 0 && !(excludeEdited && id == editId)) keyViolation(index);
        }
        continue;
      }
      for (int p = 0; p < table.order.size(); ++p) {
        const uint32_t id = table.order.at(p);
        if (excludeEdited && id == editId) continue;
        if (compareKey(index, row, id, true) == 0) keyViolation(index);
      }
    }
  }

  // --- Observers --------------------------------------------------------------------------------
  template <typename F>
  void notify(F f) {
    if (disabled > 0) return;
    // Observers are called from a copy, so one may register or unregister inside its callback
    // without invalidating the loop.
    const std::vector<DataSetObserver*> copy = *observers;
    for (DataSetObserver* o : copy) f(o);
  }
  int currentRow() const { return active && pos >= 0 ? pos : -1; }
  void reportCurrent(bool force = false) {
    if (disabled > 0) return;
    const int row = currentRow();
    // The unforced report is skipped when the row number did not change; inserts, removals and
    // resets force it because the same number may now be a different row.
    if (!force && row == reportedRow) return;
    reportedRow = row;
    notify([row](DataSetObserver* o) { o->CurrentRowChanged(row); });
  }
  void reportReset() {
    notify([](DataSetObserver* o) { o->RowsReset(); });
    reportCurrent(true);
  }

  // --- Cursor -----------------------------------------------------------------------------------
  void settleCursor() {
    // Pulls the cursor back into range after a removal, e.g. deleting the last of 5 rows at
    // position 4 leaves 4 rows and position 3.
    const int n = table.order.size();
    if (n == 0) {
      pos = -1;
      bof = eof = true;
      return;
    }
    pos = std::clamp(pos, 0, n - 1);
    bof = eof = false;
  }
  void first() {
    // bof is set while eof is set only for an empty table, so a loop over Next starts on the first
    // row.
    pos = table.order.empty() ? -1 : 0;
    bof = true;
    eof = table.order.empty();
  }

  void setOrder(const std::vector<uint32_t>& ids, uint32_t keepId, bool keep) {
    table.order.assign(ids);
    if (keep) {
      // The row under the cursor keeps the cursor across the reorder; if it is absent the cursor
      // goes to position 0.
      const auto it = std::find(ids.begin(), ids.end(), keepId);
      pos = it == ids.end() ? 0 : static_cast<int>(it - ids.begin());
    }
    settleCursor();
  }

  void dropPending() {
    buffer.clear();
    modified = false;
    // A closed dataset stays Inactive.
    if (active) state = TDataSetState::Browse;
  }

  std::vector<TFieldValue> rowValues(uint32_t id) const {
    std::vector<TFieldValue> row;
    row.reserve(table.columns.size());
    for (const Column& c : table.columns) row.push_back(c.get(id));
    return row;
  }
  void writeRow(uint32_t id, const std::vector<TFieldValue>& row) {
    for (size_t f = 0; f < table.columns.size(); ++f) table.columns[f].set(id, row[f]);
  }

  int placeFor(const std::vector<TFieldValue>& row) const {
    // The lower bound keeps a sorted order sorted; without a current index new rows go to the end.
    return current >= 0 ? lowerBound(indexes[current], row, true) : table.order.size();
  }

  void postInsert() {
    // The check runs before any row is allocated, so a duplicate key throws with the table
    // untouched and the row still pending in Insert state.
    checkUnique(buffer, false);
    const int p = placeFor(buffer);
    const uint32_t id = table.allocRow();
    writeRow(id, buffer);
    table.order.insert(p, id);
    changed();
    dropPending();
    pos = p;
    bof = eof = false;
    notify([p](DataSetObserver* o) { o->RowInserted(p); });
    reportCurrent(true);
  }

  void postEdit() {
    checkUnique(buffer, true);
    const uint32_t id = editId;
    const int oldPos = pos;
    // The row moves only when its key on the current index changes; otherwise it stays in place
    // and observers get only RowChanged.
    const bool moves = current >= 0 && compareKey(indexes[current], buffer, id, true) != 0;
    if (!moves) {
      writeRow(id, buffer);
      changed();
      dropPending();
      notify([oldPos](DataSetObserver* o) { o->RowChanged(oldPos); });
      return;
    }
    // Removing the row first makes placeFor search among the other rows; observers then see a
    // removal at the old position followed by an insertion at the new one.
    table.order.erase(oldPos);
    writeRow(id, buffer);
    const int p = placeFor(buffer);
    table.order.insert(p, id);
    changed();
    dropPending();
    pos = p;
    notify([oldPos](DataSetObserver* o) { o->RowRemoved(oldPos); });
    notify([p](DataSetObserver* o) { o->RowInserted(p); });
    reportCurrent(true);
  }

  // Takes the rows and fields of a loaded packet; the dataset is open on its first row afterwards.
  void adopt(Table loaded) {
    // The pending row belongs to the old fields, and the old indexes hold field numbers that may
    // not fit the loaded table, so both are dropped.
    dropPending();
    table = std::move(loaded);
    indexes.clear();
    current = -1;
    changed();
    active = true;
    state = TDataSetState::Browse;
    first();
    reportReset();
  }

  IndexDef parseIndex(const QString& name, const QString& fields) const {
    IndexDef index{name, {}};
    // For example, "Date; Name" gives the field numbers of Date and Name; parts are trimmed, empty
    // parts skipped, and field names must match exactly, unlike index names, which findIndex
    // compares without case.
    for (const QString& part : fields.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      const QString fieldName = part.trimmed();
      const auto it =
          std::find_if(table.defs.begin(), table.defs.end(), [&](const TFieldDef& d) { return d.Name == fieldName; });
      if (it == table.defs.end()) Fail(QStringLiteral("Поле «%1» не найдено").arg(fieldName));
      index.fields.push_back(static_cast<int>(it - table.defs.begin()));
    }
    if (index.fields.empty()) Fail(QStringLiteral("Индекс «%1» без полей").arg(name));
    return index;
  }

  int findIndex(const QString& name) const {
    for (size_t i = 0; i < indexes.size(); ++i)
      if (indexes[i].name.compare(name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    return -1;
  }
};

TDataSet::TDataSet() : d(std::make_unique<Impl>()) {}
TDataSet::~TDataSet() = default;

// --- Structure -----------------------------------------------------------------------------------

void TDataSet::SetFieldDefs(std::vector<TFieldDef> defs) {
  // Only while closed; indexes are dropped because they hold field numbers of the old structure.
  if (d->active) Fail(QStringLiteral("Структуру открытого набора данных менять нельзя"));
  d->indexes.clear();
  d->current = -1;
  d->table.setDefs(std::move(defs));
  d->changed();
  d->pos = -1;
}

const std::vector<TFieldDef>& TDataSet::FieldDefs() const {
  return d->table.defs;
}

int TDataSet::FieldIndex(const QString& name) const {
  const auto& defs = d->table.defs;
  for (size_t i = 0; i < defs.size(); ++i)
    if (defs[i].Name == name) return static_cast<int>(i);
  return -1;
}

// --- Life cycle ----------------------------------------------------------------------------------

void TDataSet::CreateDataSet() {
  if (d->table.defs.empty()) Fail(QStringLiteral("У набора данных нет полей"));
  d->dropPending();
  d->table.clearRows();
  d->changed();
  // Forces Open to run in full, so the dataset reopens on its new empty table and observers get a
  // reset.
  d->active = false;
  Open();
}

void TDataSet::Open() {
  // Opening an open dataset keeps its cursor and rows.
  if (d->active) return;
  if (d->table.defs.empty()) Fail(QStringLiteral("У набора данных нет полей"));
  d->active = true;
  d->state = TDataSetState::Browse;
  d->first();
  d->reportReset();
}

void TDataSet::Close() {
  if (!d->active) return;
  d->dropPending();
  d->active = false;
  d->state = TDataSetState::Inactive;
  // Rows and field definitions stay in the table, so a later Open shows the same rows again.
  d->pos = -1;
  d->bof = d->eof = true;
  d->reportReset();
}

bool TDataSet::Active() const {
  return d->active;
}
TDataSetState TDataSet::State() const {
  return d->state;
}

void TDataSet::EmptyDataSet() {
  d->requireActive();
  d->dropPending();
  d->table.clearRows();
  d->changed();
  d->first();
  d->reportReset();
}

// --- Cursor --------------------------------------------------------------------------------------

int TDataSet::RecordCount() const {
  return d->count();
}
int TDataSet::RecNo() const {
  return d->currentRow() + 1;
}
bool TDataSet::IsEmpty() const {
  return d->count() == 0;
}
bool TDataSet::Eof() const {
  return !d->active || d->eof;
}
bool TDataSet::Bof() const {
  return !d->active || d->bof;
}

void TDataSet::First() {
  d->requireActive();
  // A pending edit is posted or cancelled first; a duplicate key on Post throws before the cursor
  // moves.
  CheckBrowseMode();
  d->first();
  d->reportCurrent();
}

void TDataSet::Last() {
  d->requireActive();
  CheckBrowseMode();
  // An empty table leaves pos at -1 with both flags set; otherwise eof is set even though the
  // cursor is on a row.
  d->pos = d->table.order.size() - 1;
  d->eof = true;
  d->bof = d->table.order.empty();
  d->reportCurrent();
}

void TDataSet::Next() {
  MoveBy(1);
}
void TDataSet::Prior() {
  MoveBy(-1);
}

int TDataSet::MoveBy(int distance) {
  d->requireActive();
  CheckBrowseMode();
  const int n = d->table.order.size();
  if (n == 0 || distance == 0) return 0;
  const int start = d->pos;
  // The sum is formed in 64 bits so a distance near the int limits cannot overflow; e.g. 5 rows,
  // pos 3, distance 4: wanted 7, target 4, eof set, returns 1.
  const long long wanted = static_cast<long long>(start) + distance;
  const int target = static_cast<int>(std::clamp<long long>(wanted, 0, n - 1));
  d->pos = target;
  d->eof = distance > 0 && wanted > n - 1;
  d->bof = distance < 0 && wanted < 0;
  d->reportCurrent();
  return target - start;
}

// --- Values --------------------------------------------------------------------------------------

TFieldValue TDataSet::Value(int field) const {
  d->requireField(field);
  // While editing or inserting the pending buffer is read, so a new row reads as all null until
  // values are set.
  if (d->editing()) return d->buffer[field];
  if (!d->active || d->pos < 0) return std::monostate{};
  return d->table.columns[field].get(d->table.order.at(d->pos));
}

bool TDataSet::IsNull(int field) const {
  return std::holds_alternative<std::monostate>(Value(field));
}

double TDataSet::AsDateTime(int field) const {
  return AsFloat(field);
}

int32_t TDataSet::AsInteger(int field) const {
  const TFieldValue v = Value(field);
  // Only integer values convert; doubles, texts and nulls give 0.
  if (const int32_t* i = std::get_if<int32_t>(&v)) return *i;
  return 0;
}

double TDataSet::AsFloat(int field) const {
  const TFieldValue v = Value(field);
  if (const double* x = std::get_if<double>(&v)) return *x;
  if (const int32_t* i = std::get_if<int32_t>(&v)) return *i;
  return 0;
}

QString TDataSet::AsString(int field) const {
  const TFieldValue v = Value(field);
  if (const QString* s = std::get_if<QString>(&v)) return *s;
  if (const int32_t* i = std::get_if<int32_t>(&v)) return QString::number(*i);
  // 17 significant digits keep the text exact enough to give back the same double.
  if (const double* x = std::get_if<double>(&v)) return QString::number(*x, 'g', 17);
  return {};
}

void TDataSet::SetValue(int field, TFieldValue value) {
  d->requireField(field);
  if (!d->editing()) Fail(QStringLiteral("Набор данных не в режиме изменения"));
  // detail::CoerceToField converts the value to the field's type; the table itself does not
  // change, so dataVersion stays.
  d->buffer[field] = detail::CoerceToField(d->table.defs[field], std::move(value));
  d->modified = true;
  ++d->revision;
}

bool TDataSet::Modified() const {
  return d->editing() && d->modified;
}

TFieldValue TDataSet::ValueAt(int position, int field) const {
  d->requireField(field);
  if (position < 0 || position >= d->count()) throw std::out_of_range("row position out of range");
  // Reads the stored row, never the pending buffer.
  return d->table.columns[field].get(d->table.order.at(position));
}

namespace {

template <typename T, typename Get>
std::vector<T> ColumnInOrder(const Table& table, bool active, Get get) {
  // A closed dataset gives an empty vector even though its table holds rows.
  if (!active) return {};
  const std::vector<uint32_t> ids = table.order.ids();
  std::vector<T> out;
  out.reserve(ids.size());
  for (uint32_t id : ids) out.push_back(get(id));
  return out;
}

// Checks the column's kind through the given member function and throws a message naming the field
// when it does not match.
const Column& ColumnOfKind(const Table& table, int field, bool (Column::*kind)() const, const char* what) {
  if (field < 0 || field >= static_cast<int>(table.columns.size())) throw std::out_of_range("field index out of range");
  const Column& column = table.columns[static_cast<size_t>(field)];
  if (!(column.*kind)()) Fail(QStringLiteral("Поле «%1» не %2").arg(column.def.Name, QString::fromUtf8(what)));
  return column;
}

}  // namespace

std::vector<double> TDataSet::RealColumn(int field, double nullValue) const {
  const Column& c = ColumnOfKind(d->table, field, &Column::isReal, "числовое");
  // Null cells take the caller's nullValue; the result follows the current order.
  return ColumnInOrder<double>(d->table, d->active, [&](uint32_t id) { return c.isNull[id] ? nullValue : c.real[id]; });
}

std::vector<int32_t> TDataSet::IntegerColumn(int field, int32_t nullValue) const {
  const Column& c = ColumnOfKind(d->table, field, &Column::isInteger, "целое");
  return ColumnInOrder<int32_t>(d->table, d->active,
                                [&](uint32_t id) { return c.isNull[id] ? nullValue : c.integer[id]; });
}

std::vector<QString> TDataSet::TextColumn(int field) const {
  const Column& c = ColumnOfKind(d->table, field, &Column::isText, "текстовое");
  return ColumnInOrder<QString>(d->table, d->active,
                                [&](uint32_t id) { return c.isNull[id] ? QString() : c.text[id]; });
}

std::vector<uint8_t> TDataSet::NullColumn(int field) const {
  if (field < 0 || field >= static_cast<int>(d->table.columns.size()))
    throw std::out_of_range("field index out of range");
  const Column& c = d->table.columns[static_cast<size_t>(field)];
  return ColumnInOrder<uint8_t>(d->table, d->active, [&](uint32_t id) { return c.isNull[id]; });
}

// Gives each row the position of its text in `distinct`; nulls and empty texts share the entry of
// the empty string. For example "a", "b", "a", null give {0, 1, 0, 2} and distinct {"a", "b", ""}.
std::vector<int32_t> TDataSet::TextIndexColumn(int field, std::vector<QString>& distinct) const {
  const Column& c = ColumnOfKind(d->table, field, &Column::isText, "текстовое");
  distinct.clear();
  QHash<QString, int32_t> index;
  // Repeated short texts share one string (Column::intern): most rows are found by its address.
  std::unordered_map<const QChar*, int32_t> byAddress;
  const QChar* lastAddress = nullptr;
  int32_t last = -1;
  static const QString kEmpty;
  return ColumnInOrder<int32_t>(d->table, d->active, [&](uint32_t id) {
    const QString& text = c.isNull[id] ? kEmpty : c.text[id];
    const QChar* address = text.isEmpty() ? nullptr : text.constData();
    // Consecutive rows sharing one string buffer reuse the last answer without any lookup.
    if (address && address == lastAddress) return last;
    if (address) {
      if (const auto it = byAddress.find(address); it != byAddress.end()) {
        lastAddress = address;
        return last = it->second;
      }
    }
    // Texts not met by address are looked up by value, so equal texts in separate buffers still
    // get one entry.
    auto it = index.constFind(text);
    if (it == index.cend()) {
      it = index.insert(text, static_cast<int32_t>(distinct.size()));
      distinct.push_back(text);
    }
    if (address) byAddress.emplace(address, *it);
    lastAddress = address;
    return last = *it;
  });
}

// --- Editing -------------------------------------------------------------------------------------

void TDataSet::Edit() {
  d->requireActive();
  if (d->editing()) return;
  if (d->table.order.empty()) Fail(QStringLiteral("Нет текущей записи"));
  // BeforeEdit runs before the row is copied into the buffer.
  if (BeforeEdit) BeforeEdit(*this);
  d->editId = d->table.order.at(d->pos);
  d->buffer = d->rowValues(d->editId);
  d->modified = false;
  d->state = TDataSetState::Edit;
}

void TDataSet::Append() {
  d->requireActive();
  CheckBrowseMode();
  if (BeforeInsert) BeforeInsert(*this);
  // The new row starts all null; its place in the order is chosen only when it is posted.
  d->buffer.assign(d->table.columns.size(), std::monostate{});
  d->modified = false;
  d->state = TDataSetState::Insert;
}

void TDataSet::Post() {
  d->requireActive();
  if (!d->editing()) return;
  if (BeforePost) BeforePost(*this);
  if (!d->editing()) return;  // the handler finished the row itself
  if (d->state == TDataSetState::Insert)
    d->postInsert();
  else
    d->postEdit();
  if (AfterPost) AfterPost(*this);
}

void TDataSet::Cancel() {
  if (!d->editing()) return;
  // Revision already counted the discarded changes, so dropping them counts as one more change.
  if (d->modified) ++d->revision;
  d->dropPending();
}

void TDataSet::Delete() {
  d->requireActive();
  // In Insert state the unposted row is simply discarded.
  if (d->state == TDataSetState::Insert) {
    Cancel();
    return;
  }
  if (d->table.order.empty()) Fail(QStringLiteral("Нет записи для удаления"));
  if (BeforeDelete) BeforeDelete(*this);
  // A pending Edit is dropped, not posted, before the current row is deleted.
  d->dropPending();
  const int p = d->pos;
  const uint32_t id = d->table.order.at(p);
  d->table.order.erase(p);
  d->table.freeRow(id);
  d->changed();
  d->settleCursor();
  d->notify([p](DataSetObserver* o) { o->RowRemoved(p); });
  d->reportCurrent(true);
  if (AfterDelete) AfterDelete(*this);
}

void TDataSet::CheckBrowseMode() {
  if (!d->editing()) return;
  // Changed buffers are posted, which may throw on a duplicate key; untouched ones are cancelled.
  if (d->modified)
    Post();
  else
    Cancel();
}

// --- Indexes -------------------------------------------------------------------------------------

void TDataSet::AddIndex(const QString& name, const QString& fields) {
  if (name.isEmpty()) Fail(QStringLiteral("У индекса нет имени"));
  if (d->findIndex(name) >= 0) Fail(QStringLiteral("Индекс «%1» уже есть").arg(name));
  IndexDef index = d->parseIndex(name, fields);
  // After sorting, rows with equal keys are adjacent, so one pass over neighbours finds any
  // duplicate. The index is added but not made current.
  std::vector<uint32_t> ids = d->sortedBy(index);
  for (size_t i = 1; i < ids.size(); ++i)
    if (d->compareRows(index, ids[i - 1], ids[i]) == 0) d->keyViolation(index);
  d->indexes.push_back(std::move(index));
  // The sorted ids are kept, tagged with the data version, so a following SetIndexName with this
  // name can skip sorting.
  d->sortedIndex = name;
  d->sortedVersion = d->dataVersion;
  d->sortedIds = std::move(ids);
}

void TDataSet::DeleteIndex(const QString& name) {
  const int i = d->findIndex(name);
  if (i < 0) Fail(QStringLiteral("Индекс «%1» не найден").arg(name));
  // Returns to insertion order before the index disappears, then moves current down when a lower
  // index is removed.
  if (i == d->current) SetIndexName(QString());
  d->indexes.erase(d->indexes.begin() + i);
  if (d->current > i) --d->current;
  if (d->sortedIndex.compare(name, Qt::CaseInsensitive) == 0) {
    d->sortedIndex.clear();
    d->sortedIds.clear();
  }
}

void TDataSet::SetIndexName(const QString& name) {
  const int i = name.isEmpty() ? -1 : d->findIndex(name);
  if (!name.isEmpty() && i < 0) Fail(QStringLiteral("Индекс «%1» не найден").arg(name));
  if (i == d->current) return;
  // Posting here may change dataVersion, which then rules out the cached order below.
  if (d->active) CheckBrowseMode();
  const bool keep = d->pos >= 0 && d->pos < d->table.order.size();
  const uint32_t keepId = keep ? d->table.order.at(d->pos) : 0;
  std::vector<uint32_t> ids;
  if (i < 0) {
    ids = d->insertionOrder();
  } else if (d->sortedVersion == d->dataVersion && d->sortedIndex.compare(name, Qt::CaseInsensitive) == 0) {
    // The cached order from AddIndex is used only while the data is unchanged since then; it is
    // taken once and the cache is cleared in every case.
    ids = std::move(d->sortedIds);
  } else {
    ids = d->sortedBy(d->indexes[i]);
  }
  d->sortedIds.clear();
  d->sortedIndex.clear();
  d->current = i;
  // The cursor stays on the same row under the new order.
  d->setOrder(ids, keepId, keep);
  if (d->active) d->reportReset();
}

QString TDataSet::IndexName() const {
  return d->current >= 0 ? d->indexes[d->current].name : QString();
}

bool TDataSet::FindKey(const std::vector<TFieldValue>& key) {
  d->requireActive();
  if (d->current < 0) Fail(QStringLiteral("Нет текущего индекса"));
  CheckBrowseMode();
  const IndexDef& index = d->indexes[d->current];
  // The key may cover the first fields of the index only, but not more fields than the index has.
  if (key.empty() || key.size() > index.fields.size()) Fail(QStringLiteral("Ключ не подходит к индексу"));
  std::vector<TFieldValue> coerced;
  for (size_t k = 0; k < key.size(); ++k)
    coerced.push_back(detail::CoerceToField(d->table.defs[index.fields[k]], key[k]));
  // The values are coerced to the field types before comparing; the first matching row is found,
  // e.g. rows (1,x), (2,a), (2,b) on an index A;B with key {2} give position 1.
  const int p = d->lowerBound(index, coerced, false);
  if (p >= d->table.order.size() || d->compareKey(index, coerced, d->table.order.at(p), false) != 0) return false;
  d->pos = p;
  d->bof = d->eof = false;
  d->reportCurrent();
  return true;
}

// --- Bound views ---------------------------------------------------------------------------------

ObserverRegistration TDataSet::AddObserver(DataSetObserver* observer) {
  // A null observer gets an empty registration; a repeated observer is listed once, yet each call
  // returns its own registration, and resetting any of them removes the observer.
  if (!observer) return {};
  std::vector<DataSetObserver*>& list = *d->observers;
  if (std::find(list.begin(), list.end(), observer) == list.end()) list.push_back(observer);
  return ObserverRegistration(d->observers, observer);
}

ObserverRegistration::ObserverRegistration(ObserverRegistration&& other) noexcept
    : list_(std::move(other.list_)), observer_(std::exchange(other.observer_, nullptr)) {}

ObserverRegistration& ObserverRegistration::operator=(ObserverRegistration&& other) noexcept {
  if (this != &other) {
    Reset();
    list_ = std::move(other.list_);
    observer_ = std::exchange(other.observer_, nullptr);
  }
  return *this;
}

void ObserverRegistration::Reset() {
  // The list is held weakly; once the dataset is gone the lock fails and there is nothing to
  // remove.
  if (const std::shared_ptr<ObserverList> list = list_.lock()) {
    list->erase(std::remove(list->begin(), list->end(), observer_), list->end());
  }
  list_.reset();
  observer_ = nullptr;
}

bool ObserverRegistration::Registered() const {
  return observer_ != nullptr && !list_.expired();
}

void TDataSet::DisableControls() {
  ++d->disabled;
}

void TDataSet::EnableControls() {
  // Extra calls are ignored; the last one sends a full reset because changes made while disabled
  // were never reported.
  if (d->disabled == 0) return;
  if (--d->disabled == 0) d->reportReset();
}

bool TDataSet::ControlsDisabled() const {
  return d->disabled > 0;
}

// --- Packets -------------------------------------------------------------------------------------

QByteArray TDataSet::SaveToPacket() const {
  return detail::WritePacket(d->table);
}

void TDataSet::LoadFromPacket(const QByteArray& packet) {
  d->adopt(detail::ReadPacket(packet, nullptr));
}

void TDataSet::LoadFromPacket(const QByteArray& packet, const std::vector<TFieldDef>& fields) {
  // The given field definitions are passed to detail::ReadPacket with the packet; adopt then
  // replaces the table and drops the indexes as for the other overload.
  d->adopt(detail::ReadPacket(packet, &fields));
}

// --- Snapshot ------------------------------------------------------------------------------------

struct DataSetSnapshot::Frozen {
  std::vector<TFieldDef> defs;
  std::vector<Column> columns;
  std::vector<uint32_t> ids;
};

DataSetSnapshot::DataSetSnapshot() : d(std::make_shared<Frozen>()) {}

int DataSetSnapshot::RecordCount() const {
  return static_cast<int>(d->ids.size());
}

const std::vector<TFieldDef>& DataSetSnapshot::FieldDefs() const {
  return d->defs;
}

TFieldValue DataSetSnapshot::ValueAt(int position, int field) const {
  if (field < 0 || field >= static_cast<int>(d->columns.size())) throw std::out_of_range("field index out of range");
  if (position < 0 || position >= RecordCount()) throw std::out_of_range("row position out of range");
  // Positions follow the order at the time of the snapshot; later dataset changes do not reach it.
  return d->columns[static_cast<size_t>(field)].get(d->ids[static_cast<size_t>(position)]);
}

QByteArray DataSetSnapshot::Packet() const {
  return detail::WritePacket(d->defs, d->columns, d->ids);
}

DataSetSnapshot TDataSet::Snapshot() const {
  return Snapshot(DataSetSnapshot());
}

DataSetSnapshot TDataSet::Snapshot(DataSetSnapshot recycled) const {
  // The recycled storage is reused only when the argument is its sole owner, so no other snapshot
  // sees its vectors overwritten; assigning into reused vectors can keep their capacity.
  std::shared_ptr<DataSetSnapshot::Frozen> frozen =
      recycled.d.use_count() == 1 ? std::const_pointer_cast<DataSetSnapshot::Frozen>(std::move(recycled.d))
                                  : std::make_shared<DataSetSnapshot::Frozen>();
  const Table& table = d->table;
  frozen->defs = table.defs;
  table.order.idsInto(frozen->ids);
  frozen->columns.resize(table.columns.size());
  // The values only: the dataset's pool of shared texts stays with the dataset, which goes on using it.
  for (size_t field = 0; field < table.columns.size(); ++field) {
    const Column& source = table.columns[field];
    Column& column = frozen->columns[field];
    column.def = source.def;
    column.real = source.real;
    column.integer = source.integer;
    column.text = source.text;
    column.isNull = source.isNull;
  }
  // An edit under way is part of what the user sees; a new row is not yet (it may still be refused).
  if (d->state == TDataSetState::Edit && d->modified) {
    bool fits = true;
    try {
      // The pending edit goes into the snapshot only when it would pass the key check; otherwise
      // the snapshot shows the stored row.
      d->checkUnique(d->buffer, true);
    } catch (const std::exception&) {
      fits = false;
    }
    for (size_t field = 0; fits && field < frozen->columns.size(); ++field)
      frozen->columns[field].set(d->editId, d->buffer[field]);
  }
  DataSetSnapshot snapshot;
  snapshot.d = std::move(frozen);
  return snapshot;
}

uint64_t TDataSet::Revision() const {
  // Counts table changes and pending buffer changes alike, so a caller can tell whether anything
  // visible changed since it last looked.
  return d->revision;
}

}  // namespace velk
