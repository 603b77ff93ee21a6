/*
 * Turns cell texts into values for the readers. Decimals may use either separator and may group
 * thousands, and the parse keeps the count of decimals written. Unit names map to ThicknessUnit
 * and velocity names to factors to m/s. Key and display texts are given for units and date orders.
 * Precision is carried across unit conversion. A date is kept as the three numbers written, so its
 * day and month order can be settled later. A time of day is given in seconds since midnight.
 */
#include "import/ImportValues.h"

#include <QTime>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace velk {

namespace {

bool IsGroupSpace(QChar c) {
  // Space, no-break space, narrow no-break space and thin space.
  return c == QLatin1Char(' ') || c == QChar(0x00A0) || c == QChar(0x202F) || c == QChar(0x2009);
}

bool IsAsciiDigit(QChar c) {
  return c.unicode() >= '0' && c.unicode() <= '9';
}

// The number's characters up to the first that cannot belong to it.
qsizetype NumberLength(QStringView text) {
  // For example, "12,3 mm" is 4 characters long and "12." is 2, since a separator counts only
  // before a digit. A lone sign counts, and its parse then fails for lack of digits.
  qsizetype i = 0;
  if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) ++i;
  qsizetype end = i;
  for (; i < text.size(); ++i) {
    const QChar c = text[i];
    if (IsAsciiDigit(c)) {
      end = i + 1;
    } else if (c == QLatin1Char('.') || c == QLatin1Char(',') || IsGroupSpace(c)) {
      // a separator belongs to the number only when a digit follows it
      if (i + 1 >= text.size() || !IsAsciiDigit(text[i + 1])) break;
    } else {
      break;
    }
  }
  return end;
}

std::optional<DecimalValue> ParseNumberText(QStringView text, QChar decimal) {
  if (text.isEmpty()) return std::nullopt;
  const qsizetype dots = text.count(QLatin1Char('.')), commas = text.count(QLatin1Char(','));
  QChar point = decimal;
  // Both separators present: "1.234,5" gives point ',' and 1234.5; "1,234.5" gives point '.'. With
  // only commas and no file decimal, "0,797" reads as 0.797.
  if (dots > 0 && commas > 0) {
    // "1.234,5" or "1,234.5": the last of the two is the decimal separator
    point =
        text.lastIndexOf(QLatin1Char('.')) > text.lastIndexOf(QLatin1Char(',')) ? QLatin1Char('.') : QLatin1Char(',');
  } else if (point.isNull()) {
    point = commas > 0 ? QLatin1Char(',') : QLatin1Char('.');
  }
  const QChar group = point == QLatin1Char(',') ? QLatin1Char('.') : QLatin1Char(',');
  std::string ascii;
  ascii.reserve(static_cast<size_t>(text.size()));
  int places = -1;
  bool digits = false;
  qsizetype lastGroup = -1;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (IsAsciiDigit(c)) {
      ascii += static_cast<char>(c.unicode());
      digits = true;
      if (places >= 0) ++places;
    } else if (c == point && places < 0) {
      // A group mark must follow the previous one by exactly four characters, and so must the
      // point. "1,23.4" fails: the point is 3 after the comma.
      if (lastGroup >= 0 && i - lastGroup != 4) return std::nullopt;
      ascii += '.';
      places = 0;
    } else if ((c == group || IsGroupSpace(c)) && places < 0 && digits) {
      // thousands: groups of three digits
      if (lastGroup >= 0 && i - lastGroup != 4) return std::nullopt;
      lastGroup = i;
    } else if ((c == QLatin1Char('-') || c == QLatin1Char('+')) && i == 0) {
      if (c == QLatin1Char('-')) ascii += '-';
    } else {
      return std::nullopt;
    }
  }
  // With no point, the last group must end the text with three digits, so "12,5" fails when '.' is
  // the decimal separator.
  if (lastGroup >= 0 && places < 0 && text.size() - lastGroup != 4) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  // Digits are required, so "-" fails; a digit string too long for a double fails through
  // from_chars.
  if (!digits || error != std::errc() || end != ascii.data() + ascii.size() || !std::isfinite(value))
    return std::nullopt;
  // Places counts the digits after the point: "0,797" gives 3; no point gives 0.
  return DecimalValue{value, std::max(places, 0)};
}

QString Lower(QStringView text) {
  return text.trimmed().toString().toLower();
}

}  // namespace

