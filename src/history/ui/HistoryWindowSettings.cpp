/*
 * Reads and writes the History section of an ini file through TIniFile. ReadHistoryWindowSettings
 * fills a HistoryWindowSettings from it. Each Remember function collapses its values to one line,
 * writes them, and then calls UpdateFile.
 */
#include "history/ui/HistoryWindowSettings.h"

#include "base/IniFile.h"
#include "history/HistoryDsn.h"

namespace velk {

namespace {

const QString kSection = QStringLiteral("History");
const QString kInspector = QStringLiteral("Inspector");
const QString kGaugeSerial = QStringLiteral("GaugeSerial");
const QString kPushTarget = QStringLiteral("PushTarget");

// A value is one line of the file.
QString OneLine(const QString& text) {
  // simplified() trims the ends and turns every run of whitespace, line breaks included, into one
  // space, so "a\n b" is stored as "a b" and cannot break the ini line.
  return text.simplified();
}

}  // namespace

HistoryWindowSettings ReadHistoryWindowSettings(const QString& iniPath) {
  const TIniFile ini(iniPath);
  HistoryWindowSettings settings;
  settings.inspector = ini.ReadString(kSection, kInspector, QString());
  settings.gaugeSerial = ini.ReadString(kSection, kGaugeSerial, QString());
  settings.pushTarget = ini.ReadString(kSection, kPushTarget, QString());
  // The current default is passed as the fallback, so a missing key keeps 31, and the next line
  // also keeps it when a negative number is read.
  const int days = ini.ReadInteger(kSection, QStringLiteral("SurveyDaysApart"), settings.surveyDaysApart);
  if (days >= 0) settings.surveyDaysApart = days;
  return settings;
}

void RememberSurveyAuthor(const QString& iniPath, const QString& inspector, const QString& gaugeSerial) {
  TIniFile ini(iniPath);
  ini.WriteString(kSection, kInspector, OneLine(inspector));
  ini.WriteString(kSection, kGaugeSerial, OneLine(gaugeSerial));
  ini.UpdateFile();
}

void RememberPushTarget(const QString& iniPath, const QString& target) {
  const QString value = OneLine(target);
  // The parsed value is thrown away. Because the call comes before TIniFile is opened, a throw
  // leaves the file unread and unchanged.
  ParseHistoryDsn(value);  // refuses a password before anything is written
  TIniFile ini(iniPath);
  ini.WriteString(kSection, kPushTarget, value);
  ini.UpdateFile();
}

}  // namespace velk
