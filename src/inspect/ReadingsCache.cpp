/*
 * Drops the snapshot on any row or limits change and rebuilds it only when Current() is next
 * called. signalPosted_ folds any number of invalidations within one event-loop turn into a single
 * queued changed().
 */
#include "inspect/ReadingsCache.h"

#include <QTimer>

namespace velk {

ReadingsCache::ReadingsCache(TMainDataModule& store, QObject* parent) : QObject(parent), store_(store) {
  registration_ = store_.cdsVELK().AddObserver(this);
  limitsListener_ = store_.Details().AddLimitsListener([this] { Invalidate(); });
}

ReadingsCache::~ReadingsCache() = default;

const Readings& ReadingsCache::Current() {
  if (!readings_) readings_ = std::make_unique<Readings>(ReadReadings(store_));
  return *readings_;
}

void ReadingsCache::Invalidate() {
  readings_.reset();
  if (signalPosted_) return;
  signalPosted_ = true;
  QTimer::singleShot(0, this, [this] {
    // The flag is cleared before emitting, so a change made by a handler of changed() posts a
    // fresh signal.
    signalPosted_ = false;
    emit changed();
  });
}

}  // namespace velk
