/*
 * Converts stored history surveys into comparison surveys one to one, copying the name, limits,
 * label and material and filling gaps: a missing time or thickness becomes NaN, a missing accuracy
 * kMissingAccuracy.
 */
#include "history/HistoryComparison.h"

#include <limits>

namespace velk {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

std::vector<Survey> ComparisonSurveys(const std::vector<HistorySurvey>& surveys) {
  std::vector<Survey> result;
  result.reserve(surveys.size());
  for (const HistorySurvey& s : surveys) {
    Survey survey;
    survey.name = s.info.projectFile;
    survey.limits = s.limits;
    survey.rows.resize(s.readings.size());
    for (size_t i = 0; i < s.readings.size(); ++i) {
      const HistoryReading& r = s.readings[i];
      SurveyRow& row = survey.rows[i];
      row.label = r.label;
      row.material = r.material;
      row.DateTime = r.DateTime.value_or(kNaN);
      // H is scaled by 1000: 0.0125 gives 12.5.
      row.millimetres = r.H ? *r.H * 1000.0 : kNaN;
      row.Accuracy = r.Accuracy.value_or(kMissingAccuracy);
    }
    result.push_back(std::move(survey));
  }
  return result;
}

}  // namespace velk
