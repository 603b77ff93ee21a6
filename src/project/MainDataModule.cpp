#include "project/MainDataModule.h"

#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QtEndian>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/AtomicFile.h"
#include "project/ProjectLog.h"
#include "project/ReportDetails.h"

namespace velk {

namespace {

constexpr qint32 kProjectVersion = 65537;

// "1 строка", "3 строки", "8 строк", "11 строк", "21 строка".
QString RowCountText(int count) {
  const int lastTwo = count % 100;
  const int last = count % 10;
  const char* word = lastTwo >= 11 && lastTwo <= 14 ? "строк"
                     : last == 1                    ? "строка"
                     : last >= 2 && last <= 4       ? "строки"
                                                    : "строк";
  return QStringLiteral("%1 %2").arg(count).arg(QString::fromUtf8(word));
}

QString NativeName(const QString& path) {
  return QDir::toNativeSeparators(path);
}

std::runtime_error FileError(const QString& what, const QString& path, const QString& reason) {
  return std::runtime_error(
      QStringLiteral("%1 «%2»: %3").arg(what, QDir::toNativeSeparators(path), reason).toStdString());
}

// A packet of a project file: its signed 32-bit little-endian byte count, then the bytes. A count
// is believed only as far as the bytes that follow it.
QByteArray ReadCountedPacket(QIODevice& device) {
  char raw[4];
  if (device.read(raw, 4) != 4) throw std::runtime_error("Файл проекта повреждён: он кончается раньше длины пакета");
  const qint32 count = qFromLittleEndian<qint32>(raw);
  if (count <= 0) throw std::runtime_error("Файл проекта повреждён: неверная длина пакета");
  if (count > device.size() - device.pos())
    throw std::runtime_error("Файл проекта повреждён: он кончается раньше пакета");
  QByteArray packet = device.read(count);
  if (packet.size() != count) throw std::runtime_error("Файл проекта повреждён: пакет прочитан не полностью");
  return packet;
}

QByteArray CountOf(const QByteArray& packet) {
  if (packet.size() > std::numeric_limits<qint32>::max()) throw std::runtime_error("пакет больше 2 ГБ");
  QByteArray raw(4, Qt::Uninitialized);
  qToLittleEndian<qint32>(static_cast<qint32>(packet.size()), raw.data());
  return raw;
}

enum LimitField : int { fLimitNominal = 0, fLimitMinimum, fLimitMaterials };

// The limits the description packet carries in its further fields; a packet without them has none.
// A limits field of another kind, a table that cannot be read or values that do not pass the check
// make the packet damaged.
ThicknessLimits ReadLimits(const TDataSet& all) {
  ThicknessLimits limits;
  const std::vector<TFieldDef> defs = TMainDataModule::LimitFieldDefs();
  std::vector<int> at;
  for (const TFieldDef& def : defs) {
    const int field = all.FieldIndex(def.Name);
    if (field >= 0 && all.FieldDefs()[static_cast<size_t>(field)].Kind != def.Kind)
      throw std::runtime_error("Файл проекта повреждён: неверное поле допусков");
    at.push_back(field);
  }
  if (all.RecordCount() == 0) return limits;
  const auto real = [&](int which) -> std::optional<double> {
    if (at[which] < 0 || all.ValueAt(0, at[which]).index() == 0) return std::nullopt;
    return std::get<double>(all.ValueAt(0, at[which]));
  };
  limits.project.nominal = real(fLimitNominal);
  limits.project.minimum = real(fLimitMinimum);
  if (at[fLimitMaterials] >= 0) {
    const TFieldValue table = all.ValueAt(0, at[fLimitMaterials]);
    if (const QString* text = std::get_if<QString>(&table); text && !text->isEmpty())
      limits.materials = MaterialLimitsFromText(*text);
  }
  if (const QString message = CheckLimits(limits, LimitCheck::Stored); !message.isEmpty())
    throw std::runtime_error(("Файл проекта повреждён: " + message).toStdString());
  return limits;
}

// Without further fields the description packet is exactly the dataset's; with them it carries the
// further fields, which only this program reads: each group only when it holds something, after the
// groups before it, found again by name. `desc` is the dataset or a snapshot of it; `rows` the rows it
// shows (none while closed: a closed dataset writes the row it keeps, without further fields).
void PutLimits(TDataSet& out, const ThicknessLimits& limits) {
  const std::vector<TFieldDef> defs = TMainDataModule::LimitFieldDefs();
  const auto put = [&](int which, const std::optional<double>& v) {
    if (v) out.SetValue(out.FieldIndex(defs[static_cast<size_t>(which)].Name), *v);
  };
  put(fLimitNominal, limits.project.nominal);
  put(fLimitMinimum, limits.project.minimum);
  if (!limits.materials.empty())
    out.SetValue(out.FieldIndex(defs[fLimitMaterials].Name), MaterialLimitsToText(limits.materials));
}

template <typename Rows>
QByteArray DescPacket(const Rows& desc, int rows, const ThicknessLimits& limits, const ReportDetailValues& details,
                      const PointLabels& labels) {
  if (limits.IsEmpty() && details.IsEmpty() && labels.IsEmpty()) {
    if constexpr (std::is_same_v<Rows, DataSetSnapshot>)
      return desc.Packet();
    else
      return desc.SaveToPacket();
  }
  std::vector<TFieldDef> defs = TMainDataModule::DescFieldDefs();
  const auto append = [&defs](const std::vector<TFieldDef>& extra) {
    defs.insert(defs.end(), extra.begin(), extra.end());
  };
  if (!limits.IsEmpty()) append(TMainDataModule::LimitFieldDefs());
  if (!details.IsEmpty()) append(ReportDetailFieldDefs(details));
  if (!labels.IsEmpty()) append({TMainDataModule::PointLabelFieldDef()});
  TDataSet out;
  out.SetFieldDefs(defs);
  out.CreateDataSet();
  for (int row = 0; row < std::max(rows, 1); ++row) {
    out.Append();
    for (int field = 0; field < kDescFieldCount && row < rows; ++field) out.SetValue(field, desc.ValueAt(row, field));
    if (row == 0) {
      if (!limits.IsEmpty()) PutLimits(out, limits);
      if (!details.IsEmpty()) PutReportDetails(out, details);
      if (!labels.IsEmpty()) out.SetValue(out.FieldIndex(TMainDataModule::PointLabelFieldDef().Name), labels.ToText());
    }
    out.Post();
  }
  return out.SaveToPacket();
}

QByteArray FileImageOf(const QByteArray& descPacket, const QByteArray& velkPacket) {
  return CountOf(descPacket) + descPacket + CountOf(velkPacket) + velkPacket;
}

// The point labels the description packet carries in their field; a packet without it has none.
PointLabels ReadPointLabels(const TDataSet& all) {
  const TFieldDef def = TMainDataModule::PointLabelFieldDef();
  const int field = all.FieldIndex(def.Name);
  if (field < 0 || all.RecordCount() == 0) return {};
  if (all.FieldDefs()[static_cast<size_t>(field)].Kind != def.Kind)
    throw std::runtime_error("Файл проекта повреждён: неверное поле меток точек");
  const TFieldValue table = all.ValueAt(0, field);
  const QString* text = std::get_if<QString>(&table);
  return text && !text->isEmpty() ? PointLabels::FromText(*text) : PointLabels{};
}

// One row's values, by field.
using RowOfValues = std::vector<TFieldValue>;

RowOfValues RowValues(const TDataSet& ds, int position) {
  RowOfValues values;
  for (int field = 0; field < static_cast<int>(ds.FieldDefs().size()); ++field)
    values.push_back(ds.ValueAt(position, field));
  return values;
}

std::vector<TFieldValue> MeasurementKey(const RowOfValues& row) {
  return {row[cdsVELKDateTime], row[cdsVELKNumber]};
}

// Makes the measurement with the key current, for an edit that is undone or redone.
void LocateMeasurement(TDataSet& velk, const std::vector<TFieldValue>& key) {
  velk.CheckBrowseMode();
  if (!velk.FindKey(key)) throw std::runtime_error("Записи, к которой относится это действие, в проекте уже нет");
}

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
  std::vector<TFieldValue> keyBefore, keyAfter;
  std::vector<std::tuple<int, TFieldValue, TFieldValue>> fields;
};

}  // namespace

