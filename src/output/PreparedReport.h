#pragma once
// A prepared report: its rows' cell texts, the moment its preparation started and the texts made of
// that moment. Pages are not kept: the page of a row follows from its position (ReportLayout), and
// a page is drawn when it is shown, printed or written.
#include <QDateTime>
#include <QString>
#include <memory>
#include <vector>

#include "output/ReportTemplate.h"
#include "project/MainDataModule.h"

namespace velk {

class SummaryReport;

// The cell texts of the report's rows, by row (0-based) and report column.
class ReportRows {
 public:
  virtual ~ReportRows() = default;
  virtual int RowCount() const = 0;
  virtual QString Cell(int row, int column) const = 0;
};

// Texts held by the report itself (a report read from a file): one buffer with offsets, so a
// million rows cost their characters and little more.
class ReportTextTable final : public ReportRows {
 public:
  void AppendCell(QStringView text);  // fills the rows left to right, top to bottom
  int RowCount() const override;
  QString Cell(int row, int column) const override;
  void Reserve(qsizetype rows, qsizetype characters);

 private:
  QString chars_;
  std::vector<qsizetype> ends_;  // end of each cell in chars_
};

// The rows of the open project, read through the store's display texts when a page needs them.
// The store must outlive the report and keep its rows while the report is in use (the preview is
// modal and the grid stays detached meanwhile).
class StoreReportRows final : public ReportRows {
 public:
  StoreReportRows(const TMainDataModule& store, const RegionalSeparators& sep);
  int RowCount() const override;
  QString Cell(int row, int column) const override;

 private:
  const TMainDataModule& store_;
  RegionalSeparators sep_;
  int count_;
};

struct PreparedReport {
  std::shared_ptr<const ReportRows> rows;
  QDateTime preparedAt;  // when the preparation started
  QString dateText;      // [DATE]: preparedAt's date in the regional short date format
  QString timeText;      // [TIME]: preparedAt's time of day in the regional short time format
  // The summary report's own parts; nothing for the printed measurement report.
  std::shared_ptr<const SummaryReport> summary;

  int RowCount() const { return rows ? rows->RowCount() : 0; }
  int PageCount() const;
};

// A report over `rows` prepared at `at`; the date and time texts follow the system's regional formats.
PreparedReport MakePreparedReport(std::shared_ptr<const ReportRows> rows, const QDateTime& at);

// The regional format of a time of day on its own: the locale's long time format (with seconds) without
// its time-zone part, which a time of day does not have ("HH:mm:ss t" -> "HH:mm:ss").
QString TimeOfDayFormat(const QLocale& locale);

}  // namespace velk
