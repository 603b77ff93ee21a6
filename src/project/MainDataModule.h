#pragma once
// The project store: the measurements of the open project (cdsVELK), its one-row description
// (cdsDesc), the change counter, the project file, and the display texts of a measurement.
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "base/AtomicFile.h"
#include "base/ListenerList.h"
#include "project/ArchiveRecord.h"
#include "project/DataSet.h"
#include "project/DateTimeValue.h"
#include "project/PointLabels.h"
#include "project/ReportDetails.h"
#include "project/ThicknessLimits.h"

namespace velk {

struct TMeasurement {
  TDateTime DateTime = 0;
  int32_t Number = 0;
  int32_t PECType = 0;
  int32_t Accuracy = 0;
  QString StuffName;  // at most 14 characters
  int32_t StuffVelocity = 0;
  double H = 0;  // metres
};

// A row brought from elsewhere (an import): the measurement, what it does not know left null, and what the
// user noted beside it.
struct NewRow {
  TMeasurement measurement;
  bool hasNumber = true;
  bool hasVelocity = true;
  bool hasTransducer = true;
  QString comment;
  QString label;  // point label; must pass CheckPointLabel
};

// What AddRows did.
struct AddedRows {
  int32_t added = 0;
  int32_t skipped = 0;  // already in the project (same date-time and number), or twice among the rows
};

// The field components of cdsVELK, by their index, in their order.
enum VelkField : int {
  cdsVELKDateTime = 0,
  cdsVELKNumber,
  cdsVELKH,
  cdsVELKStuffName,
  cdsVELKStuffVelocity,
  cdsVELKPECType,
  cdsVELKAccuracy,
  cdsVELKComment,
  kVelkFieldCount
};
// The field components of cdsDesc, by their index.
enum DescField : int { cdsDescName = 0, cdsDescVersion, cdsDescComment, kDescFieldCount };

// The regional separators the display texts use; System() reads them from the system locale.
struct RegionalSeparators {
  QChar decimal = QLatin1Char(',');
  QString time = QStringLiteral(":");
  static RegionalSeparators System();
};

// Raised instead of writing over a project file that another program replaced or rewrote since
// this store read or last wrote it.
class ProjectFileReplaced : public std::runtime_error {
 public:
  explicit ProjectFileReplaced(const QString& path);
};

// A change the user made to the open project, as undo keeps it.
struct StoreEdit {
  QString text;                // what it was, e.g. "Удаление записи"
  std::function<void()> Undo;  // takes it back
  std::function<void()> Redo;  // makes it again
};

// Whether a write of the open project may go over a file that changed on disk meanwhile.
enum class Overwrite { IfUnchanged, Always };

// The project frozen at one moment, unfinished edits included. The bytes of its file are made from it on
// any thread: a recovery copy is written by a worker while the window goes on.
class ProjectSnapshot {
 public:
  // The bytes WriteProjectFile writes for this content.
  QByteArray FileImage() const;
  int MeasurementCount() const { return velk_.RecordCount(); }

 private:
  friend class TMainDataModule;
  DataSetSnapshot desc_;
  bool descActive_ = false;
  DataSetSnapshot velk_;
  ThicknessLimits limits_;
  ReportDetailValues details_;
  PointLabels labels_;  // of the rows the snapshot holds
};

class TMainDataModule {
 public:
  TMainDataModule();  // builds the datasets closed, then DataModuleCreate
  ~TMainDataModule();
  TMainDataModule(const TMainDataModule&) = delete;
  TMainDataModule& operator=(const TMainDataModule&) = delete;

  // The fields of cdsVELK and cdsDesc, in their order.
  static std::vector<TFieldDef> VelkFieldDefs();
  static std::vector<TFieldDef> DescFieldDefs();
  static inline const QString MainIndex = QStringLiteral("MainIndex");

  TDataSet& cdsVELK();
  TDataSet& cdsDesc();
  const TDataSet& cdsVELK() const;
  const TDataSet& cdsDesc() const;

  // State queries.
  bool IsProjectOpen() const;
  bool IsModified() const;
  bool IsEmpty() const;
  int32_t MeasurementCount() const;
  uint32_t ChangeCount() const;
  QString FileName() const;