QByteArray ProjectSnapshot::FileImage() const {
  return FileImageOf(DescPacket(desc_, descActive_ ? desc_.RecordCount() : 0, limits_, details_, labels_),
                     velk_.Packet());
}

ProjectFileReplaced::ProjectFileReplaced(const QString& path)
    : std::runtime_error(QStringLiteral("Проект «%1» изменён другой программой после того, как был прочитан; "
                                        "он не записан, чтобы не потерять те изменения.")
                             .arg(NativeName(path))
                             .toStdString()) {}

struct TMainDataModule::Impl {
  TDataSet velk;
  TDataSet desc;
  QString fileName;
  // The file as this store last read or wrote it; another program that replaces it changes the stamp.
  std::optional<FileStamp> fileStamp;
  std::optional<FileStamp> readStamp;  // of the file ReadProjectFile read last
  QString lastError;
  int32_t SavedRecNo = 0;
  uint32_t changeCount = 0;
  ThicknessLimits limits;
  ReportDetailValues details;
  ListenerList<> limitsListeners;
  PointLabels labels;
  ListenerList<> labelsListeners;
  ListenerList<> changeListeners;
  ListenerList<const StoreEdit&> editListeners;
  ListenerList<int> rowsAddedListeners;
  ListenerList<> savedListeners;
  int rowsAdded = 0;  // by AddMeasurement since they were last told
  // The keys of the rows AddMeasurement added in the bulk update under way (a download), for its undo step:
  // the rows themselves are taken aside only when the step is undone.
  std::vector<std::pair<TDateTime, int32_t>> downloadedKeys;

