#pragma once
// The measurement grid's item model over cdsVELK: one column per visible field, the display texts
// of the project store, and the dataset's cursor as the current row.
//
// With thickness limits set it also colours the rows against them and, with a nominal, shows the
// thinning in one further column. A row's comment is its tooltip and marks its row header. The
// point labels ("Точка") are one more, editable column, shown while the project has labels or the
// window asks for it.
#include <QAbstractTableModel>
#include <QVariant>

#include "base/ListenerList.h"
#include "project/DataSet.h"
#include "project/MeasurementColumns.h"
#include "project/ThicknessLimits.h"

namespace velk {

class TMainDataModule;

class MeasurementTableModel : public QAbstractTableModel, private DataSetObserver {
  Q_OBJECT
 public:
  // The display width of a column in characters (int), for sizing the grid's columns.
  static constexpr int DisplayWidthRole = Qt::UserRole + 1;
  // Vertical header: true when the row has a comment (the row header marks it).
  static constexpr int HasCommentRole = Qt::UserRole + 2;
  // Any cell: the row's ThicknessClass as an int.
  static constexpr int ThicknessClassRole = Qt::UserRole + 3;

  // The store must outlive the model.
  explicit MeasurementTableModel(TMainDataModule& store, QObject* parent = nullptr);
  ~MeasurementTableModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Sets a point label; a label the store refuses is told through editRefused and not set.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  // The column "Точка": shown while the project has point labels or while it is asked for.
  void setPointColumnRequested(bool requested);
  bool pointColumnRequested() const { return pointRequested_; }
  int pointColumn() const;  // -1 while hidden

  // The grid's columns are those of kGridColumns that are shown, in that order: "Утонение, %" while some
  // nominal thickness is set, "Точка" while pointColumn() says so, the others always.
  MeasurementColumnId columnId(int column) const;  // of a column of the view (one that exists)
  int columnOf(MeasurementColumnId id) const;      // the view's column that shows it; -1 while hidden
  static int DisplayWidth(MeasurementColumnId id);
  static QString DisplayLabel(MeasurementColumnId id);
  static Qt::Alignment Alignment(MeasurementColumnId id);

  // The row backgrounds for readings below their minimum and below their nominal (QColor or QBrush,
  // chosen by the window); without them rows keep the view's own background.
  void setLimitBackgrounds(const QVariant& belowMinimum, const QVariant& belowNominal);
  // The thinning text of a row, "" without a nominal or a thickness: one decimal, regional separator.
  QString thinningText(int row) const;

  int currentRow() const;  // -1 when there is no current row
  // Moves the dataset's cursor to the row at a 0-based position (a clicked row).
  void setCurrentRow(int position);

 signals:
  void currentRowChanged(int position);
  // A point label typed into the grid was refused; the message says why.
  void editRefused(const QString& message);

 private:
  void RowsReset() override;
  void RowInserted(int position) override;
  void RowRemoved(int position) override;
  void RowChanged(int position) override;
  void CurrentRowChanged(int position) override;

  void LimitsChanged();
  void PointLabelsChanged();
  bool PointColumnWanted() const;
  bool Shows(MeasurementColumnId id) const;
  int ShownBefore(MeasurementColumnId id) const;  // the shown columns left of where `id` is or would be
  ThicknessClass classOf(int row) const;
  QString commentOf(int row) const;

  TMainDataModule& store_;
  LimitsLookup limits_;
  QVariant belowMinimumBackground_;
  QVariant belowNominalBackground_;
  ListenerRegistration limitsListener_;
  ListenerRegistration labelsListener_;
  bool pointRequested_ = false;
  bool pointShown_ = false;
  int rows_ = 0;  // the row count the views were last told about
  int current_ = -1;
  ObserverRegistration registration_;  // unregisters first, whichever of the model and the store goes first
};

}  // namespace velk
