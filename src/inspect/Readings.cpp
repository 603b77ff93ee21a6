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
  return ReadingsOf(ReadProjectRows(store));
}

Readings ReadingsOf(ProjectRows rows) {
  Readings r;
  r.limits = std::move(rows.limits);
  r.H = std::move(rows.H);
  for (double& h : r.H)
    if (!std::isfinite(h)) h = kNaN;
  r.DateTime = std::move(rows.DateTime);
  r.Number = std::move(rows.Number.values);
  r.Accuracy.resize(r.H.size());
  for (size_t i = 0; i < r.H.size(); ++i) r.Accuracy[i] = rows.ShownAccuracy(i);
  r.material = std::move(rows.material);
  r.materials = std::move(rows.materials);
  r.thicknessClass.assign(r.H.size(), ThicknessClass::Unrated);
  if (r.limits.IsEmpty()) return r;
  std::vector<LimitPair> limits;
  for (const QString& material : r.materials) limits.push_back(r.limits.ForMaterial(material));
  for (size_t i = 0; i < r.H.size(); ++i)
    r.thicknessClass[i] = LimitsLookup::Classify(limits[static_cast<size_t>(r.material[i])], r.Accuracy[i], r.H[i]);
  return r;
}

}  // namespace velk