  void tellRowsAdded() {
    if (velk.ControlsDisabled() || rowsAdded == 0) return;
    rowsAddedListeners.Notify(std::exchange(rowsAdded, 0));
  }
  // While an edit is undone or redone, the changes it makes are not recorded as edits of their own.
  int replaying = 0;
  // What a post or delete under way will have changed, recorded once it is done.
  std::optional<RowChange> pendingChange;
  const TDataSet* pendingChangeOf = nullptr;
  std::optional<RowOfValues> pendingDelete;

  bool recording() const { return replaying == 0 && !editListeners.IsEmpty(); }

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
    if (change.fields.empty()) return;
    if (&ds == &velk) {
      change.keyBefore = {ds.ValueAt(position, cdsVELKDateTime), ds.ValueAt(position, cdsVELKNumber)};
      change.keyAfter = {ds.Value(cdsVELKDateTime), ds.Value(cdsVELKNumber)};
    }
    pendingChange = std::move(change);
    pendingChangeOf = &ds;
  }

  void captureDelete() {
    pendingDelete.reset();
    if (recording()) pendingDelete = RowValues(velk, velk.RecNo() - 1);
  }
  uint64_t contentRevision = 0;

  void loadPackets(QIODevice& device) {
    const QByteArray descPacket = ReadCountedPacket(device);
    const QByteArray velkPacket = ReadCountedPacket(device);
    TDataSet all;
    all.LoadFromPacket(descPacket);
    all.Open();
    ThicknessLimits readLimits = ReadLimits(all);
    ReportDetailValues readDetails = ReadReportDetails(all);
    PointLabels readLabels = ReadPointLabels(all);
    desc.LoadFromPacket(descPacket, DescFieldDefs());
    velk.LoadFromPacket(velkPacket, VelkFieldDefs());
    replaceLimits(std::move(readLimits));
    details = std::move(readDetails);
    replaceLabels(std::move(readLabels));
  }

  QByteArray descPacket() const {
    return DescPacket(desc, desc.Active() ? desc.RecordCount() : 0, limits, details, labels.Kept(velk));
  }

  void replaceLimits(ThicknessLimits next) {
    if (next == limits) return;
    limits = std::move(next);
    ++contentRevision;
    limitsListeners.Notify();
  }

  void replaceLabels(PointLabels next) {
    if (next == labels) return;
    labels = std::move(next);
    ++contentRevision;  // the file's content changed: a recovery copy is due
    labelsListeners.Notify();
  }
};

