#pragma once
// Which measurement rows the grid shows while its filter is on: a search text (point label, material,
// comment, the gauge's number), a choice of rows by their limits or comment, and one material. The
// filter only chooses rows to show; it never changes the project.
#include <QHash>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "project/PointLabels.h"
#include "project/ThicknessLimits.h"

namespace velk {

class TMainDataModule;

// "Все строки / Ниже минимума / Ниже номинала / С комментарием"
enum class RowChoice { All, BelowMinimum, BelowNominal, Commented };

struct RowFilterTerms {
  QString text;  // matched without regard to case; blanks around it do not count
  RowChoice choice = RowChoice::All;
  std::optional<QString> material;  // the material name as the rows store it; none: every material

  // True when every row passes: the grid shows the project as it is.
  bool IsEmpty() const;
  // True when every row these terms pass also passes `wider` (the text only grew, nothing else changed):
  // the rows shown for `wider` are enough to look through.
  bool Narrows(const RowFilterTerms& wider) const;
  bool operator==(const RowFilterTerms&) const = default;
};

// The terms made ready for many rows of one store: the limits, the material's verdicts and the
// search text worked out once.
class RowMatcher {
 public:
  // The store must outlive the matcher; its limits are read now.
  RowMatcher(const TMainDataModule& store, RowFilterTerms terms);
  ~RowMatcher();
  RowMatcher(RowMatcher&&) noexcept;

  const RowFilterTerms& Terms() const { return terms_; }
  // Whether the row at a 0-based position passes; false outside the rows.
  bool Matches(int position) const;
  // The positions of the rows that pass, ascending. With `among` (ascending positions) only those
  // rows are looked at.
  std::vector<int> MatchingRows(const std::vector<int>* among = nullptr);

  // The same pass over every row in short steps, for a caller that lets other work run in between: Prepare
  // reads one column of the rows per call until it returns false; then PassesPrepared tells each row.
  bool Prepare();
  bool PassesPrepared(int position) const;

 private:
  struct MaterialVerdict {
    bool passes = false;  // the material choice and the limits the rows are classed by
    bool textHit = false;
    LimitPair limits;
  };
  MaterialVerdict VerdictFor(const QString& material) const;
  bool TextHits(const QString& text) const;
  bool LabelHits(const QString& label) const;
  bool NumberHits(int32_t number) const;
  bool ChoicePasses(const MaterialVerdict& verdict, double hMetres, int32_t accuracy, const QString& comment) const;

  // The columns a pass reads, in the order Prepare reads them.
  enum class Step { Materials, Comments, Limits, Numbers, LabelKeys, LabelRows, Done };

  const TMainDataModule& store_;
  RowFilterTerms terms_;
  Step step_ = Step::Materials;
  std::vector<int32_t> material_;
  std::vector<MaterialVerdict> materialVerdicts_;
  std::vector<uint8_t> noComment_;  // 1: the row has no comment
  std::vector<double> h_;
  std::vector<int32_t> accuracy_;
  std::vector<int32_t> numbers_;
  std::vector<RowKey> labelKeys_;  // the rows whose label holds the text
  size_t labelKeysFound_ = 0;
  std::unique_ptr<RowKeyFinder> finder_;
  std::vector<uint8_t> labelHits_;  // per row, when some label holds the text
  QString needle_;                  // the trimmed search text; empty: no text condition
  std::string digits_;              // the search text when it is a number, for the "№" column
  LimitsLookup limits_;
  mutable QHash<QString, MaterialVerdict> verdicts_;
};

}  // namespace velk