  void PostPendingEdits();
  void BeginBulkUpdate();
  void EndBulkUpdate();
  void SaveCurrentRow();
  void RestoreCurrentRow();
  bool FindMeasurement(TDateTime dateTime, int32_t number);
  bool AddMeasurement(const TMeasurement& m);
  void DeleteAllMeasurements();
  void cdsmOnChanges(TDataSet& dataSet);
  // Told on every counted change (an edit, insert, post or delete starting, "Удалить всё", a limits
  // change), before the datasets show it: what a view that saves or marks modified work listens to.
  // A listener must not throw (it would stop the change).
  [[nodiscard]] ListenerRegistration AddChangeListener(std::function<void()> listener);

  // Edits: every change the user makes to the open project through the store (a row deleted, all rows
  // deleted, a finished edit of a row or of the description, the limits) is told to the edit listeners
  // (undo keeps them), with functions that take it back and make it again. Rows added (a download) are
  // not edits. A setter of further project data records its change with RecordEdit once it is made;
  // what an edit's functions change when they run is not told again.
  [[nodiscard]] ListenerRegistration AddEditListener(std::function<void(const StoreEdit&)> listener);
  // Rows added in bulk (a download, an import: AddMeasurement or AddRows within BeginBulkUpdate and
  // EndBulkUpdate): told once the rows are in, with how many came, at the outer EndBulkUpdate. Undo forgets
  // its steps (a delete undone could bring back a row added since), the recovery copy is written at once.
  // Rows an undo or redo puts back are not told.
  [[nodiscard]] ListenerRegistration AddRowsAddedListener(std::function<void(int added)> listener);
  void RecordEdit(StoreEdit edit);
  // Told when a save made the file equal to the project again (the counter went back to 0).
  [[nodiscard]] ListenerRegistration AddSavedListener(std::function<void()> listener);
  // The counter back to 0: an undo or redo brought the project back to what its file holds.
  void MarkUnmodified();
  // Puts the content of `snapshot` (rows, description, limits, details, labels) in place of the open project's,
  // as one counted change; the file, its name and its lock stay. An edit under way is dropped. What undo does
  // with "Отменить изменения": the content the revert threw away comes back from memory.
  void RestoreSnapshot(const ProjectSnapshot& snapshot);
  // The counter after one more change: odd, and never 0 (after 4294967295 comes 1).
  static uint32_t NextChangeCount(uint32_t count) { return (count + 1u) | 1u; }

  // Adds the rows whose date-time and number the project does not hold yet, in one bulk addition, with their
  // comments and point labels, and records them as one edit named `text` (undo removes them, redo adds them
  // again). Throws std::runtime_error when no project is open or a label does not pass CheckPointLabel; nothing
  // is added then.
  AddedRows AddRows(const std::vector<NewRow>& rows, const QString& text);

  // 0 = handed to AddMeasurement, 1 = invalid date or time, 2 = already in the project.
  // The record is decoded byte by byte (little-endian), whatever the host's layout.
  int32_t AddArchiveRecord(const TArchiveRecord& record);

  // Project file and life cycle. CreateProject and OpenProject never throw (false on failure);
  // the others throw std::runtime_error (UTF-8 message) for the window's general error handler.
  // A write goes through the atomic writer: a failed save never destroys the previous file.
  bool WriteProjectFile(const QString& path);  // true, or throws
  bool ReadProjectFile(const QString& path);   // true, or throws; the datasets may be half loaded then
  // The same read from the bytes of a whole project file.
  void ReadProjectImage(const QByteArray& image);
  bool CreateProject(const QString& path);
  bool OpenProject(const QString& path);
  // Opens the project of the file at `path` with the content of `image` (the bytes of a whole project
  // file: a recovery copy) instead of the file's: the project is modified, and a save writes it over the
  // file as it is now. `base` is the version of the file the content was based on (a recovery copy's changes
  // started from it): a save asks before writing over any other version. Without it the file as it is now
  // counts as the base. False on any failure, as OpenProject.
  bool OpenProjectImage(const QString& path, const QByteArray& image,
                        const std::optional<FileStamp>& base = std::nullopt);
  // Why the last CreateProject or OpenProject failed (UTF-8 text of the error); empty after a success.
  QString LastError() const;
  // A save and the write of a close raise ProjectFileReplaced when the file on disk is no longer the
  // one this store read or last wrote, unless told to overwrite it.
  void SaveProject(Overwrite overwrite = Overwrite::IfUnchanged);
  void CloseProject(Overwrite overwrite = Overwrite::IfUnchanged);
  void DiscardProject();
  // True when the open project's file was replaced or rewritten by someone else since this store read
  // or last wrote it (a file removed meanwhile is not: writing it back loses nothing).
  bool FileReplacedOnDisk() const;
  // The version of the open project's file this store read or last wrote (the base of its changes); none while
  // no file is open.
  std::optional<FileStamp> BaseFileStamp() const;

