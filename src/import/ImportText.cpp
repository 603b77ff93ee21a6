/*
 * Turns file bytes into text and text into records. DecodeImportText handles byte order marks
 * first, refuses control bytes, then judges how much of the rest is sound UTF-8: all of it means
 * UTF-8, mostly sound means an error naming a line, and otherwise two single-byte code pages vote
 * by word shape. RecordReader walks the decoded text with a cursor and a line counter and fills
 * one TextRecord per call. Its cells view the text, or its own buffer for quoted cells.
 * SeparatorOf picks a line's separator.
 */
#include "import/ImportText.h"

#include <QStringDecoder>

#include "import/MeasurementImport.h"

namespace velk {

namespace {

bool IsControl(unsigned char c) {
  // Tab, LF, CR, form feed and 0x1A (the Ctrl-Z end-of-file mark) are allowed; every other byte
  // below 0x20 marks binary data.
  return c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1A;
}

// The 1-based line of a byte: line ends are LF, CR LF or a lone CR (the program's own export).
int LineOfOffset(QByteArrayView bytes, qsizetype offset) {
  int line = 1;
  for (qsizetype i = 0; i < offset && i < bytes.size(); ++i)
    if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n'))) ++line;
  return line;
}

struct Utf8Scan {
  qsizetype valid = 0;    // sequences of more than one byte that are sound
  qsizetype invalid = 0;  // bytes that start no sound sequence
  // Offset of the first unsound byte, or −1 if there is none.
  qsizetype firstBad = -1;
};

// How much of the bytes is UTF-8: a Windows-1251 text makes a few sound sequences by chance and many unsound
// ones; a UTF-8 text spoilt by a stray byte the other way round.
Utf8Scan ScanUtf8(QByteArrayView bytes) {
  Utf8Scan scan;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const qsizetype n = bytes.size();
  // ASCII bytes count as neither valid nor invalid.
  for (qsizetype i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    int length = 0;
    uint32_t code = 0;
    // Lead bytes C0, C1 and F5 and above, and stray continuation bytes, get length 0 and are
    // unsound. Starting at C2 rules out overlong two-byte forms.
    if (c >= 0xC2 && c <= 0xDF)
      length = 2, code = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF)
      length = 3, code = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4)
      length = 4, code = c & 0x07;
    bool sound = length > 0 && i + length <= n;
    for (int k = 1; sound && k < length; ++k) {
      sound = (p[i + k] & 0xC0) == 0x80;
      code = (code << 6) | (p[i + k] & 0x3F);
    }
    // Overlong three- and four-byte forms, surrogates and code points above 0x10FFFF are unsound
    // too.
    if (sound)
      sound = (length != 3 || (code >= 0x800 && (code < 0xD800 || code > 0xDFFF))) &&
              (length != 4 || (code >= 0x10000 && code <= 0x10FFFF));
    if (sound) {
      ++scan.valid;
      i += length;
    } else {
      ++scan.invalid;
      if (scan.firstBad < 0) scan.firstBad = i;
      // An unsound byte advances by one, so the byte after it is scanned again as a possible lead.
      ++i;
    }
  }
  return scan;
}

bool IsHighLetter(unsigned char c) {
  return c >= 0xC0;  // letters in both code pages (Cyrillic in 1251, accented Latin in 1252), and × ÷
}
bool IsAsciiLetter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Windows-1251 or Windows-1252 by their words: Russian words are all letters above 0x7F; Western ones mix a few
// accented letters into Latin ones, and stand-alone signs such as "Ø" are no Russian one-letter word.
QString SingleByteEncodingOf(QByteArrayView bytes) {
  // Bytes that one of the two leaves without a character.
  if (bytes.contains('\x98')) return QStringLiteral("Windows-1252");
  long votes1251 = 0, votes1252 = 0;
  const QByteArrayView russianOneLetterWords("\xE2\xF1\xEA\xE8\xEE\xF3\xFF\xE0\xC2\xD1\xCA\xC8\xCE\xD3\xDF\xC0");
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const qsizetype n = bytes.size();
  for (qsizetype i = 0; i < n;) {
    if (!IsHighLetter(p[i]) && !IsAsciiLetter(p[i])) {
      ++i;
      continue;
    }
    // A word is a run of ASCII letters and bytes from 0xC0 up; bytes 0x80–0xBF split words. Words
    // of ASCII letters alone do not vote.
    qsizetype high = 0, low = 0, start = i;
    for (; i < n && (IsHighLetter(p[i]) || IsAsciiLetter(p[i])); ++i) (IsHighLetter(p[i]) ? high : low) += 1;
    if (high == 0) continue;
    // "café" (one high letter among Latin ones) votes 1252; a word of only high letters votes
    // 1251; a single high letter votes by the list.
    if (low > 0)
      ++votes1252;
    else if (high > 1)
      ++votes1251;
    else
      ++(russianOneLetterWords.contains(static_cast<char>(p[start])) ? votes1251 : votes1252);
  }
  // A tie goes to Windows-1251.
  return votes1252 > votes1251 ? QStringLiteral("Windows-1252") : QStringLiteral("Windows-1251");
}

