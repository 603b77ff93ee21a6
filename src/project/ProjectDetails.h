#pragma once
// What a project holds beside its rows and its description: the wall-thickness limits, the details of the summary
// report and the point labels of the rows. The description packet carries them in further fields, only while they
// hold something (ProjectFile.h). The store owns them (TMainDataModule::Details()); a change counts as one change
// of the project and is an edit (undo), as an edit of the description is.
#include <QString>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "base/ListenerList.h"
#include "project/PointLabels.h"
#include "project/ReportDetails.h"
#include "project/ThicknessLimits.h"

namespace velk {

class TMainDataModule;

// The values themselves: what a project file brings and a snapshot keeps.
struct ProjectDetailValues {
  ThicknessLimits limits;
  ReportDetailValues report;
  PointLabels labels;
};

class ProjectDetails {
 public:
  explicit ProjectDetails(TMainDataModule& store) : store_(store) {}
  ProjectDetails(const ProjectDetails&) = delete;
  ProjectDetails& operator=(const ProjectDetails&) = delete;

  // Wall-thickness limits of the open project (empty while none is open). A change counts as one
  // change of the project, like an edit of the description, and is told to every listener; so are
  // the limits an open, a revert or a close bring. SetLimits throws std::runtime_error (the check's
  // message) for limits that do not pass CheckLimits, and when no project is open.
  const ThicknessLimits& Limits() const { return limits_; }
  void SetLimits(const ThicknessLimits& limits);
  // The listener is told while the registration lives; it may outlive the store.
  [[nodiscard]] ListenerRegistration AddLimitsListener(std::function<void()> listener);

  // Details of the summary report (organisation, object, inspector, gauge): empty while no project is
  // open. A change counts as one change of the project, like SetLimits; the texts are kept on one
  // line each, without surrounding blanks. Throws std::runtime_error when no project is open.
  const ReportDetailValues& ReportDetails() const { return report_; }
  void SetReportDetails(const ReportDetailValues& details);

  // Point labels of the measurement rows ("Точка"), by 0-based position in the current order. A
  // change counts one change of the project and is told to every listener; so are the labels an
  // open, a revert or a close bring; it is an edit (undo). SetPointLabels sets several at once (an
  // empty label removes one) and throws std::runtime_error, changing nothing, for a label that does not pass
  // CheckPointLabel, for a position outside the rows, and when no project is open.
  QString PointLabel(int position) const;
  std::vector<QString> PointLabelColumn() const;  // one per row, "" for a row without a label
  bool HasPointLabels() const;
  // The keys of the rows whose label contains `text`, without regard to case (find their rows with RowKeyFinder).
  std::vector<RowKey> PointLabelKeysContaining(const QString& text) const;
  void SetPointLabels(const std::vector<std::pair<int, QString>>& labels);
  // The listener is told while the registration lives; it may outlive the store.
  [[nodiscard]] ListenerRegistration AddPointLabelsListener(std::function<void()> listener);

  // For the store and its file. The labels as kept, also those of rows deleted since (an undo brings them back).
  const PointLabels& Labels() const { return labels_; }
  // The values that go into a project file or a snapshot now: the labels of the rows the project still holds.
  ProjectDetailValues Values() const;
  // Labels brought by rows that were added or removed again, without counting a change: the rows count theirs.
  void ReplaceLabels(PointLabels labels);
  // What an open or a revert read, or nothing at all (a close): told to the listeners, no change of the project.
  void Load(ProjectDetailValues values);
  // Grows with every change of the values.
  uint64_t Revision() const { return revision_; }

 private:
  void ReplaceLimits(ThicknessLimits limits);

  TMainDataModule& store_;  // owns this
  ThicknessLimits limits_;
  ReportDetailValues report_;
  PointLabels labels_;
  ListenerList<> limitsListeners_;
  ListenerList<> labelsListeners_;
  uint64_t revision_ = 0;
};

}  // namespace velk
