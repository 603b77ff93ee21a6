#include "inspect/PointChart.h"

#include <algorithm>
#include <cmath>

#include "project/MainDataModule.h"

namespace velk {

namespace {

// Room on both sides of the time axis, so that the first reading and the end are not on the plot's edge.
constexpr double kTimePad = 0.03;

std::optional<TDateTime> MinimumReached(const CorrosionPoint& point) {
  const PointReading& current = point.Current();
  if (!point.minimum || !point.longTermRate || *point.longTermRate <= 0) return std::nullopt;
  if (current.millimetres <= *point.minimum) return std::nullopt;
  return current.DateTime + (current.millimetres - *point.minimum) / *point.longTermRate * kDaysPerYear;
}

void AddTick(std::vector<PointChartTick>& ticks, TDateTime day, double room) {
  const QString text = TMainDataModule::DateText(day);
  for (const PointChartTick& tick : ticks) {
    if (tick.text == text || std::abs(tick.day - day) < room) return;
  }
  ticks.push_back({day, text});
}

}  // namespace

PointChartLayout LayOutPointChart(const CorrosionPoint& point, double labelShare, double horizonYears,
                                  int thicknessTicks) {
  PointChartLayout layout;
  if (point.readings.empty()) return layout;
  for (const PointReading& r : point.readings) layout.readings.emplace_back(r.DateTime, r.millimetres);
  layout.minimum = point.minimum;
  const PointReading& current = point.Current();
  const TDateTime first = point.First().DateTime;

  // The axis ends where the line meets the minimum, unless that is beyond the horizon: then at the next
  // inspection, which always comes first.
  const std::optional<TDateTime> reached = MinimumReached(point);
  const TDateTime horizon = current.DateTime + horizonYears * kDaysPerYear;
  TDateTime end = current.DateTime;
  if (reached && *reached <= horizon)
    end = *reached;
  else if (point.nextInspection && *point.nextInspection > current.DateTime)
    end = std::min(*point.nextInspection, horizon);
  else if (reached)
    end = horizon;
  if (end <= first) end = first + 1;
  layout.minimumReached = reached;
  if (reached) {
    const TDateTime lineEnd = std::min(*reached, end);
    const double mm = lineEnd == *reached
                          ? *point.minimum
                          : current.millimetres - *point.longTermRate * (lineEnd - current.DateTime) / kDaysPerYear;
    layout.projection = {QPointF(current.DateTime, current.millimetres), QPointF(lineEnd, mm)};
  }
  const double pad = (end - first) * kTimePad;
  layout.from = first - pad;
  layout.to = end + pad;

  double low = current.millimetres, high = low;
  const auto take = [&](double mm) {
    low = std::min(low, mm);
    high = std::max(high, mm);
  };
  for (const QPointF& p : layout.readings) take(p.y());
  for (const QPointF& p : layout.projection) take(p.y());
  if (point.minimum) take(*point.minimum);
  layout.thickness = RoundScale(low, high, std::max(1, thicknessTicks));

  // The latest reading and the end first, then the earlier surveys from the latest back, each where there is
  // room for its label.
  const double room = std::max(0.0, labelShare) * (layout.to - layout.from);
  AddTick(layout.ticks, current.DateTime, room);
  if (end > current.DateTime) AddTick(layout.ticks, end, room);
  for (auto r = point.readings.rbegin(); r != point.readings.rend(); ++r) AddTick(layout.ticks, r->DateTime, room);
  std::sort(layout.ticks.begin(), layout.ticks.end(),
            [](const PointChartTick& a, const PointChartTick& b) { return a.day < b.day; });
  return layout;
}

}  // namespace velk