// Any undecodable sequence throws, naming the encoding.
QString DecodeStrict(QStringDecoder decoder, QByteArrayView bytes, const QString& encoding) {
  QString text = decoder.decode(bytes);
  if (decoder.hasError())
    throw ImportError(
        QStringLiteral("Файл не прочитан: в нём есть байты, которые не являются текстом %1").arg(encoding));
  return text;
}

// The check runs on decoded UTF-16 text, whose bytes hold zeros. The < 0x20 test keeps a character
// such as U+0101 from being cast to 0x01.
void CheckNoBinary(QStringView text) {
  for (const QChar c : text)
    if (c.unicode() < 0x20 && IsControl(static_cast<unsigned char>(c.unicode())))
      throw ImportError(QStringLiteral("Это не текстовый файл: в нём есть двоичные данные"));
}

}  // namespace

DecodedText DecodeImportText(QByteArrayView bytes) {
  // The UTF-32 little-endian mark begins with the UTF-16 one, so this check must come first.
  if (bytes.startsWith(QByteArrayView("\xFF\xFE\x00\x00", 4)) ||
      bytes.startsWith(QByteArrayView("\x00\x00\xFE\xFF", 4)))
    throw ImportError(QStringLiteral("Кодировка файла не поддерживается (UTF-32): сохраните его в UTF-8"));
  if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
    const bool little = bytes.startsWith("\xFF\xFE");
    QString text = DecodeStrict(QStringDecoder(little ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE),
                                bytes.sliced(2), QStringLiteral("UTF-16"));
    CheckNoBinary(text);
    return {std::move(text), QStringLiteral("UTF-16")};
  }
  // The UTF-8 mark is dropped; it holds no line break, so the line numbers reported later are
  // unchanged.
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes = bytes.sliced(3);
  // In UTF-8 and in both single-byte pages, a byte below 0x20 is always that control character, so
  // raw bytes can be checked.
  for (const char c : bytes)
    if (IsControl(static_cast<unsigned char>(c)))
      throw ImportError(QStringLiteral("Это не текстовый файл: в нём есть двоичные данные"));
  const Utf8Scan scan = ScanUtf8(bytes);
  // Pure ASCII has no invalid bytes and is read as UTF-8.
  if (scan.invalid == 0) return {QString::fromUtf8(bytes), QStringLiteral("UTF-8")};
  // For example, 40 sound sequences and 1 bad byte is an error naming the bad byte's line; 2 sound
  // and 30 bad falls through to the single-byte pages, as does a tie.
  if (scan.valid > scan.invalid)
    throw ImportError(QStringLiteral("Файл в кодировке UTF-8, но строка %1 содержит байты, которые не являются "
                                     "текстом UTF-8: файл не прочитан; исправьте эту строку или сохраните файл "
                                     "в UTF-8 заново")
                          .arg(LineOfOffset(bytes, scan.firstBad)));
  const QString encoding = SingleByteEncodingOf(bytes);
  QStringDecoder decoder(encoding == QLatin1String("Windows-1252") ? "windows-1252" : "windows-1251");
  // This decode does not check for errors.
  return {decoder.decode(bytes), encoding};
}

bool TextRecord::IsBlank() const {
  for (const QStringView cell : cells)
    if (!cell.trimmed().isEmpty()) return false;
  // An unclosed-quote record has no cells, so it counts as not blank and reaches its reader to be
  // refused.
  return !unclosedQuote;
}

QStringList TextRecord::List() const {
  QStringList list;
  list.reserve(static_cast<qsizetype>(cells.size()));
  for (const QStringView cell : cells) list << cell.toString();
  return list;
}

