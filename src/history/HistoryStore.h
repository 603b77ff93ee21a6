#pragma once
// The survey history: objects (a pipeline, a vessel, a tank), their surveys, and each survey's readings with the
// thickness limits in force when it was added. A survey is a project as it stood when it was added; the project
// file itself is only read.
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "project/DateTimeValue.h"
#include "project/ThicknessLimits.h"

namespace velk {

class TMainDataModule;
class HistoryDatabase;

// One row of a survey, in the project's grid order. A value the project row does not hold is empty.
struct HistoryReading {
  QString Label;     // point label; empty when the row has none
  QString Material;  // "" for a row without a material name
  std::optional<TDateTime> DateTime;
  std::optional<int32_t> Number;
  std::optional<double> H;  // metres
  std::optional<int32_t> Accuracy;
  std::optional<int32_t> Velocity;
  std::optional<int32_t> Transducer;
  QString Comment;
  bool operator==(const HistoryReading&) const = default;
};

struct HistorySurveyInfo {
  int64_t Id = 0;
  QString Object;
  std::optional<TDateTime> FirstReading;  // the earliest and the latest date-time of its readings
  std::optional<TDateTime> LastReading;
  int ReadingCount = 0;
  QString ProjectFile;  // the project's file as it was added (full path)
  QString Inspector;    // empty when not given
  QString GaugeSerial;  // empty when not given
  QString AddedBy;
  QString AddedAt;  // UTC, ISO 8601 ("2026-03-05T09:12:44Z")
};

struct HistorySurvey {
  HistorySurveyInfo Info;
  ThicknessLimits Limits;
  std::vector<HistoryReading> Readings;
};

struct HistoryObject {
  int64_t Id = 0;
  QString Name;
  QString Description;
  int SurveyCount = 0;
  std::optional<TDateTime> FirstReading;
  std::optional<TDateTime> LastReading;
};

// What adding a survey needs.
struct NewSurvey {
  QString Object;             // created when the history has no object of this name
  QString ObjectDescription;  // replaces the object's description when not empty
  QString ProjectFile;
  QString Inspector;
  QString GaugeSerial;
  ThicknessLimits Limits;
  std::vector<HistoryReading> Readings;
};

// The open project's rows in grid order with their point labels, its limits and its file name.
NewSurvey NewSurveyFromStore(const TMainDataModule& store);
// The project at path, read without its lock and without writing anything. Throws HistoryError (Russian,
// naming the file) when it cannot be read.
NewSurvey NewSurveyFromFile(const QString& path);

class HistoryStore {
 public:
  explicit HistoryStore(HistoryDatabase& database) : db_(database) {}

  // Adds the survey in one transaction and returns its number. Throws HistoryDuplicate when the object
  // already has a survey with the same readings (date-time, number, thickness, material, velocity,
  // transducer, accuracy of every row; labels and comments do not count), HistoryError for a name that is
  // empty, a survey without readings, or a database failure; nothing of the survey stays then.
  // `progress` hears the number of readings written so far.
  int64_t AddSurvey(const NewSurvey& survey, const std::function<void(int written)>& progress = {});

  // Every object, by name.
  std::vector<HistoryObject> Objects() const;
  // The object's surveys, oldest first (by their first reading, then by number). Throws HistoryError when
  // there is no such object.
  std::vector<HistorySurveyInfo> Surveys(const QString& object) const;
  // The same with their limits and readings. What a comparison reads (point, material, date-time, thickness,
  // accuracy) comes alone when the rest (number, velocity, transducer, comment) is not wanted.
  enum class ReadingFields { All, ForComparison };
  std::vector<HistorySurvey> LoadSurveys(const QString& object, ReadingFields fields = ReadingFields::All) const;
  // Throws HistoryError when there is no survey with this number.
  void RemoveSurvey(int64_t id);

 private:
  int64_t ObjectId(const QString& object) const;
  HistoryDatabase& db_;
};

// The key by which a survey is recognised when it is added again: a hash of its readings.
QString SurveyContentKey(const std::vector<HistoryReading>& readings);

}  // namespace velk
