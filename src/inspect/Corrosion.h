#pragma once
// Corrosion rate and remaining life from repeated surveys of the same object.
//
// A survey is a list of readings in grid order (date-time, then number), each with the point label
// the inspector gave it, or none, plus the survey's thickness limits. Readings of different surveys
// belong to the same point when they share the material and the label; unlabelled readings pair up
// by position among the unlabelled readings of their material (the k-th with the k-th). Nothing is
// guessed: a reading without a partner, or one whose label repeats within its survey and material,
// is listed as unmatched.
//
// Per point, its readings are ordered by their own date-times (years = days / 365.25):
//   loss since previous / first      previous − current, first − current (mm)
//   long-term rate LT                (first − current) / years(first → current)     mm/year
//   short-term rate ST               (previous − current) / years(previous → current)
//   remaining life                   (current − minimum) / max(LT, ST, assumed minimum rate), a negative
//                                    rate counting as 0; 0 at or below the minimum; none without a
//                                    minimum or without a positive rate (the assumed rate turned off)
//   next inspection                  current + min(remaining life / 2, maximum interval); current +
//                                    maximum interval without a positive rate; none without a minimum;
//                                    never after 31 December 9999, the last day every view can show
// The minimum is that of the point's material (else the project's) in the survey of its current
// reading. Figures use the stored thickness, not the shown one.
//
// Two readings differ by up to twice the gauge's error without any wall lost: a point whose losses are all
// smaller than that is noted "в пределах погрешности". A current reading whose date-time does not advance on
// the previous one (a gauge whose clock was reset) gives no rate of its own: the point is noted so and gets no
// remaining life and no next inspection from it, only the 0 of a wall at or below its minimum.
//
// Every view (the "Динамика" tab, the summary report, the workbook, velk-r7-cli compare, the survey
// history) takes its figures and its fixed texts from here.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "project/DateTimeValue.h"
#include "project/ProjectRows.h"
#include "project/ThicknessLimits.h"

namespace velk {

class TMainDataModule;

// --- Input ---------------------------------------------------------------------------------------

struct SurveyRow {
  QString label;                                                  // point label; empty when the row has none
  QString material;                                               // as the row stores it ("" for a row without a name)
  TDateTime DateTime = std::numeric_limits<double>::quiet_NaN();  // NaN: none
  double millimetres = std::numeric_limits<double>::quiet_NaN();  // NaN: none
  int32_t Accuracy = 2;                                           // decimals the thickness is shown with
};

struct Survey {
  QString name;                 // what the user knows the survey by: its file name, a date, …
  std::vector<SurveyRow> rows;  // in grid order; row n of the survey is Rows[n - 1]
  ThicknessLimits limits;
};

struct CorrosionPreferences;

struct CorrosionSettings {
  double maxIntervalYears = 10;  // longest time to the next inspection; positive
  double minRate = 0.1;          // mm/year the remaining life assumes at least; 0: none; not negative
  double gaugeError = 0.1;       // mm per reading; not negative
};

// The settings as the settings file gives them ([Corrosion]).
CorrosionSettings ComparisonSettings(const CorrosionPreferences& preferences);

// What a point's figures cannot say by themselves.
enum class PointNote : uint8_t {
  None,
  WithinGaugeError,  // every loss smaller than twice the gauge's error
  SameDateTime,      // the current reading's date-time does not advance on the previous one
};

// --- Result --------------------------------------------------------------------------------------

struct PointReading {
  int survey = 0;  // index into the compared surveys
  int row = 0;     // 1-based row of that survey
  TDateTime DateTime = 0;
  double millimetres = 0;
  int32_t Accuracy = 2;
};

struct CorrosionPoint {
  QString label;     // empty for a point matched by position
  int position = 0;  // for a point matched by position: k of the k-th unlabelled reading of its material
  QString material;
  std::vector<PointReading> readings;  // two or more, by date-time (equal date-times by survey)

  std::optional<double> minimum;            // mm
  std::optional<double> lossSincePrevious;  // mm
  std::optional<double> lossSinceFirst;     // mm
  std::optional<double> longTermRate;       // mm/year; none when first and current share a date-time
  std::optional<double> shortTermRate;      // mm/year; none when previous and current share one
  std::optional<double> remainingLife;      // years
  std::optional<TDateTime> nextInspection;
  PointNote note = PointNote::None;

