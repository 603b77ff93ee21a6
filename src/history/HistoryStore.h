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
#include "project/ProjectRows.h"
#include "project/ThicknessLimits.h"

namespace velk {

class TMainDataModule;
class HistoryDatabase;

// One row of a survey, in the project's grid order. A value the project row does not hold is empty.
struct HistoryReading {
  QString label;     // point label; empty when the row has none
  QString material;  // "" for a row without a material name
  std::optional<TDateTime> DateTime;
  std::optional<int32_t> Number;
  std::optional<double> H;  // metres
  std::optional<int32_t> Accuracy;
  std::optional<int32_t> velocity;
  std::optional<int32_t> transducer;
  QString comment;
  bool operator==(const HistoryReading&) const = default;
};

struct HistorySurveyInfo {
  int64_t id = 0;
  QString object;
  std::optional<TDateTime> firstReading;  // the earliest and the latest date-time of its readings
  std::optional<TDateTime> lastReading;
  int readingCount = 0;
  QString projectFile;  // the project's file as it was added (full path)
  QString inspector;    // empty when not given
  QString gaugeSerial;  // empty when not given
  QString addedBy;
  QString addedAt;     // UTC, ISO 8601 ("2026-03-05T09:12:44Z")
  QString contentKey;  // what the survey is recognised by when it is added again (SurveyContentKey)
};

struct HistorySurvey {
  HistorySurveyInfo info;
  ThicknessLimits limits;
  std::vector<HistoryReading> readings;
};

struct HistoryObject {
  int64_t id = 0;
  QString name;
  QString description;
  int surveyCount = 0;
  std::optional<TDateTime> firstReading;
  std::optional<TDateTime> lastReading;
  std::optional<double> intervalYears;  // between inspections, as the object's rules set it; none when unset
};

// What adding a survey needs.
struct NewSurvey {
  QString object;             // created when the history has no object of this name
  QString objectDescription;  // replaces the object's description when not empty
  QString projectFile;
  QString inspector;
  QString gaugeSerial;
  ThicknessLimits limits;
  std::vector<HistoryReading> readings;
  // A survey copied from another history keeps who added it there and when; empty: the current user, now. Its
  // key is always that of the readings added (SurveyContentKey), never one handed in: a key is only as good as
  // the readings it was made of.
  QString addedBy;
  QString addedAt;
};

// The open project's rows in grid order with their point labels, its limits and its file name.
NewSurvey NewSurveyFromStore(const TMainDataModule& store);
// The same of rows read already (with their comments).
NewSurvey NewSurveyOf(const ProjectRows& rows);
// The project at path, read without its lock and without writing anything (ReadProjectRowsFile). Throws
// ProjectReadError (Russian, naming the file) when it cannot be read.
NewSurvey NewSurveyFromFile(const QString& path);

class HistoryStore {
 public:
  explicit HistoryStore(HistoryDatabase& database) : db_(database) {}
  HistoryDatabase& Database() const { return db_; }

  // Adds the survey in one transaction and returns its number. Throws HistoryDuplicate when the object
  // already has a survey with the same readings (date-time, number, thickness, material, velocity,
  // transducer, accuracy of every row; labels and comments do not count), HistoryError for a name that is
  // empty, a survey without readings, a text holding a zero character (named with its row), or a database
  // failure; nothing of the survey stays then.
  // `progress` hears the number of readings written so far.
  int64_t AddSurvey(const NewSurvey& survey, const std::function<void(int written)>& progress = {});

  // Every object, by name.
  std::vector<HistoryObject> Objects() const;
  bool HasObject(const QString& object) const;
  // The object's surveys, oldest first (by their first reading, then by number). Throws HistoryError when
  // there is no such object.
  std::vector<HistorySurveyInfo> Surveys(const QString& object) const;
  // The same with their limits and readings, each survey whole or a HistoryError (see LoadSurvey). What a
  // comparison reads (point, material, date-time, thickness,
  // accuracy) comes alone when the rest (number, velocity, transducer, comment) is not wanted.
  enum class ReadingFields { All, ForComparison };
  std::vector<HistorySurvey> LoadSurveys(const QString& object, ReadingFields fields = ReadingFields::All) const;
  // One survey with its limits and all the fields of its readings. Throws HistoryError when there is no survey
  // with this number, or when its readings cannot all be read (a damaged file, fewer or more readings than the
  // survey records): a survey is read whole or not at all, as by LoadSurveys.
  HistorySurvey LoadSurvey(int64_t id) const;
  // The number of the object's survey known by this key; none when the history lacks the object or the survey.
  std::optional<int64_t> FindSurvey(const QString& object, const QString& contentKey) const;
  // Throws HistoryError when there is no survey with this number.
  void RemoveSurvey(int64_t id);

 private:
  int64_t ObjectId(const QString& object) const;
  HistoryDatabase& db_;
};

// The key by which a survey is recognised when it is added again: a hash of its readings.
QString SurveyContentKey(const std::vector<HistoryReading>& readings);

}  // namespace velk
