/*
 * Gives report cell texts in two ways behind ReportRows: a packed table filled from a file, and a
 * live view of the store's rows. PreparedReport stamps them with regional date and time texts, and
 * takes its page count from the summary when there is one, else from ReportLayout by row count.
 */
#include "output/PreparedReport.h"

#include <QLocale>

#include "output/ReportLayout.h"
#include "output/SummaryReport.h"

namespace velk {

void ReportTextTable::AppendCell(QStringView text) {
  chars_.append(text);
  // ends_ keeps each cell's running end offset: cells "ab" and "c" give ends 2 and 3, so cell 1
  // spans 2 to 3.
  ends_.push_back(chars_.size());
}

int ReportTextTable::RowCount() const {
  // A last row with fewer cells than a full row is not counted.
  return static_cast<int>(ends_.size() / kReportColumnCount);
}

QString ReportTextTable::Cell(int row, int column) const {
  const size_t index = size_t(row) * kReportColumnCount + size_t(column);
  if (row < 0 || column < 0 || column >= kReportColumnCount || index >= ends_.size()) return {};
  const qsizetype begin = index == 0 ? 0 : ends_[index - 1];
  return chars_.mid(begin, ends_[index] - begin);
}

void ReportTextTable::Reserve(qsizetype rows, qsizetype characters) {
  ends_.reserve(size_t(rows) * kReportColumnCount);
  chars_.reserve(characters);
}

StoreReportRows::StoreReportRows(const TMainDataModule& store, const RegionalSeparators& sep)
    : store_(store), sep_(sep), count_(store.cdsVELK().RecordCount()) {}

int StoreReportRows::RowCount() const {
  return count_;
}

QString StoreReportRows::Cell(int row, int column) const {
  if (row < 0 || row >= count_ || column < 0 || column >= kReportColumnCount) return {};
  return store_.FieldText(row, ReportColumnField(column), sep_);
}

int PreparedReport::PageCount() const {
  if (summary) return summary->PageCount();
  return ReportLayout().PageCount(RowCount());
}

QString TimeOfDayFormat(const QLocale& locale) {
  const QString format = locale.timeFormat(QLocale::LongFormat);
  QString result;
  bool quoted = false;
  for (const QChar c : format) {
    if (c == QLatin1Char('\'')) quoted = !quoted;
    // Outside quotes each 't' is dropped: "HH:mm:ss t" becomes "HH:mm:ss ", and simplified()
    // removes the trailing blank.
    if (!quoted && c == QLatin1Char('t')) continue;  // the time-zone name
    result += c;
  }
  return result.simplified();
}

PreparedReport MakePreparedReport(std::shared_ptr<const ReportRows> rows, const QDateTime& at) {
  const QLocale locale = QLocale::system();
  return PreparedReport{std::move(rows), at, locale.toString(at.date(), QLocale::ShortFormat),
                        locale.toString(at.time(), TimeOfDayFormat(locale)), nullptr};
}

}  // namespace velk