std::vector<TFieldDef> TMainDataModule::VelkFieldDefs() {
  return {
      {QStringLiteral("DateTime"), TFieldKind::DateTime, 0},
      {QStringLiteral("Number"), TFieldKind::Integer, 0},
      {QStringLiteral("H"), TFieldKind::Float, 0},
      {QStringLiteral("StuffName"), TFieldKind::String, 16},
      {QStringLiteral("StuffVelocity"), TFieldKind::Integer, 0},
      {QStringLiteral("PECType"), TFieldKind::Integer, 0},
      {QStringLiteral("Accuracy"), TFieldKind::Integer, 0},
      {QStringLiteral("Comment"), TFieldKind::Memo, 0},
  };
}

std::vector<TFieldDef> TMainDataModule::LimitFieldDefs() {
  return {
      {QStringLiteral("NominalThickness"), TFieldKind::Float, 0},
      {QStringLiteral("MinimumThickness"), TFieldKind::Float, 0},
      {QStringLiteral("MaterialLimits"), TFieldKind::Memo, 0},
  };
}

TFieldDef TMainDataModule::PointLabelFieldDef() {
  return {QStringLiteral("PointLabels"), TFieldKind::Memo, 0};
}

std::vector<TFieldDef> TMainDataModule::DescFieldDefs() {
  return {
      {QStringLiteral("Name"), TFieldKind::String, 128},
      {QStringLiteral("Version"), TFieldKind::Integer, 0},
      {QStringLiteral("Comment"), TFieldKind::Memo, 0},
  };
}

TMainDataModule::TMainDataModule() : d(std::make_unique<Impl>()) {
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
    ds->AfterPost = [this](TDataSet& changed) { RecordPost(changed); };
    ds->BeforeDelete = count;
  }
  d->velk.BeforeDelete = [this](TDataSet& changed) {
    cdsmOnChanges(changed);
    d->captureDelete();
  };
  d->velk.AfterDelete = [this](TDataSet&) { RecordDelete(); };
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

// --- State ---------------------------------------------------------------------------------------

bool TMainDataModule::IsProjectOpen() const {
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
  d->changeCount = NextChangeCount(d->changeCount);
  d->changeListeners.Notify();
}

ListenerRegistration TMainDataModule::AddChangeListener(std::function<void()> listener) {
  return d->changeListeners.Add(std::move(listener));
}

ProjectSnapshot TMainDataModule::Snapshot() const {
  return Snapshot(ProjectSnapshot());
}

ProjectSnapshot TMainDataModule::Snapshot(ProjectSnapshot recycled) const {
  ProjectSnapshot snapshot;
  snapshot.desc_ = d->desc.Snapshot();
  snapshot.descActive_ = d->desc.Active();
  snapshot.velk_ = d->velk.Snapshot(std::move(recycled.velk_));
  snapshot.limits_ = d->limits;
  snapshot.details_ = d->details;
  snapshot.labels_ = d->labels.Kept(d->velk);
  return snapshot;
}

uint64_t TMainDataModule::Revision() const {
  return d->velk.Revision() + d->desc.Revision() + d->contentRevision;
}

// --- Limits --------------------------------------------------------------------------------------

const ThicknessLimits& TMainDataModule::Limits() const {
  return d->limits;
}

void TMainDataModule::SetLimits(const ThicknessLimits& limits) {
  if (!IsProjectOpen()) throw std::runtime_error("Нет открытого проекта");
  if (const QString message = CheckLimits(limits); !message.isEmpty()) throw std::runtime_error(message.toStdString());
  if (limits == d->limits) return;
  const ThicknessLimits before = d->limits;
  cdsmOnChanges(d->desc);
  d->replaceLimits(limits);
  RecordEdit({QStringLiteral("Изменение допусков"), [this, before] { SetLimits(before); },
              [this, limits] { SetLimits(limits); }});
}

ListenerRegistration TMainDataModule::AddLimitsListener(std::function<void()> listener) {
  return d->limitsListeners.Add(std::move(listener));
}

// --- Report details ------------------------------------------------------------------------------

const ReportDetailValues& TMainDataModule::ReportDetails() const {
  return d->details;
}

