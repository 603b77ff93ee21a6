// The binary save form of a dataset: one CBOR map
//   {"format": "velk-dataset", "version": 1,
//    "fields": [[name, kind, size], ...], "rows": n,
//    "columns": [column, ...]}        one column per field, in the order of "fields"
// A numeric column is [nulls, values]: values are n little-endian doubles (date-time, float) or
// 32-bit integers; nulls is a bitmap of n bits (bit i of byte i/8, lowest first), or empty when no
// value is null. A text column is [nulls, lengths, utf8]: n little-endian 32-bit UTF-8 byte counts
// and the texts back to back. Raw little-endian arrays keep a million rows fast to write and read.
#include <QCborStreamReader>
#include <QCborStreamWriter>
#include <QStringEncoder>
#include <QtEndian>
#include <climits>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "project/DataSetImpl.h"

namespace velk::detail {

namespace {

// kFormatName and kFormatVersion are written by WritePacket and checked by ReadPacket. A packet
// whose version is above kFormatVersion is refused, and one of a lower version is accepted.
constexpr auto kFormatName = "velk-dataset";
constexpr qint64 kFormatVersion = 1;
// kMaxFields and kMaxFieldSize bound what ReadFieldDefs accepts. kSkipDepth limits how deep
// QCborStreamReader::next may descend when the value of an unknown key is skipped, and deeper
// nesting fails the packet.
constexpr qint64 kMaxFields = 1024;
constexpr qint64 kMaxFieldSize = 1 << 20;
constexpr int kSkipDepth = 16;

// The width in bytes of one value in a numeric column: 4 for Integer and 8 for the other numeric
// kinds. It is only called for kinds that IsText rejects.
int ValueWidth(TFieldKind kind) {
  return kind == TFieldKind::Integer ? 4 : 8;
}
// String and Memo share the three-part text column; every other kind uses the two-part numeric
// column.
bool IsText(TFieldKind kind) {
  return kind == TFieldKind::String || kind == TFieldKind::Memo;
}

// --- Writing -------------------------------------------------------------------------------------

QByteArray NullBitmap(const Column& column, const std::vector<uint32_t>& ids) {
  // The bitmap stays empty until the first null row is met, so a column without nulls writes an
  // empty byte string. Bits follow the output position i, not the stored id. For example, 10 ids
  // with only the tenth null give two bytes, 0x00 and 0x02.
  QByteArray bits;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (!column.isNull[ids[i]]) continue;
    if (bits.isEmpty()) bits = QByteArray(static_cast<qsizetype>((ids.size() + 7) / 8), '\0');
    bits[static_cast<qsizetype>(i / 8)] = static_cast<char>(bits[static_cast<qsizetype>(i / 8)] | (1 << (i % 8)));
  }
  return bits;
}

// Values follow the order of ids. A null row writes eight zero bytes whatever real holds there.
// memcpy takes the double's bit pattern so it can be stored little-endian as a 64-bit integer.
QByteArray RealValues(const Column& column, const std::vector<uint32_t>& ids) {
  QByteArray out(static_cast<qsizetype>(ids.size() * 8), '\0');
  char* p = out.data();
  for (uint32_t id : ids) {
    quint64 bits = 0;
    if (!column.isNull[id]) std::memcpy(&bits, &column.real[id], 8);
    qToLittleEndian<quint64>(bits, p);
    p += 8;
  }
  return out;
}

// The same as RealValues, with 32-bit integers; a null row writes 0.
QByteArray IntegerValues(const Column& column, const std::vector<uint32_t>& ids) {
  QByteArray out(static_cast<qsizetype>(ids.size() * 4), '\0');
  char* p = out.data();
  for (uint32_t id : ids) {
    qToLittleEndian<qint32>(column.isNull[id] ? 0 : column.integer[id], p);
    p += 4;
  }
  return out;
}

// Appends the lengths and utf8 byte strings of a text column. WritePacket has already appended the
// null bitmap before calling this.
void WriteTextColumn(QCborStreamWriter& w, const Column& column, const std::vector<uint32_t>& ids) {
  QByteArray lengths(static_cast<qsizetype>(ids.size() * 4), '\0');
  QByteArray utf8;
  QStringEncoder encoder(QStringEncoder::Utf8);
  qsizetype used = 0;
  char* lp = lengths.data();
  for (uint32_t id : ids) {
    const QString& text = column.text[id];
    // requiredSpace is an upper bound for the text. The buffer grows to at least twice its size,
    // so a million rows cost few reallocations. The real count is taken from the end pointer that
    // appendToBuffer returns.
    const qsizetype need = encoder.requiredSpace(text.size());
    if (utf8.size() < used + need) utf8.resize(std::max(used + need, utf8.size() * 2));
    char* end = encoder.appendToBuffer(utf8.data() + used, text);
    const qsizetype written = end - (utf8.data() + used);
    qToLittleEndian<quint32>(static_cast<quint32>(written), lp);
    lp += 4;
    used += written;
  }
  // Drops the slack left by growing to upper bounds, so the byte string holds exactly the sum of
  // the lengths.
  utf8.truncate(used);
  w.append(lengths);
  w.append(utf8);
}

// --- Reading -------------------------------------------------------------------------------------

class PacketReader {
 public:
  // size_ is the whole packet length, so remaining() can bound every length the data declares.
  explicit PacketReader(const QByteArray& packet) : size_(packet.size()), r_(packet) {}

