#pragma once
// Measurement point labels ("Точка"): the inspector's name for the place a reading was taken ("У-12",
// "T5"), so that the readings of the same place in later surveys can be compared. A label belongs to
// a measurement row, known by its date-time and number (the key of MainIndex), and lives in the
// description packet of the project file, in a field only a project with labels carries.
#include <QHash>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "project/DataSet.h"

namespace velk {

class TMainDataModule;

constexpr int kPointLabelMaxLength = 32;

// The row a label belongs to: its date-time and number, either of which may be null.
struct RowKey {
  std::optional<double> DateTime;
  std::optional<int32_t> Number;
  bool operator==(const RowKey&) const = default;
};
size_t qHash(const RowKey& key, size_t seed = 0);

// The key of the row at a 0-based position of a measurement dataset.
RowKey RowKeyAt(const TDataSet& velk, int position);

// Russian message for a label that cannot be stored (too long, a line break or tab inside, or a
// leading "#", which starts the unmatched lines of velk-r7-cli compare); empty when it can.
QString CheckPointLabel(const QString& label);
// The label as it is stored: spaces around it removed.
QString NormalPointLabel(const QString& label);

// Inspectors switch keyboard layouts in the middle of a survey: "A1" typed in one and "А1" in the other look the
// same and are one point. The look-alike letters: Cyrillic А В Е К М Н О Р С Т У Х and а е о р с у х, Latin
// A B E K M H O P C T Y X and a e o p c y x.
// The Latin letter `c` looks like, when it is a Cyrillic look-alike; `c` itself otherwise.
QChar LatinLookAlike(QChar c);
// The Cyrillic letter `c` looks like, when it is a Latin look-alike; `c` itself otherwise.
QChar CyrillicLookAlike(QChar c);
// The form in which labels are told apart (compared, grouped into points, searched, laid on the map): the stored
// label with every look-alike letter in its Latin form. Two labels that look the same have the same form; what
// the user typed is kept and shown.
QString PointLabelIdentity(const QString& label);

class PointLabels {
 public:
  bool IsEmpty() const { return labels_.isEmpty(); }
  QString Label(const RowKey& key) const { return labels_.value(key); }
  // An empty label removes the row's label.
  void Set(const RowKey& key, const QString& label);
  // The labels of the dataset's rows in its current order ("" for a row without one).
  std::vector<QString> Column(const TDataSet& velk) const;
  // The keys of the rows whose label is `wanted`.
  template <typename Wanted>
  std::vector<RowKey> KeysOf(Wanted wanted) const {
    std::vector<RowKey> keys;
    for (auto it = labels_.cbegin(); it != labels_.cend(); ++it)
      if (wanted(it.value())) keys.push_back(it.key());
    return keys;
  }
  // Only the labels of rows the dataset still holds (rows deleted since keep none).
  PointLabels Kept(const TDataSet& velk) const;
  bool operator==(const PointLabels&) const = default;

  // Stored form: a JSON array of [date-time or null, number or null, label].
  QString ToText() const;
  // Throws std::runtime_error on anything else, or on a label that does not pass CheckPointLabel.
  static PointLabels FromText(const QString& text);

 private:
  QHash<RowKey, QString> labels_;
};

// Finds rows by their key in a dataset's index order (date-time, then number; a null before any value, NaN
// after every number) by halving it: a label's row among a million in a few steps. The keys' columns are read
// once, when it is made; the dataset must not change while it is used.
class RowKeyFinder {
 public:
  explicit RowKeyFinder(const TDataSet& velk);
  int PositionOf(const RowKey& key) const;  // -1 when no row has the key

 private:
  RowKey KeyAt(int position) const;
  std::vector<double> when_;
  std::vector<uint8_t> noWhen_;
  std::vector<int32_t> number_;
  std::vector<uint8_t> noNumber_;
  int rows_ = 0;
};

// What "Нумеровать точки" gives: every unlabelled row, in grid order, the next number of its material
// that no row of that material carries as its label yet (1, 2, 3, …), as (0-based position, label)
// pairs for SetPointLabels. Labels and materials are the rows' columns in grid order.
std::vector<std::pair<int, QString>> NumberedPoints(const std::vector<QString>& labels,
                                                    const std::vector<QString>& materials);
std::vector<std::pair<int, QString>> NumberedPoints(const TMainDataModule& store);

}  // namespace velk
