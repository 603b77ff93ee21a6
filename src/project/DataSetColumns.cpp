/*
 * Stores a dataset's values column by column and keeps the rules for them. Each Column holds one
 * typed vector and a null flag per row id, and shares short texts through its own pool.
 * CoerceToField and FitToField bring a value to its field's kind before Column::set stores it.
 * CompareCells and CompareValueToCell order cells and key values for the index. Table hands out
 * row ids, reuses freed ones, and rebuilds everything when the field definitions change.
 */
#include <cmath>
#include <stdexcept>

#include "project/DataSetImpl.h"

namespace velk::detail {

namespace {

// Texts longer than this are rarely repeated; sharing them would only grow the pool.
constexpr qsizetype kInternMaxLength = 32;
// Once the pool holds this many texts, new texts are stored unshared, while texts already pooled
// are still shared.
constexpr qsizetype kInternMaxEntries = 1 << 16;

int Sign(int v) {
  return (v > 0) - (v < 0);
}

// Two NaNs compare equal. For a NaN against a number the flags decide: a=NaN, b=3 gives 1-0=1, so
// NaN sorts after every number.
int CompareReal(double a, double b) {
  const bool aNan = std::isnan(a), bNan = std::isnan(b);
  if (aNan || bNan) return static_cast<int>(aNan) - static_cast<int>(bNan);
  return (a > b) - (a < b);
}

int CompareInt(int32_t a, int32_t b) {
  return (a > b) - (a < b);
}

}  // namespace

// New cells start null with zeroed storage, and only the vector matching the column's kind grows.
void Column::resize(size_t n) {
  isNull.resize(n, 1);
  if (isReal()) real.resize(n, 0.0);
  if (def.Kind == TFieldKind::Integer) integer.resize(n, 0);
  if (isText()) text.resize(n);
}

void Column::reserve(size_t n) {
  isNull.reserve(n);
  if (isReal()) real.reserve(n);
  if (def.Kind == TFieldKind::Integer) integer.reserve(n);
  if (isText()) text.reserve(n);
}

TFieldValue Column::get(uint32_t id) const {
  if (isNull[id]) return std::monostate{};
  if (isReal()) return real[id];
  if (def.Kind == TFieldKind::Integer) return integer[id];
  return text[id];
}

// The value must already be of the column's kind: std::get throws std::bad_variant_access for any
// other alternative.
void Column::set(uint32_t id, const TFieldValue& value) {
  if (std::holds_alternative<std::monostate>(value)) {
    clearCell(id);
    return;
  }
  isNull[id] = 0;
  if (isReal())
    real[id] = std::get<double>(value);
  else if (def.Kind == TFieldKind::Integer)
    integer[id] = std::get<int32_t>(value);
  else
    text[id] = intern(std::get<QString>(value));
}

// A text cell also drops its string, so a nulled or freed row keeps no text alive.
void Column::clearCell(uint32_t id) {
  isNull[id] = 1;
  if (isText()) text[id] = QString();
}

// An empty text, or one longer than 32 characters, is returned unchanged. Otherwise the pooled
// copy is returned so rows share one string's storage.
QString Column::intern(const QString& value) {
  if (value.isEmpty() || value.size() > kInternMaxLength) return value;
  const auto found = pool_.constFind(value);
  if (found != pool_.constEnd()) return found.value();
  if (pool_.size() < kInternMaxEntries) pool_.insert(value, value);
  return value;
}

int CompareCells(const Column& column, uint32_t a, uint32_t b) {
  const bool aNull = column.isNull[a], bNull = column.isNull[b];
  if (aNull || bNull) return aNull == bNull ? 0 : (aNull ? -1 : 1);
  if (column.isReal()) return CompareReal(column.real[a], column.real[b]);
  if (column.def.Kind == TFieldKind::Integer) return CompareInt(column.integer[a], column.integer[b]);
  return Sign(column.text[a].compare(column.text[b]));
}

int CompareValueToCell(const TFieldValue& value, const Column& column, uint32_t id) {
  const bool valueNull = std::holds_alternative<std::monostate>(value);
  const bool cellNull = column.isNull[id];
  // A null key matches only a null cell and orders before any value.
  if (valueNull || cellNull) return valueNull == cellNull ? 0 : (valueNull ? -1 : 1);
  if (column.isReal()) return CompareReal(std::get<double>(value), column.real[id]);
  if (column.def.Kind == TFieldKind::Integer) return CompareInt(std::get<int32_t>(value), column.integer[id]);
  return Sign(std::get<QString>(value).compare(column.text[id]));
}

QString FitToField(const TFieldDef& def, QString text) {
  if (def.Kind == TFieldKind::String && def.Size > 0 && text.size() > def.Size) text.truncate(def.Size);
  return text;
}

// Float and date-time fields accept an integer, so 5 becomes 5.0. The throw after the switch is
// reached only for a kind outside the enum.
TFieldValue CoerceToField(const TFieldDef& def, TFieldValue value) {
  if (std::holds_alternative<std::monostate>(value)) return value;
  const auto wrongKind = [&def]() {
    return std::runtime_error(QStringLiteral("Поле «%1»: значение другого типа").arg(def.Name).toStdString());
  };
  switch (def.Kind) {
    case TFieldKind::DateTime:
    case TFieldKind::Float:
      if (const int32_t* i = std::get_if<int32_t>(&value)) return static_cast<double>(*i);
      if (!std::holds_alternative<double>(value)) throw wrongKind();
      return value;
    case TFieldKind::Integer:
      if (!std::holds_alternative<int32_t>(value)) throw wrongKind();
      return value;
    case TFieldKind::String:
    case TFieldKind::Memo: {
      QString* text = std::get_if<QString>(&value);
      if (!text) throw wrongKind();
      *text = FitToField(def, std::move(*text));
      return value;
    }
  }
  throw wrongKind();
}

// Drops every row, free id and ordering, so all existing row ids become invalid.
void Table::setDefs(std::vector<TFieldDef> d) {
  defs = std::move(d);
  columns.clear();
  for (const TFieldDef& def : defs) columns.emplace_back(def);
  sequence.clear();
  freeIds.clear();
  nextSequence = 0;
  order.clear();
}

void Table::clearRows() {
  // Rebuilds empty columns from the current definitions.
  setDefs(std::move(defs));
}

// The most recently freed id is reused first. The sequence stamp keeps insertion order across
// reuse: with ids 0,1,2 stamped 0,1,2, freeing 1 and allocating gives id 1 with stamp 3, after row
// 2.
uint32_t Table::allocRow() {
  uint32_t id;
  if (!freeIds.empty()) {
    id = freeIds.back();
    freeIds.pop_back();
  } else {
    id = static_cast<uint32_t>(sequence.size());
    sequence.push_back(0);
    for (Column& c : columns) c.resize(sequence.size());
  }
  sequence[id] = nextSequence++;
  return id;
}

void Table::freeRow(uint32_t id) {
  for (Column& c : columns) c.clearCell(id);
  freeIds.push_back(id);
}

}  // namespace velk::detail
