/*
 * Escapes texts for tab-separated lines and strips them for terminals, using one rule for what a
 * control character is. TabSeparatedLine runs each field through TabSeparatedCell before joining,
 * so a tab or line break inside a field never becomes a separator.
 */
#include "base/PlainText.h"

#include <algorithm>

namespace velk {

bool IsControlCharacter(QChar c) {
  const char16_t u = c.unicode();
  return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

QString TabSeparatedCell(const QString& text) {
  // A text with no control character is returned as it is, and no escaped copy is built.
  if (std::none_of(text.cbegin(), text.cend(), IsControlCharacter)) return text;
  QString cell;
  cell.reserve(text.size() + 8);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == QLatin1Char('\r')) {
      // CR followed by LF counts as one line break: the LF is skipped, so "a\r\nb" gives "a\nb"
      // with one escape, not two.
      if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
      cell += QStringLiteral("\\n");
    } else if (c == QLatin1Char('\n')) {
      cell += QStringLiteral("\\n");
    } else if (c == QLatin1Char('\t')) {
      cell += QStringLiteral("\\t");
    } else if (IsControlCharacter(c)) {
      cell += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    } else {
      cell += c;
    }
  }
  return cell;
}

QString TabSeparatedLine(const QStringList& fields) {
  QStringList cells;
  cells.reserve(fields.size());
  for (const QString& field : fields) cells << TabSeparatedCell(field);
  QString line = cells.join(QLatin1Char('\t'));
  // The check runs on the joined line, so only a "#" at the start of the first field is escaped; a
  // "#" in later fields stays.
  if (line.startsWith(QLatin1Char('#'))) line.prepend(QLatin1Char('\\'));
  return line;
}

QString WithoutControlCharacters(const QString& text) {
  QString kept = text;
  kept.removeIf([](QChar c) { return IsControlCharacter(c) && c != QLatin1Char('\n') && c != QLatin1Char('\t'); });
  return kept;
}

}  // namespace velk
