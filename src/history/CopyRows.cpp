/*
 * Appends binary COPY values to one byte buffer: each value is a 32-bit big-endian length followed
 * by its bytes, with -1 and no bytes for NULL. StartRow writes the row's 16-bit field count and
 * counts the row. Header and Trailer are separate buffers for the caller to send before the first
 * batch and after the last.
 */
#include "history/CopyRows.h"

#include <QtEndian>
#include <bit>

namespace velk {

namespace {

template <typename T>
void AppendBigEndian(QByteArray& data, T value) {
  // Integers only; Double passes its bits through bit_cast to quint64 first.
  const T big = qToBigEndian(value);
  data.append(reinterpret_cast<const char*>(&big), sizeof big);
}

}  // namespace

void CopyRows::StartRow(int16_t fields) {
  AppendBigEndian(data_, fields);
  ++rows_;
}

void CopyRows::Length(int32_t length) {
  AppendBigEndian(data_, length);
}

void CopyRows::Null() {
  Length(-1);
}

void CopyRows::Int64(int64_t value) {
  Length(8);
  AppendBigEndian(data_, value);
}

void CopyRows::Int32(std::optional<int32_t> value) {
  if (!value) return Null();
  Length(4);
  AppendBigEndian(data_, *value);
}

void CopyRows::Double(std::optional<double> value) {
  if (!value) return Null();
  Length(8);
  AppendBigEndian(data_, std::bit_cast<quint64>(*value));
}

void CopyRows::Text(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  // The length counts UTF-8 bytes, not characters: "ж" is sent with length 2.
  Length(static_cast<int32_t>(utf8.size()));
  data_.append(utf8);
}

void CopyRows::TextOrNull(const QString& text) {
  // An empty string is sent as NULL, so this cannot store an empty text.
  if (text.isEmpty()) return Null();
  Text(text);
}

void CopyRows::Clear() {
  data_.resize(0);
  rows_ = 0;
}

QByteArray CopyRows::Header() {
  // The signature, then no flags and no header extension.
  QByteArray header("PGCOPY\n\377\r\n", 11);
  AppendBigEndian(header, int32_t{0});
  AppendBigEndian(header, int32_t{0});
  return header;
}

QByteArray CopyRows::Trailer() {
  QByteArray trailer;
  // The trailer is a field count of -1, where a row would begin.
  AppendBigEndian(trailer, int16_t{-1});
  return trailer;
}

}  // namespace velk