  // Every parse failure becomes a std::runtime_error with the given reason after the common
  // prefix. Callers see no other exception type from PacketReader.
  [[noreturn]] static void Fail(const char* what) {
    throw std::runtime_error(std::string("Неверный пакет набора данных: ") + what);
  }
  // check also fails when the reader has recorded an error. A call whose own result was not looked
  // at is therefore caught at the next check.
  void check(bool ok, const char* what) const {
    if (!ok || r_.lastError() != QCborError::NoError) Fail(what);
  }
  qint64 remaining() const { return size_ - r_.currentOffset(); }
  bool atEnd() const { return r_.currentOffset() >= size_; }

  // Enters an array or map of known length; a length the remaining bytes cannot hold is refused
  // before anything is allocated for it.
  qint64 enter(bool map, const char* what) {
    check(map ? r_.isMap() : r_.isArray(), what);
    // Indefinite-length containers are refused, because their size cannot be bounded in advance.
    check(r_.isLengthKnown(), what);
    const quint64 length = r_.length();
    // Every element takes at least one byte, so a declared length above the bytes left cannot be
    // genuine.
    check(length <= static_cast<quint64>(remaining()), what);
    check(r_.enterContainer(), what);
    return static_cast<qint64>(length);
  }
  void leave(const char* what) {
    // Requires every element to have been read. A container with more items than its caller
    // expects is an error, not silently skipped.
    check(!r_.hasNext(), what);
    check(r_.leaveContainer(), what);
  }
  // Reads the integer and moves past it. The value is range-checked by the caller.
  qint64 integer(const char* what) {
    check(r_.isInteger(), what);
    const qint64 value = r_.toInteger();
    check(r_.next(), what);
    return value;
  }
  QString text(const char* what) {
    check(r_.isString(), what);
    QString out;
    for (;;) {
      // The declared chunk size is checked against the bytes left before readString allocates for
      // it. The loop joins the chunks of an indefinite-length string until EndOfString.
      const qsizetype chunk = r_.currentStringChunkSize();
      check(chunk >= 0 && chunk <= remaining(), what);
      const auto part = r_.readString();
      check(part.status != QCborStreamReader::Error, what);
      if (part.status == QCborStreamReader::EndOfString) break;
      out += part.data;
    }
    return out;
  }
  QByteArray bytes(const char* what) {
    check(r_.isByteArray(), what);
    QByteArray out;
    for (;;) {
      // The same chunk bound as in text(), for byte strings.
      const qsizetype chunk = r_.currentStringChunkSize();
      check(chunk >= 0 && chunk <= remaining(), what);
      auto part = r_.readByteArray();
      check(part.status != QCborStreamReader::Error, what);
      if (part.status == QCborStreamReader::EndOfString) break;
      if (out.isEmpty())
        out = std::move(part.data);  // a whole byte string comes in one chunk: no second copy
      else
        out += part.data;
    }
    return out;
  }
  // Skips the whole current value, including any nested containers, up to kSkipDepth levels.
  void skip(const char* what) { check(r_.next(kSkipDepth), what); }

