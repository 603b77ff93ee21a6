#pragma once
// What the window's history commands remember from one use to the next, in [History] of the settings file:
// who measured and with which gauge (the add dialog offers them again) and the shared history surveys are
// sent to. The target is kept as the user typed it, which is never a password: a value holding one is
// refused before it is kept.
#include <QString>

namespace velk {

struct HistoryWindowSettings {
  QString inspector;    // [History] Inspector
  QString gaugeSerial;  // [History] GaugeSerial
  QString pushTarget;   // [History] PushTarget: sqlite:… or postgresql:… as the Database setting takes it
  // [History] SurveyDaysApart: a download into a survey of an object whose readings lie further apart than this
  // many days is said not to fit the object's template.
  int surveyDaysApart = kDefaultSurveyDaysApart;
  static constexpr int kDefaultSurveyDaysApart = 31;
};

// A missing file or key reads as empty.
HistoryWindowSettings ReadHistoryWindowSettings(const QString& iniPath);
// Each keeps every other section and key and throws std::runtime_error (UTF-8, naming the file) when the
// file cannot be written.
void RememberSurveyAuthor(const QString& iniPath, const QString& inspector, const QString& gaugeSerial);
// Throws HistoryError, writing nothing, for a target that cannot be used (a password among its keywords
// included).
void RememberPushTarget(const QString& iniPath, const QString& target);

}  // namespace velk
