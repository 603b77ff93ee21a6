#pragma once
// Internals of TDataSet shared by its row logic (DataSet.cpp) and its packet form (DataSetPacket.cpp).
#include <QHash>
#include <QString>
#include <cstdint>
#include <vector>

#include "project/DataSet.h"
#include "project/OrderList.h"

namespace velk::detail {

// One field's values for every row id, in a typed vector, with a null flag per row. Short texts
// are shared between rows (a material name repeats in thousands of rows).
struct Column {
  TFieldDef def;
  std::vector<double> real;      // DateTime, Float
  std::vector<int32_t> integer;  // Integer
  std::vector<QString> text;     // String, Memo
  std::vector<uint8_t> isNull;   // 1: the field holds no value

  explicit Column(TFieldDef d = {}) : def(std::move(d)) {}
  bool isReal() const { return def.Kind == TFieldKind::DateTime || def.Kind == TFieldKind::Float; }
  bool isText() const { return def.Kind == TFieldKind::String || def.Kind == TFieldKind::Memo; }
  bool isInteger() const { return def.Kind == TFieldKind::Integer; }
  size_t rows() const { return isNull.size(); }
  void resize(size_t n);
  void reserve(size_t n);
  TFieldValue get(uint32_t id) const;
  void set(uint32_t id, const TFieldValue& value);  // value already of the column's kind
  void clearCell(uint32_t id);
  QString intern(const QString& value);

 private:
  QHash<QString, QString> pool_;
};

// -1, 0 or 1. Null orders first, NaN after every number, texts by their UTF-16 code units.
int CompareCells(const Column& column, uint32_t a, uint32_t b);
int CompareValueToCell(const TFieldValue& value, const Column& column, uint32_t id);

// A text cut to what a String field holds (at most Size characters); other fields keep it whole.
QString FitToField(const TFieldDef& def, QString text);

// Turns a value into the kind of the field (an integer into a float or date-time field; a String
// field keeps at most Size characters); throws std::runtime_error for another kind.
TFieldValue CoerceToField(const TFieldDef& def, TFieldValue value);

// Rows and their order, without cursor or events: what a packet loads into.
struct Table {
  std::vector<TFieldDef> defs;
  std::vector<Column> columns;
  std::vector<uint64_t> sequence;  // insertion order of each row id
  std::vector<uint32_t> freeIds;
  uint64_t nextSequence = 0;
  OrderList order;

  void setDefs(std::vector<TFieldDef> d);
  void clearRows();
  uint32_t allocRow();
  void freeRow(uint32_t id);
};

QByteArray WritePacket(const Table& table);
// The packet of the rows `ids` (in that order) of the given columns.
QByteArray WritePacket(const std::vector<TFieldDef>& defs, const std::vector<Column>& columns,
                       const std::vector<uint32_t>& ids);
// Throws std::runtime_error on malformed input. With fields given, keeps exactly those fields.
Table ReadPacket(const QByteArray& packet, const std::vector<TFieldDef>* fields);

}  // namespace velk::detail
