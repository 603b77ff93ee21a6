/*
 * Keeps point labels keyed by a row's date-time and number, checks and trims label text, and reads
 * and writes the labels as a JSON array. Labels reach grid order either by a hash lookup of each
 * row's key (Column, Kept) or through RowKeyFinder, which halves columns read once in the order
 * KeyBefore defines. NumberedPoints gives unlabelled rows the next free number of their material.
 * One table of letter pairs drives both look-alike conversions, and PointLabelIdentity uses it to
 * bring labels to one form.
 */
#include "project/PointLabels.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "project/MainDataModule.h"

namespace velk {

namespace {

std::runtime_error BadTable() {
  // Thrown for any entry of the stored text that does not have the expected shape.
  return std::runtime_error("Неверная таблица меток точек");
}

// Rows are compared by the exact bits of their date-time, as MainIndex keeps them apart.
quint64 Bits(double value) {
  quint64 bits = 0;
  // memcpy reads the double's bit pattern as an integer without breaking aliasing rules.
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace

size_t qHash(const RowKey& key, size_t seed) {
  // The presence flags are hashed too, so a null and a zero give different inputs to the hash.
  return qHashMulti(seed, key.DateTime.has_value(), key.DateTime ? Bits(*key.DateTime) : 0, key.Number.has_value(),
                    key.Number.value_or(0));
}

RowKey RowKeyAt(const TDataSet& velk, int position) {
  RowKey key;
  const TFieldValue when = velk.ValueAt(position, cdsVELKDateTime);
  // A null or non-real value leaves DateTime empty; the number below is treated the same way.
  if (const double* v = std::get_if<double>(&when)) key.DateTime = *v;
  const TFieldValue number = velk.ValueAt(position, cdsVELKNumber);
  if (const int32_t* v = std::get_if<int32_t>(&number)) key.Number = *v;
  return key;
}

QString CheckPointLabel(const QString& label) {
  const QString normal = NormalPointLabel(label);
  // Length is counted after trimming, in UTF-16 units, as QString::size counts.
  if (normal.size() > kPointLabelMaxLength)
    return QStringLiteral("Метка точки длиннее %1 символов").arg(kPointLabelMaxLength);
  // Tab, line feed and carriage return fall in the Other_Control category.
  if (std::any_of(normal.begin(), normal.end(), [](QChar c) { return c.category() == QChar::Other_Control; }))
    return QStringLiteral("Метка точки не может содержать табуляцию или перевод строки");
  if (normal.startsWith(QLatin1Char('#'))) return QStringLiteral("Метка точки не может начинаться с «#»");
  return {};
}

QString NormalPointLabel(const QString& label) {
  return label.trimmed();
}

namespace {

// Cyrillic letters and the Latin letters they look like, pair by pair.
constexpr char16_t kLookAlikes[][2] = {
    {u'А', u'A'}, {u'В', u'B'}, {u'Е', u'E'}, {u'К', u'K'}, {u'М', u'M'}, {u'Н', u'H'}, {u'О', u'O'},
    {u'Р', u'P'}, {u'С', u'C'}, {u'Т', u'T'}, {u'У', u'Y'}, {u'Х', u'X'}, {u'а', u'a'}, {u'е', u'e'},
    {u'о', u'o'}, {u'р', u'p'}, {u'с', u'c'}, {u'у', u'y'}, {u'х', u'x'},
};

}  // namespace

QChar LatinLookAlike(QChar c) {
  // Linear search over the 19 pairs; a character not in the table comes back unchanged.
  for (const auto& [cyrillic, latin] : kLookAlikes)
    if (c.unicode() == cyrillic) return QChar(latin);
  return c;
}

QChar CyrillicLookAlike(QChar c) {
  for (const auto& [cyrillic, latin] : kLookAlikes)
    if (c.unicode() == latin) return QChar(cyrillic);
  return c;
}

QString PointLabelIdentity(const QString& label) {
  QString identity = NormalPointLabel(label);
  // Most labels have no look-alike: they are shared, not copied.
  for (qsizetype i = 0; i < identity.size(); ++i) {
    const QChar c = identity.at(i);
    // Cyrillic "А1" becomes Latin "A1"; characters without a look-alike stay as typed.
    if (const QChar latin = LatinLookAlike(c); latin != c) identity[i] = latin;
  }
  return identity;
}

void PointLabels::Set(const RowKey& key, const QString& label) {
  const QString normal = NormalPointLabel(label);
  // A label that is blank after trimming removes the row's entry instead of storing "".
  if (normal.isEmpty())
    labels_.remove(key);
  else
    labels_.insert(key, normal);
}

std::vector<QString> PointLabels::Column(const TDataSet& velk) const {
  // An inactive dataset yields an empty column.
  const int rows = velk.Active() ? velk.RecordCount() : 0;
  std::vector<QString> column(static_cast<size_t>(rows));
  // Without labels every entry stays "", so reading each row's key is skipped.
  if (labels_.isEmpty()) return column;
  for (int i = 0; i < rows; ++i) column[static_cast<size_t>(i)] = labels_.value(RowKeyAt(velk, i));
  return column;
}

namespace {

int KeyRank(const std::optional<double>& v) {
  // Null ranks 0, an ordinary number 1 and NaN 2, so null sorts before any date-time and NaN after
  // all of them.
  return !v ? 0 : std::isnan(*v) ? 2 : 1;
}

bool KeyBefore(const RowKey& a, const RowKey& b) {
  if (KeyRank(a.DateTime) != KeyRank(b.DateTime)) return KeyRank(a.DateTime) < KeyRank(b.DateTime);
  // Values are compared only when both are ordinary numbers; two NaNs or two nulls fall through to
  // the number.
  if (KeyRank(a.DateTime) == 1 && *a.DateTime != *b.DateTime) return *a.DateTime < *b.DateTime;
  // A null number orders before any number.
  if (a.Number.has_value() != b.Number.has_value()) return !a.Number.has_value();
  return a.Number.value_or(0) < b.Number.value_or(0);
}

}  // namespace

RowKeyFinder::RowKeyFinder(const TDataSet& velk) : rows_(velk.Active() ? velk.RecordCount() : 0) {
  if (rows_ == 0) return;
  when_ = velk.RealColumn(cdsVELKDateTime, 0);
  noWhen_ = velk.NullColumn(cdsVELKDateTime);
  number_ = velk.IntegerColumn(cdsVELKNumber, 0);
  noNumber_ = velk.NullColumn(cdsVELKNumber);
}

RowKey RowKeyFinder::KeyAt(int position) const {
  const size_t i = static_cast<size_t>(position);
  RowKey key;
  // A nonzero flag marks a null cell, which leaves that part of the key empty.
  if (!noWhen_[i]) key.DateTime = when_[i];
  if (!noNumber_[i]) key.Number = number_[i];
  return key;
}

int RowKeyFinder::PositionOf(const RowKey& key) const {
  int low = 0, high = rows_;
  // Lower bound: ends at the first row whose key does not order before the probe.
  while (low < high) {
    // Written this way so the midpoint cannot overflow for large row counts.
    const int middle = low + (high - low) / 2;
    if (KeyBefore(KeyAt(middle), key))
      low = middle + 1;
    else
      high = middle;
  }
  if (low >= rows_) return -1;
  const RowKey found = KeyAt(low);
  // The key matches when neither orders before the other; otherwise, or past the end, -1.
  return !KeyBefore(found, key) && !KeyBefore(key, found) ? low : -1;
}

PointLabels PointLabels::Kept(const TDataSet& velk) const {
  PointLabels kept;
  if (labels_.isEmpty() || !velk.Active()) return kept;
  for (int i = 0; i < velk.RecordCount(); ++i) {
    const RowKey key = RowKeyAt(velk, i);
    if (const auto it = labels_.constFind(key); it != labels_.cend()) kept.labels_.insert(key, *it);
  }
  return kept;
}

QString PointLabels::ToText() const {
  // In a fixed order, so that the same labels always give the same bytes.
  std::vector<std::pair<RowKey, QString>> entries(labels_.keyValueBegin(), labels_.keyValueEnd());
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const double da = a.first.DateTime.value_or(-1e300), db = b.first.DateTime.value_or(-1e300);
    // Null date-times come first, then by value, then by number with nulls first.
    if (a.first.DateTime.has_value() != b.first.DateTime.has_value()) return !a.first.DateTime.has_value();
    if (da != db) return da < db;
    if (a.first.Number.has_value() != b.first.Number.has_value()) return !a.first.Number.has_value();
    return a.first.Number.value_or(0) < b.first.Number.value_or(0);
  });
  QJsonArray array;
  for (const auto& [key, label] : entries) {
    array.append(QJsonArray{key.DateTime ? QJsonValue(*key.DateTime) : QJsonValue(QJsonValue::Null),
                            key.Number ? QJsonValue(*key.Number) : QJsonValue(QJsonValue::Null), label});
  }
  // Compact output carries no whitespace between elements.
  return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

PointLabels PointLabels::FromText(const QString& text) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
  // Invalid JSON or a top level that is not an array is rejected.
  if (error.error != QJsonParseError::NoError || !document.isArray()) throw BadTable();
  PointLabels labels;
  for (const QJsonValue& entry : document.array()) {
    const QJsonArray fields = entry.toArray();
    // Each entry must be a three-element array whose last element is a string.
    if (!entry.isArray() || fields.size() != 3 || !fields[2].isString()) throw BadTable();
    RowKey key;
    if (fields[0].isDouble())
      key.DateTime = fields[0].toDouble();
    else if (!fields[0].isNull())
      throw BadTable();
    if (fields[1].isDouble()) {
      const double number = fields[1].toDouble();
      // The number must be whole and fit in int32: 3.5 or 3e10 is rejected.
      if (!(number >= INT32_MIN && number <= INT32_MAX) || number != std::trunc(number)) throw BadTable();
      key.Number = static_cast<int32_t>(number);
    } else if (!fields[1].isNull()) {
      throw BadTable();
    }
    const QString label = fields[2].toString();
    // The label must already be in stored form: non-empty, trimmed and passing CheckPointLabel, so
    // " A1" is rejected.
    if (!CheckPointLabel(label).isEmpty() || label != NormalPointLabel(label) || label.isEmpty()) throw BadTable();
    // A repeated key replaces the earlier entry, since QHash::insert overwrites.
    labels.labels_.insert(key, label);
  }
  return labels;
}

std::vector<std::pair<int, QString>> NumberedPoints(const std::vector<QString>& labels,
                                                    const std::vector<QString>& materials) {
  QHash<QString, QSet<QString>> taken;
  // First pass: the labels each material already uses, so generated numbers avoid them.
  for (size_t i = 0; i < labels.size(); ++i)
    if (!labels[i].isEmpty()) taken[materials[i]].insert(labels[i]);
  QHash<QString, int> next;
  std::vector<std::pair<int, QString>> numbered;
  for (size_t i = 0; i < labels.size(); ++i) {
    if (!labels[i].isEmpty()) continue;
    // operator[] gives an empty set for a material that has no labels yet.
    const QSet<QString>& used = taken[materials[i]];
    // The counter starts at 0 and carries over between rows of the same material.
    int& number = next[materials[i]];
    QString label;
    // A material that already uses "1" and "3" gives its unlabelled rows "2", "4" and "5".
    do label = QString::number(++number);
    while (used.contains(label));
    numbered.emplace_back(static_cast<int>(i), label);
  }
  return numbered;
}

std::vector<std::pair<int, QString>> NumberedPoints(const TMainDataModule& store) {
  // Without an open project there are no rows to number.
  if (!store.IsProjectOpen()) return {};
  return NumberedPoints(store.Details().PointLabelColumn(), store.cdsVELK().TextColumn(cdsVELKStuffName));
}

}  // namespace velk
