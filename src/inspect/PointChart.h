#pragma once
// What the point chart of the "Динамика" tab draws for one point, worked out without widgets: the readings,
// the minimum, the line that carries the latest reading on at the long-term rate down to the minimum, the
// date it gets there, and the axes: round thickness ticks, the time axis labelled at the survey dates and
// ending where the line reaches the minimum (or at the next inspection), not a year later.
//
// Times are TDateTime days, as the readings keep them.
#include <QPointF>
#include <QString>
#include <optional>
#include <vector>

#include "inspect/ChartData.h"
#include "inspect/Corrosion.h"

namespace velk {

struct PointChartTick {
  TDateTime day = 0;
  QString text;  // the date as the program prints dates
  bool operator==(const PointChartTick&) const = default;
};

struct PointChartLayout {
  std::vector<QPointF> readings;  // (day, mm), oldest first
  std::optional<double> minimum;  // mm
  // The long-term rate carried on from the latest reading: from it to the minimum, or to the axis end when
  // the minimum lies beyond it. None without a minimum, without a positive long-term rate, or for a point
  // at or below its minimum already.
  std::vector<QPointF> projection;
  std::optional<TDateTime> minimumReached;  // where that line meets the minimum
  TDateTime from = 0;                       // the time axis
  TDateTime to = 1;
  AxisScale thickness;
  std::vector<PointChartTick> ticks;  // labelled dates on the time axis, in order
};

// `labelShare` is the part of the time axis one date label needs (its width over the axis's width): dates
// closer together than that are not all labelled: the latest reading first, then the axis end, then the
// earlier surveys from the latest back.
// `horizonYears` bounds the axis: a minimum reached later than that after the latest reading ends the axis
// at the next inspection (or the horizon) instead, and the line is drawn up to there.
// `thicknessTicks` is about how many intervals the thickness axis has room for.
PointChartLayout LayOutPointChart(const CorrosionPoint& point, double labelShare = 0.2, double horizonYears = 30,
                                  int thicknessTicks = 5);

}  // namespace velk