void TMainDataModule::SetReportDetails(const ReportDetailValues& details) {
  if (!IsProjectOpen()) throw std::runtime_error("Нет открытого проекта");
  const ReportDetailValues next = NormalisedReportDetails(details);
  if (const QString message = CheckReportDetails(next); !message.isEmpty())
    throw std::runtime_error(message.toStdString());
  if (next == d->details) return;
  const ReportDetailValues before = d->details;
  cdsmOnChanges(d->desc);
  d->details = next;
  ++d->contentRevision;  // a recovery copy is due, as after a change of the limits
  RecordEdit({QStringLiteral("Изменение реквизитов отчёта"), [this, before] { SetReportDetails(before); },
              [this, next] { SetReportDetails(next); }});
}

// --- Point labels --------------------------------------------------------------------------------

QString TMainDataModule::PointLabel(int position) const {
  if (!IsProjectOpen() || d->labels.IsEmpty()) return {};
  return d->labels.Label(RowKeyAt(d->velk, position));
}

std::vector<QString> TMainDataModule::PointLabelColumn() const {
  return IsProjectOpen() ? d->labels.Column(d->velk) : std::vector<QString>{};
}

std::vector<RowKey> TMainDataModule::PointLabelKeysContaining(const QString& text) const {
  if (!HasPointLabels()) return {};
  // A label typed in the other keyboard layout ("А1" for "A1") is found as well.
  const QString wanted = PointLabelIdentity(text);
  return d->labels.KeysOf(
      [&wanted](const QString& label) { return PointLabelIdentity(label).contains(wanted, Qt::CaseInsensitive); });
}

bool TMainDataModule::HasPointLabels() const {
  return IsProjectOpen() && !d->labels.IsEmpty();
}

void TMainDataModule::SetPointLabels(const std::vector<std::pair<int, QString>>& labels) {
  if (!IsProjectOpen()) throw std::runtime_error("Нет открытого проекта");
  PointLabels next = d->labels;
  for (const auto& [position, label] : labels) {
    if (position < 0 || position >= d->velk.RecordCount())
      throw std::runtime_error(QStringLiteral("В проекте %1; строки %2 нет")
                                   .arg(RowCountText(d->velk.RecordCount()))
                                   .arg(position + 1)
                                   .toStdString());
    if (const QString message = CheckPointLabel(label); !message.isEmpty())
      throw std::runtime_error(QStringLiteral("Строка %1: %2").arg(position + 1).arg(message).toStdString());
    next.Set(RowKeyAt(d->velk, position), label);
  }
  if (next == d->labels) return;
  const PointLabels before = d->labels;
  cdsmOnChanges(d->desc);
  d->replaceLabels(next);
  const auto put = [this](const PointLabels& labels) {
    if (!IsProjectOpen()) return;
    cdsmOnChanges(d->desc);
    d->replaceLabels(labels);
  };
  RecordEdit({QStringLiteral("Изменение меток точек"), [put, before] { put(before); }, [put, next] { put(next); }});
}

ListenerRegistration TMainDataModule::AddPointLabelsListener(std::function<void()> listener) {
  return d->labelsListeners.Add(std::move(listener));
}

// --- Measurements --------------------------------------------------------------------------------

void TMainDataModule::PostPendingEdits() {
  for (TDataSet* ds : {&d->desc, &d->velk}) {
    if (ds->State() == TDataSetState::Edit || ds->State() == TDataSetState::Insert) ds->Post();
  }
}

void TMainDataModule::BeginBulkUpdate() {
  d->velk.DisableControls();
}
void TMainDataModule::EndBulkUpdate() {
  d->velk.EnableControls();
  d->tellRowsAdded();
  RecordDownload();
}

void TMainDataModule::SaveCurrentRow() {
  d->SavedRecNo = d->velk.RecNo();
}

void TMainDataModule::RestoreCurrentRow() {
  if (d->velk.Active()) d->velk.MoveBy(d->SavedRecNo - d->velk.RecNo());
}

bool TMainDataModule::FindMeasurement(TDateTime dateTime, int32_t number) {
  if (!d->velk.Active() || d->velk.IndexName() != MainIndex) return false;
  d->velk.CheckBrowseMode();
  return d->velk.FindKey({dateTime, number});
}