QString TextRecord::Joined() const {
  QString text;
  for (const QStringView cell : cells) {
    if (cell.trimmed().isEmpty()) continue;
    if (!text.isEmpty()) text += QLatin1Char(' ');
    text += cell.trimmed();
  }
  return text;
}

// Only a view is kept: the text must outlive the reader and every record it fills.
RecordReader::RecordReader(QStringView text, QChar separator) : text_(text), separator_(separator) {}

bool RecordReader::Next(TextRecord& record) {
  if (at_ >= text_.size()) return false;
  record.cells.clear();
  record.unclosedQuote = false;
  record.line = line_;
  // Clearing quoted_ is why a record's cells last only until the next call.
  quoted_.clear();
  const qsizetype recordStart = at_;
  const qsizetype n = text_.size();
  const auto isEnd = [](QChar c) { return c == QLatin1Char('\n') || c == QLatin1Char('\r'); };
  const auto isSpace = [](QChar c) { return c == QLatin1Char(' ') || c == QChar(0x00A0); };
  while (true) {
    qsizetype i = at_;
    while (i < n && isSpace(text_[i]) && text_[i] != separator_) ++i;
    if (i < n && text_[i] == QLatin1Char('"')) {
      QString& cell = quoted_.emplace_back();
      int lines = 0;
      bool closed = false;
      for (++i; i < n; ++i) {
        const QChar c = text_[i];
        if (c == QLatin1Char('"')) {
          // A doubled quote inside quotes stands for one quote.
          if (i + 1 < n && text_[i + 1] == QLatin1Char('"')) {
            cell += c;
            ++i;
          } else {
            ++i;
            closed = true;
            break;
          }
        } else {
          // Line breaks inside quotes are counted the same way as LineOfOffset counts them, so
          // later records keep correct line numbers.
          if (c == QLatin1Char('\n') || (c == QLatin1Char('\r') && (i + 1 >= n || text_[i + 1] != QLatin1Char('\n'))))
            ++lines;
          cell += c;
        }
      }
      if (!closed) {
        // The quote swallows the rest of the file: the record is only its first line, refused by its reader.
        qsizetype end = recordStart;
        while (end < n && !isEnd(text_[end])) ++end;
        if (end < n && text_[end] == QLatin1Char('\r') && end + 1 < n && text_[end + 1] == QLatin1Char('\n')) ++end;
        // The cursor resumes after the first line of the record, so the lines the quote would have
        // swallowed are read again as records. At the end of the text, at_ passes n and the next
        // call returns false.
        at_ = end + 1;
        record.cells.clear();
        record.unclosedQuote = true;
        record.lastLine = line_;
        ++line_;
        return true;
      }
      line_ += lines;
      // What follows the closing quote up to the separator belongs to the cell, as written.
      const qsizetype rest = i;
      while (i < n && text_[i] != separator_ && !isEnd(text_[i])) ++i;
      // For example, `"12,5" mm` becomes the cell "12,5mm".
      cell += text_.sliced(rest, i - rest).trimmed();
      record.cells.emplace_back(cell);
    } else {
      const qsizetype start = at_;
      while (i < n && text_[i] != separator_ && !isEnd(text_[i])) ++i;
      // An unquoted cell is trimmed. A trailing separator leaves an empty last cell: "a;b;" gives
      // three cells.
      record.cells.push_back(text_.sliced(start, i - start).trimmed());
    }
    if (i < n && text_[i] == separator_) {
      at_ = i + 1;
      continue;
    }
    record.lastLine = line_;
    // CR LF ends a record once; a lone CR or LF also ends it.
    if (i < n && text_[i] == QLatin1Char('\r') && i + 1 < n && text_[i + 1] == QLatin1Char('\n')) ++i;
    at_ = i + 1;
    ++line_;
    return true;
  }
}

// Quote toggling skips separators inside quotes. Any tab wins, then any semicolon, so "1,5;2,5"
// gives ';' and "a,b" gives ','. A line with none of them gives ';'.
QChar SeparatorOf(QStringView line) {
  int tabs = 0, semicolons = 0, commas = 0;
  bool quoted = false;
  for (const QChar c : line) {
    if (c == QLatin1Char('"')) quoted = !quoted;
    if (quoted) continue;
    tabs += c == QLatin1Char('\t');
    semicolons += c == QLatin1Char(';');
    commas += c == QLatin1Char(',');
  }
  if (tabs > 0) return QLatin1Char('\t');
  if (semicolons > 0 || commas == 0) return QLatin1Char(';');
  return QLatin1Char(',');
}

}  // namespace velk