  const PointReading& First() const { return readings.front(); }
  const PointReading& Previous() const { return readings[readings.size() - 2]; }
  const PointReading& Current() const { return readings.back(); }
};

enum class UnmatchedReason : uint8_t {
  NoPartner,            // no other survey has a reading of this point
  RepeatedLabel,        // the label occurs more than once in the survey for this material
  NoReading,            // the row has no thickness or no date-time
  ImpossibleThickness,  // zero, negative or beyond any wall (see IsPossibleThickness): no reading of a wall
};

struct UnmatchedRow {
  int survey = 0;    // index into the compared surveys
  int row = 0;       // 1-based row of that survey
  int position = 0;  // for an unlabelled row: its k among the unlabelled rows of its material
  SurveyRow reading;
  UnmatchedReason reason = UnmatchedReason::NoPartner;
};

struct CorrosionComparison {
  // Shortest remaining life first; points without one after them; ties in the order in which the
  // points first occur (survey by survey, row by row).
  std::vector<CorrosionPoint> points;
  // Survey by survey, row by row.
  std::vector<UnmatchedRow> unmatched;
};

// A comparison with the surveys it was made from and its settings: what the window holds while a
// comparison is active, and what the outputs (summary report, workbook) print.
struct ComparedSurveys {
  std::vector<Survey> surveys;
  CorrosionComparison comparison;
  CorrosionSettings settings;
};

// The earlier surveys compared with the open project as the latest one (named by its file name);
// without an open project, the earlier surveys alone.
ComparedSurveys CompareWithProject(std::vector<Survey> earlier, const TMainDataModule& store,
                                   const CorrosionSettings& settings);

// --- Computation ---------------------------------------------------------------------------------

constexpr double kDaysPerYear = 365.25;

// Matches the surveys' rows and computes every point's figures. Throws std::invalid_argument (a
// Russian message, CheckCorrosionSettings) for settings out of their range.
CorrosionComparison CompareSurveys(const std::vector<Survey>& surveys, const CorrosionSettings& settings = {});

// The figures of one point from its readings (sorted here by date-time) and its minimum; what
// CompareSurveys does for each point, for a caller that matched the readings itself.
void ComputePointFigures(CorrosionPoint& point, std::optional<double> minimum, const CorrosionSettings& settings);

// Thicker than any wall the gauge measures: a stored value beyond it is a damaged or made-up reading.
constexpr double kMaxPossibleMillimetres = 10000;
// A reading that can be a wall's thickness: above zero and not beyond kMaxPossibleMillimetres. Rows outside
// are left out of the rates and listed as unmatched (ImpossibleThickness).
bool IsPossibleThickness(double millimetres);

// Years between two date-times, (to − from) / 365.25 days.
double YearsBetween(TDateTime from, TDateTime to);

// Russian message for a maximum interval that is not a positive number of years; empty when sound.
QString CheckMaxInterval(double years);
// The same for all the settings (the assumed rate and the error must be numbers of zero or more).
QString CheckCorrosionSettings(const CorrosionSettings& settings);

// The latest next inspection: 31 December 9999, the last day every view can show.
constexpr TDateTime kLatestNextInspection = 2958465;

// The survey of the open project: its rows in grid order with their point labels, and its limits.
Survey SurveyFromStore(const TMainDataModule& store, const QString& name);
// The survey of rows read already.
Survey SurveyOf(const ProjectRows& rows, const QString& name);
// A project file read without taking its lock and without writing anything (ReadProjectRowsFile), known by
// its file name. Throws ProjectReadError (Russian message naming the file) when it cannot be read.
Survey ReadSurveyFile(const QString& path);

// --- Texts ---------------------------------------------------------------------------------------

// The point as the user knows it: its label, or "поз. k" for a point matched by position.
QString PointText(const CorrosionPoint& point);
QString PointText(const UnmatchedRow& row);
QString UnmatchedReasonText(UnmatchedReason reason);
// "в пределах погрешности", "даты измерений совпадают" or empty.
QString PointNoteText(PointNote note);

// Texts of files whose number syntax is fixed (velk-r7-cli, the workbook): a dot, 4 decimals, "" for
// none, never "-0.0000".
QString FixedNumberText(std::optional<double> value);
// "YYYY-MM-DD" and "YYYY-MM-DD hh:mm:ss"; "" for none or a value that is no date.
QString IsoDateText(std::optional<TDateTime> value);
QString IsoDateTimeText(std::optional<TDateTime> value);

// velk-r7-cli compare: the header line, one line per point (its note in the last column), one line per unmatched row
// (starting with "#"), tab-separated (names escaped by TabSeparatedLine), without the line end. A thickness too large
// for its digits shows "?", as the grid and velk-r7-cli list show it.
QString CorrosionHeaderLine();
QString CorrosionLine(const CorrosionPoint& point);
QString UnmatchedLine(const UnmatchedRow& row, const std::vector<Survey>& surveys);

}  // namespace velk