bool TMainDataModule::AddMeasurement(const TMeasurement& m) {
  TDataSet& ds = d->velk;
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
    // The half-built row must not stay pending, or every later post would fail on it.
    ds.Cancel();
    return false;
  }
  // Rows added one by one outside a bulk update (a test, a tool) are no bulk addition.
  if (ds.ControlsDisabled()) {
    ++d->rowsAdded;
    if (d->recording()) d->downloadedKeys.emplace_back(m.DateTime, m.Number);
  }
  return true;
}

void TMainDataModule::DeleteAllMeasurements() {
  PostPendingEdits();
  auto rows = std::make_shared<std::vector<RowOfValues>>();
  if (d->recording()) {
    rows->reserve(static_cast<size_t>(d->velk.RecordCount()));
    for (int position = 0; position < d->velk.RecordCount(); ++position) rows->push_back(RowValues(d->velk, position));
  }
  {
    const BulkUpdate bulk(*this);
    d->velk.EmptyDataSet();
  }
  cdsmOnChanges(d->velk);
  if (rows->empty()) return;
  RecordEdit({QStringLiteral("Удаление всех записей"),
              [this, rows] {
                PostPendingEdits();
                const BulkUpdate bulk(*this);
                for (const RowOfValues& row : *rows) AppendRow(d->velk, row);
                d->velk.First();
              },
              [this] { DeleteAllMeasurements(); }});
}

namespace {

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

AddedRows TMainDataModule::AddRows(const std::vector<NewRow>& rows, const QString& text) {
  if (!IsProjectOpen()) throw std::runtime_error("Нет открытого проекта");
  for (const NewRow& row : rows)
    if (const QString message = CheckPointLabel(row.label); !message.isEmpty())
      throw std::runtime_error(message.toStdString());
  PostPendingEdits();
  AddedRows result;
  auto added = std::make_shared<std::vector<NewRow>>();
  const PointLabels before = d->labels;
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
    if (result.added > 0) d->velk.Last();
  }
  if (labels != d->labels) d->replaceLabels(labels);
  if (result.added == 0 || !keep) return result;
  const auto remove = [this, added, before] {
    PostPendingEdits();
    {
      const BulkUpdate bulk(*this);
      for (const NewRow& row : *added) {
        LocateMeasurement(d->velk, NewRowKey(row));
        d->velk.Delete();
      }
    }
    d->replaceLabels(before);
  };
  const auto putBack = [this, added, labels] {
    PostPendingEdits();
    {
      const BulkUpdate bulk(*this);
      for (const NewRow& row : *added) AppendNewRow(d->velk, row);
      d->velk.Last();
    }
    d->replaceLabels(labels);
  };
  RecordEdit({text, remove, putBack});
  return result;
}

// --- Edits ---------------------------------------------------------------------------------------

ListenerRegistration TMainDataModule::AddRowsAddedListener(std::function<void(int added)> listener) {
  return d->rowsAddedListeners.Add(std::move(listener));
}

ListenerRegistration TMainDataModule::AddEditListener(std::function<void(const StoreEdit&)> listener) {
  return d->editListeners.Add(std::move(listener));
}

void TMainDataModule::RecordEdit(StoreEdit edit) {
  if (!d->recording()) return;
  const auto replayed = [this](std::function<void()> step) {
    return [this, step = std::move(step)] {
      ++d->replaying;
      try {
        step();
      } catch (...) {
        --d->replaying;
        throw;
      }
      --d->replaying;
    };
  };
  d->editListeners.Notify(StoreEdit{edit.text, replayed(std::move(edit.Undo)), replayed(std::move(edit.Redo))});
}

void TMainDataModule::RecordPost(const TDataSet& ds) {
  if (!d->pendingChange || d->pendingChangeOf != &ds) return;
  const RowChange change = *std::exchange(d->pendingChange, std::nullopt);
  const bool description = &ds == &d->desc;
  const bool commentOnly = change.fields.size() == 1 && std::get<0>(change.fields.front()) == cdsVELKComment;
  const QString text = description   ? QStringLiteral("Изменение описания")
                       : commentOnly ? QStringLiteral("Изменение комментария")
                                     : QStringLiteral("Изменение записи");
  const auto apply = [this, description, change](bool back) {
    PostPendingEdits();
    TDataSet& target = description ? d->desc : d->velk;
    if (description)
      target.First();
    else
      LocateMeasurement(target, back ? change.keyAfter : change.keyBefore);
    target.Edit();
    for (const auto& [field, before, after] : change.fields) target.SetValue(field, back ? before : after);
    target.Post();
  };
  RecordEdit({text, [apply] { apply(true); }, [apply] { apply(false); }});
}

