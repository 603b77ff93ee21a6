#pragma once
// Who measured what, where and with which gauge: the details a summary report prints in its header
// so an inspection office can file it as it is. They live in further fields of the description
// packet, written only when at least one is set, so a project without them keeps its bytes.
#include <QString>
#include <vector>

#include "project/DataSet.h"

namespace velk {

struct ReportDetailValues {
  QString organisation;
  QString object;
  QString inspector;
  QString gaugeSerial;
  // The normative document of the method ("НД на контроль"), and the qualification level and
  // certificate number of the inspector and of the one who checked the work.
  QString standard{};
  QString inspectorLevel{};
  QString inspectorCertificate{};
  QString checkerLevel{};
  QString checkerCertificate{};

  bool IsEmpty() const;
  bool operator==(const ReportDetailValues&) const = default;
};

// The details with surrounding blanks removed and line breaks turned into spaces: each is one line
// of the report's header.
ReportDetailValues NormalisedReportDetails(const ReportDetailValues& details);

// A detail is one line of a report's header: a longer one is refused when it is set, and cut to this length (its
// last character "…") when a project file brings it, so that no report runs to thousands of pages.
constexpr int kReportDetailMaxLength = 300;
// Russian message naming the first detail longer than kReportDetailMaxLength; empty when none is.
QString CheckReportDetails(const ReportDetailValues& details);

// The fields the description packet carries when the project has details: the first four are
// written when any of the organisation, object, inspector or gauge is set, the further ones when
// any of the standard, levels or certificates is; so a project with the first details only keeps
// the fields it had.
std::vector<TFieldDef> ReportDetailFieldDefs();
std::vector<TFieldDef> ReportQualificationFieldDefs();
// The fields the packet carries for `details`: either group above, both, or none.
std::vector<TFieldDef> ReportDetailFieldDefs(const ReportDetailValues& details);
// Puts the details into the first row of `packet`, which has the fields above that they need
// (found by name).
void PutReportDetails(TDataSet& packet, const ReportDetailValues& details);
// The details of a description packet's first row, its fields found by name; none without them. A detail
// longer than kReportDetailMaxLength is cut to it, ending in "…", and the cut is logged.
// Throws std::runtime_error when such a field has another kind.
ReportDetailValues ReadReportDetails(const TDataSet& packet);

}  // namespace velk
