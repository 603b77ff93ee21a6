#pragma once
// The project frozen at one moment, unfinished edits included. The bytes of its file are made from it on
// any thread: a recovery copy is written by a worker while the window goes on.
#include <QByteArray>
#include <cstdint>

#include "project/DataSet.h"
#include "project/ProjectDetails.h"

namespace velk {

class TMainDataModule;

class ProjectSnapshot {
 public:
  // The store's content as it stands; costs a copy of the rows on this thread.
  static ProjectSnapshot Of(const TMainDataModule& store);
  // The same in the memory of an earlier snapshot nobody else holds (see TDataSet::Snapshot).
  static ProjectSnapshot Of(const TMainDataModule& store, ProjectSnapshot recycled);
  // The bytes WriteProjectFile writes for this content.
  QByteArray FileImage() const;
  int MeasurementCount() const { return velk_.RecordCount(); }

 private:
  DataSetSnapshot desc_;
  bool descActive_ = false;
  DataSetSnapshot velk_;
  ProjectDetailValues details_;  // the labels of the rows the snapshot holds
};

// Grows with every change of the store's content (rows, description, details, values being typed): two equal
// readings mean nothing changed in between, however the change counter moved.
uint64_t ContentRevision(const TMainDataModule& store);

}  // namespace velk
