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
  if (!kept || candidate.H < kept->H || (candidate.H == kept->H && candidate.Position < kept->Position))
    kept = candidate;
}
void KeepThickest(std::optional<ReadingRef>& kept, const ReadingRef& candidate) {
  if (!kept || candidate.H > kept->H || (candidate.H == kept->H && candidate.Position < kept->Position))
    kept = candidate;
}

void Finish(GroupStatistics& g, const Accumulator& a) {
  g.Count = a.count;
  if (a.count > 0) g.Mean = a.mean;
  if (a.count > 1) g.StandardDeviation = std::sqrt(std::max(0.0, a.m2 / (a.count - 1)));
}

QString DateTimeText(double value, const RegionalSeparators& sep) {
  if (std::isnan(value)) return {};
  return TMainDataModule::DateText(value) + QStringLiteral("      ") + TMainDataModule::TimeText(value, sep);
}

}  // namespace

std::optional<double> GroupStatistics::BelowMinimumShare() const {
  if (Rated == 0) return std::nullopt;
  return static_cast<double>(BelowMinimum) / Rated;
}

std::vector<GroupStatistics> ComputeStatistics(const Readings& readings) {
  const size_t materials = readings.Materials.size();
  std::vector<GroupStatistics> groups(materials + 1);
  std::vector<Accumulator> sums(materials);
  groups[0].WholeProject = true;
  for (size_t m = 0; m < materials; ++m) groups[m + 1].Material = readings.Materials[m];

  for (int position = 0; position < readings.size(); ++position) {
    const auto i = static_cast<size_t>(position);
    GroupStatistics& g = groups[static_cast<size_t>(readings.Material[i]) + 1];
    ++g.Rows;
    const double h = readings.H[i];
    if (std::isnan(h)) continue;
    sums[static_cast<size_t>(readings.Material[i])].add(h);
    const ReadingRef ref = RefOf(readings, position);
    KeepThinnest(g.Minimum, ref);
    KeepThickest(g.Maximum, ref);
    g.FinestPlaces = std::max(g.FinestPlaces, ThicknessPlaces(readings.Accuracy[i]));
    if (readings.Class[i] == ThicknessClass::BelowMinimum) ++g.BelowMinimum;
    if (readings.Class[i] == ThicknessClass::BelowNominal) ++g.BelowNominal;
  }

  GroupStatistics& whole = groups[0];
  Accumulator all;
  for (size_t m = 0; m < materials; ++m) {
    GroupStatistics& g = groups[m + 1];
    Finish(g, sums[m]);
    if (readings.Limits.ForMaterial(g.Material).Minimum) g.Rated = g.Count;
    all.merge(sums[m]);
    whole.Rows += g.Rows;
    whole.Rated += g.Rated;
    whole.BelowMinimum += g.BelowMinimum;
    whole.BelowNominal += g.BelowNominal;
    whole.FinestPlaces = std::max(whole.FinestPlaces, g.FinestPlaces);
    if (g.Minimum) KeepThinnest(whole.Minimum, *g.Minimum);
    if (g.Maximum) KeepThickest(whole.Maximum, *g.Maximum);
  }
  Finish(whole, all);
  return groups;
}

QString MillimetreText(double hMetres, int places, const RegionalSeparators& sep) {
  places = std::clamp(places, 0, 18);
  QString text = QString::number(hMetres * 1000.0, 'f', places);
  const bool nonZero = std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'1' && c <= u'9'; });
  if (text.startsWith(QLatin1Char('-')) && !nonZero) text.remove(0, 1);  // no "-0,00"
  text.replace(QLatin1Char('.'), sep.decimal);
  return text;
}

GroupStatisticsTexts GroupTexts(const GroupStatistics& group, const RegionalSeparators& sep) {
  GroupStatisticsTexts t;
  t.Group = group.WholeProject ? QStringLiteral("*") : group.Material;
  t.Count = QString::number(group.Count);
  if (group.Minimum) {
    t.Minimum = TMainDataModule::ThicknessText(group.Minimum->Accuracy, group.Minimum->H, sep).trimmed();
    t.MinimumNumber = TMainDataModule::NumberText(group.Minimum->Number);
    t.MinimumDateTime = DateTimeText(group.Minimum->DateTime, sep);
  }
  if (group.Maximum)
    t.Maximum = TMainDataModule::ThicknessText(group.Maximum->Accuracy, group.Maximum->H, sep).trimmed();
  if (group.Mean) t.Mean = MillimetreText(*group.Mean, kStatisticsPlaces, sep);
  if (group.StandardDeviation) t.StandardDeviation = MillimetreText(*group.StandardDeviation, kStatisticsPlaces, sep);
  if (group.Rated > 0) {
    t.BelowMinimum = QString::number(group.BelowMinimum);
    t.BelowMinimumShare =
        QString::number(*group.BelowMinimumShare() * 100.0, 'f', 1).replace(QLatin1Char('.'), sep.decimal);
  }
  return t;
}

}  // namespace velk