QString Quoted(QStringView text) {
  return QStringLiteral("«%1»").arg(text);
}

std::optional<DecimalValue> ParseDecimal(QStringView text, QChar decimal) {
  text = text.trimmed();
  if (std::optional<DecimalValue> value = ParseNumberText(text, decimal)) return value;
  // "12.5" in a file of decimal commas: the dot cannot group thousands there, so it is the decimal point
  return decimal.isNull() ? std::nullopt : ParseNumberText(text, QChar());
}

std::optional<DecimalValue> ParseDecimalPrefix(QStringView text, QChar decimal, QStringView& rest) {
  text = text.trimmed();
  const qsizetype length = NumberLength(text);
  // rest is set even when the number fails. "0.100 in" gives "0.100" and rest "in".
  rest = text.sliced(length).trimmed();
  return ParseDecimal(text.first(length), decimal);
}

std::optional<ThicknessUnit> ThicknessUnitNamed(QStringView text) {
  // Names must match exactly after trimming and lowercasing, so "in." is listed apart from "in".
  // The marks ", '' and ″ also mean inches.
  const QString unit = Lower(text);
  static const char* const kMillimetres[] = {"мм",          "mm",        "millimeter", "millimeters", "millimetre",
                                             "millimetres", "миллиметр", "миллиметры", "миллиметров"};
  static const char* const kInches[] = {"in", "in.", "inch", "inches", "дюйм", "дюймы", "дюймов", "\"", "''", "″"};
  static const char* const kMils[] = {"mil", "mils", "thou", "мил", "милы", "мила"};
  for (const char* name : kMillimetres)
    if (unit == QString::fromUtf8(name)) return ThicknessUnit::Millimetre;
  for (const char* name : kInches)
    if (unit == QString::fromUtf8(name)) return ThicknessUnit::Inch;
  for (const char* name : kMils)
    if (unit == QString::fromUtf8(name)) return ThicknessUnit::Mil;
  return std::nullopt;
}

double MillimetresPer(ThicknessUnit unit) {
  switch (unit) {
    case ThicknessUnit::Inch:
      return 25.4;
    case ThicknessUnit::Mil:
      // A mil is 0.001 inch.
      return 0.0254;
    case ThicknessUnit::Millimetre:
      break;
  }
  return 1.0;
}

QString ThicknessUnitText(ThicknessUnit unit) {
  switch (unit) {
    case ThicknessUnit::Inch:
      return QStringLiteral("дюймы");
    case ThicknessUnit::Mil:
      return QStringLiteral("милы (0,001 дюйма)");
    case ThicknessUnit::Millimetre:
      break;
  }
  return QStringLiteral("мм");
}

// These are the texts ImportMemory stores; changing one would leave entries already written
// unreadable.
QString ThicknessUnitKey(ThicknessUnit unit) {
  switch (unit) {
    case ThicknessUnit::Inch:
      return QStringLiteral("in");
    case ThicknessUnit::Mil:
      return QStringLiteral("mils");
    case ThicknessUnit::Millimetre:
      break;
  }
  return QStringLiteral("mm");
}

std::optional<ThicknessUnit> ThicknessUnitFromKey(QStringView key) {
  for (ThicknessUnit unit : {ThicknessUnit::Millimetre, ThicknessUnit::Inch, ThicknessUnit::Mil})
    if (Lower(key) == ThicknessUnitKey(unit)) return unit;
  return std::nullopt;
}

std::optional<double> VelocityFactorNamed(QStringView text) {
  QString unit = Lower(text);
  unit.replace(QChar(0x03BC), QChar(0x00B5));  // Greek mu for the micro sign
  for (const char* name : {"м/с", "m/s", "mps", "м/сек", "m/sec"})
    if (unit == QString::fromUtf8(name)) return 1.0;
  for (const char* name : {"мм/мкс", "mm/µs", "mm/us", "km/s", "км/с"})
    if (unit == QString::fromUtf8(name)) return 1000.0;
  for (const char* name : {"in/µs", "in/us", "дюйм/мкс"})
    if (unit == QString::fromUtf8(name)) return 25400.0;
  return std::nullopt;
}

