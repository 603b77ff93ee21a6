/*
 * Builds the texts of the corrosion table and of its list of unmatched rows in the regional number
 * syntax. CorrosionCell maps one CorrosionColumn to its text, and CorrosionCells walks every
 * column in enum order so that its list lines up with CorrosionTitles. Thicknesses go through
 * TMainDataModule::ThicknessText with millimetres divided by 1000. Losses take the decimals of the
 * finer of their two readings, rates take 3 and remaining lives 1. UnmatchedCells gives survey,
 * row, point, material, date-time, thickness and reason, in the order of UnmatchedTitles.
 */
#include "inspect/CorrosionTable.h"

#include <algorithm>
#include <cmath>

#include "inspect/Readings.h"

namespace velk {

namespace {

// An absent or non-finite value gives an empty text, and a dot in the fixed-point text becomes the
// regional decimal separator. For example, -0.0004 with 3 places formats as "-0.000", which has no
// digit from 1 to 9, so it loses its minus and shows "0,000" with a comma separator.
QString Number(std::optional<double> value, int places, const RegionalSeparators& sep) {
  if (!value || !std::isfinite(*value)) return {};
  QString text = QString::number(*value, 'f', places);
  // A value that rounds to zero shows no minus sign, as the thickness texts do.
  const bool zero = std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'1' && c <= u'9'; });
  if (zero && text.startsWith(QLatin1Char('-'))) text.remove(0, 1);
  // The minus check comes first because it looks only at digits, so the separator does not matter
  // to it.
  text.replace(QLatin1Char('.'), sep.decimal);
  return text;
}

QString Thickness(const PointReading& reading, const RegionalSeparators& sep) {
  return TMainDataModule::ThicknessText(reading.Accuracy, reading.millimetres / 1000.0, sep).trimmed();
}

QString Date(std::optional<TDateTime> value) {
  return value ? TMainDataModule::DateText(*value) : QString();
}

// A loss is shown with as many decimals as the finer of the two readings it comes from.
int LossPlaces(const PointReading& a, const PointReading& b) {
  return std::max(ThicknessPlaces(a.Accuracy), ThicknessPlaces(b.Accuracy));
}

}  // namespace

QStringList CorrosionTitles() {
  // Fifteen captions, one per column from ccPoint to ccNote; "h, мм" repeats after each of the
  // three dates.
  return {QStringLiteral("Точка"),
          QStringLiteral("Материал"),
          QStringLiteral("Первое"),
          QStringLiteral("h, мм"),
          QStringLiteral("Предыдущее"),
          QStringLiteral("h, мм"),
          QStringLiteral("Текущее"),
          QStringLiteral("h, мм"),
          QStringLiteral("Потеря с пред., мм"),
          QStringLiteral("Потеря с первого, мм"),
          QStringLiteral("LT, мм/год"),
          QStringLiteral("ST, мм/год"),
          QStringLiteral("Ресурс, лет"),
          QStringLiteral("След. контроль"),
          QStringLiteral("Примечание")};
}

QString CorrosionCell(const CorrosionPoint& point, int column, const RegionalSeparators& sep) {
  switch (column) {
    case ccPoint:
      return PointText(point);
    case ccMaterial:
      return point.material;
    case ccFirstDate:
      return Date(point.First().DateTime);
    case ccFirst:
      return Thickness(point.First(), sep);
    case ccPreviousDate:
      // Previous() is the second-to-last reading, so these columns rely on the point holding two
      // or more readings.
      return Date(point.Previous().DateTime);
    case ccPrevious:
      return Thickness(point.Previous(), sep);
    case ccCurrentDate:
      return Date(point.Current().DateTime);
    case ccCurrent:
      return Thickness(point.Current(), sep);
    case ccLossSincePrevious:
      return Number(point.lossSincePrevious, LossPlaces(point.Previous(), point.Current()), sep);
    case ccLossSinceFirst:
      return Number(point.lossSinceFirst, LossPlaces(point.First(), point.Current()), sep);
    case ccLongTermRate:
      return Number(point.longTermRate, 3, sep);
    case ccShortTermRate:
      return Number(point.shortTermRate, 3, sep);
    case ccRemainingLife:
      return Number(point.remainingLife, 1, sep);
    case ccNextInspection:
      return Date(point.nextInspection);
    case ccNote:
      return PointNoteText(point.note);
  }
  // A column outside CorrosionColumn gives an empty text.
  return {};
}

QStringList CorrosionCells(const CorrosionPoint& point, const RegionalSeparators& sep) {
  QStringList cells;
  // kCorrosionColumnCount ends the enum, so every column from ccPoint to ccNote gets one cell.
  for (int column = 0; column < kCorrosionColumnCount; ++column) cells << CorrosionCell(point, column, sep);
  return cells;
}

QStringList UnmatchedTitles() {
  return {QStringLiteral("Обследование"), QStringLiteral("Строка"),      QStringLiteral("Точка"),
          QStringLiteral("Материал"),     QStringLiteral("Дата, время"), QStringLiteral("h, мм"),
          QStringLiteral("Причина")};
}

QStringList UnmatchedCells(const UnmatchedRow& row, const std::vector<Survey>& surveys, const RegionalSeparators& sep) {
  // A survey index outside the compared surveys gives an empty name instead of an out-of-range
  // access.
  const QString survey = row.survey >= 0 && row.survey < static_cast<int>(surveys.size())
                             ? surveys[static_cast<size_t>(row.survey)].name
                             : QString();
  const SurveyRow& r = row.reading;
  // A NaN date-time (no date-time) gives an empty cell; otherwise the date and the time are joined
  // by a space.
  const QString when = std::isfinite(r.DateTime) ? TMainDataModule::DateText(r.DateTime) + QStringLiteral(" ") +
                                                       TMainDataModule::TimeText(r.DateTime, sep)
                                                 : QString();
  // A NaN thickness gives an empty cell.
  const QString mm = std::isfinite(r.millimetres)
                         ? TMainDataModule::ThicknessText(r.Accuracy, r.millimetres / 1000.0, sep).trimmed()
                         : QString();
  return {survey, QString::number(row.row), PointText(row), r.material, when, mm, UnmatchedReasonText(row.reason)};
}

}  // namespace velk
