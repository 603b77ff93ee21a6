#include "output/CsvExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringDecoder>
#include <array>
#include <cmath>
#include <stdexcept>

#include "base/AtomicFile.h"
#include "output/OutputLog.h"

namespace velk {

namespace {

const QString kSeparator = QStringLiteral("; ");
constexpr char16_t kQuote = u'"';
constexpr char kEndOfLine = '\r';

// Windows-1251 byte of every UTF-16 unit, 0 where it has none (U+0000 itself is handled apart).
// Found once by decoding the 256 bytes with Qt's codec; encoding through the table avoids a second
// pass over the text and a whole UTF-16 copy of the file.
const std::array<uint8_t, 65536>& Windows1251Table() {
  static const std::array<uint8_t, 65536> table = [] {
    std::array<uint8_t, 65536> bytes{};
    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i);
    QStringDecoder decoder("windows-1251");
    const QString decoded = decoder.decode(all);
    if (decoded.size() != 256) return bytes;  // no such codec: only ASCII below
    for (int i = 1; i < 256; ++i) {
      const char16_t c = decoded.at(i).unicode();
      if (c != QChar::ReplacementCharacter && bytes[c] == 0) bytes[c] = static_cast<uint8_t>(i);
    }
    return bytes;
  }();
  return table;
}

// Writes the Windows-1251 bytes of `text` to `dst` (room for text.size() bytes) and returns how
// many it wrote; a character the code page lacks becomes "?", a surrogate pair being one character.
qsizetype EncodeTo(char* dst, QStringView text) {
  const auto& table = Windows1251Table();
  char* const begin = dst;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c < 0x80) {
      *dst++ = static_cast<char>(c);
    } else if (const uint8_t b = table[c]) {
      *dst++ = static_cast<char>(b);
    } else {
      *dst++ = '?';
      if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
    }
  }
  return dst - begin;
}

// The date text of the previous row, reused while rows stay on one day (they are in date order).
// Only used well inside a day, where the time cannot round into the next one, and for dates after
// 30 December 1899, whose day is the integer part.
class DateTexts {
 public:
  QString Text(TDateTime value) {
    constexpr double kEdge = 1e-6;  // about 0.09 s
    const double day = std::floor(value);
    const double fraction = value - day;
    if (!(value >= 0 && value < 1e7) || fraction < kEdge || fraction > 1 - kEdge) {
      return TMainDataModule::DateText(value);
    }
    if (day != day_) {
      day_ = day;
      text_ = TMainDataModule::DateText(value);
    }
    return text_;
  }

 private:
  double day_ = -1;
  QString text_;
};

template <typename T>
T ValueOr(const TDataSet& rows, int position, int field, T zero) {
  const TFieldValue& v = rows.ValueAt(position, field);
  return std::holds_alternative<T>(v) ? std::get<T>(v) : zero;
}

// Builds the file row by row straight into Windows-1251 bytes.
class CsvBuilder {
 public:
  explicit CsvBuilder(const RegionalSeparators& sep) : sep_(sep) { line_.reserve(128); }

  void Reserve(qsizetype rows) { out_.resize(rows * 64); }
  void AddRow(const TDataSet& rows, int position) {
    const TDateTime dateTime = ValueOr<double>(rows, position, cdsVELKDateTime, 0);
    line_.truncate(0);  // keeps the buffer, unlike clear()
    AppendLine(line_, dates_.Text(dateTime), dateTime, ValueOr<int32_t>(rows, position, cdsVELKNumber, 0),
               ValueOr<int32_t>(rows, position, cdsVELKAccuracy, 0), ValueOr<double>(rows, position, cdsVELKH, 0),
               ValueOr<QString>(rows, position, cdsVELKStuffName, QString()),
               ValueOr<int32_t>(rows, position, cdsVELKStuffVelocity, 0),
               ValueOr<int32_t>(rows, position, cdsVELKPECType, 0), sep_);
    // The output is sized ahead and cut to its length at the end: no resize per line.
    if (used_ + line_.size() + 1 > out_.size()) out_.resize(std::max(out_.size() * 2, used_ + line_.size() + 1));
    used_ += EncodeTo(out_.data() + used_, line_);
    out_[used_++] = kEndOfLine;
  }
  QByteArray Take() {
    out_.truncate(used_);
    return std::move(out_);
  }

  static void AppendLine(QString& line, const QString& date, TDateTime dateTime, int32_t number, int32_t accuracy,
                         double h, const QString& stuffName, int32_t stuffVelocity, int32_t pecType,
                         const RegionalSeparators& sep) {
    line += date;
    line += kSeparator;
    line += TMainDataModule::TimeText(dateTime, sep);
    line += kSeparator;
    line += TMainDataModule::NumberText(number);
    line += kSeparator;
    line += TMainDataModule::ThicknessText(accuracy, h, sep);
    line += kSeparator;
    line += kQuote;
    line += stuffName;
    line += kQuote;
    line += kSeparator;
    line += TMainDataModule::VelocityText(stuffVelocity);
    line += kSeparator;
    line += kQuote;
    line += TMainDataModule::TransducerText(pecType);
    line += kQuote;
  }

 private:
  RegionalSeparators sep_;
  DateTexts dates_;
  QString line_;
  QByteArray out_;
  qsizetype used_ = 0;
};

std::runtime_error Utf8Error(const QString& message) {
  return std::runtime_error(message.toUtf8().toStdString());
}

}  // namespace

QString CsvLine(TDateTime dateTime, int32_t number, int32_t accuracy, double h, const QString& stuffName,
                int32_t stuffVelocity, int32_t pecType, const RegionalSeparators& sep) {
  QString line;
  CsvBuilder::AppendLine(line, TMainDataModule::DateText(dateTime), dateTime, number, accuracy, h, stuffName,
                         stuffVelocity, pecType, sep);
  return line;
}

QByteArray EncodeWindows1251(const QString& text) {
  QByteArray bytes(text.size(), Qt::Uninitialized);
  bytes.truncate(EncodeTo(bytes.data(), text));
  return bytes;
}

QByteArray BuildCsv(const TMainDataModule& store, const RegionalSeparators& sep, const OutputProgress& progress) {
  const TDataSet& rows = store.cdsVELK();
  const int count = rows.RecordCount();
  CsvBuilder builder(sep);
  builder.Reserve(count);
  for (int position = 0; position < count; ++position) {
    if (progress && position % kOutputProgressRows == 0) progress(position, count);
    builder.AddRow(rows, position);
  }
  return builder.Take();
}

void WriteCsvFile(const QString& path, const QByteArray& bytes) {
  try {
    WriteFileAtomically(path, bytes);
  } catch (const FileWriteError& error) {
    LogOutputRefused("CSV export", path, error.Reason());
    throw Utf8Error(OutputFileErrorText(error));
  }
  LogOutputWritten("CSV export", path);
}

void ExportCsv(TMainDataModule& store, const QString& path, const RegionalSeparators& sep,
               const OutputProgress& progress) {
  // The row and the grid come back whatever happens while the file is made.
  const BulkUpdate bulk(store);
  store.SaveCurrentRow();
  const auto restoreRow = qScopeGuard([&store] { store.RestoreCurrentRow(); });
  // The file's one write is the last step.
  const int rows = store.cdsVELK().RecordCount();
  const OutputProgress building = progress ? [&](int done, int) { progress(done, rows + 1); } : OutputProgress();
  WriteCsvFile(path, BuildCsv(store, sep, building));
  if (progress) progress(rows + 1, rows + 1);
}

}  // namespace velk
