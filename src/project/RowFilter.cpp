/*
 * RowMatcher decides which rows of the store's cdsVELK data set pass a set of filter terms. The
 * tests run in order: the material choice, then the limits-or-comment choice, then the search text
 * against the material, the comment, the "№" number and the point label. Matches reads one row's
 * values on the spot. Prepare instead reads whole columns into vectors, one step per call, and
 * PassesPrepared then answers from those vectors. Both paths share the per-material verdicts
 * cached in verdicts_, and MatchingRows picks between the two paths by how many rows are to be
 * looked at.
 */
#include "project/RowFilter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "project/MainDataModule.h"
#include "project/ProjectRows.h"

namespace velk {

namespace {

// Marks a row whose number is not an integer; NumberHits never matches it.
constexpr int32_t kNoNumber = std::numeric_limits<int32_t>::min();
// A missing reading is NaN, which Classify rates Unrated, so such a row never counts as below a
// limit.
constexpr double kNoThickness = std::numeric_limits<double>::quiet_NaN();
// Caps how many label keys one Prepare call resolves, keeping each step short.
constexpr size_t kLabelsFoundPerStep = 8192;

// A null or non-text value gives an empty string.
QString TextOf(const TFieldValue& value) {
  const QString* text = std::get_if<QString>(&value);
  return text ? *text : QString();
}

// The search text as the "№" column could show it: ASCII digits, at most one leading minus.
std::string NumberDigits(const QString& needle) {
  // Eleven characters is the longest int32 text ("-2147483648"). For example, "-12" gives "-12"
  // and "1a" gives nothing.
  if (needle.isEmpty() || needle.size() > 11) return {};
  std::string digits;
  for (int i = 0; i < needle.size(); ++i) {
    const QChar c = needle.at(i);
    if (c.unicode() >= '0' && c.unicode() <= '9')
      digits.push_back(static_cast<char>(c.unicode()));
    else if (c == QLatin1Char('-') && i == 0)
      digits.push_back('-');
    else
      return {};
  }
  // A bare minus would match every negative number.
  return digits == "-" ? std::string() : digits;
}

}  // namespace

bool RowFilterTerms::IsEmpty() const {
  return text.trimmed().isEmpty() && choice == RowChoice::All && !material;
}

bool RowFilterTerms::Narrows(const RowFilterTerms& wider) const {
  // An empty wider text is contained in any text, so any text narrows no text; "А1" narrows "А".
  if (choice != wider.choice || material != wider.material) return false;
  const QString mine = text.trimmed();
  const QString theirs = wider.text.trimmed();
  // A longer text holding the shorter one passes only rows the shorter one passes.
  return mine.contains(theirs, Qt::CaseInsensitive);
}

RowMatcher::RowMatcher(const TMainDataModule& store, RowFilterTerms terms)
    : store_(store), terms_(std::move(terms)), needle_(terms_.text.trimmed()), limits_(store.Details().Limits()) {
  digits_ = NumberDigits(needle_);
}

RowMatcher::~RowMatcher() = default;
RowMatcher::RowMatcher(RowMatcher&&) noexcept = default;

bool RowMatcher::TextHits(const QString& text) const {
  return !text.isEmpty() && text.contains(needle_, Qt::CaseInsensitive);
}

// A label typed in the other keyboard layout ("А1" for "A1") is found as well.
bool RowMatcher::LabelHits(const QString& label) const {
  // Both sides go through PointLabelIdentity so that the layouts compare equal.
  return !label.isEmpty() && PointLabelIdentity(label).contains(PointLabelIdentity(needle_), Qt::CaseInsensitive);
}

bool RowMatcher::NumberHits(int32_t number) const {
  // The search digits match as a substring of the decimal text: "12" hits 112 and 1205, and "-1"
  // hits -15 but not 15.
  if (digits_.empty() || number == kNoNumber) return false;
  // Sixteen bytes hold any int32 text.
  char buffer[16];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
  return std::string_view(buffer, end - buffer).find(digits_) != std::string_view::npos;
}

RowMatcher::MaterialVerdict RowMatcher::VerdictFor(const QString& material) const {
  // The cache is mutable so that the const Matches can fill it; each distinct material is worked
  // out once.
  const auto found = verdicts_.constFind(material);
  if (found != verdicts_.constEnd()) return *found;
  MaterialVerdict verdict;
  verdict.passes = !terms_.material || *terms_.material == material;
  // A material's text hit is the same for all its rows, so it is cached with the verdict.
  verdict.textHit = !needle_.isEmpty() && TextHits(material);
  verdict.limits = limits_.ForMaterial(material);
  verdicts_.insert(material, verdict);
  return verdict;
}

// The limits classes are those the grid colours its rows with. A reading below its minimum is below its
// nominal too when it has one (the minimum never exceeds the nominal).
bool RowMatcher::ChoicePasses(const MaterialVerdict& verdict, double hMetres, int32_t accuracy,
                              const QString& comment) const {
  switch (terms_.choice) {
    case RowChoice::All:
      return true;
    case RowChoice::Commented:
      return !comment.isEmpty();
    case RowChoice::BelowMinimum:
      return LimitsLookup::Classify(verdict.limits, accuracy, hMetres) == ThicknessClass::BelowMinimum;
    case RowChoice::BelowNominal: {
      const ThicknessClass c = LimitsLookup::Classify(verdict.limits, accuracy, hMetres);
      // A row below its minimum also counts as below nominal, but only when its material has a
      // nominal.
      return c == ThicknessClass::BelowNominal || (c == ThicknessClass::BelowMinimum && verdict.limits.nominal);
    }
  }
  return false;
}

bool RowMatcher::Matches(int position) const {
  const TDataSet& ds = store_.cdsVELK();
  if (position < 0 || position >= ds.RecordCount()) return false;
  const MaterialVerdict verdict = VerdictFor(TextOf(ds.ValueAt(position, cdsVELKStuffName)));
  if (!verdict.passes) return false;
  // The comment is read only when the choice or the text needs it.
  const bool needsComment = terms_.choice == RowChoice::Commented || !needle_.isEmpty();
  const QString comment = needsComment ? TextOf(ds.ValueAt(position, cdsVELKComment)) : QString();
  if (terms_.choice == RowChoice::BelowMinimum || terms_.choice == RowChoice::BelowNominal) {
    const TFieldValue h = ds.ValueAt(position, cdsVELKH);
    const TFieldValue accuracy = ds.ValueAt(position, cdsVELKAccuracy);
    const double* metres = std::get_if<double>(&h);
    const int32_t* places = std::get_if<int32_t>(&accuracy);
    if (!ChoicePasses(verdict, metres ? *metres : kNoThickness, places ? *places : kMissingAccuracy, comment))
      return false;
  } else if (!ChoicePasses(verdict, kNoThickness, kMissingAccuracy, comment)) {
    return false;
  }
  // Cheaper tests come first, and the label lookup comes last.
  if (needle_.isEmpty() || verdict.textHit || TextHits(comment)) return true;
  const TFieldValue number = ds.ValueAt(position, cdsVELKNumber);
  const int32_t* n = std::get_if<int32_t>(&number);
  if (n && NumberHits(*n)) return true;
  return LabelHits(store_.Details().PointLabel(position));
}

std::vector<int> RowMatcher::MatchingRows(const std::vector<int>* among) {
  const TDataSet& ds = store_.cdsVELK();
  // An inactive data set has no rows, so nothing passes.
  const int count = ds.Active() ? ds.RecordCount() : 0;
  std::vector<int> shown;
  // A few rows to look through are read one by one; many are read column by column.
  if (among && among->size() < static_cast<size_t>(count) / 64) {
    for (int position : *among)
      if (Matches(position)) shown.push_back(position);
    return shown;
  }
  // Runs every step of Prepare at once.
  while (Prepare()) {
  }
  if (among) {
    shown.reserve(among->size());
    for (int p : *among)
      if (PassesPrepared(p)) shown.push_back(p);
  } else {
    for (int p = 0; p < count; ++p)
      if (PassesPrepared(p)) shown.push_back(p);
  }
  return shown;
}

bool RowMatcher::Prepare() {
  const TDataSet& ds = store_.cdsVELK();
  const bool byLimits = terms_.choice == RowChoice::BelowMinimum || terms_.choice == RowChoice::BelowNominal;
  const bool byText = !needle_.isEmpty();
  switch (step_) {
    case Step::Materials: {
      std::vector<QString> materials;
      // Each row gets an index into `materials`, so materialVerdicts_ is indexed the same way.
      material_ = ds.Active() ? ds.TextIndexColumn(cdsVELKStuffName, materials) : std::vector<int32_t>();
      for (const QString& name : materials) materialVerdicts_.push_back(VerdictFor(name));
      step_ = Step::Comments;
      return true;
    }
    case Step::Comments:
      // Few rows have a comment: they are read when a row is looked at, the others are known to have none.
      if (ds.Active() && (terms_.choice == RowChoice::Commented || byText)) noComment_ = ds.NullColumn(cdsVELKComment);
      step_ = Step::Limits;
      return true;
    case Step::Limits:
      if (ds.Active() && byLimits) {
        // Missing values are filled with the same markers that Matches uses.
        h_ = ds.RealColumn(cdsVELKH, kNoThickness);
        accuracy_ = ds.IntegerColumn(cdsVELKAccuracy, kMissingAccuracy);
      }
      step_ = Step::Numbers;
      return true;
    case Step::Numbers:
      if (ds.Active() && byText && !digits_.empty()) numbers_ = ds.IntegerColumn(cdsVELKNumber, kNoNumber);
      step_ = Step::LabelKeys;
      return true;
    case Step::LabelKeys:
      if (ds.Active() && byText) labelKeys_ = store_.Details().PointLabelKeysContaining(needle_);
      // Without label keys there is nothing left to find, so the pass ends here and LabelRows is
      // skipped.
      if (labelKeys_.empty()) {
        step_ = Step::Done;
        return false;
      }
      finder_ = std::make_unique<RowKeyFinder>(ds);
      // One flag per row, filled in during LabelRows.
      labelHits_.assign(static_cast<size_t>(ds.RecordCount()), 0);
      step_ = Step::LabelRows;
      return true;
    case Step::LabelRows: {
      // Found a part at a time: the first letter typed may be in every label.
      const size_t end = std::min(labelKeys_.size(), labelKeysFound_ + kLabelsFoundPerStep);
      for (; labelKeysFound_ < end; ++labelKeysFound_) {
        const int position = finder_->PositionOf(labelKeys_[labelKeysFound_]);
        // A key with no row (a negative position) is ignored.
        if (position >= 0) labelHits_[static_cast<size_t>(position)] = 1;
      }
      if (labelKeysFound_ < labelKeys_.size()) return true;
      finder_.reset();
      step_ = Step::Done;
      return false;
    }
    case Step::Done:
      return false;
  }
  return false;
}

bool RowMatcher::PassesPrepared(int p) const {
  // Before Prepare's first step material_ is empty, so every row fails here.
  if (p < 0 || static_cast<size_t>(p) >= material_.size()) return false;
  static const QString kNoText;
  const size_t row = static_cast<size_t>(p);
  const MaterialVerdict& verdict = materialVerdicts_[static_cast<size_t>(material_[row])];
  if (!verdict.passes) return false;
  const QString comment =
      noComment_.empty() || noComment_[row] ? kNoText : TextOf(store_.cdsVELK().ValueAt(p, cdsVELKComment));
  // h_ is filled only for the limit choices.
  const bool byLimits = !h_.empty();
  if (!ChoicePasses(verdict, byLimits ? h_[row] : kNoThickness, byLimits ? accuracy_[row] : kMissingAccuracy, comment))
    return false;
  if (needle_.isEmpty() || verdict.textHit || TextHits(comment)) return true;
  if (!numbers_.empty() && NumberHits(numbers_[row])) return true;
  return !labelHits_.empty() && labelHits_[row];
}

}  // namespace velk