int MillimetrePlaces(int places, ThicknessUnit unit) {
  const double factor = MillimetresPer(unit);
  if (factor == 1.0) return places;
  // A step of 10^-places in the unit is factor·10^-places mm: the decimals that still show it.
  return std::clamp(static_cast<int>(std::ceil(places - std::log10(factor) - 1e-9)), 0, 18);
}

double RoundedTo(double value, int places) {
  const double scale = std::pow(10.0, places);
  // 0.375 in × 25.4 is 9.524999…: a half that the product of two decimals missed by a last bit is still a half.
  const double scaled = value * scale;
  // Rounding scaled·10^6 first turns 9524.9999… back into 9525, so 0.375 in is 9.525 mm at 3
  // places and 9.53 at 2. Above 1e9 the nudge is skipped, keeping scaled·10^6 well within the
  // range where doubles hold whole numbers exactly.
  const double nudged = std::abs(scaled) < 1e9 ? std::round(scaled * 1e6) / 1e6 : scaled;
  return std::round(nudged) / scale;
}

QString DateOrderText(DateOrder order) {
  switch (order) {
    case DateOrder::MonthDayYear:
      return QStringLiteral("месяц/день/год");
    case DateOrder::YearMonthDay:
      return QStringLiteral("год-месяц-день");
    case DateOrder::DayMonthYear:
      break;
  }
  return QStringLiteral("день.месяц.год");
}

QString DateOrderKey(DateOrder order) {
  switch (order) {
    case DateOrder::MonthDayYear:
      return QStringLiteral("mdy");
    case DateOrder::YearMonthDay:
      return QStringLiteral("ymd");
    case DateOrder::DayMonthYear:
      break;
  }
  return QStringLiteral("dmy");
}

std::optional<DateOrder> DateOrderFromKey(QStringView key) {
  for (DateOrder order : {DateOrder::DayMonthYear, DateOrder::MonthDayYear, DateOrder::YearMonthDay})
    if (Lower(key) == DateOrderKey(order)) return order;
  return std::nullopt;
}

// A number above 12 can only be a day: "25.04.2025" gives DayMonthYear and "4/25/2025" gives
// MonthDayYear. "4.11.2025" gives nothing, so the order must come from elsewhere.
std::optional<DateOrder> DateParts::Evidence() const {
  if (yearFirst) return DateOrder::YearMonthDay;
  if (first > 12 && second <= 12) return DateOrder::DayMonthYear;
  if (second > 12 && first <= 12) return DateOrder::MonthDayYear;
  return std::nullopt;
}

// ParseDateParts bounds day and month only by 31 and 12, so 31.02 gives an invalid QDate here.
QDate DateParts::In(DateOrder order) const {
  if (yearFirst) return QDate(first, second, third);
  if (order == DateOrder::MonthDayYear) return QDate(third, first, second);
  return QDate(third, second, first);
}

// The first two numbers are padded to their written widths, so "04.11.2025" prints as written.
QString DateParts::Text() const {
  return QString::number(first).rightJustified(firstWidth, QLatin1Char('0')) + separator +
         QString::number(second).rightJustified(secondWidth, QLatin1Char('0')) + separator + QString::number(third);
}

