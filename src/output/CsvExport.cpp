#include "output/CsvExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <bitset>
#include <stdexcept>

namespace velk {

namespace {

const QString kSeparator = QStringLiteral("; ");
constexpr char16_t kQuote = u'"';
constexpr char16_t kEndOfLine = u'\r';

// Every UTF-16 unit that Windows-1251 holds, found once by decoding its 256 bytes.
const std::bitset<65536>& Windows1251Repertoire() {
  static const std::bitset<65536> repertoire = [] {
    std::bitset<65536> set;
    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i);
    QStringDecoder decoder("windows-1251");
    const QString decoded = decoder.decode(all);
    for (const QChar c : decoded) {
      if (c != QChar::ReplacementCharacter) set.set(c.unicode());
    }
    return set;
  }();
  return repertoire;
}

// The encoder marks what it cannot map with a control byte, so such characters are replaced by
// "?" before encoding; a surrogate pair is one character and becomes one "?".
QString ReplaceUnmappable(const QString& text) {
  const auto& repertoire = Windows1251Repertoire();
  QString result;
  result.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      result.append(QLatin1Char('?'));
      ++i;
    } else if (c.unicode() < 0x80 || repertoire.test(c.unicode())) {
      result.append(c);
    } else {
      result.append(QLatin1Char('?'));
    }
  }
  return result;
}

void AppendLine(QString& text, const TDataSet& rows, int position, const RegionalSeparators& sep) {
  auto integer = [&](int field) {
    const TFieldValue& v = rows.ValueAt(position, field);
    return std::holds_alternative<int32_t>(v) ? std::get<int32_t>(v) : 0;
  };
  auto real = [&](int field) {
    const TFieldValue& v = rows.ValueAt(position, field);
    return std::holds_alternative<double>(v) ? std::get<double>(v) : 0.0;
  };
  const TFieldValue& name = rows.ValueAt(position, fStuffName);
  text += CsvLine(real(fDateTime), integer(fNumber), integer(fAccuracy), real(fH),
                  std::holds_alternative<QString>(name) ? std::get<QString>(name) : QString(), integer(fStuffVelocity),
                  integer(fPECType), sep);
  text += kEndOfLine;
}

std::runtime_error Utf8Error(const QString& message) {
  return std::runtime_error(message.toUtf8().toStdString());
}

}  // namespace

QString CsvLine(TDateTime dateTime, int32_t number, int32_t accuracy, double h, const QString& stuffName,
                int32_t stuffVelocity, int32_t pecType, const RegionalSeparators& sep) {
  QString line;
  line.reserve(80);
  line += TMainDataModule::DateText(dateTime);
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
  return line;
}

QByteArray EncodeWindows1251(const QString& text) {
  QStringEncoder encoder("windows-1251");
  QByteArray bytes = encoder.encode(text);
  if (!encoder.hasError()) return bytes;
  QStringEncoder clean("windows-1251");
  return clean.encode(ReplaceUnmappable(text));
}

QByteArray BuildCsv(const TMainDataModule& store, const RegionalSeparators& sep) {
  const TDataSet& rows = store.cdsVELK();
  const int count = rows.RecordCount();
  QString text;
  text.reserve(qsizetype(count) * 72);
  for (int position = 0; position < count; ++position) AppendLine(text, rows, position, sep);
  return EncodeWindows1251(text);
}

void WriteCsvFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // Unbuffered: the text goes to the system in one write, and a failure shows at once.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
    throw Utf8Error(QStringLiteral("Cannot create file \"%1\". %2")
                        .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()), file.errorString()));
  }
  const qint64 written = file.write(bytes);
  file.close();
  if (written != bytes.size()) throw Utf8Error(QStringLiteral("Stream write error"));
}

void ExportCsv(TMainDataModule& store, const QString& path, const RegionalSeparators& sep) {
  store.BeginBulkUpdate();
  store.SaveCurrentRow();
  // The row and the grid come back whatever happens while the file is made.
  struct Restore {
    TMainDataModule& store;
    ~Restore() {
      store.RestoreCurrentRow();
      store.EndBulkUpdate();
    }
  } restore{store};
  WriteCsvFile(path, BuildCsv(store, sep));
}

}  // namespace velk
