#pragma once
// Rows for PostgreSQL's COPY … FROM STDIN (FORMAT binary), written value by value: every value travels as data
// in the server's own binary form, never as text of a statement. HistoryDatabase::CopyIn sends them.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace velk {

class CopyRows {
 public:
  // Starts a row of `fields` values; the values follow in the order of the COPY statement's columns.
  void StartRow(int16_t fields);
  void Int64(int64_t value);                 // BIGINT
  void Int32(std::optional<int32_t> value);  // INTEGER, NULL when empty
  void Double(std::optional<double> value);  // DOUBLE PRECISION, NULL when empty
  void Text(const QString& text);            // TEXT (UTF-8)
  void TextOrNull(const QString& text);      // TEXT, NULL when empty
  void Null();

  int RowCount() const { return rows_; }
  const QByteArray& Data() const { return data_; }
  // Empties the rows sent already; the buffer's memory is kept for the next ones.
  void Clear();

  // What stands before the first row and after the last one.
  static QByteArray Header();
  static QByteArray Trailer();

 private:
  void Length(int32_t length);
  QByteArray data_;
  int rows_ = 0;
};

}  // namespace velk