void TMainDataModule::RecordDelete() {
  if (!d->pendingDelete) return;
  const RowOfValues row = *std::exchange(d->pendingDelete, std::nullopt);
  RecordEdit({QStringLiteral("Удаление записи"),
              [this, row] {
                PostPendingEdits();
                AppendRow(d->velk, row);
              },
              [this, key = MeasurementKey(row)] {
                PostPendingEdits();
                LocateMeasurement(d->velk, key);
                d->velk.Delete();
              }});
}

// The rows a bulk update added one by one (a download) are one step: undo takes them out, keeping them aside,
// redo puts them back. Only their keys are kept until then, so a large download costs undo little.
void TMainDataModule::RecordDownload() {
  if (d->velk.ControlsDisabled() || d->downloadedKeys.empty()) return;
  if (!IsProjectOpen()) {  // closed before the bulk update ended: the rows went with the project
    d->downloadedKeys.clear();
    return;
  }
  auto keys = std::make_shared<std::vector<std::pair<TDateTime, int32_t>>>(std::exchange(d->downloadedKeys, {}));
  auto aside = std::make_shared<std::vector<RowOfValues>>();
  const auto remove = [this, keys, aside] {
    PostPendingEdits();
    const BulkUpdate bulk(*this);
    aside->reserve(keys->size());
    for (const auto& [dateTime, number] : *keys) {
      LocateMeasurement(d->velk, {dateTime, number});
      aside->push_back(RowValues(d->velk, d->velk.RecNo() - 1));
      d->velk.Delete();
    }
  };
  const auto putBack = [this, aside] {
    PostPendingEdits();
    const BulkUpdate bulk(*this);
    for (const RowOfValues& row : *aside) AppendRow(d->velk, row);
    if (!aside->empty()) d->velk.Last();
    *aside = {};
  };
  RecordEdit({QStringLiteral("Чтение из прибора"), remove, putBack});
}

ListenerRegistration TMainDataModule::AddSavedListener(std::function<void()> listener) {
  return d->savedListeners.Add(std::move(listener));
}

void TMainDataModule::MarkUnmodified() {
  if (IsProjectOpen()) d->changeCount = 0;
}

void TMainDataModule::RestoreSnapshot(const ProjectSnapshot& snapshot) {
  if (!IsProjectOpen()) throw std::runtime_error("Нет открытого проекта");
  d->desc.Cancel();
  d->velk.Cancel();
  cdsmOnChanges(d->desc);
  const BulkUpdate bulk(*this);
  ReadProjectImage(snapshot.FileImage());
  d->velk.AddIndex(MainIndex, QStringLiteral("DateTime;Number"));
  d->velk.SetIndexName(MainIndex);
  d->velk.First();
  d->desc.First();
  ++d->contentRevision;  // the details have no listener of their own; a recovery copy is due all the same
}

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
  const QByteArray descPacket = d->descPacket();
  const QByteArray velkPacket = d->velk.SaveToPacket();
  try {
    AtomicFile file(path);
    file.Begin();
    file.Write(CountOf(descPacket));
    file.Write(descPacket);
    file.Write(CountOf(velkPacket));
    file.Write(velkPacket);
    const FileStamp stamp = file.Commit();
    if (!d->fileName.isEmpty() && IsSameFile(path, d->fileName)) d->fileStamp = stamp;
  } catch (const FileWriteError& e) {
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
  if (info.exists() && !info.isFile())
    throw FileError(what, path, QStringLiteral("это не файл проекта, а папка или устройство"));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw FileError(what, path, file.errorString());
  d->readStamp = FileStampOfHandle(file.handle());
  try {
    d->loadPackets(file);
  } catch (const std::exception& e) {
    throw FileError(what, path, QString::fromUtf8(e.what()));
  }
  return true;
}