  // The content as it stands (see ProjectSnapshot); costs a copy of the rows on this thread.
  ProjectSnapshot Snapshot() const;
  // The same in the memory of an earlier snapshot nobody else holds (see TDataSet::Snapshot).
  ProjectSnapshot Snapshot(ProjectSnapshot recycled) const;
  // Grows with every change of the content (rows, description, limits, values being typed): two equal
  // readings mean nothing changed in between, however the change counter moved.
  uint64_t Revision() const;

  // Wall-thickness limits of the open project (empty while none is open). A change counts as one
  // change of the project, like an edit of the description, and is told to every listener; so are
  // the limits an open, a revert or a close bring. SetLimits throws std::runtime_error (the check's
  // message) for limits that do not pass CheckLimits, and when no project is open.
  const ThicknessLimits& Limits() const;
  void SetLimits(const ThicknessLimits& limits);
  // The listener is told while the registration lives; it may outlive the store.
  [[nodiscard]] ListenerRegistration AddLimitsListener(std::function<void()> listener);
  // The extra fields the description packet carries when the project has limits.
  static std::vector<TFieldDef> LimitFieldDefs();

  // Details of the summary report (organisation, object, inspector, gauge): empty while no project is
  // open. A change counts as one change of the project, like SetLimits; the texts are kept on one
  // line each, without surrounding blanks. Throws std::runtime_error when no project is open.
  const ReportDetailValues& ReportDetails() const;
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
  // The extra field the description packet carries when some row has a label.
  static TFieldDef PointLabelFieldDef();

  // Display texts.
  // Texts of values out of their range (a date-time that is no date between the years 1 and
  // 9999, an H that is not finite or whose millimetres reach 10^18) are "?".
  static QString DateText(TDateTime value);
  static QString TimeText(TDateTime value, const RegionalSeparators& sep = RegionalSeparators::System());
  static QString NumberText(int32_t value);
  static QString ThicknessText(int32_t accuracy, double h,
                               const RegionalSeparators& sep = RegionalSeparators::System());
  static QString VelocityText(int32_t value);
  static QString TransducerText(int32_t code);
  // The display handlers of the fields of cdsVELK: the text a field shows for its value.
  static QString cdsVELKDateTimeGetText(TDateTime value, const RegionalSeparators& sep = RegionalSeparators::System());
  static QString cdsVELKNumberGetText(int32_t value);
  // H with the "Accuracy" of the same row.
  static QString cdsVELKHGetText(int32_t accuracy, double h,
                                 const RegionalSeparators& sep = RegionalSeparators::System());
  static QString cdsVELKStuffVelocityGetText(int32_t value);
  static QString cdsVELKPECTypeGetText(int32_t value);
  // The text a field of cdsVELK shows (grid, report): the handlers' texts; null gives "". The
  // position is 0-based in the current order; outside the rows it throws std::out_of_range.
  QString FieldText(int position, int field, const RegionalSeparators& sep = RegionalSeparators::System()) const;

 private:
  void DataModuleCreate();  // ChangeCount := 0
  void WriteOpenProject(Overwrite overwrite);
  // Opens what `load` read for the project at `path`; false on any failure, the store closed then.
  bool OpenLoaded(const QString& path, const std::function<void()>& load);
  void RecordPost(const TDataSet& ds);
  void RecordDelete();
  void RecordDownload();

  struct Impl;
  std::unique_ptr<Impl> d;
};

// BeginBulkUpdate for a scope: the grid follows the store again whichever way the scope ends, or at End().
class BulkUpdate {
 public:
  explicit BulkUpdate(TMainDataModule& store) : store_(store) { store_.BeginBulkUpdate(); }
  ~BulkUpdate() { End(); }
  BulkUpdate(const BulkUpdate&) = delete;
  BulkUpdate& operator=(const BulkUpdate&) = delete;
  void End() {
    if (active_) store_.EndBulkUpdate();
    active_ = false;
  }

 private:
  TMainDataModule& store_;
  bool active_ = true;
};

}  // namespace velk
