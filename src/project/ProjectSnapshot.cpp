/*
 * Freezes the store's description, measurement rows and details into a ProjectSnapshot that can
 * later become file bytes. ContentRevision adds up the store's three revision counters.
 */
#include "project/ProjectSnapshot.h"

#include <utility>

#include "project/MainDataModule.h"
#include "project/ProjectFile.h"

namespace velk {

ProjectSnapshot ProjectSnapshot::Of(const TMainDataModule& store) {
  return Of(store, ProjectSnapshot());
}

ProjectSnapshot ProjectSnapshot::Of(const TMainDataModule& store, ProjectSnapshot recycled) {
  ProjectSnapshot snapshot;
  snapshot.desc_ = store.cdsDesc().Snapshot();
  snapshot.descActive_ = store.cdsDesc().Active();
  // Only the rows reuse the recycled snapshot's memory; the description is always copied anew.
  snapshot.velk_ = store.cdsVELK().Snapshot(std::move(recycled.velk_));
  snapshot.details_ = store.Details().Values();
  return snapshot;
}

QByteArray ProjectSnapshot::FileImage() const {
  // An inactive description table is written as one with zero records.
  return FileImageOf(DescPacket(desc_, descActive_ ? desc_.RecordCount() : 0, details_), velk_.Packet());
}

uint64_t ContentRevision(const TMainDataModule& store) {
  return store.cdsVELK().Revision() + store.cdsDesc().Revision() + store.Details().Revision();
}

}  // namespace velk
