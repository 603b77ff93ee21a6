// The texts in which a measurement appears in the grid, the report and the CSV file.
#include "project/DisplayTexts.h"

#include <QDate>
#include <QLocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "project/MainDataModule.h"
#include "project/MeasurementColumns.h"
#include "project/ThicknessFormat.h"

namespace velk {

namespace {

// The text of every value that Decode or ThicknessText rejects.
const QString kUnknown = QStringLiteral("?");
constexpr qint64 kMsPerDay = 86400000;
// 1 January 0001 and 31 December 9999 as day counts since 30 December 1899.
constexpr double kFirstDay = -693593;
// Decode refuses day counts outside these bounds, which keeps DateOfDayCount inside the years that
// DateText can print with four digits.
constexpr double kLastDay = 2958465;

// valid is false for a value that is not finite or lies outside the years 1..9999.
struct DecodedDateTime {
  bool valid = false;
  QDate date;
  int hour = 0, minute = 0, second = 0;
};

// The whole days give the date and the fraction (its absolute value, before 1899 too) the time of
// day, rounded to the millisecond; fractions of a second are then cut off.
DecodedDateTime Decode(TDateTime value) {
  DecodedDateTime out;
  if (!std::isfinite(value)) return out;
  // Worked example: -1.25 gives days -1 and ms 21600000, that is 29.12.1899 06:00:00.
  double days = std::trunc(value);
  qint64 ms = std::llround(std::fabs(value - days) * kMsPerDay);
  // Rounding can reach a full day, as 1.9999999999 does. The day then carries away from zero and
  // the time becomes 00:00:00.
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    days += value < 0 ? -1 : 1;
  }
  // The range is checked after the carry, so the carried day is tested as well.
  if (days < kFirstDay || days > kLastDay) return out;
  out.valid = true;
  out.date = DateOfDayCount(static_cast<qint64>(days));
  out.hour = static_cast<int>(ms / 3600000);
  out.minute = static_cast<int>(ms / 60000 % 60);
  out.second = static_cast<int>(ms / 1000 % 60);
  return out;
}

// Writes 0..99 as exactly two digits.
void AppendTwoDigits(QString& text, int v) {
  text += QChar(u'0' + v / 10);
  text += QChar(u'0' + v % 10);
}

// The time separator of a locale's time format: what stands between the hours and the minutes.
QString TimeSeparatorOf(const QString& format) {
  // Skips to the first run of hour letters, then takes everything up to the first 'm'. For
  // example, "HH:mm" gives ":" and "h.mm" gives ".". Quote marks are dropped, and an empty result
  // falls back to ":".
  qsizetype i = 0;
  while (i < format.size() && format[i] != QLatin1Char('h') && format[i] != QLatin1Char('H')) ++i;
  while (i < format.size() && (format[i] == QLatin1Char('h') || format[i] == QLatin1Char('H'))) ++i;
  QString separator;
  while (i < format.size() && format[i] != QLatin1Char('m')) separator += format[i++];
  separator.remove(QLatin1Char('\''));
  return separator.isEmpty() ? QStringLiteral(":") : separator;
}

}  // namespace

RegionalSeparators RegionalSeparators::System() {
  const QLocale locale = QLocale::system();
  RegionalSeparators separators;
  const QString point = locale.decimalPoint();
  // Only the first character of the locale's decimal point is kept, with '.' when it has none.
  separators.decimal = point.isEmpty() ? QLatin1Char('.') : point.front();
  separators.time = TimeSeparatorOf(locale.timeFormat(QLocale::ShortFormat));
  return separators;
}

// The day is not padded; the month and year are padded. For example, day 5, month 3 and year 987
// give "5.03.0987".
QString DisplayTexts::DateText(TDateTime value) {
  const DecodedDateTime t = Decode(value);
  if (!t.valid) return kUnknown;
  QString text;
  text.reserve(10);
  const int day = t.date.day(), year = t.date.year();
  if (day >= 10) text += QChar(u'0' + day / 10);
  text += QChar(u'0' + day % 10);
  text += QLatin1Char('.');
  AppendTwoDigits(text, t.date.month());
  text += QLatin1Char('.');
  AppendTwoDigits(text, year / 100);
  AppendTwoDigits(text, year % 100);
  return text;
}

// The hour is not padded, for example 9:05:07. Minutes and seconds always take two digits.
QString DisplayTexts::TimeText(TDateTime value, const RegionalSeparators& sep) {
  const DecodedDateTime t = Decode(value);
  if (!t.valid) return kUnknown;
  QString text;
  text.reserve(6 + 2 * sep.time.size());
  if (t.hour >= 10) text += QChar(u'0' + t.hour / 10);
  text += QChar(u'0' + t.hour % 10);
  text += sep.time;
  AppendTwoDigits(text, t.minute);
  text += sep.time;
  AppendTwoDigits(text, t.second);
  return text;
}

