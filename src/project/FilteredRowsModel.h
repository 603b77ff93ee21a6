#pragma once
// The rows of the measurement grid's model that its filter lets through, in their order. Without a
// filter it passes every row and every signal on as they are. With one it keeps the positions of the
// rows shown and follows the model: a row added, changed or removed is shown or hidden at once.
//
// A search text over many rows is looked for a slice at a time, between the turns of the event loop, so that
// typing never waits for a whole pass; the rows shown change once the pass is done.
#include <QAbstractProxyModel>
#include <memory>
#include <vector>

#include "project/RowFilter.h"

namespace velk {

class TMainDataModule;
class MeasurementTableModel;

class FilteredRowsModel : public QAbstractProxyModel {
  Q_OBJECT
 public:
  // The store and the model must outlive this one.
  FilteredRowsModel(TMainDataModule& store, MeasurementTableModel& rows, QObject* parent = nullptr);
  ~FilteredRowsModel() override;

  // Shows the rows the terms pass (every row for empty terms).
  void SetTerms(const RowFilterTerms& terms);
  const RowFilterTerms& Terms() const { return terms_; }
  bool IsFiltering() const { return filtering_; }
  // True while a search over many rows is under way (the rows shown are still those of the terms before).
  bool IsWorking() const { return run_ != nullptr; }

  // The row of this model that shows the measurement at a 0-based store position; -1 when it is hidden.
  int ShownRow(int position) const;
  // The store position a row of this model shows; -1 outside the rows.
  int StorePosition(int shownRow) const;
  int ShownCount() const { return rowCount(); }
  int TotalCount() const;

  QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
  QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  QModelIndex sibling(int row, int column, const QModelIndex& idx) const override;

 signals:
  // The rows shown were worked out anew (a filter applied, the model reset).
  void shownRowsChanged();

 private:
  struct Run;
  void ConnectSource();
  void Refilter();
  // Works the rows out for the current terms: at once, or a slice at a time for a search text over many rows.
  void Filter(const std::vector<int>* among);
  void RunSlice();
  void RestartRun();
  void Show(std::vector<int> shown);
  void ScheduleRefilter();
  void OnRowsAboutToBeInserted(int first, int last);
  void OnRowsInserted(int first, int last);
  void OnRowsAboutToBeRemoved(int first, int last);
  void OnRowsRemoved();
  void OnDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles);
  void OnHeaderDataChanged(Qt::Orientation orientation, int first, int last);
  // The first entry of shown_ at or after a store position.
  std::vector<int>::const_iterator LowerBound(int position) const;
  void RecheckRow(int position);

  TMainDataModule& store_;
  MeasurementTableModel& rows_;
  RowFilterTerms terms_;
  RowFilterTerms shownTerms_;  // the terms shown_ was worked out for
  bool filtering_ = false;
  std::unique_ptr<Run> run_;
  std::vector<int> shown_;  // store positions, ascending, while filtering
  int removedFirst_ = 0;    // the shown rows a removal of the model's rows takes with it
  int removedCount_ = 0;
  bool refilterPending_ = false;
};

}  // namespace velk
