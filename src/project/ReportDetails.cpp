/*
 * Keeps the nine report details of a project in step across the value struct, their packet field
 * definitions and the project packet. Members lists the struct's fields in the same order as
 * AllFieldDefs and DetailNames, so an index pairs a member with its field and its dialog name.
 * PutReportDetails writes the set values into a packet, and ReadReportDetails reads them back,
 * cutting overlong ones. CheckReportDetails rejects any value longer than kReportDetailMaxLength.
 * ReportDetailFieldDefs(details) asks for each group of fields only when a value in that group is
 * set.
 */
#include "project/ReportDetails.h"

#include <algorithm>
#include <stdexcept>

#include "project/ProjectLog.h"

namespace velk {

namespace {

QString OneLine(const QString& text) {
  QString line = text;
  // Each line break becomes a space, so "a\r\nb" gives "a  b" with two spaces; trimmed() removes
  // only leading and trailing whitespace, not inner runs.
  line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  return line.trimmed();
}

using Member = QString ReportDetailValues::*;

// The details in the order of ReportDetailFieldDefs, then of ReportQualificationFieldDefs.
std::vector<Member> FirstMembers() {
  return {&ReportDetailValues::organisation, &ReportDetailValues::object, &ReportDetailValues::inspector,
          &ReportDetailValues::gaugeSerial};
}

std::vector<Member> QualificationMembers() {
  return {&ReportDetailValues::standard, &ReportDetailValues::inspectorLevel, &ReportDetailValues::inspectorCertificate,
          &ReportDetailValues::checkerLevel, &ReportDetailValues::checkerCertificate};
}

// This order must match AllFieldDefs and DetailNames, because Put, Read and Check pair members
// with fields and names by index alone.
std::vector<Member> Members() {
  std::vector<Member> members = FirstMembers();
  const std::vector<Member> more = QualificationMembers();
  members.insert(members.end(), more.begin(), more.end());
  return members;
}

std::vector<TFieldDef> AllFieldDefs() {
  std::vector<TFieldDef> defs = ReportDetailFieldDefs();
  const std::vector<TFieldDef> more = ReportQualificationFieldDefs();
  defs.insert(defs.end(), more.begin(), more.end());
  return defs;
}

bool AnySet(const ReportDetailValues& details, const std::vector<Member>& members) {
  return std::any_of(members.begin(), members.end(), [&](Member m) { return !(details.*m).isEmpty(); });
}

// How the details dialog names each detail, in the order of Members.
QStringList DetailNames() {
  return {QStringLiteral("Организация"),
          QStringLiteral("Объект"),
          QStringLiteral("Исполнитель"),
          QStringLiteral("Заводской номер прибора"),
          QStringLiteral("НД на контроль"),
          QStringLiteral("Уровень квалификации исполнителя"),
          QStringLiteral("Удостоверение исполнителя №"),
          QStringLiteral("Уровень квалификации проверившего"),
          QStringLiteral("Удостоверение проверившего №")};
}

QString CutDetail(const QString& text) {
  if (text.size() <= kReportDetailMaxLength) return text;
  // The result is exactly the maximum length: the first max−1 characters and an ellipsis.
  return text.first(kReportDetailMaxLength - 1) + QChar(0x2026);
}

}  // namespace

QString CheckReportDetails(const ReportDetailValues& details) {
  const auto members = Members();
  const QStringList names = DetailNames();
  for (size_t i = 0; i < members.size(); ++i) {
    // Stops at the first detail that is too long, so only that one is named.
    if ((details.*members[i]).size() > kReportDetailMaxLength)
      return QStringLiteral("Реквизит отчёта «%1» длиннее %2 символов")
          .arg(names[qsizetype(i)])
          .arg(kReportDetailMaxLength);
  }
  return {};
}

bool ReportDetailValues::IsEmpty() const {
  return !AnySet(*this, Members());
}

ReportDetailValues NormalisedReportDetails(const ReportDetailValues& details) {
  ReportDetailValues out;
  // Every member passes through OneLine, set or not, so a value made only of whitespace or line
  // breaks becomes empty.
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

std::vector<TFieldDef> ReportQualificationFieldDefs() {
  return {
      {QStringLiteral("ReportStandard"), TFieldKind::Memo, 0},
      {QStringLiteral("ReportInspectorLevel"), TFieldKind::Memo, 0},
      {QStringLiteral("ReportInspectorCertificate"), TFieldKind::Memo, 0},
      {QStringLiteral("ReportCheckerLevel"), TFieldKind::Memo, 0},
      {QStringLiteral("ReportCheckerCertificate"), TFieldKind::Memo, 0},
  };
}

std::vector<TFieldDef> ReportDetailFieldDefs(const ReportDetailValues& details) {
  std::vector<TFieldDef> defs;
  // Each group is all or nothing: one set qualification detail brings in all five qualification
  // fields. With nothing set, the list is empty.
  if (AnySet(details, FirstMembers())) defs = ReportDetailFieldDefs();
  if (AnySet(details, QualificationMembers())) {
    const std::vector<TFieldDef> more = ReportQualificationFieldDefs();
    defs.insert(defs.end(), more.begin(), more.end());
  }
  return defs;
}

void PutReportDetails(TDataSet& packet, const ReportDetailValues& details) {
  const std::vector<TFieldDef> defs = AllFieldDefs();
  const auto members = Members();
  for (size_t i = 0; i < defs.size(); ++i) {
    const QString& value = details.*members[i];
    // An unset detail stays null, as an unset limit does.
    const int field = packet.FieldIndex(defs[i].Name);
    // A value whose field the packet lacks is dropped without notice.
    if (!value.isEmpty() && field >= 0) packet.SetValue(field, value);
  }
}

ReportDetailValues ReadReportDetails(const TDataSet& packet) {
  ReportDetailValues details;
  const std::vector<TFieldDef> defs = AllFieldDefs();
  const auto members = Members();
  for (size_t i = 0; i < defs.size(); ++i) {
    const int field = packet.FieldIndex(defs[i].Name);
    if (field < 0) continue;
    // A field with the right name but another kind counts as a damaged file, while a field that is
    // absent only leaves the detail empty.
    if (packet.FieldDefs()[static_cast<size_t>(field)].Kind != defs[i].Kind)
      throw std::runtime_error("Файл проекта повреждён: неверное поле реквизитов отчёта");
    // With no records the detail stays empty; only record 0 is read.
    if (packet.RecordCount() == 0) continue;
    const TFieldValue value = packet.ValueAt(0, field);
    const QString* text = std::get_if<QString>(&value);
    // A null or non-text value leaves the detail empty rather than failing.
    if (!text) continue;
    details.*members[i] = CutDetail(*text);
    // The warning reports the length before the cut, which is taken from `text`, not from the
    // stored value.
    if (text->size() > kReportDetailMaxLength)
      qCWarning(lcProject).noquote() << "report detail" << defs[i].Name << "cut from" << text->size() << "characters";
  }
  return details;
}

}  // namespace velk
