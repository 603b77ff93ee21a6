/*
 * Holds a profile file as its raw lines and edits it in place: SetBytes splits the bytes once,
 * Find scans the lines for a section and key, every read and write goes through Find, and Bytes
 * joins the lines again with the file's own line ending. Only a replaced or inserted line differs
 * from what was read.
 */
#include "base/IniFile.h"

#include <QFile>
#include <limits>
#include <stdexcept>

#include "base/AtomicFile.h"

namespace velk {

namespace {

// Names and values are compared and read as UTF-8; bytes that are not UTF-8 only ever stay as read.
QString TrimmedText(const QByteArray& line) {
  return QString::fromUtf8(line).trimmed();
}

bool IsSectionLine(const QString& trimmed) {
  return trimmed.startsWith(QLatin1Char('['));
}

QString SectionName(const QString& trimmed) {
  const int close = trimmed.indexOf(QLatin1Char(']'));
  // A line lacking ']' still counts as a section: "[Main" gives "Main".
  return (close < 0 ? trimmed.mid(1) : trimmed.mid(1, close - 1)).trimmed();
}

bool IsCommentLine(const QString& trimmed) {
  return trimmed.startsWith(QLatin1Char(';'));
}

// The key of a "Key=Value" line, or a null text for any other line.
QString KeyOf(const QString& trimmed) {
  const int eq = trimmed.indexOf(QLatin1Char('='));
  if (eq <= 0 || IsCommentLine(trimmed)) return {};
  return trimmed.left(eq).trimmed();
}

QString ValueOf(const QByteArray& line) {
  // Everything after the first '=' is the value: "a=b=c" gives "b=c".
  return TrimmedText(line.mid(line.indexOf('=') + 1));
}

bool SameName(const QString& a, const QString& b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A line break inside a value would split it into lines that mean something else on the next read.
QString OneLine(const QString& value) {
  return value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')) ? QString() : value;
}

}  // namespace

std::optional<int32_t> ParseProfileInteger(const QString& text) {
  QString s = text.trimmed();
  bool negative = false;
  // Only one sign is taken here; a second one after it or after the prefix is refused below, so
  // "--5" and "$-5" give nothing.
  if (s.startsWith(QLatin1Char('-')) || s.startsWith(QLatin1Char('+'))) {
    negative = s.startsWith(QLatin1Char('-'));
    s.remove(0, 1);
  }
  int base = 10;
  if (s.startsWith(QLatin1Char('$'))) {
    s.remove(0, 1);
    base = 16;
  } else if (s.startsWith(QLatin1String("0x")) || s.startsWith(QLatin1String("0X"))) {
    s.remove(0, 2);
    base = 16;
  }
  if (s.isEmpty() || s.startsWith(QLatin1Char('+')) || s.startsWith(QLatin1Char('-')) || s.contains(QLatin1Char(' ')))
    return std::nullopt;
  bool ok = false;
  const qulonglong magnitude = s.toULongLong(&ok, base);
  if (!ok) return std::nullopt;
  // A negative decimal may be one larger in magnitude: -2147483648 passes, 2147483648 does not.
  // Hexadecimal takes all 32 bits, so "$FFFFFFFF" reads as -1, and so does "-$1".
  const qulonglong limit = base == 16 ? 0xFFFFFFFFull : (negative ? 2147483648ull : 2147483647ull);
  if (magnitude > limit) return std::nullopt;
  const uint32_t bits = static_cast<uint32_t>(magnitude);
  // The negation is done unsigned, which wraps: 2147483648 becomes 0x80000000, the smallest int32.
  return static_cast<int32_t>(negative ? 0u - bits : bits);
}

TIniFile::TIniFile(QString path) : path_(std::move(path)) {
  QFile file(path_);
  if (file.open(QIODevice::ReadOnly)) SetBytes(file.readAll());
}

void TIniFile::SetBytes(const QByteArray& bytes) {
  // Any "\r\n" in the file makes every line be written back with "\r\n", including lines that had
  // a bare "\n".
  lineEnd_ = bytes.contains("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
  QByteArray normal = bytes;
  normal.replace("\r\n", "\n");
  lines_ = normal.split('\n');
  if (!lines_.isEmpty() && lines_.constLast().isEmpty()) lines_.removeLast();  // the final line break
}

QByteArray TIniFile::Bytes() const {
  QByteArray bytes = lines_.join(lineEnd_);
  // The last line gets a line end too, putting back the break SetBytes removed; an empty file
  // stays empty.
  if (!lines_.isEmpty()) bytes += lineEnd_;
  return bytes;
}

void TIniFile::SetText(const QString& text) {
  SetBytes(text.toUtf8());
}

QString TIniFile::Text() const {
  return QString::fromUtf8(Bytes());
}

TIniFile::Location TIniFile::Find(const QString& section, const QString& key) const {
  Location at;
  for (int i = 0; i < lines_.size(); ++i) {
    const QString trimmed = TrimmedText(lines_[i]);
    if (IsSectionLine(trimmed)) {
      // Only the first section of a name is searched: a later section of the same name is never
      // read or written.
      if (at.sectionLine >= 0) break;  // the wanted section ended
      if (SameName(SectionName(trimmed), section)) at.sectionLine = at.lastLine = i;
      continue;
    }
    if (at.sectionLine < 0) continue;
    // Blank lines after the last entry stay out of lastLine, so a new key goes right after that
    // entry, before the gap to the next section.
    if (!trimmed.isEmpty()) at.lastLine = i;
    // Of duplicate keys the first wins, for reading and for writing.
    if (at.keyLine < 0 && SameName(KeyOf(trimmed), key)) at.keyLine = i;
  }
  return at;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const {
  const Location at = Find(section, key);
  return at.keyLine < 0 ? defaultValue : ValueOf(lines_[at.keyLine]);
}

int32_t TIniFile::ReadInteger(const QString& section, const QString& key, int32_t defaultValue) const {
  const Location at = Find(section, key);
  if (at.keyLine < 0) return defaultValue;
  return ParseProfileInteger(ValueOf(lines_[at.keyLine])).value_or(defaultValue);
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
  // A value holding a line break is written as an empty one ("Key=").
  const QByteArray line = (key + QLatin1Char('=') + OneLine(value)).toUtf8();
  const Location at = Find(section, key);
  if (at.keyLine >= 0) {
    lines_[at.keyLine] = line;
  } else if (at.sectionLine >= 0) {
    lines_.insert(at.lastLine + 1, line);
  } else {
    // A blank line separates the new section from a non-blank line before it.
    if (!lines_.isEmpty() && !lines_.constLast().trimmed().isEmpty()) lines_.append(QByteArray());
    lines_.append((QLatin1Char('[') + section + QLatin1Char(']')).toUtf8());
    lines_.append(line);
  }
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int32_t value) {
  WriteString(section, key, QString::number(value));
}

void TIniFile::UpdateFile() const {
  try {
    WriteFileAtomically(path_, Bytes());
  } catch (const FileWriteError& error) {
    throw std::runtime_error(
        QStringLiteral("Не удалось записать файл настроек %1: %2").arg(path_, error.Reason()).toStdString());
  }
}

}  // namespace velk
