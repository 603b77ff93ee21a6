/*
 * Reads the Corrosion section of a settings file into CorrosionPreferences, one key at a time.
 * Each value that is missing, unparsable, not finite or out of range falls back to the value of a
 * default-constructed CorrosionPreferences.
 */
#include "base/CorrosionSettings.h"

#include <cmath>

#include "base/IniFile.h"

namespace velk {

namespace {

const QString kSection = QStringLiteral("Corrosion");
const QString kMaxInterval = QStringLiteral("MaxIntervalYears");
const QString kRed = QStringLiteral("RedYears");
const QString kYellow = QStringLiteral("YellowYears");
const QString kMinRate = QStringLiteral("MinRate");
const QString kGaugeError = QStringLiteral("GaugeError");

// Only finite values above zero count: "0" or "-1" gives defaultValue.
double ReadYears(const TIniFile& ini, const QString& key, double defaultValue) {
  const std::optional<double> years = ParseSettingNumber(ini.ReadString(kSection, key, QString()));
  return years && std::isfinite(*years) && *years > 0 ? *years : defaultValue;
}

// Zero is a choice of its own here: it turns the assumed rate or the error off.
double ReadZeroOrMore(const TIniFile& ini, const QString& key, double defaultValue) {
  const std::optional<double> value = ParseSettingNumber(ini.ReadString(kSection, key, QString()));
  return value && std::isfinite(*value) && *value >= 0 ? *value : defaultValue;
}

}  // namespace

std::optional<double> ParseSettingNumber(const QString& text) {
  QString normal = text.trimmed();
  // Either mark works as the decimal separator, so "2,5" reads as 2.5. "1,234.5" becomes
  // "1.234.5", which does not parse.
  normal.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  const double value = normal.toDouble(&ok);  // QString::toDouble reads the C locale's form
  // Blank or whitespace-only text gives nothing rather than zero.
  if (!ok || normal.isEmpty()) return std::nullopt;
  return value;
}

CorrosionPreferences ReadCorrosionSettings(const QString& path) {
  const TIniFile ini(path);
  // The fallback for every key comes from this default-constructed value.
  const CorrosionPreferences defaults;
  CorrosionPreferences p;
  p.maxIntervalYears = ReadYears(ini, kMaxInterval, defaults.maxIntervalYears);
  p.redYears = ReadYears(ini, kRed, defaults.redYears);
  p.yellowYears = ReadYears(ini, kYellow, defaults.yellowYears);
  p.minRate = ReadZeroOrMore(ini, kMinRate, defaults.minRate);
  p.gaugeError = ReadZeroOrMore(ini, kGaugeError, defaults.gaugeError);
  return p;
}

}  // namespace velk
