#include "history/HistoryDue.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <iterator>

#include "history/HistoryComparison.h"

namespace velk {

namespace {

// Earliest first; equal ones keep their order. The items are large: their order is found on the dates alone and
// each item is moved once.
void SortByNextInspection(std::vector<DueInspection>& due) {
  std::vector<std::pair<TDateTime, size_t>> order(due.size());
  for (size_t i = 0; i < due.size(); ++i) order[i] = {*due[i].point.nextInspection, i};
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<DueInspection> sorted;
  sorted.reserve(due.size());
  for (const auto& [when, i] : order) sorted.push_back(std::move(due[i]));
  due = std::move(sorted);
}

// The object's interval counted from the point's latest reading, when it comes before the rates' date (or they
// give none).
void TakeTheEarlierInterval(CorrosionPoint& point, std::optional<double> intervalYears, bool& byInterval) {
  byInterval = false;
  if (!intervalYears || point.readings.empty() || !std::isfinite(point.Current().DateTime)) return;
  const TDateTime byRules = point.Current().DateTime + *intervalYears * kDaysPerYear;
  if (!point.nextInspection || byRules < *point.nextInspection) {
    point.nextInspection = byRules;
    byInterval = true;
  }
}

// The object's due points in the order of the comparison.
std::vector<DueInspection> UnsortedDueInspections(const QString& object, const std::vector<HistorySurvey>& surveys,
                                                  const DueQuery& query, std::optional<double> intervalYears) {
  const std::optional<QDate> last =
      query.withinDays ? std::optional<QDate>(query.today.addDays(*query.withinDays)) : std::nullopt;
  CorrosionComparison comparison = CompareSurveys(ComparisonSurveys(surveys), query.settings);
  std::vector<DueInspection> due;
  due.reserve(comparison.points.size());
  for (CorrosionPoint& point : comparison.points) {
    bool byInterval = false;
    TakeTheEarlierInterval(point, intervalYears, byInterval);
    if (!point.nextInspection) continue;
    const QDate next = CalendarDateOf(*point.nextInspection);
    if (!next.isValid() || (last && next > *last)) continue;
    DueInspection item;
    item.object = object;
    item.lastSurvey = CalendarDateOf(point.Current().DateTime);
    item.nextInspection = next;
    item.overdue = next < query.today;
    item.byInterval = byInterval;
    item.point = std::move(point);
    due.push_back(std::move(item));
  }
  return due;
}

}  // namespace

QDate CalendarDateOf(TDateTime value) {
  constexpr qint64 kMsPerDay = 86400000;
  // Beyond the years 1 to 9999 either way.
  if (!std::isfinite(value) || std::fabs(value) > 3e6) return {};
  double days = std::trunc(value);
  if (std::llround(std::fabs(value - days) * kMsPerDay) >= kMsPerDay) days += value < 0 ? -1 : 1;
  return DateOfDayCount(static_cast<qint64>(days));
}

std::vector<DueInspection> DueInspectionsOf(const QString& object, const std::vector<HistorySurvey>& surveys,
                                            const DueQuery& query, std::optional<double> intervalYears) {
  std::vector<DueInspection> due = UnsortedDueInspections(object, surveys, query, intervalYears);
  SortByNextInspection(due);
  return due;
}

std::vector<DueInspection> DueInspections(const HistoryStore& store, const DueQuery& query) {
  QStringList objects;
  QHash<QString, std::optional<double>> intervals;
  for (const HistoryObject& o : store.Objects()) {
    intervals.insert(o.name, o.intervalYears);
    if (query.object.trimmed().isEmpty()) objects << o.name;
  }
  if (!query.object.trimmed().isEmpty()) objects << query.object.trimmed();
  // Each object's points are moved once, into a list of the size of them all.
  std::vector<std::vector<DueInspection>> ofObjects;
  size_t count = 0;
  for (const QString& object : objects) {
    ofObjects.push_back(UnsortedDueInspections(
        object, store.LoadSurveys(object, HistoryStore::ReadingFields::ForComparison), query, intervals.value(object)));
    count += ofObjects.back().size();
  }
  std::vector<DueInspection> due;
  due.reserve(count);
  for (std::vector<DueInspection>& of : ofObjects) std::move(of.begin(), of.end(), std::back_inserter(due));
  SortByNextInspection(due);
  return due;
}

}  // namespace velk
