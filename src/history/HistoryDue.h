#pragma once
// Due inspections: the points of the history whose next inspection falls on or before a given day. Each
// object's surveys are compared as `velk-r7-cli compare` compares project files (the same matching, rates and
// next inspection); what `velk-r7-cli history due` prints and the history window lists.
#include <QDate>
#include <QString>
#include <optional>
#include <vector>

#include "history/HistoryStore.h"
#include "inspect/Corrosion.h"

namespace velk {

struct DueInspection {
  QString object;
  // The point as the comparison found it: material, label or position, its readings (Current() is the reading
  // of its latest survey) and its figures (remaining life, rates, next inspection).
  CorrosionPoint point;
  QDate lastSurvey;      // the date of the point's latest reading
  QDate nextInspection;  // the date of point.nextInspection
  bool overdue = false;  // the next inspection's date lies before today
  // The date is the point's latest reading and the object's interval between inspections, which came earlier
  // than the date its rates give (or the rates give none).
  bool byInterval = false;
};

struct DueQuery {
  QDate today = QDate::currentDate();  // the day asked on: the local date of the computer unless given
  std::optional<int> withinDays = 90;  // due on or before today + withinDays; none: every point with a date
  QString object;                      // one object only; empty: every object of the history
  CorrosionSettings settings;          // the longest interval, as for compare
};

// Earliest next inspection first; equal ones by object (in the order of HistoryStore::Objects), then in the
// order of the comparison. A point's next inspection is the earlier of the one its rates give and its latest
// reading and the object's interval (HistoryObject::intervalYears). Points with neither (no minimum for their
// material, an object without an interval) are never due.
// Throws HistoryError for an object the history does not hold or a database failure, std::invalid_argument for
// a maximum interval that is not a positive number.
std::vector<DueInspection> DueInspections(const HistoryStore& store, const DueQuery& query);

// The same over one object's surveys read already (query.object is not looked at).
std::vector<DueInspection> DueInspectionsOf(const QString& object, const std::vector<HistorySurvey>& surveys,
                                            const DueQuery& query, std::optional<double> intervalYears = std::nullopt);

// The calendar date of a date-time as the grid shows it (the time of day rounded to the millisecond); an invalid
// date for a value that is no date.
QDate CalendarDateOf(TDateTime value);

}  // namespace velk
