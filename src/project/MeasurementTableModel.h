#pragma once
// The measurement grid's item model over cdsVELK: one column per visible field, the display texts
// of the project store, and the dataset's cursor as the current row.
#include <QAbstractTableModel>

#include "project/DataSet.h"

namespace velk {

class TMainDataModule;

class MeasurementTableModel : public QAbstractTableModel, private TDataSetObserver {
  Q_OBJECT
 public:
  // The display width of a column in characters (int), for sizing the grid's columns.
  static constexpr int DisplayWidthRole = Qt::UserRole + 1;

  // The store must outlive the model.
  explicit MeasurementTableModel(TMainDataModule& store, QObject* parent = nullptr);
  ~MeasurementTableModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  static int DisplayWidth(int column);  // 0 for a column that does not exist
  static QString DisplayLabel(int column);
  static Qt::Alignment Alignment(int column);
  static int FieldOfColumn(int column);  // the cdsVELK field a column shows, -1 if none

  int currentRow() const;  // -1 when there is no current row
  // Moves the dataset's cursor to the row at a 0-based position (a clicked row).
  void setCurrentRow(int position);

 signals:
  void currentRowChanged(int position);

 private:
  void RowsReset() override;
  void RowInserted(int position) override;
  void RowRemoved(int position) override;
  void RowChanged(int position) override;
  void CurrentRowChanged(int position) override;

  TMainDataModule& store_;
  int rows_ = 0;  // the row count the views were last told about
  int current_ = -1;
  TObserverRegistration registration_;  // unregisters first, whichever of the model and the store goes first
};

}  // namespace velk
