#include "history/HistoryComparison.h"

#include <limits>

namespace velk {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// What a project row without an accuracy shows.
constexpr int32_t kDefaultAccuracy = 2;

}  // namespace

std::vector<Survey> ComparisonSurveys(const std::vector<HistorySurvey>& surveys) {
  std::vector<Survey> result;
  result.reserve(surveys.size());
  for (const HistorySurvey& s : surveys) {
    Survey survey;
    survey.Name = s.Info.ProjectFile;
    survey.Limits = s.Limits;
    survey.Rows.resize(s.Readings.size());
    for (size_t i = 0; i < s.Readings.size(); ++i) {
      const HistoryReading& r = s.Readings[i];
      SurveyRow& row = survey.Rows[i];
      row.Label = r.Label;
      row.Material = r.Material;
      row.DateTime = r.DateTime.value_or(kNaN);
      row.Millimetres = r.H ? *r.H * 1000.0 : kNaN;
      row.Accuracy = r.Accuracy.value_or(kDefaultAccuracy);
    }
    result.push_back(std::move(survey));
  }
  return result;
}

}  // namespace velk
