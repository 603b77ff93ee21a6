#pragma once
// Test helper: a small project to filter, with every kind of row the grid's filter tells apart, and the
// rows (by their gauge number) each kind of filter must leave. Limits: nominal 10 mm and minimum 6 mm,
// "Медь" 7 mm and 5 mm of its own.
//
//   №   material   H, mm  comment         label
//   1   Сталь      12.00                  У-1
//   2   Сталь       5.00  трещина         У-2     below the minimum
//   3   Медь        8.00                          (copper's own limits: normal)
//   4   Сталь      10.00                  У-12    at the nominal: normal
//   5   Медь        4.50  ржавчина                below copper's minimum
//   6   Сталь 20    9.99                          below the nominal
//   7   Сталь      11.00
//   8   Медь        6.00  У-12 рядом              below copper's nominal, above its minimum
//   9   Сталь 20    5.99                  У-9     below the minimum
//  10   Сталь      12.00
//  11   Медь       20.00
//  12   Сталь       9.00  Заплата                 below the nominal
//   —   (none)     11.00                          no number, no material
#include <gtest/gtest.h>

#include <QString>
#include <vector>

#include "project/MainDataModule.h"
#include "project/RowFilter.h"

namespace velk::testing {

constexpr int kFilterProjectRows = 13;
constexpr int kUnnumbered = 0;  // how the row without a number is named in the lists below

inline void FillFilterProject(TMainDataModule& store) {
  struct Row {
    const char* material;
    double mm;
    const char* comment;
    const char* label;
  };
  const Row rows[] = {
      {"Сталь", 12.00, "", "У-1"},  {"Сталь", 5.00, "трещина", "У-2"}, {"Медь", 8.00, "", ""},
      {"Сталь", 10.00, "", "У-12"}, {"Медь", 4.50, "ржавчина", ""},    {"Сталь 20", 9.99, "", ""},
      {"Сталь", 11.00, "", ""},     {"Медь", 6.00, "У-12 рядом", ""},  {"Сталь 20", 5.99, "", "У-9"},
      {"Сталь", 12.00, "", ""},     {"Медь", 20.00, "", ""},           {"Сталь", 9.00, "Заплата", ""},
      {"", 11.00, "", ""},
  };
  std::vector<NewRow> added;
  for (int i = 0; i < kFilterProjectRows; ++i) {
    NewRow row;
    row.measurement.DateTime = 45000.25 + i / 1440.0;
    row.measurement.Number = i + 1;
    row.hasNumber = i + 1 < kFilterProjectRows;
    row.measurement.Accuracy = 2;
    row.measurement.PECType = 5;
    row.measurement.StuffName = QString::fromUtf8(rows[i].material);
    row.measurement.StuffVelocity = 5920;
    row.measurement.H = rows[i].mm / 1000.0;
    row.comment = QString::fromUtf8(rows[i].comment);
    row.label = QString::fromUtf8(rows[i].label);
    added.push_back(row);
  }
  ASSERT_EQ(store.AddRows(added, QStringLiteral("Импорт")).added, kFilterProjectRows);
  ThicknessLimits limits;
  limits.project = {10.0, 6.0};
  limits.materials.push_back({QStringLiteral("Медь"), {7.0, 5.0}});
  store.Details().SetLimits(limits);
}

// One way of filtering the project above and the numbers of the rows it leaves, in the grid's order.
struct FilterCase {
  const char* label;
  const char* text;
  RowChoice choice;
  const char* material;  // nullptr: every material
  std::vector<int> numbers;

  RowFilterTerms Terms() const {
    RowFilterTerms terms;
    terms.text = QString::fromUtf8(text);
    terms.choice = choice;
    if (material) terms.material = QString::fromUtf8(material);
    return terms;
  }
};

inline void PrintTo(const FilterCase& c, std::ostream* out) {
  *out << c.label;
}

inline const std::vector<FilterCase>& FilterCases() {
  static const std::vector<FilterCase> cases = {
      {"below the minimum, by each material's own limits", "", RowChoice::BelowMinimum, nullptr, {2, 5, 9}},
      {"below the nominal, those below the minimum too", "", RowChoice::BelowNominal, nullptr, {2, 5, 6, 8, 9, 12}},
      {"with a comment", "", RowChoice::Commented, nullptr, {2, 5, 8, 12}},
      {"one material, not another that starts alike", "", RowChoice::All, "Сталь", {1, 2, 4, 7, 10, 12}},
      {"text in a label or a comment, whatever its case", "у-12", RowChoice::All, nullptr, {4, 8}},
      {"text in a material", "сталь 2", RowChoice::All, nullptr, {6, 9}},
      {"text in the number, a label or a comment", "12", RowChoice::All, nullptr, {4, 8, 12}},
      {"a digit in a number or a material, never in a row without a number", "0", RowChoice::All, nullptr, {6, 9, 10}},
      {"blanks around the text do not count", "  ЗАПЛАТА ", RowChoice::All, nullptr, {12}},
      {"text and a choice together", "ржав", RowChoice::Commented, nullptr, {5}},
      {"a material and a choice together", "", RowChoice::BelowNominal, "Медь", {5, 8}},
      {"nothing found", "нет такого", RowChoice::All, nullptr, {}},
  };
  return cases;
}

}  // namespace velk::testing
