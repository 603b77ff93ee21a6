#pragma once
// The text of an imported file as spreadsheets write it: its encoding told from its bytes (UTF-8 with or
// without a byte order mark, UTF-16 with one, Windows-1251 or Windows-1252), and its records split as RFC 4180
// says: cells in double quotes may hold the separator, doubled quotes and line breaks.
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <vector>

namespace velk {

struct DecodedText {
  QString text;
  QString encoding;  // "UTF-8", "UTF-16", "Windows-1251", "Windows-1252"
};

// Throws ImportError for bytes that are no text: binary data, or UTF-8 with a few bytes that are not (the first
// line holding one is named; such a file is never read as another encoding).
DecodedText DecodeImportText(QByteArrayView bytes);

// One record of a delimited file: its cells and the lines it spans (a quoted line break makes it span more).
struct TextRecord {
  int line = 0;      // 1-based, of its first line
  int lastLine = 0;  // of its last line
  std::vector<QStringView> cells;
  bool unclosedQuote = false;  // a quote opened and never closed: the record ends at its line's end

  // Blank: nothing in it but spaces and separators.
  bool IsBlank() const;
  QStringList List() const;
  QString Joined() const;  // its cells apart by spaces, for texts that are no table ("Inspection Date: …")
};

// Splits a decoded text into records one after the other. The cells stay valid until the next call of Next.
class RecordReader {
 public:
  RecordReader(QStringView text, QChar separator);
  // False at the end of the text.
  bool Next(TextRecord& record);
  qsizetype Position() const { return at_; }

 private:
  QStringView text_;
  QChar separator_;
  qsizetype at_ = 0;
  int line_ = 1;
  std::vector<QString> quoted_;  // the text of quoted cells, which differs from the file's
};

// The separator of a line: a tab, else ";", else ",", as far as they stand outside quotes.
QChar SeparatorOf(QStringView line);

}  // namespace velk
