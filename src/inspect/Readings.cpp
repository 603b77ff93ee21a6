/*
 * Builds the snapshot by reading whole columns of cdsVELK at once, turning every non-finite
 * thickness into NaN and indexing material names, then classifying each row against its material's
 * limit pair. When the project has no limits, the classification step is skipped and every row
 * stays Unrated.
 */
#include "inspect/Readings.h"

#include <QHash>
#include <cmath>
#include <limits>

namespace velk {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

bool Readings::HasThickness(int position) const {
  return !std::isnan(H[static_cast<size_t>(position)]);
}

int ThicknessPlaces(int32_t accuracy) {
  return accuracy >= 0 && accuracy <= 18 ? accuracy : 2;
}

Readings ReadReadings(const TMainDataModule& store) {
  Readings r;
  if (!store.IsProjectOpen()) return r;
  r.limits = store.Limits();
  const TDataSet& ds = store.cdsVELK();
  r.H = ds.RealColumn(cdsVELKH, kNaN);
  // Infinite values become NaN too, so HasThickness and the statistics treat them as rows without
  // a thickness.
  for (double& h : r.H)
    if (!std::isfinite(h)) h = kNaN;
  r.DateTime = ds.RealColumn(cdsVELKDateTime, kNaN);
  r.Number = ds.IntegerColumn(cdsVELKNumber, 0);
  r.Accuracy = ds.IntegerColumn(cdsVELKAccuracy, 0);
  r.material = ds.TextIndexColumn(cdsVELKStuffName, r.materials);
  r.thicknessClass.assign(r.H.size(), ThicknessClass::Unrated);
  if (r.limits.IsEmpty()) return r;
  std::vector<LimitPair> limits;
  // Limits are resolved once per material rather than per row, and each row's material index then
  // picks its pair.
  for (const QString& material : r.materials) limits.push_back(r.limits.ForMaterial(material));
  for (size_t i = 0; i < r.H.size(); ++i)
    r.thicknessClass[i] = LimitsLookup::Classify(limits[static_cast<size_t>(r.material[i])], r.Accuracy[i], r.H[i]);
  return r;
}

}  // namespace velk
