#pragma once
// The values of an imported cell: numbers as spreadsheets write them (a decimal comma or point, thousands
// apart by spaces or, beside a decimal comma, by dots), thickness and velocity units, dates whose day and month
// order is settled for the whole file, and times of a 24- or 12-hour clock.
#include <QChar>
#include <QDate>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace velk {

// A decimal number and the decimals it was written with.
struct DecimalValue {
  double value = 0;
  int places = 0;
};

// `decimal` is the file's decimal separator ('.' or ','), or a null QChar when the file has not shown one:
// then either separator is taken as the decimal one. Spaces and no-break spaces between digits are thousands
// separators, and so is the other one of '.' and ',' when `decimal` is known. No exponent, no infinity.
std::optional<DecimalValue> ParseDecimal(QStringView text, QChar decimal);
// The number at the start of `text` and what follows it, trimmed ("0.100 in" → 0.100, "in").
std::optional<DecimalValue> ParseDecimalPrefix(QStringView text, QChar decimal, QStringView& rest);

enum class ThicknessUnit : uint8_t { Millimetre, Inch, Mil };
// "мм", "mm", "in", "inch", "дюйм", "\"", "mils", …; nothing for a text that names no thickness unit.
std::optional<ThicknessUnit> ThicknessUnitNamed(QStringView text);
double MillimetresPer(ThicknessUnit unit);
// "мм", "дюймы", "милы": as the summary names the unit.
QString ThicknessUnitText(ThicknessUnit unit);
// "mm", "in", "mils": the key of --unit.
QString ThicknessUnitKey(ThicknessUnit unit);
std::optional<ThicknessUnit> ThicknessUnitFromKey(QStringView key);
// Metres per second in one unit of velocity: "м/с", "m/s" 1; "мм/мкс", "mm/µs", "km/s" 1000; "in/µs" 25400.
std::optional<double> VelocityFactorNamed(QStringView text);

// The decimals a value written with `places` decimals in `unit` keeps in millimetres: as fine as the file was,
// no finer (0.797 in = 20.24 mm; 30 mils = 0.76 mm).
int MillimetrePlaces(int places, ThicknessUnit unit);
// `value` rounded to `places` decimals, halves away from zero.
double RoundedTo(double value, int places);

enum class DateOrder : uint8_t { DayMonthYear, MonthDayYear, YearMonthDay };
// "день.месяц.год", …: as the summary names the order.
QString DateOrderText(DateOrder order);
QString DateOrderKey(DateOrder order);  // "dmy", "mdy", "ymd"
std::optional<DateOrder> DateOrderFromKey(QStringView key);

// A date as written: three numbers, told apart once the file's order is known.
struct DateParts {
  int first = 0, second = 0, third = 0;
  bool yearFirst = false;  // "2025-11-04": always year, month, day
  QChar separator = QLatin1Char('.');
  uint8_t firstWidth = 1, secondWidth = 1;  // digits as written ("05.03" keeps its zeros in messages)

  // What the parts say of the order: a first number above 12 means day first, a second above 12 month first.
  std::optional<DateOrder> Evidence() const;
  // The date in `order`; an invalid QDate when there is no such date.
  QDate In(DateOrder order) const;
  QString Text() const;
};
// "5.03.2012", "11/4/2025", "2025-11-04": three numbers apart by one of ". - /", the year with four digits.
// Fills `reason` when it is none.
std::optional<DateParts> ParseDateParts(QStringView text, QString& reason);
// "9:05:07", "9:05", "2:15 PM", "12:00:30 am": seconds since midnight; fills `reason` when it is none.
std::optional<int> ParseTimeOfDay(QStringView text, QString& reason);

QString Quoted(QStringView text);

}  // namespace velk