QString DisplayTexts::NumberText(int32_t value) {
  return QString::number(value);
}
QString DisplayTexts::VelocityText(int32_t value) {
  return QString::number(value);
}

QString DisplayTexts::ThicknessText(int32_t accuracy, double h, const RegionalSeparators& sep) {
  if (!std::isfinite(h)) return kUnknown;
  // An accuracy outside 0..18 shows two decimals.
  const int places = accuracy >= 0 && accuracy <= 18 ? accuracy : 2;
  // A double's 53-bit mantissa times 1000 fits the 64 bits of long double: the product is exact.
  const long double millimetres = static_cast<long double>(h) * 1000.0L;
  // Millimetres of 10^18 or more are shown as "?".
  if (std::fabs(millimetres) >= 1e18L) return kUnknown;
  const long double magnitude = std::fabs(millimetres);
  // digits holds the magnitude with places decimals and no point, as the code below splits it. The
  // exact routine is used only when the quick one gives no result.
  const std::optional<uint64_t> quick = detail::ScaledDigitsQuick(magnitude, places);
  std::string digits = quick ? std::to_string(*quick) : detail::ScaledDigitsExact(magnitude, places);
  // Pads with zeros so at least one integer digit remains. For example, places 3 and digits "5"
  // become "0005", shown as 0,005.
  if (digits.size() <= static_cast<size_t>(places))
    digits.insert(0, static_cast<size_t>(places) + 1 - digits.size(), '0');
  const size_t integerDigits = digits.size() - static_cast<size_t>(places);
  // The minus sign is shown only when some digit is non-zero, so a tiny negative value at 2 places
  // reads 0,00, not -0,00.
  const bool minus = millimetres < 0 && digits.find_first_not_of('0') != std::string::npos;
  const qsizetype length = static_cast<qsizetype>(digits.size()) + (minus ? 1 : 0) + (places > 0 ? 1 : 0);
  QString text;
  text.reserve(std::max<qsizetype>(7, length));
  // Left-pads with spaces to 7 characters. For example, "1,25" has length 4 and gets three spaces.
  for (qsizetype pad = length; pad < 7; ++pad) text += QLatin1Char(' ');
  if (minus) text += QLatin1Char('-');
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i == integerDigits) text += sep.decimal;
    text += QLatin1Char(digits[i]);
  }
  return text;
}

QString DisplayTexts::TransducerText(int32_t code) {
  // Only codes 0..3 have names; any other code shows "?".
  switch (code) {
    case 0:
      return QStringLiteral("С 5");  // Cyrillic Es
    case 1:
      return QStringLiteral("C10");  // Latin C: the gauge's own name for this transducer
    case 2:
      return QStringLiteral("РС 5");
    case 3:
      return QStringLiteral("РС10");
    default:
      return kUnknown;
  }
}

// Six spaces stand between the date and the time.
QString DisplayTexts::cdsVELKDateTimeGetText(TDateTime value, const RegionalSeparators& sep) {
  return DateText(value) + QStringLiteral("      ") + TimeText(value, sep);
}

QString DisplayTexts::cdsVELKNumberGetText(int32_t value) {
  return NumberText(value);
}

QString DisplayTexts::cdsVELKHGetText(int32_t accuracy, double h, const RegionalSeparators& sep) {
  return ThicknessText(accuracy, h, sep);
}

QString DisplayTexts::cdsVELKStuffVelocityGetText(int32_t value) {
  return VelocityText(value);
}

QString DisplayTexts::cdsVELKPECTypeGetText(int32_t value) {
  return TransducerText(value);
}

QString TMainDataModule::FieldText(int position, int field, const RegionalSeparators& sep) const {
  const TDataSet& ds = cdsVELK();
  const TFieldValue value = ds.ValueAt(position, field);
  // A null value shows as empty text.
  if (std::holds_alternative<std::monostate>(value)) return {};
  // The column that shows the field runs its display handler; "Accuracy" is shown by none.
  if (const MeasurementColumn* column = ColumnOfField(field); column && column->text)
    return column->text(value, ds, position, sep);
  // Without a display handler, an integer shows as its number and anything else must be a QString.
  if (const int32_t* number = std::get_if<int32_t>(&value)) return NumberText(*number);
  return std::get<QString>(value);
}

}  // namespace velk