 private:
  qint64 size_;
  mutable QCborStreamReader r_;
};

// Each field is a three-element array [name, kind, size]. The whole list is refused on zero fields
// or more than kMaxFields, an empty name, a kind outside 1..5, a size outside 0..kMaxFieldSize, or
// a name that repeats.
std::vector<TFieldDef> ReadFieldDefs(PacketReader& in) {
  const qint64 count = in.enter(false, "список полей");
  in.check(count >= 1 && count <= kMaxFields, "число полей");
  std::vector<TFieldDef> defs;
  for (qint64 i = 0; i < count; ++i) {
    in.check(in.enter(false, "описание поля") == 3, "описание поля");
    TFieldDef def;
    def.Name = in.text("имя поля");
    const qint64 kind = in.integer("тип поля");
    const qint64 size = in.integer("размер поля");
    in.leave("описание поля");
    in.check(!def.Name.isEmpty(), "пустое имя поля");
    in.check(kind >= 1 && kind <= 5, "тип поля");
    in.check(size >= 0 && size <= kMaxFieldSize, "размер поля");
    def.Kind = static_cast<TFieldKind>(kind);
    def.Size = static_cast<int>(size);
    // Duplicate names are found by comparing with every earlier field, at most about half a
    // million comparisons at the 1024-field limit. MapFields relies on names being unique.
    for (const TFieldDef& other : defs) in.check(other.Name != def.Name, "поле повторяется");
    defs.push_back(def);
  }
  in.leave("список полей");
  return defs;
}

// An empty bitmap means no null row, so it answers false without indexing. Otherwise it reads bit
// i%8 of byte i/8; for example, i = 9 reads bit 1 of byte 1.
bool BitSet(const QByteArray& bits, qint64 i) {
  return !bits.isEmpty() && (static_cast<uint8_t>(bits[static_cast<qsizetype>(i / 8)]) >> (i % 8)) & 1;
}

// ReadColumn has checked that values holds exactly rows values of the column's width and that the
// bitmap fits, so every read below stays in bounds. Null rows keep whatever resize left in real or
// integer.
void FillNumeric(Column& column, qint64 rows, const QByteArray& nulls, const QByteArray& values) {
  column.resize(static_cast<size_t>(rows));
  const char* p = values.constData();
  for (qint64 i = 0; i < rows; ++i) {
    const bool isNull = BitSet(nulls, i);
    column.isNull[i] = isNull;
    if (column.isReal()) {
      const quint64 bits = qFromLittleEndian<quint64>(p + i * 8);
      if (!isNull) std::memcpy(&column.real[i], &bits, 8);
    } else if (!isNull) {
      column.integer[i] = qFromLittleEndian<qint32>(p + i * 4);
    }
  }
}

// A file may hold longer texts than the field takes (written by another program, or edited): they
// are cut as an assignment would cut them, so what is shown, listed and exported fits the field.
void FillText(Column& column, qint64 rows, const QByteArray& nulls, const QByteArray& lengths, const QByteArray& utf8) {
  column.resize(static_cast<size_t>(rows));
  const auto decode = [&column](std::string_view bytes) {
    return FitToField(column.def, QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
  };
  // Names of materials repeat across many rows: decode each distinct short text once.
  std::unordered_map<std::string_view, QString> decoded;
  // Only texts of at most 64 bytes are shared through the map; longer ones are decoded each time.
  constexpr size_t kShareMaxBytes = 64;
  // Once the map holds 65536 texts, new texts are decoded without being added, which bounds its
  // memory.
  constexpr size_t kShareMaxEntries = 1 << 16;
  qsizetype offset = 0;
  for (qint64 i = 0; i < rows; ++i) {
    // ReadColumn has checked that the lengths add up to exactly utf8.size(), so each view lies
    // inside utf8. utf8 outlives the map, so its keys stay valid.
    const quint32 length = qFromLittleEndian<quint32>(lengths.constData() + i * 4);
    const std::string_view bytes(utf8.constData() + offset, length);
    offset += length;
    // A null row has length 0, as ReadColumn requires, so skipping it leaves the offset right.
    if (BitSet(nulls, i)) continue;
    column.isNull[i] = 0;
    // An empty non-null text stays the empty QString that resize left.
    if (length == 0) continue;
    if (length > kShareMaxBytes) {
      column.text[i] = decode(bytes);
      continue;
    }
    auto it = decoded.find(bytes);
    if (it == decoded.end()) {
      QString value = decode(bytes);
      if (decoded.size() >= kShareMaxEntries) {
        column.text[i] = value;
        continue;
      }
      it = decoded.emplace(bytes, std::move(value)).first;
    }
    // Copying the QString shares the already-decoded data through Qt's implicit sharing instead of
    // decoding again.
    column.text[i] = it->second;
  }
}

// Reads one column; stores it into target unless target is null (a field nobody asked for).
void ReadColumn(PacketReader& in, TFieldKind kind, qint64 rows, Column* target) {
  // Every part of the column is validated before target is touched, so a malformed column throws
  // before any table data changes. Unwanted columns are still fully read and checked.
  const qint64 parts = in.enter(false, "столбец");
  in.check(parts == (IsText(kind) ? 3 : 2), "столбец");
  const QByteArray nulls = in.bytes("признаки пустых значений");
  // The bitmap is either empty or exactly ceil(rows/8) bytes; for example, 10 rows need 2 bytes.
  in.check(nulls.isEmpty() || nulls.size() == (rows + 7) / 8, "признаки пустых значений");
  if (IsText(kind)) {
    const QByteArray lengths = in.bytes("длины строк");
    in.check(lengths.size() == rows * 4, "длины строк");
    const QByteArray utf8 = in.bytes("строки");
    qint64 total = 0;
    for (qint64 i = 0; i < rows; ++i) {
      const quint32 length = qFromLittleEndian<quint32>(lengths.constData() + i * 4);
      // A null row must carry length 0, which FillText relies on to keep its offset right.
      in.check(!BitSet(nulls, i) || length == 0, "длина пустой строки");
      total += length;
      // The running total is checked at each row, so a bad length stops the loop at once. total is
      // 64-bit, so adding 32-bit lengths cannot overflow.
      in.check(total <= utf8.size(), "длины строк");
    }
    // The texts must fill utf8 exactly, with no bytes left over.
    in.check(total == utf8.size(), "длины строк");
    in.leave("столбец");
    if (target) FillText(*target, rows, nulls, lengths, utf8);
    return;
  }
  const QByteArray values = in.bytes("значения");
  in.check(values.size() == rows * ValueWidth(kind), "значения");
  in.leave("столбец");
  if (target) FillNumeric(*target, rows, nulls, values);
}

// Where each field of the packet goes in the table: an index into wanted, or -1.
std::vector<int> MapFields(const std::vector<TFieldDef>& packetDefs, const std::vector<TFieldDef>& wanted) {
  // Every wanted field must exist in the packet with the same kind, or the read throws. Packet
  // fields nobody wants keep -1. For example, packet fields [A, B, C] and wanted [C, A] give map
  // [1, -1, 0].
  std::vector<int> map(packetDefs.size(), -1);
  for (size_t w = 0; w < wanted.size(); ++w) {
    bool found = false;
    for (size_t p = 0; p < packetDefs.size(); ++p) {
      if (packetDefs[p].Name != wanted[w].Name) continue;
      if (packetDefs[p].Kind != wanted[w].Kind)
        throw std::runtime_error(
            QStringLiteral("Неверный пакет набора данных: поле «%1» другого типа").arg(wanted[w].Name).toStdString());
      // Packet names are unique, so each wanted field matches at most one packet field.
      map[p] = static_cast<int>(w);
      found = true;
    }
    if (!found)
      throw std::runtime_error(
          QStringLiteral("Неверный пакет набора данных: нет поля «%1»").arg(wanted[w].Name).toStdString());
  }
  return map;
}

void ReadColumns(PacketReader& in, const std::vector<TFieldDef>& packetDefs, const std::vector<int>& map, qint64 rows,
                 Table& table) {
  // There is one column per packet field, in field order. Targets index table.columns through map,
  // so ReadPacket must call setDefs before this.
  const qint64 count = in.enter(false, "столбцы");
  in.check(count == static_cast<qint64>(packetDefs.size()), "число столбцов");
  for (size_t p = 0; p < packetDefs.size(); ++p) {
    Column* target = map[p] >= 0 ? &table.columns[static_cast<size_t>(map[p])] : nullptr;
    ReadColumn(in, packetDefs[p].Kind, rows, target);
  }
  in.leave("столбцы");
}

}  // namespace

// Writes the rows in the table's current order: row i of the packet is the i-th id of order.
QByteArray WritePacket(const Table& table) {
  return WritePacket(table.defs, table.columns, table.order.ids());
}

// The map always has the same five keys in the same order. defs and columns must match one to one,
// and every column must hold an entry for each id in ids.
QByteArray WritePacket(const std::vector<TFieldDef>& defs, const std::vector<Column>& columns,
                       const std::vector<uint32_t>& ids) {
  QByteArray out;
  QCborStreamWriter w(&out);
  w.startMap(5);
  w.append(QLatin1StringView("format"));
  w.append(QLatin1StringView(kFormatName));
  w.append(QLatin1StringView("version"));
  w.append(kFormatVersion);
  w.append(QLatin1StringView("fields"));
  w.startArray(defs.size());
  for (const TFieldDef& def : defs) {
    w.startArray(3);
    w.append(def.Name);
    w.append(static_cast<qint64>(def.Kind));
    w.append(static_cast<qint64>(def.Size));
    w.endArray();
  }
  w.endArray();
  w.append(QLatin1StringView("rows"));
  w.append(static_cast<qint64>(ids.size()));
  w.append(QLatin1StringView("columns"));
  w.startArray(columns.size());
  for (const Column& column : columns) {
    w.startArray(column.isText() ? 3 : 2);
    w.append(NullBitmap(column, ids));
    if (column.isText())
      WriteTextColumn(w, column, ids);
    else
      w.append(column.isReal() ? RealValues(column, ids) : IntegerValues(column, ids));
    w.endArray();
  }
  w.endArray();
  w.endMap();
  return out;
}

// Keys may come in any order, except that columns must follow both fields and rows. Unknown keys
// are skipped, and a second fields, rows or columns entry is refused. Without fields the table
// takes the packet's own fields in packet order; with them, exactly those fields in their order.
Table ReadPacket(const QByteArray& packet, const std::vector<TFieldDef>* fields) {
  PacketReader in(packet);
  const qint64 entries = in.enter(true, "заголовок");
  bool haveFormat = false, haveVersion = false, haveColumns = false;
  std::vector<TFieldDef> packetDefs;
  std::vector<int> map;
  // -1 marks that no row count has been read yet.
  qint64 rows = -1;
  Table table;
  for (qint64 e = 0; e < entries; ++e) {
    const QString key = in.text("ключ");
    if (key == QLatin1StringView("format")) {
      in.check(in.text("формат") == QLatin1StringView(kFormatName), "формат");
      haveFormat = true;
    } else if (key == QLatin1StringView("version")) {
      const qint64 version = in.integer("версия");
      in.check(version >= 1, "версия");
      if (version > kFormatVersion) PacketReader::Fail("пакет более новой версии программы");
      haveVersion = true;
    } else if (key == QLatin1StringView("fields")) {
      // packetDefs is empty only before fields is read, because ReadFieldDefs demands at least one
      // field.
      in.check(packetDefs.empty(), "поля повторяются");
      packetDefs = ReadFieldDefs(in);
      if (fields) {
        map = MapFields(packetDefs, *fields);
        table.setDefs(*fields);
      } else {
        map.resize(packetDefs.size());
        std::iota(map.begin(), map.end(), 0);
        table.setDefs(packetDefs);
      }
    } else if (key == QLatin1StringView("rows")) {
      in.check(rows < 0, "число записей повторяется");
      rows = in.integer("число записей");
      // Every column holds at least four bytes a row, so a count the packet cannot hold is refused.
      in.check(rows >= 0 && rows <= INT_MAX && rows <= in.remaining() / 4, "число записей");
    } else if (key == QLatin1StringView("columns")) {
      in.check(!packetDefs.empty() && rows >= 0 && !haveColumns, "столбцы раньше полей");
      ReadColumns(in, packetDefs, map, rows, table);
      haveColumns = true;
    } else {
      in.skip("неизвестный ключ");
    }
  }
  in.leave("заголовок");
  // Nothing may follow the top-level map.
  in.check(in.atEnd(), "лишние байты");
  in.check(haveFormat && haveVersion && haveColumns, "неполный пакет");
  // rows is non-negative here, because haveColumns is only set after that check.
  const auto n = static_cast<size_t>(rows);
  // The table gets sequence numbers 0..n-1 and an identity order, so packet row i becomes store id
  // i in position i. nextSequence continues after the last one.
  table.sequence.resize(n);
  std::iota(table.sequence.begin(), table.sequence.end(), uint64_t{0});
  table.nextSequence = n;
  std::vector<uint32_t> ids(n);
  std::iota(ids.begin(), ids.end(), 0u);
  table.order.assign(ids);
  return table;
}

}  // namespace velk::detail
