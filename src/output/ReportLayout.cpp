#include "output/ReportLayout.h"

#include <algorithm>
#include <cmath>

namespace velk {

namespace {

// Rows walked between two progress reports: often enough for a responsive cancel button, rarely
// enough to cost nothing.
constexpr int kProgressStep = 4096;

int ComputeRowsPerPage(const ReportTemplate& report) {
  const double space = report.pageHeight - report.footer.height - report.header.height;
  return std::max(1, static_cast<int>(std::floor(space / report.data.height)));
}

}  // namespace

ReportLayout::ReportLayout(const ReportTemplate& report)
    : template_(report), rowsPerPage_(ComputeRowsPerPage(report)) {}

int ReportLayout::PageCount(int rowCount) const {
  if (rowCount <= 0) return 1;
  return static_cast<int>((qint64(rowCount) + rowsPerPage_ - 1) / rowsPerPage_);
}

int ReportLayout::PageOfRow(int row) const {
  return row / rowsPerPage_;
}

int ReportLayout::FirstRowOfPage(int page) const {
  return page * rowsPerPage_;
}

int ReportLayout::RowsOnPage(int page, int rowCount) const {
  const int first = FirstRowOfPage(page);
  return std::clamp(rowCount - first, 0, rowsPerPage_);
}

double ReportLayout::RowTop(int indexOnPage) const {
  return template_.header.height + indexOnPage * template_.data.height;
}

double ReportLayout::FooterTop() const {
  return template_.pageHeight - template_.footer.height;
}

bool dsetVELK(TMainDataModule& store, const ReportProgress& progress) {
  TDataSet& rows = store.cdsVELK();
  if (!rows.Active()) rows.Open();
  const int total = rows.RecordCount();
  // The texts come from the store when a page is drawn; the walk keeps the cursor where the
  // report leaves it (on the last row) and gives the user a chance to cancel.
  rows.First();
  int done = 0;
  while (!rows.Eof()) {
    const int step = std::min(kProgressStep, total - done);
    if (step <= 0) break;
    done += step;
    if (done < total) {
      rows.MoveBy(step);
    } else {
      rows.Last();
      rows.Next();
    }
    if (progress && !progress(done, total)) return false;
  }
  return true;
}

std::optional<PreparedReport> PrepareReport(TMainDataModule& store, const ReportProgress& progress,
                                            const ReportClock& clock) {
  const QDateTime startedAt = clock();
  const RegionalSeparators sep = RegionalSeparators::System();
  if (!dsetVELK(store, progress)) return std::nullopt;
  return MakePreparedReport(std::make_shared<StoreReportRows>(store, sep), startedAt);
}

}  // namespace velk
