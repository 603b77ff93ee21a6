/*
 * Holds the open project's thickness limits, report details and point labels, and turns each user
 * change into one undoable edit. Each setter checks that a project is open and that its input is
 * valid, and it returns early when nothing would change. It then calls cdsmOnChanges on the
 * description dataset, replaces the value and raises revision_. Last, it records undo and redo
 * closures that set the old or new value again. The Replace methods and Load change values and
 * notify listeners without recording an edit.
 */
#include "project/ProjectDetails.h"

#include <stdexcept>

#include "project/MainDataModule.h"

namespace velk {

namespace {

// "1 строка", "3 строки", "8 строк", "11 строк", "21 строка".
QString RowCountText(int count) {
  // Russian plural choice: 21 gives "строка", 12 gives "строк" through the 11–14 rule, 23 gives
  // "строки".
  const int lastTwo = count % 100;
  const int last = count % 10;
  const char* word = lastTwo >= 11 && lastTwo <= 14 ? "строк"
                     : last == 1                    ? "строка"
                     : last >= 2 && last <= 4       ? "строки"
                                                    : "строк";
  return QStringLiteral("%1 %2").arg(count).arg(QString::fromUtf8(word));
}

void CheckProjectOpen(const TMainDataModule& store) {
  if (!store.IsProjectOpen()) throw std::runtime_error("Нет открытого проекта");
}

}  // namespace

// --- Limits --------------------------------------------------------------------------------------

void ProjectDetails::SetLimits(const ThicknessLimits& limits) {
  CheckProjectOpen(store_);
  // Validation comes first, so invalid limits throw before anything is marked as changed.
  if (const QString message = CheckLimits(limits); !message.isEmpty()) throw std::runtime_error(message.toStdString());
  // Equal limits record no edit and do not raise the revision.
  if (limits == limits_) return;
  const ThicknessLimits before = limits_;
  store_.cdsmOnChanges(store_.cdsDesc());
  ReplaceLimits(limits);
  // The closures hold copies of both values and go back through SetLimits, so an undo is checked
  // and notifies the listeners again.
  store_.Edits().RecordEdit({QStringLiteral("Изменение допусков"), [this, before] { SetLimits(before); },
                             [this, limits] { SetLimits(limits); }});
}

ListenerRegistration ProjectDetails::AddLimitsListener(std::function<void()> listener) {
  return limitsListeners_.Add(std::move(listener));
}

void ProjectDetails::ReplaceLimits(ThicknessLimits limits) {
  if (limits == limits_) return;
  limits_ = std::move(limits);
  // The revision and the listeners change only when the limits really differ.
  ++revision_;
  limitsListeners_.Notify();
}

// --- Report details ------------------------------------------------------------------------------

void ProjectDetails::SetReportDetails(const ReportDetailValues& details) {
  CheckProjectOpen(store_);
  // Normalising before the comparison means a change only in surrounding blanks records nothing.
  const ReportDetailValues next = NormalisedReportDetails(details);
  if (const QString message = CheckReportDetails(next); !message.isEmpty())
    throw std::runtime_error(message.toStdString());
  if (next == report_) return;
  const ReportDetailValues before = report_;
  store_.cdsmOnChanges(store_.cdsDesc());
  report_ = next;
  ++revision_;  // a recovery copy is due, as after a change of the limits
  store_.Edits().RecordEdit({QStringLiteral("Изменение реквизитов отчёта"),
                             [this, before] { SetReportDetails(before); }, [this, next] { SetReportDetails(next); }});
}

// --- Point labels --------------------------------------------------------------------------------

QString ProjectDetails::PointLabel(int position) const {
  // With no labels, reading the row's key from the dataset is skipped.
  if (!store_.IsProjectOpen() || labels_.IsEmpty()) return {};
  return labels_.Label(RowKeyAt(store_.cdsVELK(), position));
}

std::vector<QString> ProjectDetails::PointLabelColumn() const {
  return store_.IsProjectOpen() ? labels_.Column(store_.cdsVELK()) : std::vector<QString>{};
}

std::vector<RowKey> ProjectDetails::PointLabelKeysContaining(const QString& text) const {
  if (!HasPointLabels()) return {};
  // A label typed in the other keyboard layout ("А1" for "A1") is found as well.
  const QString wanted = PointLabelIdentity(text);
  return labels_.KeysOf(
      [&wanted](const QString& label) { return PointLabelIdentity(label).contains(wanted, Qt::CaseInsensitive); });
}

bool ProjectDetails::HasPointLabels() const {
  return store_.IsProjectOpen() && !labels_.IsEmpty();
}

void ProjectDetails::SetPointLabels(const std::vector<std::pair<int, QString>>& labels) {
  CheckProjectOpen(store_);
  const TDataSet& velk = store_.cdsVELK();
  PointLabels next = labels_;
  // Every entry is checked while a copy is built, so a throw leaves labels_ untouched.
  for (const auto& [position, label] : labels) {
    // Rows are reported 1-based: position 9 in an 8-row project gives "В проекте 8 строк; строки
    // 10 нет".
    if (position < 0 || position >= velk.RecordCount())
      throw std::runtime_error(QStringLiteral("В проекте %1; строки %2 нет")
                                   .arg(RowCountText(velk.RecordCount()))
                                   .arg(position + 1)
                                   .toStdString());
    if (const QString message = CheckPointLabel(label); !message.isEmpty())
      throw std::runtime_error(QStringLiteral("Строка %1: %2").arg(position + 1).arg(message).toStdString());
    next.Set(RowKeyAt(velk, position), label);
  }
  // Setting a label a row already has, or clearing one it lacks, records no edit.
  if (next == labels_) return;
  const PointLabels before = labels_;
  store_.cdsmOnChanges(store_.cdsDesc());
  ReplaceLabels(next);
  // Undo and redo put back whole label sets keyed by row, not by position, and do nothing once the
  // project is closed.
  const auto put = [this](const PointLabels& labels) {
    if (!store_.IsProjectOpen()) return;
    store_.cdsmOnChanges(store_.cdsDesc());
    ReplaceLabels(labels);
  };
  store_.Edits().RecordEdit(
      {QStringLiteral("Изменение меток точек"), [put, before] { put(before); }, [put, next] { put(next); }});
}

ListenerRegistration ProjectDetails::AddPointLabelsListener(std::function<void()> listener) {
  return labelsListeners_.Add(std::move(listener));
}

void ProjectDetails::ReplaceLabels(PointLabels labels) {
  if (labels == labels_) return;
  labels_ = std::move(labels);
  ++revision_;  // the file's content changed: a recovery copy is due
  labelsListeners_.Notify();
}

// --- For the store -------------------------------------------------------------------------------

ProjectDetailValues ProjectDetails::Values() const {
  // Labels of rows deleted since are left out of what is saved.
  return {limits_, report_, labels_.Kept(store_.cdsVELK())};
}

void ProjectDetails::Load(ProjectDetailValues values) {
  // Limits and labels go through the Replace methods so their listeners are told; the report is
  // assigned directly.
  ReplaceLimits(std::move(values.limits));
  report_ = std::move(values.report);
  ReplaceLabels(std::move(values.labels));
  // The revision rises even when the loaded values equal the current ones.
  ++revision_;  // a snapshot put back (undo of a revert) makes a recovery copy due like any change
}

}  // namespace velk
