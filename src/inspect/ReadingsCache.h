#pragma once
// The readings snapshot of the open project, kept for the statistics tab and the chart: it is
// dropped whenever the rows or the limits change and read again only when a view asks for it,
// so a download of many rows costs one read, not one per row.
#include <QObject>
#include <memory>

#include "base/ListenerList.h"
#include "inspect/Readings.h"
#include "project/DataSet.h"

namespace velk {

class ReadingsCache : public QObject, private DataSetObserver {
  Q_OBJECT
 public:
  // The store must outlive the cache.
  explicit ReadingsCache(TMainDataModule& store, QObject* parent = nullptr);
  ~ReadingsCache() override;

  const Readings& Current();
  bool IsStale() const { return !readings_; }

 signals:
  // The rows or the limits changed; Current() reads them again. Posted once per turn of the event
  // loop, however many rows changed.
  void changed();

 private:
  void Invalidate();
  void RowsReset() override { Invalidate(); }
  void RowInserted(int) override { Invalidate(); }
  void RowRemoved(int) override { Invalidate(); }
  void RowChanged(int) override { Invalidate(); }
  void CurrentRowChanged(int) override {}

  TMainDataModule& store_;
  std::unique_ptr<Readings> readings_;
  ListenerRegistration limitsListener_;
  ObserverRegistration registration_;
  bool signalPosted_ = false;
};

}  // namespace velk
