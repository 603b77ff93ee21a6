#pragma once
// What an object of the history keeps for its next survey: its points in the order they are measured (with their
// places when the labels name places on the thickness map's grid), its limits, the report details that hold for
// every survey of it, and the interval its rules set between inspections. A new survey of the object starts from
// it; adding a survey replaces it when the user says so.
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "history/HistoryStore.h"
#include "project/DateTimeValue.h"
#include "project/ReportDetails.h"
#include "project/ThicknessLimits.h"

namespace velk {

class HistoryDatabase;
class TMainDataModule;

struct TemplatePoint {
  QString label;
  QString material;  // "" when its reading had none
  // The place on the thickness map's grid the label names; empty row when it names none.
  QString gridRow;
  std::optional<int> gridColumn;
  bool operator==(const TemplatePoint&) const = default;
};

// A report detail by the name of its field in the project file ("ReportObject", …), so that every detail the
// project carries is kept, whichever the program knows of.
using NamedDetail = std::pair<QString, QString>;

struct ObjectTemplate {
  std::vector<TemplatePoint> points;  // in the order they are measured
  ThicknessLimits limits;
  std::vector<NamedDetail> details;  // only those set
  bool IsEmpty() const { return points.empty() && limits.IsEmpty() && details.empty(); }
  bool operator==(const ObjectTemplate&) const = default;
};

// The details a new survey of the object carries: every one of the project's except who measured, with which
// gauge and their qualifications, which belong to each survey.
std::vector<NamedDetail> ObjectDetailsOf(const ReportDetailValues& details);
// `details` with the named ones put in (names the program does not know are left out).
ReportDetailValues WithObjectDetails(ReportDetailValues details, const std::vector<NamedDetail>& named);

// The template a survey gives: each label once, in the order of its first reading; its limits; `details`.
ObjectTemplate TemplateOfSurvey(const NewSurvey& survey, const std::vector<NamedDetail>& details);

// What a template says in one line for the question whether to keep it ("точек: 12, допуски: 2 материала, …").
QString TemplateSummary(const ObjectTemplate& objectTemplate);

// A new survey of the object: the open project takes the template's limits and details, and names the object in
// its details (ReportObject) unless the template names it otherwise, so that its points can be found again. A
// change of the project (undoable).
void ApplyObjectTemplate(TMainDataModule& store, const QString& object, const ObjectTemplate& objectTemplate);

// The object a project is a survey of: its report detail "object"; empty when not set.
QString ProjectObject(const TMainDataModule& store);

// The template's labels that no row carries yet, in their order, given to the rows without a label in grid
// order, as (0-based row, label) pairs for SetPointLabels; with how many rows and labels were left over.
struct TemplateLabelling {
  std::vector<std::pair<int, QString>> labels;
  int rowsLeft = 0;
  int labelsLeft = 0;
};
TemplateLabelling LabelsFromTemplate(const std::vector<QString>& rowLabels, const ObjectTemplate& objectTemplate);

// What does not fit a template in a download's readings, each a Russian sentence; empty when they fit.
// `projectRows` is the number of the project's readings after the download; `added` the downloaded ones'
// materials and date-times.
QStringList TemplateMisfits(const ObjectTemplate& objectTemplate, int projectRows,
                            const std::vector<QString>& addedMaterials, const std::vector<TDateTime>& addedTimes,
                            int maxDaysApart);

// The object's template and interval in the history. Each throws HistoryError when there is no such object or the
// database fails.
class ObjectTemplates {
 public:
  explicit ObjectTemplates(HistoryDatabase& database) : db_(database) {}

  ObjectTemplate Load(const QString& object) const;
  // Replaces the object's points, limits and details, in one transaction.
  void Save(const QString& object, const ObjectTemplate& objectTemplate);
  // The interval in years; none: the object's rules set none. Throws HistoryError for an interval that is not a
  // positive number of years.
  std::optional<double> Interval(const QString& object) const;
  void SetInterval(const QString& object, std::optional<double> years);

 private:
  int64_t ObjectId(const QString& object) const;
  HistoryDatabase& db_;
};

}  // namespace velk