void TMainDataModule::ReadProjectImage(const QByteArray& image) {
  QBuffer buffer;
  buffer.setData(image);
  buffer.open(QIODevice::ReadOnly);
  d->loadPackets(buffer);
}

bool TMainDataModule::CreateProject(const QString& path) {
  d->lastError.clear();
  try {
    d->replaceLimits({});
    d->details = {};
    d->replaceLabels({});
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

bool TMainDataModule::OpenProject(const QString& path) {
  return OpenLoaded(path, [&] {
    ReadProjectFile(path);
    d->fileName = path;
    d->fileStamp = d->readStamp;
  });
}

bool TMainDataModule::OpenProjectImage(const QString& path, const QByteArray& image,
                                       const std::optional<FileStamp>& base) {
  const bool opened = OpenLoaded(path, [&] {
    ReadProjectImage(image);
    d->fileName = path;
    d->fileStamp = base ? base : FileStampOf(path);
  });
  if (opened) cdsmOnChanges(d->desc);
  return opened;
}

bool TMainDataModule::OpenLoaded(const QString& path, const std::function<void()>& load) {
  d->lastError.clear();
  try {
    load();
    d->desc.Open();
    d->velk.Open();
    d->velk.AddIndex(MainIndex, QStringLiteral("DateTime;Number"));
    d->velk.SetIndexName(MainIndex);
    d->velk.First();
    d->desc.First();
    d->changeCount = 0;
    qCInfo(lcProject).noquote() << "project opened:" << path << "-" << d->velk.RecordCount() << "measurements";
    return true;
  } catch (const std::exception& e) {
    d->lastError = QString::fromUtf8(e.what());
    qCWarning(lcProject).noquote() << "project not opened:" << path << "-" << d->lastError;
    d->desc.Close();
    d->velk.Close();
    d->fileName.clear();
    d->fileStamp.reset();
    d->changeCount = 0;
    d->replaceLimits({});
    d->details = {};
    d->replaceLabels({});
    return false;
  }
}

std::optional<FileStamp> TMainDataModule::BaseFileStamp() const {
  return IsProjectOpen() ? d->fileStamp : std::nullopt;
}

bool TMainDataModule::FileReplacedOnDisk() const {
  if (!IsProjectOpen() || d->fileName.isEmpty() || !d->fileStamp) return false;
  // A file removed meanwhile holds nothing a write could lose; a folder or device in its place makes the
  // write fail with its own reason.
  if (!QFileInfo(d->fileName).isFile()) return false;
  const std::optional<FileStamp> now = FileStampOf(d->fileName);
  return now && *now != *d->fileStamp;
}

void TMainDataModule::WriteOpenProject(Overwrite overwrite) {
  if (overwrite == Overwrite::IfUnchanged && FileReplacedOnDisk()) {
    qCWarning(lcProject).noquote() << "project not written:" << d->fileName << "- another program replaced it";
    throw ProjectFileReplaced(d->fileName);
  }
  WriteProjectFile(d->fileName);
}

void TMainDataModule::SaveProject(Overwrite overwrite) {
  if (!IsProjectOpen()) throw std::runtime_error("Нет открытого проекта");
  PostPendingEdits();
  WriteOpenProject(overwrite);
  d->changeCount = 0;
  d->savedListeners.Notify();
}

void TMainDataModule::CloseProject(Overwrite overwrite) {
  PostPendingEdits();
  // Only an open project is written: a closed store holds nothing its file lacks.
  if (IsProjectOpen() && !d->fileName.isEmpty()) WriteOpenProject(overwrite);
  d->fileStamp.reset();
  if (d->velk.IndexName() == MainIndex) d->velk.DeleteIndex(MainIndex);
  d->desc.Close();
  d->velk.Close();
  d->changeCount = 0;
  d->replaceLimits({});
  d->details = {};
  d->replaceLabels({});
}

void TMainDataModule::DiscardProject() {
  d->fileName.clear();
  // The pending edits are thrown away with the rest; posting one that cannot be posted would
  // otherwise keep the project from closing.
  d->desc.Cancel();
  d->velk.Cancel();
  CloseProject();
}

}  // namespace velk
