#include "inspect/Readings.h"

#include <QHash>
#include <cmath>
#include <limits>

namespace velk {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double RealOr(const TFieldValue& value, double fallback) {
  const double* v = std::get_if<double>(&value);
  return v && std::isfinite(*v) ? *v : fallback;
}

int32_t IntegerOr(const TFieldValue& value, int32_t fallback) {
  const int32_t* v = std::get_if<int32_t>(&value);
  return v ? *v : fallback;
}

// Interns material names as indices. Consecutive rows mostly share one material, so the last
// name is tried before the hash.
class MaterialIndex {
 public:
  explicit MaterialIndex(std::vector<QString>& names) : names_(names) {}
  int32_t of(const TFieldValue& value) {
    static const QString kNone;
    const QString* name = std::get_if<QString>(&value);
    const QString& key = name ? *name : kNone;
    if (last_ >= 0 && names_[static_cast<size_t>(last_)] == key) return last_;
    auto it = index_.constFind(key);
    if (it == index_.cend()) {
      it = index_.insert(key, static_cast<int32_t>(names_.size()));
      names_.push_back(key);
    }
    last_ = *it;
    return last_;
  }

 private:
  std::vector<QString>& names_;
  QHash<QString, int32_t> index_;
  int32_t last_ = -1;
};

}  // namespace

bool TReadings::HasThickness(int position) const {
  return !std::isnan(H[static_cast<size_t>(position)]);
}

int ThicknessPlaces(int32_t accuracy) {
  return accuracy >= 0 && accuracy <= 18 ? accuracy : 2;
}

TReadings ReadReadings(const TMainDataModule& store) {
  TReadings r;
  if (!store.IsProjectOpen()) return r;
  r.Limits = store.Limits();
  const TDataSet& ds = store.cdsVELK();
  const int rows = ds.RecordCount();
  const auto n = static_cast<size_t>(rows);
  r.H.resize(n);
  r.DateTime.resize(n);
  r.Number.resize(n);
  r.Accuracy.resize(n);
  r.Material.resize(n);
  r.Class.resize(n);
  const TLimitsLookup lookup(r.Limits);
  MaterialIndex materials(r.Materials);
  for (int position = 0; position < rows; ++position) {
    const auto i = static_cast<size_t>(position);
    r.H[i] = RealOr(ds.ValueAt(position, fH), kNaN);
    r.DateTime[i] = RealOr(ds.ValueAt(position, fDateTime), kNaN);
    r.Number[i] = IntegerOr(ds.ValueAt(position, fNumber), 0);
    r.Accuracy[i] = IntegerOr(ds.ValueAt(position, fAccuracy), 0);
    r.Material[i] = materials.of(ds.ValueAt(position, fStuffName));
    r.Class[i] = lookup.Classify(r.Materials[static_cast<size_t>(r.Material[i])], r.Accuracy[i], r.H[i]);
  }
  return r;
}

}  // namespace velk
