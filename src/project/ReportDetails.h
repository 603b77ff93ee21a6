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

  bool IsEmpty() const;
  bool operator==(const ReportDetailValues&) const = default;
};

// The details with surrounding blanks removed and line breaks turned into spaces: each is one line
// of the report's header.
ReportDetailValues NormalisedReportDetails(const ReportDetailValues& details);

// The fields the description packet carries when the project has details.
std::vector<TFieldDef> ReportDetailFieldDefs();
// Puts the details into the first row of `packet`, which has the fields above (found by name).
void PutReportDetails(TDataSet& packet, const ReportDetailValues& details);
// The details of a description packet's first row, its fields found by name; none without them.
// Throws std::runtime_error when such a field has another kind.
ReportDetailValues ReadReportDetails(const TDataSet& packet);

}  // namespace velk
