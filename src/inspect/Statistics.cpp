/*
 * Groups the snapshot's readings by material in one pass over the rows. For each material it keeps
 * a Welford accumulator, the thinnest and thickest reading, and its class counts. Each material is
 * then folded into group 0, the whole project, by merging accumulators and group figures, so the
 * rows are read only once. GroupTexts turns a group into display texts, and MillimetreText formats
 * the mean and the deviation.
 */
#include "inspect/Statistics.h"

#include <algorithm>
#include <cmath>

namespace velk {

namespace {

// Mean and deviation in one pass (Welford): stable for a million readings of nearly equal value.
struct Accumulator {
  int count = 0;
  double mean = 0;
  double m2 = 0;
  void add(double x) {
    // Example: adding 2 then 4 gives mean 2 and m2 0 after the first. The second gives delta 2,
    // mean 3 and m2 += 2·(4−3) = 2, so the variance m2/(n−1) is 2.
    ++count;
    const double delta = x - mean;
    mean += delta / count;
    m2 += delta * (x - mean);
  }
  void merge(const Accumulator& o) {
    if (o.count == 0) return;
    if (count == 0) {
      *this = o;
      return;
    }
    // Parallel merge: the combined m2 adds a cross term delta²·n₁·n₂/n. Merging {2} with {4} gives
    // mean 2+2·1/2 = 3 and m2 0+0+4·(1·1/2) = 2, the same as adding both in order. The product is
    // taken in double so large counts cannot overflow int.
    const int n = count + o.count;
    const double delta = o.mean - mean;
    mean += delta * o.count / n;
    m2 += o.m2 + delta * delta * (static_cast<double>(count) * o.count / n);
    count = n;
  }
};

ReadingRef RefOf(const Readings& r, int position) {
  const auto i = static_cast<size_t>(position);
  return {r.H[i], position, r.Number[i], r.DateTime[i], r.Accuracy[i]};
}

// The earlier of two equal readings wins, so the reference does not depend on how groups merge.
void KeepThinnest(std::optional<ReadingRef>& kept, const ReadingRef& candidate) {
  if (!kept || candidate.H < kept->H || (candidate.H == kept->H && candidate.position < kept->position))
    kept = candidate;
}
void KeepThickest(std::optional<ReadingRef>& kept, const ReadingRef& candidate) {
  if (!kept || candidate.H > kept->H || (candidate.H == kept->H && candidate.position < kept->position))
    kept = candidate;
}

void Finish(GroupStatistics& g, const Accumulator& a) {
  g.count = a.count;
  // A mean needs one reading, a deviation two. The max guards sqrt against a tiny negative m2 left
  // by rounding.
  if (a.count > 0) g.mean = a.mean;
  if (a.count > 1) g.standardDeviation = std::sqrt(std::max(0.0, a.m2 / (a.count - 1)));
}

QString DateTimeText(double value, const RegionalSeparators& sep) {
  if (std::isnan(value)) return {};
  return TMainDataModule::DateText(value) + QStringLiteral("      ") + TMainDataModule::TimeText(value, sep);
}

}  // namespace

std::optional<double> GroupStatistics::BelowMinimumShare() const {
  if (rated == 0) return std::nullopt;
  return static_cast<double>(belowMinimum) / rated;
}

std::vector<GroupStatistics> ComputeStatistics(const Readings& readings) {
  const size_t materials = readings.materials.size();
  // Slot 0 is the whole project and material m sits at m+1, while sums is indexed by m alone.
  std::vector<GroupStatistics> groups(materials + 1);
  std::vector<Accumulator> sums(materials);
  groups[0].wholeProject = true;
  for (size_t m = 0; m < materials; ++m) groups[m + 1].material = readings.materials[m];

  for (int position = 0; position < readings.size(); ++position) {
    const auto i = static_cast<size_t>(position);
    GroupStatistics& g = groups[static_cast<size_t>(readings.material[i]) + 1];
    ++g.rows;
    const double h = readings.H[i];
    // A row without a thickness still counts in rows but takes no part in any figure or class
    // count.
    if (std::isnan(h)) continue;
    sums[static_cast<size_t>(readings.material[i])].add(h);
    const ReadingRef ref = RefOf(readings, position);
    KeepThinnest(g.minimum, ref);
    KeepThickest(g.maximum, ref);
    g.finestPlaces = std::max(g.finestPlaces, ThicknessPlaces(readings.Accuracy[i]));
    if (readings.thicknessClass[i] == ThicknessClass::BelowMinimum) ++g.belowMinimum;
    if (readings.thicknessClass[i] == ThicknessClass::BelowNominal) ++g.belowNominal;
  }

  GroupStatistics& whole = groups[0];
  Accumulator all;
  for (size_t m = 0; m < materials; ++m) {
    GroupStatistics& g = groups[m + 1];
    Finish(g, sums[m]);
    // Rated is all or nothing per material: when its limits carry a minimum, every reading of that
    // material counts as rated.
    if (readings.limits.ForMaterial(g.material).minimum) g.rated = g.count;
    all.merge(sums[m]);
    whole.rows += g.rows;
    whole.rated += g.rated;
    whole.belowMinimum += g.belowMinimum;
    whole.belowNominal += g.belowNominal;
    whole.finestPlaces = std::max(whole.finestPlaces, g.finestPlaces);
    // Positions are global, so the tie rule still picks the earliest row across materials.
    if (g.minimum) KeepThinnest(whole.minimum, *g.minimum);
    if (g.maximum) KeepThickest(whole.maximum, *g.maximum);
  }
  // The whole-project mean and deviation come from the merged accumulators, not from averaging the
  // group means.
  Finish(whole, all);
  return groups;
}

QString MillimetreText(double hMetres, int places, const RegionalSeparators& sep) {
  places = std::clamp(places, 0, 18);
  QString text = QString::number(hMetres * 1000.0, 'f', places);
  // At 2 places, −0.001 mm prints "-0.00", which has no digit 1–9, so the sign is dropped; "-0.01"
  // keeps its sign.
  const bool nonZero = std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'1' && c <= u'9'; });
  if (text.startsWith(QLatin1Char('-')) && !nonZero) text.remove(0, 1);  // no "-0,00"
  text.replace(QLatin1Char('.'), sep.decimal);
  return text;
}

