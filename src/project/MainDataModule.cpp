#include "project/MainDataModule.h"

#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QtEndian>
#include <cstring>
#include <stdexcept>

namespace velk {

namespace {

constexpr qint32 kProjectVersion = 65537;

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

void WriteCountedPacket(QIODevice& device, const QByteArray& packet) {
  if (packet.size() > std::numeric_limits<qint32>::max()) throw std::runtime_error("пакет больше 2 ГБ");
  char raw[4];
  qToLittleEndian<qint32>(static_cast<qint32>(packet.size()), raw);
  if (device.write(raw, 4) != 4 || device.write(packet) != packet.size())
    throw std::runtime_error(device.errorString().toStdString());
}

}  // namespace

struct TMainDataModule::Impl {
  TDataSet velk;
  TDataSet desc;
  QString fileName;
  int32_t savedRecNo = 0;
  uint32_t changeCount = 0;

  void loadPackets(QIODevice& device) {
    const QByteArray descPacket = ReadCountedPacket(device);
    const QByteArray velkPacket = ReadCountedPacket(device);
    desc.LoadFromPacket(descPacket, DescFieldDefs());
    velk.LoadFromPacket(velkPacket, VelkFieldDefs());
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

std::vector<TFieldDef> TMainDataModule::DescFieldDefs() {
  return {
      {QStringLiteral("Name"), TFieldKind::String, 128},
      {QStringLiteral("Version"), TFieldKind::Integer, 0},
      {QStringLiteral("Comment"), TFieldKind::Memo, 0},
  };
}

TMainDataModule::TMainDataModule() : d(new Impl) {
  d->velk.SetFieldDefs(VelkFieldDefs());
  d->desc.SetFieldDefs(DescFieldDefs());
  for (TDataSet* ds : {&d->velk, &d->desc}) {
    const TDataSetEvent count = [this](TDataSet& changed) { cdsmOnChanges(changed); };
    ds->BeforeInsert = count;
    ds->BeforeEdit = count;
    ds->BeforePost = count;
    ds->BeforeDelete = count;
  }
  d->changeCount = 0;
}

TMainDataModule::~TMainDataModule() {
  delete d;
}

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

void TMainDataModule::cdsmOnChanges(TDataSet&) {
  d->changeCount = NextChangeCount(d->changeCount);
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
}

void TMainDataModule::SaveCurrentRow() {
  d->savedRecNo = d->velk.RecNo();
}

void TMainDataModule::RestoreCurrentRow() {
  if (d->velk.Active()) d->velk.MoveBy(d->savedRecNo - d->velk.RecNo());
}

bool TMainDataModule::FindMeasurement(TDateTime dateTime, int32_t number) {
  if (!d->velk.Active() || d->velk.IndexName() != kMainIndex) return false;
  d->velk.CheckBrowseMode();
  return d->velk.FindKey({dateTime, number});
}

bool TMainDataModule::AddMeasurement(const TMeasurement& m) {
  TDataSet& ds = d->velk;
  if (ds.State() == TDataSetState::Edit || ds.State() == TDataSetState::Insert) ds.Post();
  try {
    ds.Append();
    ds.SetValue(fDateTime, m.DateTime);
    ds.SetValue(fNumber, m.Number);
    ds.SetValue(fPECType, m.PECType);
    ds.SetValue(fAccuracy, m.Accuracy);
    ds.SetValue(fStuffName, m.StuffName);
    ds.SetValue(fStuffVelocity, m.StuffVelocity);
    ds.SetValue(fH, m.H);
    ds.SetValue(fComment, QString());
    ds.Post();
    return true;
  } catch (...) {
    // The half-built row must not stay pending, or every later post would fail on it.
    ds.Cancel();
    return false;
  }
}

void TMainDataModule::DeleteAllMeasurements() {
  PostPendingEdits();
  {
    const TBulkUpdate bulk(*this);
    d->velk.EmptyDataSet();
  }
  cdsmOnChanges(d->velk);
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
  const QFileInfo info(path);
  // Replacing the file through a temporary one would otherwise get round a write protection.
  if (info.exists() && !info.isWritable()) throw FileError(what, path, QStringLiteral("файл защищён от записи"));
  const QByteArray descPacket = d->desc.SaveToPacket();
  const QByteArray velkPacket = d->velk.SaveToPacket();
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) throw FileError(what, path, file.errorString());
  try {
    WriteCountedPacket(file, descPacket);
    WriteCountedPacket(file, velkPacket);
  } catch (const std::exception& e) {
    file.cancelWriting();
    throw FileError(what, path, QString::fromUtf8(e.what()));
  }
  if (!file.commit()) throw FileError(what, path, file.errorString());
  return true;
}

bool TMainDataModule::ReadProjectFile(const QString& path) {
  const QString what = QStringLiteral("Не удалось прочитать проект");
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw FileError(what, path, file.errorString());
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
  try {
    TDataSet& desc = d->desc;
    desc.Close();
    desc.CreateDataSet();
    desc.Append();
    desc.SetValue(fDescName, QStringLiteral("VELK-R7"));
    desc.SetValue(fDescVersion, kProjectVersion);
    desc.SetValue(fDescComment, QString());
    desc.Post();
    desc.Close();
    d->velk.Close();
    d->velk.CreateDataSet();
    WriteProjectFile(path);
    return true;
  } catch (...) {
    d->desc.Close();
    d->velk.Close();
    d->changeCount = 0;
    return false;
  }
}

bool TMainDataModule::OpenProject(const QString& path) {
  try {
    ReadProjectFile(path);
    d->fileName = path;
    d->desc.Open();
    d->velk.Open();
    d->velk.AddIndex(kMainIndex, QStringLiteral("DateTime;Number"));
    d->velk.SetIndexName(kMainIndex);
    d->velk.First();
    d->desc.First();
    d->changeCount = 0;
    return true;
  } catch (...) {
    d->desc.Close();
    d->velk.Close();
    d->fileName.clear();
    d->changeCount = 0;
    return false;
  }
}

void TMainDataModule::SaveProject() {
  if (!IsProjectOpen()) throw std::runtime_error("Нет открытого проекта");
  PostPendingEdits();
  WriteProjectFile(d->fileName);
  d->changeCount = 0;
}

void TMainDataModule::CloseProject() {
  PostPendingEdits();
  // Only an open project is written: a closed store holds nothing its file lacks.
  if (IsProjectOpen() && !d->fileName.isEmpty()) WriteProjectFile(d->fileName);
  if (d->velk.IndexName() == kMainIndex) d->velk.DeleteIndex(kMainIndex);
  d->desc.Close();
  d->velk.Close();
  d->changeCount = 0;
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
