#include "project/ReportDetails.h"

#include <stdexcept>

namespace velk {

namespace {

QString OneLine(const QString& text) {
  QString line = text;
  line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  return line.trimmed();
}

// The details in the order of ReportDetailFieldDefs.
std::vector<QString ReportDetailValues::*> Members() {
  return {&ReportDetailValues::organisation, &ReportDetailValues::object, &ReportDetailValues::inspector,
          &ReportDetailValues::gaugeSerial};
}

}  // namespace

bool ReportDetailValues::IsEmpty() const {
  return organisation.isEmpty() && object.isEmpty() && inspector.isEmpty() && gaugeSerial.isEmpty();
}

ReportDetailValues NormalisedReportDetails(const ReportDetailValues& details) {
  ReportDetailValues out;
  for (QString ReportDetailValues::*member : Members()) out.*member = OneLine(details.*member);
  return out;
}

std::vector<TFieldDef> ReportDetailFieldDefs() {
  return {
      {QStringLiteral("ReportOrganisation"), TFieldKind::Memo, 0},
      {QStringLiteral("ReportObject"), TFieldKind::Memo, 0},
      {QStringLiteral("ReportInspector"), TFieldKind::Memo, 0},
      {QStringLiteral("GaugeSerialNumber"), TFieldKind::Memo, 0},
  };
}

void PutReportDetails(TDataSet& packet, const ReportDetailValues& details) {
  const std::vector<TFieldDef> defs = ReportDetailFieldDefs();
  const auto members = Members();
  for (size_t i = 0; i < defs.size(); ++i) {
    const QString& value = details.*members[i];
    // An unset detail stays null, as an unset limit does.
    if (!value.isEmpty()) packet.SetValue(packet.FieldIndex(defs[i].Name), value);
  }
}

ReportDetailValues ReadReportDetails(const TDataSet& packet) {
  ReportDetailValues details;
  const std::vector<TFieldDef> defs = ReportDetailFieldDefs();
  const auto members = Members();
  for (size_t i = 0; i < defs.size(); ++i) {
    const int field = packet.FieldIndex(defs[i].Name);
    if (field < 0) continue;
    if (packet.FieldDefs()[static_cast<size_t>(field)].Kind != defs[i].Kind)
      throw std::runtime_error("Файл проекта повреждён: неверное поле реквизитов отчёта");
    if (packet.RecordCount() == 0) continue;
    const TFieldValue value = packet.ValueAt(0, field);
    if (const QString* text = std::get_if<QString>(&value)) details.*members[i] = *text;
  }
  return details;
}

}  // namespace velk
