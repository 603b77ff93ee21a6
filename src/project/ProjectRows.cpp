/*
 * Reads a project's rows into ProjectRows column by column, either from a store that already holds
 * the open project or from a file opened in a private store. ReadProjectRowsFile opens the file,
 * reads it through ReadProjectRows, then closes it without writing anything back. A file that does
 * not open throws ProjectReadError, whose message names the file.
 */
#include "project/ProjectRows.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>

#include "project/MainDataModule.h"

namespace velk {

namespace {

IntegerRowColumn ReadIntegers(const TDataSet& ds, int field) {
  return {ds.IntegerColumn(field, 0), ds.NullColumn(field)};
}

QString DescriptionOf(const TDataSet& desc) {
  // A description table with no records, or a first comment that is not text, gives an empty
  // description.
  const TFieldValue text = desc.RecordCount() > 0 ? desc.ValueAt(0, cdsDescComment) : TFieldValue{};
  const QString* description = std::get_if<QString>(&text);
  return description ? *description : QString();
}

QString ReadErrorText(const QString& path, const QString& reason) {
  const QString shown = QDir::toNativeSeparators(path);
  // The store's own reasons for a file already name it.
  if (reason.contains(shown)) return reason;
  return QStringLiteral("Не удалось прочитать проект «%1»: %2").arg(shown, reason);
}

}  // namespace

double ProjectRows::Millimetres(size_t row) const {
  // Any non-finite stored value is shown as NaN, like a null; a stored 0.0125 m gives 12.5.
  return std::isfinite(H[row]) ? H[row] * 1000.0 : kNone;
}

ProjectRows ReadProjectRows(const TMainDataModule& store, RowComments comments) {
  ProjectRows rows;
  rows.fileName = store.FileName();
  // With no project open, only the file name is filled in and every column stays empty.
  if (!store.IsProjectOpen()) return rows;
  rows.limits = store.Details().Limits();
  rows.details = store.Details().ReportDetails();
  rows.description = DescriptionOf(store.cdsDesc());
  rows.hasLabels = store.Details().HasPointLabels();
  const TDataSet& ds = store.cdsVELK();
  rows.DateTime = ds.RealColumn(cdsVELKDateTime, ProjectRows::kNone);
  rows.H = ds.RealColumn(cdsVELKH, ProjectRows::kNone);
  rows.dateTimeNull = ds.NullColumn(cdsVELKDateTime);
  rows.hNull = ds.NullColumn(cdsVELKH);
  rows.Number = ReadIntegers(ds, cdsVELKNumber);
  rows.StuffVelocity = ReadIntegers(ds, cdsVELKStuffVelocity);
  rows.PECType = ReadIntegers(ds, cdsVELKPECType);
  rows.Accuracy = ReadIntegers(ds, cdsVELKAccuracy);
  rows.material = ds.TextIndexColumn(cdsVELKStuffName, rows.materials);
  rows.labels = store.Details().PointLabelColumn();
  // The label column is padded with empty strings, or cut, to the row count, so that labels[row]
  // is valid for every row.
  rows.labels.resize(rows.DateTime.size());
  // Without RowComments::With the comments vector stays empty, not one empty string per row.
  if (comments == RowComments::With) rows.comments = ds.TextColumn(cdsVELKComment);
  return rows;
}

ProjectReadError::ProjectReadError(const QString& path, const QString& reason)
    : std::runtime_error(ReadErrorText(path, reason).toStdString()) {}

ProjectRows ReadProjectRowsFile(const QString& path, RowComments comments) {
  // The path is made absolute first, so the store and the error message both see the full path.
  const QString full = QFileInfo(path).absoluteFilePath();
  TMainDataModule store;
  // The store takes no lock; the lock belongs to the project's life cycle, which is not run here.
  if (!store.OpenProject(full)) throw ProjectReadError(full, store.LastError());
  ProjectRows rows = ReadProjectRows(store, comments);
  // Closing without a file name writes nothing back.
  store.DiscardProject();
  return rows;
}

}  // namespace velk
