#pragma once
// Where things go on the report's pages: the header at the top of every page, then as many data
// bands as fit above the page footer, the footer at the bottom edge. Also the preparation of a
// report from the open project.
#include <QDateTime>
#include <functional>
#include <optional>

#include "output/PreparedReport.h"
#include "output/ReportTemplate.h"

namespace velk {

class ReportLayout {
 public:
  explicit ReportLayout(const ReportTemplate& report = MainReport());

  const ReportTemplate& Template() const { return template_; }
  // A row fits while its bottom is not below the top of the page footer.
  int RowsPerPage() const { return rowsPerPage_; }
  int PageCount(int rowCount) const;  // at least one page, also for no rows
  int PageOfRow(int row) const;       // 0-based page of a 0-based row
  int FirstRowOfPage(int page) const;
  int RowsOnPage(int page, int rowCount) const;
  double HeaderTop() const { return 0; }
  double RowTop(int indexOnPage) const;  // from the top of the page
  double FooterTop() const;

 private:
  const ReportTemplate& template_;
  int rowsPerPage_;
};

// Called every few thousand rows while a report is prepared; returning false cancels.
using ReportProgress = std::function<bool(int done, int total)>;
using ReportClock = std::function<QDateTime()>;

// The report's binding to cdsVELK: opens the dataset when it is closed and walks its rows from the first to the
// last, reporting progress; the current row is not put back (the last row is current afterwards). False when
// `progress` cancelled.
bool dsetVELK(TMainDataModule& store, const ReportProgress& progress = {});

// Prepares the report of the open project: takes the time once at the start, then walks cdsVELK
// from its first row to its last, reporting progress. The current row is not put back: afterwards
// the last row is current. Returns nothing when `progress` cancelled.
std::optional<PreparedReport> PrepareReport(TMainDataModule& store, const ReportProgress& progress = {},
                                            const ReportClock& clock = &QDateTime::currentDateTime);

}  // namespace velk
