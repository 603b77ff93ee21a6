/*
 * Holds an open project as two data sets: the measurements (`velk`, kept in date-time and number
 * order by the main index) and the one-row description (`desc`), with the project details, the
 * undo history and a change count. The data-set events wired in the constructor raise the change
 * count, tell the listeners, and turn each finished post or delete into an undo step. Rows added
 * inside a bulk update are gathered by key and become one step when the update ends. Projects are
 * read, written and created through counted packets, and a file stamp kept per open project lets a
 * save notice that another program replaced the file.
 */
#include "project/MainDataModule.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <memory>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "base/AtomicFile.h"
#include "project/ProjectLog.h"
#include "project/ProjectSnapshot.h"

namespace velk {

namespace {

// Written into the description's version field of every project CreateProject makes.
constexpr qint32 kProjectVersion = 65537;

QString NativeName(const QString& path) {
  return QDir::toNativeSeparators(path);
}

// The text of the exception being handled.
QString CurrentErrorText() {
  // Rethrows the exception in flight, so it may only be called inside a catch block; outside one
  // `throw;` ends the program.
  try {
    throw;
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

// Gives "what «path»: reason" with the path in the platform's separators.
std::runtime_error FileError(const QString& what, const QString& path, const QString& reason) {
  return std::runtime_error(
      QStringLiteral("%1 «%2»: %3").arg(what, QDir::toNativeSeparators(path), reason).toStdString());
}

// One row's values, by field.
using RowOfValues = std::vector<TFieldValue>;

// Reads the stored values of the row at a 0-based position in field-definition order, the order
// AppendRow writes them back in.
RowOfValues RowValues(const TDataSet& ds, int position) {
  RowOfValues values;
  for (int field = 0; field < static_cast<int>(ds.FieldDefs().size()); ++field)
    values.push_back(ds.ValueAt(position, field));
  return values;
}

// Date-time then number, the field order of the main index that FindKey searches.
std::vector<TFieldValue> MeasurementKey(const RowOfValues& row) {
  return {row[cdsVELKDateTime], row[cdsVELKNumber]};
}

// Makes the measurement with the key current, for an edit that is undone or redone.
void LocateMeasurement(TDataSet& velk, const std::vector<TFieldValue>& key) {
  velk.CheckBrowseMode();
  // Throwing here makes an undo or redo step fail rather than change some other row.
  if (!velk.FindKey(key)) throw std::runtime_error("Записи, к которой относится это действие, в проекте уже нет");
}

// Expects the values in field-definition order; on any failure the half-built row is cancelled so
// it does not stay pending, and the error goes on to the caller.
void AppendRow(TDataSet& ds, const RowOfValues& row) {
  ds.Append();
  try {
    for (int field = 0; field < static_cast<int>(row.size()); ++field) ds.SetValue(field, row[field]);
    ds.Post();
  } catch (...) {
    ds.Cancel();
    throw;
  }
}

// A finished edit of one row: the fields it changed, with their values before and after, and the row's
// key before and after (the description has one row and no key).
struct RowChange {
  // Both keys stay empty for a description change; `fields` holds (field, before, after) for each
  // field that differs.
  std::vector<TFieldValue> keyBefore, keyAfter;
  std::vector<std::tuple<int, TFieldValue, TFieldValue>> fields;
};

}  // namespace

ProjectFileReplaced::ProjectFileReplaced(const QString& path)
    : std::runtime_error(QStringLiteral("Проект «%1» изменён другой программой после того, как был прочитан; "
                                        "он не записан, чтобы не потерять те изменения.")
                             .arg(NativeName(path))
                             .toStdString()) {}

struct TMainDataModule::Impl {
  explicit Impl(TMainDataModule& owner) : store(owner), details(owner) {}

  TMainDataModule& store;  // owns this
  TDataSet velk;
  TDataSet desc;
  QString fileName;
  // The file as this store last read or wrote it; another program that replaces it changes the stamp.
  std::optional<FileStamp> fileStamp;
  // ReadProjectFile fills this; OpenProject copies it into fileStamp only once the read has
  // succeeded.
  std::optional<FileStamp> readStamp;  // of the file ReadProjectFile read last
  QString lastError;
  int32_t SavedRecNo = 0;
  uint32_t changeCount = 0;
  ProjectDetails details;
  ProjectEdits edits;
  ListenerList<> changeListeners;
  // Counted only while controls are disabled, that is during a bulk update.
  int rowsAdded = 0;  // by AddMeasurement since they were last told
  // The keys of the rows AddMeasurement added in the bulk update under way (a download), for its undo step:
  // the rows themselves are taken aside only when the step is undone.
  std::vector<std::pair<TDateTime, int32_t>> downloadedKeys;

  // Waits for the bulk update to end; std::exchange resets the count so each addition is told
  // once.
  void tellRowsAdded() {
    if (velk.ControlsDisabled() || rowsAdded == 0) return;
    edits.TellRowsAdded(std::exchange(rowsAdded, 0));
  }
  // What a post or delete under way will have changed, recorded once it is done.
  std::optional<RowChange> pendingChange;
  const TDataSet* pendingChangeOf = nullptr;
  std::optional<RowOfValues> pendingDelete;

  bool recording() const { return edits.Recording(); }

  // Only edits of an existing row are captured; an insert leaves no pending change. The stored row
  // (ValueAt, RecNo being 1-based) is compared with the edit buffer (Value): changing only the
  // comment gives one tuple for the comment field.
  void capturePost(const TDataSet& ds) {
    pendingChange.reset();
    if (!recording() || ds.State() != TDataSetState::Edit) return;
    const int position = ds.RecNo() - 1;
    RowChange change;
    for (int field = 0; field < static_cast<int>(ds.FieldDefs().size()); ++field) {
      TFieldValue before = ds.ValueAt(position, field);
      TFieldValue after = ds.Value(field);
      if (before != after) change.fields.emplace_back(field, std::move(before), std::move(after));
    }
    // An edit that changed nothing makes no undo step.
    if (change.fields.empty()) return;
    // Only measurements have a key; undo finds the row by the key it has at that moment.
    if (&ds == &velk) {
      change.keyBefore = {ds.ValueAt(position, cdsVELKDateTime), ds.ValueAt(position, cdsVELKNumber)};
      change.keyAfter = {ds.Value(cdsVELKDateTime), ds.Value(cdsVELKNumber)};
    }
    pendingChange = std::move(change);
    pendingChangeOf = &ds;
  }

  // The whole row is copied before it goes, so undoing the delete can append it again.
  void captureDelete() {
    pendingDelete.reset();
    if (recording()) pendingDelete = RowValues(velk, velk.RecNo() - 1);
  }

  void recordPost(const TDataSet& ds);
  void recordDelete();
  void recordDownload();
  void writeOpenProject(Overwrite overwrite);
  // Opens what `load` read for the project at `path`; false on any failure, the store closed then.
  bool openLoaded(const QString& path, const std::function<void()>& load);
};

// Every insert, edit, post and delete of both data sets raises the change count. Posts also
// capture and then record an undo step; measurement deletes alone are captured and recorded as
// well.
TMainDataModule::TMainDataModule() : d(std::make_unique<Impl>(*this)) {
  d->velk.SetFieldDefs(VelkFieldDefs());
  d->desc.SetFieldDefs(DescFieldDefs());
  for (TDataSet* ds : {&d->velk, &d->desc}) {
    const TDataSetEvent count = [this](TDataSet& changed) { cdsmOnChanges(changed); };
    ds->BeforeInsert = count;
    ds->BeforeEdit = count;
    ds->BeforePost = [this](TDataSet& changed) {
      cdsmOnChanges(changed);
      d->capturePost(changed);
    };
    ds->AfterPost = [this](TDataSet& changed) { d->recordPost(changed); };
    ds->BeforeDelete = count;
  }
  // Replaces the plain counter set in the loop for `velk` only; description deletes make no undo
  // step.
  d->velk.BeforeDelete = [this](TDataSet& changed) {
    cdsmOnChanges(changed);
    d->captureDelete();
  };
  d->velk.AfterDelete = [this](TDataSet&) { d->recordDelete(); };
  DataModuleCreate();
}

void TMainDataModule::DataModuleCreate() {
  d->changeCount = 0;
}

TMainDataModule::~TMainDataModule() = default;

TDataSet& TMainDataModule::cdsVELK() {
  return d->velk;
}
TDataSet& TMainDataModule::cdsDesc() {
  return d->desc;
}
const TDataSet& TMainDataModule::cdsVELK() const {
  return d->velk;
}
const TDataSet& TMainDataModule::cdsDesc() const {
  return d->desc;
}

ProjectDetails& TMainDataModule::Details() {
  return d->details;
}
const ProjectDetails& TMainDataModule::Details() const {
  return d->details;
}
ProjectEdits& TMainDataModule::Edits() {
  return d->edits;
}

// --- State ---------------------------------------------------------------------------------------

bool TMainDataModule::IsProjectOpen() const {
  // Open means both data sets are active; either one closed counts as no project.
  return d->velk.Active() && d->desc.Active();
}
bool TMainDataModule::IsModified() const {
  return IsProjectOpen() && d->changeCount != 0;
}
bool TMainDataModule::IsEmpty() const {
  return !IsProjectOpen() || d->velk.IsEmpty();
}
int32_t TMainDataModule::MeasurementCount() const {
  return IsProjectOpen() ? d->velk.RecordCount() : 0;
}
uint32_t TMainDataModule::ChangeCount() const {
  return d->changeCount;
}
QString TMainDataModule::FileName() const {
  return d->fileName;
}

QString TMainDataModule::LastError() const {
  return d->lastError;
}

void TMainDataModule::cdsmOnChanges(TDataSet&) {
  // One edit bumps the count more than once (BeforeEdit then BeforePost); IsModified only asks
  // whether it is nonzero.
  d->changeCount = NextChangeCount(d->changeCount);
  d->changeListeners.Notify();
}

ListenerRegistration TMainDataModule::AddChangeListener(std::function<void()> listener) {
  return d->changeListeners.Add(std::move(listener));
}

// --- Measurements --------------------------------------------------------------------------------

void TMainDataModule::PostPendingEdits() {
  // Posting runs the post hooks, so an edit still in the buffer becomes its own undo step before
  // whatever the caller records next.
  for (TDataSet* ds : {&d->desc, &d->velk}) {
    if (ds->State() == TDataSetState::Edit || ds->State() == TDataSetState::Insert) ds->Post();
  }
}

void TMainDataModule::BeginBulkUpdate() {
  d->velk.DisableControls();
}
void TMainDataModule::EndBulkUpdate() {
  // Controls are enabled first: tellRowsAdded and recordDownload do nothing while they are still
  // disabled.
  d->velk.EnableControls();
  d->tellRowsAdded();
  d->recordDownload();
}

void TMainDataModule::SaveCurrentRow() {
  d->SavedRecNo = d->velk.RecNo();
}

void TMainDataModule::RestoreCurrentRow() {
  // Moves by the difference: saved row 5 with row 8 current gives MoveBy(-3).
  if (d->velk.Active()) d->velk.MoveBy(d->SavedRecNo - d->velk.RecNo());
}

bool TMainDataModule::FindMeasurement(TDateTime dateTime, int32_t number) {
  // FindKey searches the current index, so any other index makes this report "not found".
  if (!d->velk.Active() || d->velk.IndexName() != MainIndex) return false;
  d->velk.CheckBrowseMode();
  return d->velk.FindKey({dateTime, number});
}

bool TMainDataModule::AddMeasurement(const TMeasurement& m) {
  TDataSet& ds = d->velk;
  // A row still being edited is posted first so Append does not run on top of it.
  if (ds.State() == TDataSetState::Edit || ds.State() == TDataSetState::Insert) ds.Post();
  try {
    ds.Append();
    ds.SetValue(cdsVELKDateTime, m.DateTime);
    ds.SetValue(cdsVELKNumber, m.Number);
    ds.SetValue(cdsVELKPECType, m.PECType);
    ds.SetValue(cdsVELKAccuracy, m.Accuracy);
    ds.SetValue(cdsVELKStuffName, m.StuffName);
    ds.SetValue(cdsVELKStuffVelocity, m.StuffVelocity);
    ds.SetValue(cdsVELKH, m.H);
    ds.SetValue(cdsVELKComment, QString());
    ds.Post();
  } catch (...) {
    // The caller gets only false: why is kept in the log.
    qCWarning(lcProject).noquote() << "measurement not added:" << d->fileName << "-" << CurrentErrorText();
    // The half-built row must not stay pending, or every later post would fail on it.
    ds.Cancel();
    return false;
  }
  // Rows added one by one outside a bulk update (a test, a tool) are no bulk addition.
  if (ds.ControlsDisabled()) {
    // Keys are kept only while an undo history is recording; recordDownload turns them into one
    // step when the bulk update ends.
    ++d->rowsAdded;
    if (d->recording()) d->downloadedKeys.emplace_back(m.DateTime, m.Number);
  }
  return true;
}

void TMainDataModule::DeleteAllMeasurements() {
  PostPendingEdits();
  // Shared, so the undo closure keeps the copies alive after this call returns.
  auto rows = std::make_shared<std::vector<RowOfValues>>();
  if (d->recording()) {
    rows->reserve(static_cast<size_t>(d->velk.RecordCount()));
    for (int position = 0; position < d->velk.RecordCount(); ++position) rows->push_back(RowValues(d->velk, position));
  }
  {
    const BulkUpdate bulk(*this);
    d->velk.EmptyDataSet();
  }
  // Emptying is counted as a change here explicitly, whatever events EmptyDataSet fires.
  cdsmOnChanges(d->velk);
  // Nothing was copied when not recording or the project had no rows, so no step is recorded.
  if (rows->empty()) return;
  // Undo appends every copied row inside one bulk update and makes the first row current; redo
  // runs this method again.
  d->edits.RecordEdit({QStringLiteral("Удаление всех записей"),
                       [this, rows] {
                         PostPendingEdits();
                         const BulkUpdate bulk(*this);
                         for (const RowOfValues& row : *rows) AppendRow(d->velk, row);
                         d->velk.First();
                       },
                       [this] { DeleteAllMeasurements(); }});
}

namespace {

// Fields whose flag is false are left unset, and NewRowKey then uses an empty value for the number
// so the lookup matches how the row was stored.
void AppendNewRow(TDataSet& ds, const NewRow& row) {
  const TMeasurement& m = row.measurement;
  ds.Append();
  try {
    ds.SetValue(cdsVELKDateTime, m.DateTime);
    if (row.hasNumber) ds.SetValue(cdsVELKNumber, m.Number);
    if (row.hasTransducer) ds.SetValue(cdsVELKPECType, m.PECType);
    ds.SetValue(cdsVELKAccuracy, m.Accuracy);
    ds.SetValue(cdsVELKStuffName, m.StuffName);
    if (row.hasVelocity) ds.SetValue(cdsVELKStuffVelocity, m.StuffVelocity);
    ds.SetValue(cdsVELKH, m.H);
    ds.SetValue(cdsVELKComment, row.comment);
    ds.Post();
  } catch (...) {
    ds.Cancel();
    throw;
  }
}

std::vector<TFieldValue> NewRowKey(const NewRow& row) {
  return {row.measurement.DateTime, row.hasNumber ? TFieldValue(row.measurement.Number) : TFieldValue()};
}

RowKey NewRowLabelKey(const NewRow& row) {
  return {row.measurement.DateTime, row.hasNumber ? std::optional<int32_t>(row.measurement.Number) : std::nullopt};
}

}  // namespace

// Every label is checked before anything changes, so one bad label adds no row at all. Rows whose
// key already exists are counted as skipped.
AddedRows TMainDataModule::AddRows(const std::vector<NewRow>& rows, const QString& text) {
  if (!IsProjectOpen()) throw std::runtime_error("Нет открытого проекта");
  for (const NewRow& row : rows)
    if (const QString message = CheckPointLabel(row.label); !message.isEmpty())
      throw std::runtime_error(message.toStdString());
  PostPendingEdits();
  AddedRows result;
  auto added = std::make_shared<std::vector<NewRow>>();
  const PointLabels before = d->details.Labels();
  // The labels from before are kept for undo; the merged set is applied once after the loop.
  PointLabels labels = before;
  const bool keep = d->recording();
  if (keep) added->reserve(rows.size());
  {
    const BulkUpdate bulk(*this);
    for (const NewRow& row : rows) {
      d->velk.CheckBrowseMode();
      if (d->velk.FindKey(NewRowKey(row))) {
        ++result.skipped;
        continue;
      }
      AppendNewRow(d->velk, row);
      ++result.added;
      ++d->rowsAdded;
      if (!row.label.isEmpty()) labels.Set(NewRowLabelKey(row), NormalPointLabel(row.label));
      if (keep) added->push_back(row);
    }
    // Makes the last appended row current.
    if (result.added > 0) d->velk.Last();
  }
  if (labels != d->details.Labels()) d->details.ReplaceLabels(labels);
  // No rows added, or no history recording, means no undo step.
  if (result.added == 0 || !keep) return result;
  // Undo deletes the added rows by key and puts back the labels from before; redo appends the same
  // rows again and applies the merged labels.
  const auto remove = [this, added, before] {
    PostPendingEdits();
    {
      const BulkUpdate bulk(*this);
      for (const NewRow& row : *added) {
        LocateMeasurement(d->velk, NewRowKey(row));
        d->velk.Delete();
      }
    }
    d->details.ReplaceLabels(before);
  };
  const auto putBack = [this, added, labels] {
    PostPendingEdits();
    {
      const BulkUpdate bulk(*this);
      for (const NewRow& row : *added) AppendNewRow(d->velk, row);
      d->velk.Last();
    }
    d->details.ReplaceLabels(labels);
  };
  d->edits.RecordEdit({text, remove, putBack});
  return result;
}

// --- Edits ---------------------------------------------------------------------------------------

void TMainDataModule::Impl::recordPost(const TDataSet& ds) {
  // std::exchange empties the pending change, so one capture yields at most one step.
  if (!pendingChange || pendingChangeOf != &ds) return;
  const RowChange change = *std::exchange(pendingChange, std::nullopt);
  const bool description = &ds == &desc;
  // Example: an edit that changed only the comment field is named as a comment change; any other
  // measurement edit as a row change.
  const bool commentOnly = change.fields.size() == 1 && std::get<0>(change.fields.front()) == cdsVELKComment;
  const QString text = description   ? QStringLiteral("Изменение описания")
                       : commentOnly ? QStringLiteral("Изменение комментария")
                                     : QStringLiteral("Изменение записи");
  // With back true (undo) the row carries keyAfter and gets the before values; redo finds it by
  // keyBefore and writes the after values. The description is always its first row.
  const auto apply = [this, description, change](bool back) {
    store.PostPendingEdits();
    TDataSet& target = description ? desc : velk;
    if (description)
      target.First();
    else
      LocateMeasurement(target, back ? change.keyAfter : change.keyBefore);
    target.Edit();
    for (const auto& [field, before, after] : change.fields) target.SetValue(field, back ? before : after);
    target.Post();
  };
  edits.RecordEdit({text, [apply] { apply(true); }, [apply] { apply(false); }});
}

void TMainDataModule::Impl::recordDelete() {
  // Nothing captured (not recording) means no step.
  if (!pendingDelete) return;
  const RowOfValues row = *std::exchange(pendingDelete, std::nullopt);
  edits.RecordEdit({QStringLiteral("Удаление записи"),
                    [this, row] {
                      store.PostPendingEdits();
                      AppendRow(velk, row);
                    },
                    [this, key = MeasurementKey(row)] {
                      store.PostPendingEdits();
                      LocateMeasurement(velk, key);
                      velk.Delete();
                    }});
}

// The rows a bulk update added one by one (a download) are one step: undo takes them out, keeping them aside,
// redo puts them back. Only their keys are kept until then, so a large download costs undo little.
void TMainDataModule::Impl::recordDownload() {
  // Does nothing until the outermost bulk update has enabled controls again.
  if (velk.ControlsDisabled() || downloadedKeys.empty()) return;
  if (!store.IsProjectOpen()) {  // closed before the bulk update ended: the rows went with the project
    downloadedKeys.clear();
    return;
  }
  // The keys are moved out, so the next bulk update starts with an empty list.
  auto keys = std::make_shared<std::vector<std::pair<TDateTime, int32_t>>>(std::exchange(downloadedKeys, {}));
  auto aside = std::make_shared<std::vector<RowOfValues>>();
  const auto remove = [this, keys, aside] {
    store.PostPendingEdits();
    const BulkUpdate bulk(store);
    aside->reserve(keys->size());
    for (const auto& [dateTime, number] : *keys) {
      LocateMeasurement(velk, {dateTime, number});
      // The rows are copied aside only when undo runs; putBack appends them and empties the list,
      // so a second undo copies them afresh.
      aside->push_back(RowValues(velk, velk.RecNo() - 1));
      velk.Delete();
    }
  };
  const auto putBack = [this, aside] {
    store.PostPendingEdits();
    const BulkUpdate bulk(store);
    for (const RowOfValues& row : *aside) AppendRow(velk, row);
    if (!aside->empty()) velk.Last();
    *aside = {};
  };
  edits.RecordEdit({QStringLiteral("Чтение из прибора"), remove, putBack});
}

void TMainDataModule::MarkUnmodified() {
  // Only an open project's count is reset; a closed store leaves it as it is.
  if (IsProjectOpen()) d->changeCount = 0;
}

void TMainDataModule::RestoreSnapshot(const ProjectSnapshot& snapshot) {
  if (!IsProjectOpen()) throw std::runtime_error("Нет открытого проекта");
  // Edits in the buffers are dropped before the image replaces the contents.
  d->desc.Cancel();
  d->velk.Cancel();
  cdsmOnChanges(d->desc);
  const BulkUpdate bulk(*this);
  ReadProjectImage(*this, snapshot.FileImage());
  // The main index is set again after loading, which FindMeasurement and FindKey need.
  d->velk.AddIndex(MainIndex, QStringLiteral("DateTime;Number"));
  d->velk.SetIndexName(MainIndex);
  d->velk.First();
  d->desc.First();
}

// Returns 1 for an impossible date or time, 2 when a measurement with the same date-time and
// number exists, 0 otherwise. The year is stored as an offset: 5 gives 2015.
int32_t TMainDataModule::AddArchiveRecord(const TArchiveRecord& record) {
  const int year = 2010 + record.Year;
  if (!QDate::isValid(year, record.Month, record.Day) || !QTime::isValid(record.Hour, record.Minute, record.Second)) {
    return 1;
  }
  const TDateTime dateTime =
      ToDateTime(QDate(year, record.Month, record.Day), QTime(record.Hour, record.Minute, record.Second));
  const int32_t number = ArchiveValue(record.Number);
  if (FindMeasurement(dateTime, number)) return 2;

  TMeasurement m;
  m.DateTime = dateTime;
  m.Number = number;
  m.PECType = ArchiveValue(record.PECType);
  m.Accuracy = ArchiveValue(record.Accuracy);
  // The name field holds 13 bytes; a longer length must not read past it.
  const int nameLength = std::min<int>(record.StuffNameLength, sizeof record.StuffName);
  QStringDecoder decoder("windows-1251");
  m.StuffName = decoder.decode(QByteArrayView(record.StuffName, nameLength));
  m.StuffVelocity = ArchiveValue(record.StuffVelocity);
  m.H = ArchiveValue(record.H);
  AddMeasurement(m);
  return 0;
}

// --- Project file --------------------------------------------------------------------------------

bool TMainDataModule::WriteProjectFile(const QString& path) {
  const QString what = QStringLiteral("Не удалось записать проект");
  // Both packets are built before the file is touched, so a failure here leaves the file as it
  // was.
  const QByteArray descPacket = DescPacket(d->desc, d->desc.Active() ? d->desc.RecordCount() : 0, d->details.Values());
  const QByteArray velkPacket = d->velk.SaveToPacket();
  try {
    AtomicFile file(path);
    file.Begin();
    WriteCountedPacket(file, descPacket);
    WriteCountedPacket(file, velkPacket);
    const FileStamp stamp = file.Commit();
    // The stamp changes only when the project's own file is written; saving a copy elsewhere
    // leaves the stamp of the open file.
    if (!d->fileName.isEmpty() && IsSameFile(path, d->fileName)) d->fileStamp = stamp;
  } catch (const FileWriteError& e) {
    // Every failure is logged and rethrown as a runtime_error naming the file; the method never
    // returns false.
    qCWarning(lcProject).noquote() << "project not written:" << path << "-" << e.Reason();
    throw FileError(what, path, e.Reason());
  } catch (const std::exception& e) {
    qCWarning(lcProject).noquote() << "project not written:" << path << "-" << e.what();
    throw FileError(what, path, QString::fromUtf8(e.what()));
  }
  qCInfo(lcProject).noquote() << "project written:" << path << "-" << d->velk.RecordCount() << "measurements";
  return true;
}

bool TMainDataModule::ReadProjectFile(const QString& path) {
  const QString what = QStringLiteral("Не удалось прочитать проект");
  // A folder, a pipe or a device is no project; a pipe would even keep the open waiting.
  const QFileInfo info(path);
  // A path that does not exist falls through to open(), whose error text is reported.
  if (info.exists() && !info.isFile())
    throw FileError(what, path, QStringLiteral("это не файл проекта, а папка или устройство"));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw FileError(what, path, file.errorString());
  // Taken from the open handle before reading, so the stamp describes the very file that was read.
  d->readStamp = FileStampOfHandle(file.handle());
  try {
    LoadProjectPackets(file, *this);
  } catch (const std::exception& e) {
    throw FileError(what, path, QString::fromUtf8(e.what()));
  }
  return true;
}

bool TMainDataModule::CreateProject(const QString& path) {
  d->lastError.clear();
  try {
    // On failure both data sets are closed and lastError holds the reason; true only once the file
    // has been written.
    d->details.Load({});
    TDataSet& desc = d->desc;
    desc.Close();
    desc.CreateDataSet();
    desc.Append();
    desc.SetValue(cdsDescName, QStringLiteral("VELK-R7"));
    desc.SetValue(cdsDescVersion, kProjectVersion);
    desc.SetValue(cdsDescComment, QString());
    desc.Post();
    desc.Close();
    d->velk.Close();
    d->velk.CreateDataSet();
    WriteProjectFile(path);
    return true;
  } catch (const std::exception& e) {
    d->lastError = QString::fromUtf8(e.what());
    d->desc.Close();
    d->velk.Close();
    d->changeCount = 0;
    return false;
  }
}

bool TMainDataModule::OpenProject(const QString& path, const std::optional<ProjectContent>& content) {
  // Without content the project is read from its file and keeps the stamp of that read.
  if (!content) {
    return d->openLoaded(path, [&] {
      ReadProjectFile(path);
      d->fileName = path;
      d->fileStamp = d->readStamp;
    });
  }
  const bool opened = d->openLoaded(path, [&] {
    ReadProjectImage(*this, content->image);
    d->fileName = path;
    // The image carries the stamp of the file it was based on if it has one; otherwise the file's
    // current stamp is taken.
    d->fileStamp = content->base ? content->base : FileStampOf(path);
  });
  // openLoaded zeroes the count, so a project opened from an image is marked as changed.
  if (opened) cdsmOnChanges(d->desc);
  return opened;
}

bool TMainDataModule::Impl::openLoaded(const QString& path, const std::function<void()>& load) {
  lastError.clear();
  try {
    // `load` runs before the data sets open; whatever it throws closes everything and resets the
    // name, stamp, count and details.
    load();
    desc.Open();
    velk.Open();
    velk.AddIndex(MainIndex, QStringLiteral("DateTime;Number"));
    velk.SetIndexName(MainIndex);
    velk.First();
    desc.First();
    changeCount = 0;
    qCInfo(lcProject).noquote() << "project opened:" << path << "-" << velk.RecordCount() << "measurements";
    return true;
  } catch (const std::exception& e) {
    lastError = QString::fromUtf8(e.what());
    qCWarning(lcProject).noquote() << "project not opened:" << path << "-" << lastError;
    desc.Close();
    velk.Close();
    fileName.clear();
    fileStamp.reset();
    changeCount = 0;
    details.Load({});
    return false;
  }
}

std::optional<FileStamp> TMainDataModule::BaseFileStamp() const {
  return IsProjectOpen() ? d->fileStamp : std::nullopt;
}

void TMainDataModule::Impl::writeOpenProject(Overwrite overwrite) {
  // With IfUnchanged a file replaced since it was read or last written is left alone and
  // ProjectFileReplaced is thrown.
  if (overwrite == Overwrite::IfUnchanged && FileReplacedOnDisk(store)) {
    qCWarning(lcProject).noquote() << "project not written:" << fileName << "- another program replaced it";
    throw ProjectFileReplaced(fileName);
  }
  store.WriteProjectFile(fileName);
}

void TMainDataModule::SaveProject(Overwrite overwrite) {
  if (!IsProjectOpen()) throw std::runtime_error("Нет открытого проекта");
  PostPendingEdits();
  // If writing throws, the count and the history's saved point stay as they were, so the project
  // still reads as modified.
  d->writeOpenProject(overwrite);
  d->changeCount = 0;
  d->edits.TellSaved();
}

void TMainDataModule::CloseProject(Overwrite overwrite) {
  PostPendingEdits();
  // Only an open project is written: a closed store holds nothing its file lacks.
  if (IsProjectOpen() && !d->fileName.isEmpty()) d->writeOpenProject(overwrite);
  d->fileStamp.reset();
  // The main index is removed before closing, and added again by the next open.
  if (d->velk.IndexName() == MainIndex) d->velk.DeleteIndex(MainIndex);
  d->desc.Close();
  d->velk.Close();
  d->changeCount = 0;
  d->details.Load({});
}

void TMainDataModule::DiscardProject() {
  // The name is cleared first so that CloseProject skips writing the file.
  d->fileName.clear();
  // The pending edits are thrown away with the rest; posting one that cannot be posted would
  // otherwise keep the project from closing.
  d->desc.Cancel();
  d->velk.Cancel();
  CloseProject();
}

}  // namespace velk