namespace {

std::optional<int> Digits(QStringView text) {
  // At most 9 digits, so the value always fits in an int.
  if (text.isEmpty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (const QChar c : text) {
    if (!IsAsciiDigit(c)) return std::nullopt;
    value = value * 10 + (c.unicode() - '0');
  }
  return value;
}

}  // namespace

std::optional<DateParts> ParseDateParts(QStringView text, QString& reason) {
  text = text.trimmed();
  qsizetype first = -1;
  for (qsizetype i = 0; i < text.size() && first < 0; ++i)
    if (text[i] == QLatin1Char('.') || text[i] == QLatin1Char('-') || text[i] == QLatin1Char('/')) first = i;
  const QChar sep = first >= 0 ? text[first] : QChar();
  const qsizetype second = first >= 0 ? text.indexOf(sep, first + 1) : -1;
  std::optional<int> a, b, c;
  // The first '.', '-' or '/' fixes the separator, and it must appear exactly twice. "4.11/2025"
  // fails because no second '.' follows.
  if (second > 0 && text.indexOf(sep, second + 1) < 0)
    a = Digits(text.first(first)), b = Digits(text.sliced(first + 1, second - first - 1)),
    c = Digits(text.sliced(second + 1));
  if (!a || !b || !c) {
    reason = text.isEmpty() ? QStringLiteral("нет даты") : QStringLiteral("дата не распознана: %1").arg(Quoted(text));
    return std::nullopt;
  }
  // yearFirst means four digits before the first separator. Widths are capped at 4. "11/4/2025"
  // gives 11, 4, 2025 with widths 2 and 1.
  DateParts parts{*a,
                  *b,
                  *c,
                  first == 4,
                  sep,
                  static_cast<uint8_t>(std::min<qsizetype>(first, 4)),
                  static_cast<uint8_t>(std::min<qsizetype>(second - first - 1, 4))};
  if ((parts.yearFirst ? first : text.size() - second - 1) != 4) {
    reason = QStringLiteral("дата не распознана (год четырьмя цифрами): %1").arg(Quoted(text));
    return std::nullopt;
  }
  // Zeros fail. Year-first dates need month ≤ 12 and day ≤ 31; otherwise both numbers must be ≤ 31
  // and not both above 12.
  if (parts.first == 0 || parts.second == 0 || parts.third == 0 ||
      (parts.yearFirst ? (parts.second > 12 || parts.third > 31)
                       : (parts.first > 31 || parts.second > 31) || (parts.first > 12 && parts.second > 12))) {
    reason = QStringLiteral("нет такой даты: %1").arg(Quoted(text));
    return std::nullopt;
  }
  return parts;
}

std::optional<int> ParseTimeOfDay(QStringView text, QString& reason) {
  text = text.trimmed();
  const QStringView whole = text;
  // A 12-hour clock: "2:15 PM", "2:15pm", "12:00 a.m."
  int meridiem = 0;  // 1 am, 2 pm
  const QString lower = text.toString().toLower().remove(QLatin1Char('.'));
  // Dots are removed only for this test, so "a.m." counts as "am".
  if (lower.endsWith(QLatin1String("am")) || lower.endsWith(QLatin1String("pm"))) {
    meridiem = lower.endsWith(QLatin1String("am")) ? 1 : 2;
    qsizetype cut = text.size();
    int letters = 0;
    // Cutting back until two letters are gone also drops the dots between them: "12:00 a.m."
    // becomes "12:00".
    while (cut > 0 && letters < 2) {
      --cut;
      if (text[cut].isLetter()) ++letters;
    }
    text = text.first(cut).trimmed();
  }
  std::array<QStringView, 3> parts;
  size_t count = 0;
  QChar sep;
  qsizetype start = 0;
  bool sound = !text.isEmpty();
  // The first non-digit becomes the separator; every later one must match it, with at most three
  // parts. "14.05" passes, and "14::05" fails on its empty part.
  for (qsizetype i = 0; i < text.size() && sound; ++i) {
    if (IsAsciiDigit(text[i])) continue;
    if (sep.isNull()) sep = text[i];
    sound = text[i] == sep && count < parts.size() - 1;
    if (sound) parts[count++] = text.sliced(start, i - start);
    start = i + 1;
  }
  if (sound) parts[count++] = text.sliced(start);
  std::array<int, 3> values{};
  for (size_t i = 0; i < count && sound; ++i) {
    const std::optional<int> v = Digits(parts[i]);
    sound = v.has_value();
    if (sound) values[i] = *v;
  }
  // A single number such as "14" has one part and fails.
  if (!sound || count < 2) {
    reason =
        whole.isEmpty() ? QStringLiteral("нет времени") : QStringLiteral("время не распознано: %1").arg(Quoted(whole));
    return std::nullopt;
  }
  int hour = values[0];
  if (meridiem != 0) {
    if (hour < 1 || hour > 12) {
      reason = QStringLiteral("нет такого времени: %1").arg(Quoted(whole));
      return std::nullopt;
    }
    // 12 AM becomes hour 0 and 2 PM hour 14.
    hour = hour % 12 + (meridiem == 2 ? 12 : 0);
  }
  const int second = count == 3 ? values[2] : 0;
  // QTime::isValid bounds hour to 0–23 and minute and second to 0–59; seconds are 0 when not
  // written.
  if (!QTime::isValid(hour, values[1], second)) {
    reason = QStringLiteral("нет такого времени: %1").arg(Quoted(whole));
    return std::nullopt;
  }
  // "2:15 PM" gives 14·3600 + 15·60 = 51300.
  return hour * 3600 + values[1] * 60 + second;
}

}  // namespace velk
