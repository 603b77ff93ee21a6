#pragma once
// The history's surveys as the corrosion comparison takes them: what `velk-r7-cli history rates` and the
// "Динамика" tab compare, by the same rules as the project files.
#include <vector>

#include "history/HistoryStore.h"
#include "inspect/Corrosion.h"

namespace velk {

// One comparison survey per history survey, in the same order; each named by its project file.
std::vector<Survey> ComparisonSurveys(const std::vector<HistorySurvey>& surveys);

}  // namespace velk
