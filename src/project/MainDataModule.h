#pragma once
// The project store: the measurements of the open project (cdsVELK), its one-row description
// (cdsDesc), the change counter, the project's life cycle and the listeners of its changes. It delegates the rest
// and owns what it delegates to: the project file's packets (ProjectFile.h), the project's details (limits, report
// details, point labels: ProjectDetails.h), the edits undo keeps (ProjectEdits.h) and the display texts of a
// measurement (DisplayTexts.h, offered under the store's name).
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
#include "project/DisplayTexts.h"
#include "project/ProjectDetails.h"
#include "project/ProjectEdits.h"
#include "project/ProjectFile.h"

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

// Raised instead of writing over a project file that another program replaced or rewrote since
// this store read or last wrote it.
class ProjectSnapshot;

class ProjectFileReplaced : public std::runtime_error {
 public:
  explicit ProjectFileReplaced(const QString& path);
};

// Whether a write of the open project may go over a file that changed on disk meanwhile.
enum class Overwrite { IfUnchanged, Always };

// The counter after one more change: odd, and never 0 (after 4294967295 comes 1).
constexpr uint32_t NextChangeCount(uint32_t count) {
  return (count + 1u) | 1u;
}

class TMainDataModule : public DisplayTexts {
 public:
  TMainDataModule();  // builds the datasets closed, then DataModuleCreate
  ~TMainDataModule();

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
  // A row the dataset refuses (the same date-time and number twice) gives false and is logged.
  bool AddMeasurement(const TMeasurement& m);
  void DeleteAllMeasurements();
  void cdsmOnChanges(TDataSet& dataSet);
  // Told on every counted change (an edit, insert, post or delete starting, "Удалить всё", a change of the
  // project's details), before the datasets show it: what a view that saves or marks modified work listens to.
  // A listener must not throw (it would stop the change).
  [[nodiscard]] ListenerRegistration AddChangeListener(std::function<void()> listener);

  // The counter back to 0: an undo or redo brought the project back to what its file holds.
  void MarkUnmodified();
  // Puts the content of `snapshot` (rows, description, limits, details, labels) in place of the open project's,
  // as one counted change; the file, its name and its lock stay. An edit under way is dropped. What undo does
  // with "Отменить изменения": the content the revert threw away comes back from memory.
  void RestoreSnapshot(const ProjectSnapshot& snapshot);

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
  bool CreateProject(const QString& path);
  // With `content` (the bytes of a whole project file: a recovery copy) the project of the file at `path` opens
  // with that content instead of the file's: the project is modified, and a save writes it over the file as it
  // is now. `content->base` is the version of the file the content was based on (a recovery copy's changes
  // started from it): a save asks before writing over any other version. Without it the file as it is now
  // counts as the base.
  bool OpenProject(const QString& path, const std::optional<ProjectContent>& content = std::nullopt);
  // Why the last CreateProject or OpenProject failed (UTF-8 text of the error); empty after a success.
  QString LastError() const;
  // A save and the write of a close raise ProjectFileReplaced when the file on disk is no longer the
  // one this store read or last wrote (FileReplacedOnDisk), unless told to overwrite it.
  void SaveProject(Overwrite overwrite = Overwrite::IfUnchanged);
  void CloseProject(Overwrite overwrite = Overwrite::IfUnchanged);
  void DiscardProject();
  // The version of the open project's file this store read or last wrote (the base of its changes); none while
  // no file is open.
  std::optional<FileStamp> BaseFileStamp() const;

  // The limits, report details and point labels of the open project (empty while none is open).
  ProjectDetails& Details();
  const ProjectDetails& Details() const;
  // The edits undo keeps, and the rows added in bulk.
  ProjectEdits& Edits();

  // The text a field of cdsVELK shows (grid, report): the display handlers' texts; null gives "". The
  // position is 0-based in the current order; outside the rows it throws std::out_of_range.
  QString FieldText(int position, int field, const RegionalSeparators& sep = RegionalSeparators::System()) const;

 private:
  void DataModuleCreate();  // ChangeCount := 0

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
