#include "project/ProjectFile.h"

#include <QBuffer>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "base/AtomicFile.h"
#include "project/MainDataModule.h"

namespace velk {

namespace {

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
  const std::vector<TFieldDef> defs = LimitFieldDefs();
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

void PutLimits(TDataSet& out, const ThicknessLimits& limits) {
  const std::vector<TFieldDef> defs = LimitFieldDefs();
  const auto put = [&](int which, const std::optional<double>& v) {
    if (v) out.SetValue(out.FieldIndex(defs[static_cast<size_t>(which)].Name), *v);
  };
  put(fLimitNominal, limits.project.nominal);
  put(fLimitMinimum, limits.project.minimum);
  if (!limits.materials.empty())
    out.SetValue(out.FieldIndex(defs[fLimitMaterials].Name), MaterialLimitsToText(limits.materials));
}

// The point labels the description packet carries in their field; a packet without it has none.
PointLabels ReadPointLabels(const TDataSet& all) {
  const TFieldDef def = PointLabelFieldDef();
  const int field = all.FieldIndex(def.Name);
  if (field < 0 || all.RecordCount() == 0) return {};
  if (all.FieldDefs()[static_cast<size_t>(field)].Kind != def.Kind)
    throw std::runtime_error("Файл проекта повреждён: неверное поле меток точек");
  const TFieldValue table = all.ValueAt(0, field);
  const QString* text = std::get_if<QString>(&table);
  return text && !text->isEmpty() ? PointLabels::FromText(*text) : PointLabels{};
}

// The details of a description packet, with whatever further fields it has.
ProjectDetailValues ReadDetails(const QByteArray& descPacket) {
  TDataSet all;
  all.LoadFromPacket(descPacket);
  all.Open();
  ProjectDetailValues values;
  values.limits = ReadLimits(all);
  values.report = ReadReportDetails(all);
  values.labels = ReadPointLabels(all);
  return values;
}

// Without further fields the description packet is exactly the dataset's; with them it carries the
// further fields, which only this program reads: each group only when it holds something, after the
// groups before it, found again by name. `desc` is the dataset or a snapshot of it.
template <typename Rows>
QByteArray DescPacketOf(const Rows& desc, int rows, const ProjectDetailValues& details) {
  const ThicknessLimits& limits = details.limits;
  const ReportDetailValues& report = details.report;
  const PointLabels& labels = details.labels;
  if (limits.IsEmpty() && report.IsEmpty() && labels.IsEmpty()) {
    if constexpr (std::is_same_v<Rows, DataSetSnapshot>)
      return desc.Packet();
    else
      return desc.SaveToPacket();
  }
  std::vector<TFieldDef> defs = DescFieldDefs();
  const auto append = [&defs](const std::vector<TFieldDef>& extra) {
    defs.insert(defs.end(), extra.begin(), extra.end());
  };
  if (!limits.IsEmpty()) append(LimitFieldDefs());
  if (!report.IsEmpty()) append(ReportDetailFieldDefs(report));
  if (!labels.IsEmpty()) append({PointLabelFieldDef()});
  TDataSet out;
  out.SetFieldDefs(defs);
  out.CreateDataSet();
  for (int row = 0; row < std::max(rows, 1); ++row) {
    out.Append();
    for (int field = 0; field < kDescFieldCount && row < rows; ++field) out.SetValue(field, desc.ValueAt(row, field));
    if (row == 0) {
      if (!limits.IsEmpty()) PutLimits(out, limits);
      if (!report.IsEmpty()) PutReportDetails(out, report);
      if (!labels.IsEmpty()) out.SetValue(out.FieldIndex(PointLabelFieldDef().Name), labels.ToText());
    }
    out.Post();
  }
  return out.SaveToPacket();
}

}  // namespace

std::vector<TFieldDef> VelkFieldDefs() {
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

std::vector<TFieldDef> DescFieldDefs() {
  return {
      {QStringLiteral("Name"), TFieldKind::String, 128},
      {QStringLiteral("Version"), TFieldKind::Integer, 0},
      {QStringLiteral("Comment"), TFieldKind::Memo, 0},
  };
}

std::vector<TFieldDef> LimitFieldDefs() {
  return {
      {QStringLiteral("NominalThickness"), TFieldKind::Float, 0},
      {QStringLiteral("MinimumThickness"), TFieldKind::Float, 0},
      {QStringLiteral("MaterialLimits"), TFieldKind::Memo, 0},
  };
}

TFieldDef PointLabelFieldDef() {
  return {QStringLiteral("PointLabels"), TFieldKind::Memo, 0};
}

QByteArray DescPacket(const TDataSet& desc, int rows, const ProjectDetailValues& details) {
  return DescPacketOf(desc, rows, details);
}

QByteArray DescPacket(const DataSetSnapshot& desc, int rows, const ProjectDetailValues& details) {
  return DescPacketOf(desc, rows, details);
}

QByteArray FileImageOf(const QByteArray& descPacket, const QByteArray& velkPacket) {
  return CountOf(descPacket) + descPacket + CountOf(velkPacket) + velkPacket;
}

void WriteCountedPacket(AtomicFile& file, const QByteArray& packet) {
  file.Write(CountOf(packet));
  file.Write(packet);
}

void LoadProjectPackets(QIODevice& device, TMainDataModule& store) {
  const QByteArray descPacket = ReadCountedPacket(device);
  const QByteArray velkPacket = ReadCountedPacket(device);
  ProjectDetailValues details = ReadDetails(descPacket);
  store.cdsDesc().LoadFromPacket(descPacket, DescFieldDefs());
  store.cdsVELK().LoadFromPacket(velkPacket, VelkFieldDefs());
  store.Details().Load(std::move(details));
}

void ReadProjectImage(TMainDataModule& store, const QByteArray& image) {
  QBuffer buffer;
  buffer.setData(image);
  buffer.open(QIODevice::ReadOnly);
  LoadProjectPackets(buffer, store);
}

bool FileReplacedOnDisk(const TMainDataModule& store) {
  const std::optional<FileStamp> base = store.BaseFileStamp();
  if (!base || store.FileName().isEmpty()) return false;
  // A file removed meanwhile holds nothing a write could lose; a folder or device in its place makes the
  // write fail with its own reason.
  if (!QFileInfo(store.FileName()).isFile()) return false;
  const std::optional<FileStamp> now = FileStampOf(store.FileName());
  return now && *now != *base;
}

}  // namespace velk
