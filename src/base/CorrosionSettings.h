#pragma once
// Settings of the corrosion comparison, section [Corrosion] of the settings file: the longest time to
// the next inspection, the remaining lives under which a point is shown red or yellow, the smallest
// corrosion rate a remaining life is computed with and the gauge's error per reading. The program
// only reads them (like [Link] UsbIds), so a settings file stays as it was written; numbers are read
// with a dot (a comma is taken too), whatever the locale.
#include <QString>
#include <optional>

namespace velk {

struct CorrosionPreferences {
  double maxIntervalYears = 10;
  double redYears = 2;
  double yellowYears = 5;
  double minRate = 0.1;     // mm/year; 0: only the measured rates
  double gaugeError = 0.1;  // mm per reading; 0: every loss counts
  bool operator==(const CorrosionPreferences&) const = default;
};

// A missing file, key or a value that is not a positive number (for MinRate and GaugeError: not zero or
// more) gives the key's default.
CorrosionPreferences ReadCorrosionSettings(const QString& path);
// A number of years as typed: a dot or a comma; nothing for anything else.
std::optional<double> ParseSettingNumber(const QString& text);

}  // namespace velk
