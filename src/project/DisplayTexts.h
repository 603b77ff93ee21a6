#pragma once
// The texts in which a measurement appears in the grid, the report and the CSV file: pure functions of the stored
// values and the user's regional separators. The project store offers them under its own name
// (TMainDataModule::ThicknessText, TMainDataModule::cdsVELKHGetText, ...), as every caller knows them.
#include <QChar>
#include <QString>
#include <cstdint>

#include "project/DateTimeValue.h"

namespace velk {

// The regional separators the display texts use; System() reads them from the system locale.
struct RegionalSeparators {
  QChar decimal = QLatin1Char(',');
  QString time = QStringLiteral(":");
  static RegionalSeparators System();
};

class DisplayTexts {
 public:
  // Texts of values out of their range (a date-time that is no date between the years 1 and
  // 9999, an H that is not finite or whose millimetres reach 10^18) are "?".
  static QString DateText(TDateTime value);
  static QString TimeText(TDateTime value, const RegionalSeparators& sep = RegionalSeparators::System());
  static QString NumberText(int32_t value);
  static QString ThicknessText(int32_t accuracy, double h,
                               const RegionalSeparators& sep = RegionalSeparators::System());
  static QString VelocityText(int32_t value);
  static QString TransducerText(int32_t code);
  // The display handlers of the fields of cdsVELK: the text a field shows for its value.
  static QString cdsVELKDateTimeGetText(TDateTime value, const RegionalSeparators& sep = RegionalSeparators::System());
  static QString cdsVELKNumberGetText(int32_t value);
  // H with the "Accuracy" of the same row.
  static QString cdsVELKHGetText(int32_t accuracy, double h,
                                 const RegionalSeparators& sep = RegionalSeparators::System());
  static QString cdsVELKStuffVelocityGetText(int32_t value);
  static QString cdsVELKPECTypeGetText(int32_t value);
};

}  // namespace velk