GroupStatisticsTexts GroupTexts(const GroupStatistics& group, const RegionalSeparators& sep) {
  GroupStatisticsTexts t;
  t.group = group.wholeProject ? QStringLiteral("*") : group.material;
  t.count = QString::number(group.count);
  if (group.minimum) {
    // The thinnest and thickest readings are printed with their own row's accuracy and trimmed of
    // surrounding whitespace.
    t.minimum = TMainDataModule::ThicknessText(group.minimum->Accuracy, group.minimum->H, sep).trimmed();
    t.minimumNumber = TMainDataModule::NumberText(group.minimum->Number);
    t.minimumDateTime = DateTimeText(group.minimum->DateTime, sep);
  }
  if (group.maximum)
    t.maximum = TMainDataModule::ThicknessText(group.maximum->Accuracy, group.maximum->H, sep).trimmed();
  if (group.mean) t.mean = MillimetreText(*group.mean, kStatisticsPlaces, sep);
  if (group.standardDeviation) t.standardDeviation = MillimetreText(*group.standardDeviation, kStatisticsPlaces, sep);
  // The share is shown only when rated > 0, which keeps BelowMinimumShare() from being empty when
  // dereferenced. For example, 3 of 24 rated gives 12.5, printed "12,5" with a comma separator.
  if (group.rated > 0) {
    t.belowMinimum = QString::number(group.belowMinimum);
    t.belowMinimumShare =
        QString::number(*group.BelowMinimumShare() * 100.0, 'f', 1).replace(QLatin1Char('.'), sep.decimal);
  }
  return t;
}

}  // namespace velk
