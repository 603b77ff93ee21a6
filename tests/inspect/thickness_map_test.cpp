// The thickness map: which labels name grid places, the order of rows and columns, and the map of
// hand-made grids: gaps, mixed alphabets, several readings of one point, labels beside the map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "common/CaseNames.h"
#include "inspect/ThicknessMap.h"

namespace velk {
namespace {

// One label and the place GridPlaceOf is expected to find for it; when row is nullptr no place is
// expected and column is left at 0, unread.
struct PlaceCase {
  const char* label;
  const char* row;  // nullptr: no grid place
  int column;
};

// gtest calls this overload to print a parameter in failure messages, so a failing case shows its
// label instead of the struct's raw bytes.
void PrintTo(const PlaceCase& c, std::ostream* os) {
  *os << c.label;
}

class GridPlaceTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(GridPlaceTest, LabelNamesItsPlaceOrNone) {
  // The label is decoded from UTF-8 first, so Cyrillic labels reach GridPlaceOf as whole
  // characters and not as bytes.
  const std::optional<GridPlace> place = GridPlaceOf(QString::fromUtf8(GetParam().label));
  if (!GetParam().row) {
    // gtest evaluates the streamed message only when the expectation fails, and that happens only
    // when place holds a value, so the dereferences here run only on a place that exists.
    EXPECT_FALSE(place) << place->row.toStdString() << " " << place->column;
    return;
  }
  // ASSERT ends the test at once when no place comes back, so the two dereferences below never
  // touch an empty optional.
  ASSERT_TRUE(place);
  EXPECT_EQ(place->row, QString::fromUtf8(GetParam().row));
  EXPECT_EQ(place->column, GetParam().column);
}

// Traced cases: "аа.7" gives row "АА" in capitals, "05-07" gives row "5" and column 7 without the
// leading zeros, " C3 " loses its outer spaces, "AБ1" comes out as Cyrillic "АБ" and "Аd2" as
// Latin "AD", while "DЖ1" gives no place; '-', '.', '/' and 'x' all separate row from column, and
// a missing column, a doubled separator, a third part, a leading minus, "#" or the seven-digit row
// of "1234567x1" give none.
INSTANTIATE_TEST_SUITE_P(
    Labels, GridPlaceTest,
    ::testing::Values(PlaceCase{"A1", "A", 1}, PlaceCase{"b12", "B", 12}, PlaceCase{"Б12", "Б", 12},
                      PlaceCase{"AA-3", "AA", 3}, PlaceCase{"аа.7", "АА", 7}, PlaceCase{"У-12", "У", 12},
                      PlaceCase{"ё5", "Ё", 5}, PlaceCase{"3.14", "3", 14}, PlaceCase{"12-4", "12", 4},
                      PlaceCase{"12/4", "12", 4}, PlaceCase{"5x7", "5", 7}, PlaceCase{"05-07", "5", 7},
                      PlaceCase{" C3 ", "C", 3}, PlaceCase{"A", nullptr, 0}, PlaceCase{"12", nullptr, 0},
                      PlaceCase{"A-", nullptr, 0}, PlaceCase{"Шов 3", nullptr, 0}, PlaceCase{"AБ1", "АБ", 1},
                      PlaceCase{"DЖ1", nullptr, 0}, PlaceCase{"Аd2", "AD", 2}, PlaceCase{"С3", "С", 3},
                      PlaceCase{"1.2.3", nullptr, 0}, PlaceCase{"T5a", nullptr, 0}, PlaceCase{"A--1", nullptr, 0},
                      PlaceCase{"1234567x1", nullptr, 0}, PlaceCase{"-3", nullptr, 0}, PlaceCase{"3.", nullptr, 0},
                      PlaceCase{"#1", nullptr, 0}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) {
      // Each generated name starts with the case's index, so two labels that TestNameOf turns into
      // the same text still give distinct test names.
      return std::to_string(info.index) + "_" + testing::TestNameOf(info.param.label);
    });

TEST(ThicknessMapTest, RowsRunInNaturalOrder) {
  std::vector<QString> rows{QStringLiteral("AA"), QStringLiteral("Ж"), QStringLiteral("B"), QStringLiteral("10"),
                            QStringLiteral("Ё"),  QStringLiteral("A"), QStringLiteral("Z"), QStringLiteral("Е"),
                            QStringLiteral("2"),  QStringLiteral("Б"), QStringLiteral("ББ")};
  // GridRowBefore acts as std::sort's comparator and so has to be a strict weak order; the
  // expectation below shows number rows first in numeric order ("2" before "10"), then one-letter
  // rows with Latin before Cyrillic and "Ё" between "Е" and "Ж", then the two-letter rows.
  std::sort(rows.begin(), rows.end(), GridRowBefore);
  const std::vector<QString> expected{QStringLiteral("2"),  QStringLiteral("10"), QStringLiteral("A"),
                                      QStringLiteral("B"),  QStringLiteral("Z"),  QStringLiteral("Б"),
                                      QStringLiteral("Е"),  QStringLiteral("Ё"),  QStringLiteral("Ж"),
                                      QStringLiteral("AA"), QStringLiteral("ББ")};
  EXPECT_EQ(rows, expected);
}

// A snapshot of hand-made readings: label, millimetres (NaN: none), decimals, material.
struct Row {
  const char* label;
  // Thickness in millimetres; kNone marks a reading that has no thickness.
  double mm;
  int32_t accuracy;
  const char* material;
};

// Readings holds its data as parallel columns, and labels runs beside them with the same index for
// each reading.
struct Snapshot {
  Readings readings;
  std::vector<QString> labels;
};

// Each Row appends one entry to every column, so all columns stay the same length; a material is
// stored as its index in materials, added on first sight, so materials "Сталь", "Медь", "Сталь"
// give the list {Сталь, Медь} and the indices 0, 1, 0.
Snapshot Make(const std::vector<Row>& rows, const ThicknessLimits& limits = {}) {
  Snapshot s;
  s.readings.limits = limits;
  // The lookup is built from the same limits that are stored in the readings, so each precomputed
  // class agrees with those limits.
  const LimitsLookup lookup(limits);
  for (const Row& row : rows) {
    const QString material = QString::fromUtf8(row.material);
    auto it = std::find(s.readings.materials.begin(), s.readings.materials.end(), material);
    if (it == s.readings.materials.end()) it = s.readings.materials.insert(s.readings.materials.end(), material);
    s.readings.material.push_back(static_cast<int32_t>(it - s.readings.materials.begin()));
    // Thicknesses are stored in metres: 10.0 mm becomes 0.01.
    s.readings.H.push_back(row.mm / 1000.0);
    s.readings.DateTime.push_back(44000);
    // Number counts readings from 1, and every reading shares the one date-time set on the line
    // above.
    s.readings.Number.push_back(static_cast<int32_t>(s.readings.H.size()));
    s.readings.Accuracy.push_back(row.accuracy);
    // A NaN thickness is marked Unrated without asking the lookup.
    s.readings.thicknessClass.push_back(std::isnan(row.mm) ? ThicknessClass::Unrated
                                                           : lookup.Classify(material, row.accuracy, row.mm / 1000.0));
    s.labels.push_back(QString::fromUtf8(row.label));
  }
  return s;
}

const double kNone = std::nan("");

TEST(ThicknessMapTest, HandMadeGridWithGapsMixedAlphabetsAndRepeatedPoints) {
  ThicknessLimits limits;
  // Nominal 10 mm, minimum 8.5 mm, the same nominal-then-minimum order as LimitPair.
  limits.project = {10.0, 8.5};
  // A1 is read twice and b1 lands on row B; Б2 is also read twice, with 8.25 the lesser; the empty
  // label is dropped without a trace, "Шов 3" has no place but is listed, and C2 has a place but
  // no thickness.
  const Snapshot s = Make({{"A1", 10.0, 2, "Сталь"},
                           {"A3", 9.5, 1, "Сталь"},
                           {"Шов 3", 7.0, 2, "Сталь"},
                           {"b1", 11.0, 1, "Сталь"},
                           {"Б2", 8.31, 2, "Сталь"},
                           {"Б2", 8.25, 2, "Сталь"},
                           {"A1", 10.40, 2, "Сталь"},
                           {"", 5.0, 2, "Сталь"},
                           {"Шов 3", 7.5, 2, "Сталь"},
                           {"C2", kNone, 2, "Сталь"}},
                          limits);
  const ThicknessMap map = BuildThicknessMap(s.readings, s.labels);
  // Column 2 appears only through Б2 and C2, and row C has nothing but blanks; each value keeps
  // the decimals of its reading (10.00 at 2, 9.5 at 1), and a label with no place is listed once
  // after the grid with a "# " in front.
  EXPECT_EQ(ThicknessMapText(map), QStringLiteral("\t1\t2\t3\n"
                                                  "A\t10.00\t\t9.5\n"
                                                  "B\t11.0\t\t\n"
                                                  "C\t\t\t\n"
                                                  "Б\t\t8.25\t\n"
                                                  "# Шов 3\n"));
  // The least of a place's readings, its row and class; a blank place has none.
  const MapCell& b2 = map.At(3, 1);
  // At(3, 1) is row Б, column 2: both Б2 readings are counted, and position 5 is the row index of
  // the lesser one, 8.25, the sixth row given to Make.
  EXPECT_EQ(b2.readings, 2);
  EXPECT_EQ(b2.position, 5);
  EXPECT_EQ(b2.label, QStringLiteral("Б2"));
  // 8.25 lies under the 8.5 minimum.
  EXPECT_EQ(b2.thicknessClass, ThicknessClass::BelowMinimum);
  // A3 at 9.5 lies between the minimum 8.5 and the nominal 10, while A1's least reading, 10.00,
  // reaches the nominal.
  EXPECT_EQ(map.At(0, 2).thicknessClass, ThicknessClass::BelowNominal);
  EXPECT_EQ(map.At(0, 0).thicknessClass, ThicknessClass::Normal);
  EXPECT_TRUE(map.At(0, 1).IsBlank());
  EXPECT_TRUE(map.At(2, 1).IsBlank());  // a place with a label but no thickness
}

TEST(ThicknessMapTest, NumberGridsFillTheirGapsAndAMaterialNarrowsTheMap) {
  // The same labels serve both maps: the material chosen decides which readings make up rows and
  // columns.
  const Snapshot s = Make({{"1.1", 9.1, 1, "Сталь"},
                           {"3.2", 9.2, 1, "Сталь"},
                           {"3x4", 4.0, 1, "Медь"},
                           {"2-9", 5.0, 1, "Медь"},
                           {"Т5а", 1.0, 1, "Медь"}});
  EXPECT_EQ(ThicknessMapText(BuildThicknessMap(s.readings, s.labels, QStringLiteral("Сталь"))),
            QStringLiteral("\t1\t2\n1\t9.1\t\n2\t\t\n3\t\t9.2\n"));
  EXPECT_EQ(ThicknessMapText(BuildThicknessMap(s.readings, s.labels, QStringLiteral("Медь"))),
            QStringLiteral("\t4\t5\t6\t7\t8\t9\n2\t\t\t\t\t\t5.0\n3\t4.0\t\t\t\t\t\n# Т5а\n"));
  // A material that no reading has gives an empty map.
  EXPECT_TRUE(BuildThicknessMap(s.readings, s.labels, QStringLiteral("Чугун")).IsEmpty());
}

TEST(ThicknessMapTest, AWideSpanShowsOnlyTheNumbersThatOccur) {
  // Accuracy 0 prints whole millimetres, so 9.0 shows as "9".
  const Snapshot s = Make({{"A1", 9.0, 0, ""}, {"A5000", 8.0, 0, ""}});
  const ThicknessMap map = BuildThicknessMap(s.readings, s.labels);
  // Unlike the 4-to-9 run of the test above, columns 2 to 4999 are not laid out here.
  EXPECT_EQ(map.columns, (std::vector<int>{1, 5000}));
  EXPECT_EQ(ThicknessMapText(map), QStringLiteral("\t1\t5000\nA\t9\t8\n"));
}

// Labels typed in either keyboard layout name one place: "A1" and "А1" are one row, written in the alphabet of
// the map, so that a Cyrillic grid keeps its order.
TEST(ThicknessMapTest, LabelsThatLookTheSameNameOnePlace) {
  const Snapshot latin =
      Make({{"A1", 10.0, 1, ""}, {"А1", 9.0, 1, ""}, {"C2", 8.0, 1, ""}, {"С2", 8.5, 1, ""}, {"D1", 7.0, 1, ""}});
  EXPECT_EQ(ThicknessMapText(BuildThicknessMap(latin.readings, latin.labels)),
            QStringLiteral("\t1\t2\nA\t9.0\t\nC\t\t8.0\nD\t7.0\t\n"));
  const Snapshot cyrillic =
      Make({{"А1", 10.0, 1, ""}, {"Б1", 9.0, 1, ""}, {"B1", 8.0, 1, ""}, {"Е1", 7.0, 1, ""}, {"Г1", 6.0, 1, ""}});
  const ThicknessMap map = BuildThicknessMap(cyrillic.readings, cyrillic.labels);
  EXPECT_EQ(map.rows, (std::vector<QString>{QStringLiteral("А"), QStringLiteral("Б"), QStringLiteral("В"),
                                            QStringLiteral("Г"), QStringLiteral("Е")}));
  // At(2, 0) is row В, column 1.
  EXPECT_EQ(map.At(2, 0).label, QStringLiteral("B1")) << "the place keeps the label as typed";
}

// Labels far apart cost what their points cost: 20 000 points on the diagonal of a 20 000 × 20 000 grid are
// 20 000 cells, and the map says it is too large to show instead of laying out 4·10⁸ places.
TEST(ThicknessMapTest, AGridTooLargeToShowIsSaidToBeSoAndCostsOnlyItsPoints) {
  std::vector<Row> rows;
  std::vector<QByteArray> names;
  // All the names are built before any pointer is taken from them, and names outlives Make, so
  // every label pointer in rows stays valid while Make reads it.
  for (int i = 1; i <= 20000; ++i) names.push_back(QStringLiteral("%1.%2").arg(i * 7).arg(i * 7).toUtf8());
  for (const QByteArray& name : names) rows.push_back({name.constData(), 9.0, 1, ""});
  // "Опора" names no grid place and is listed beside the map.
  rows.push_back({"Опора", 9.0, 1, ""});
  const Snapshot s = Make(rows);
  const ThicknessMap map = BuildThicknessMap(s.readings, s.labels);
  EXPECT_EQ(map.RowCount(), 20000);
  EXPECT_EQ(map.ColumnCount(), 20000);
  // Only the points have cells: 20 000 of them, not 4·10⁸.
  EXPECT_EQ(map.cells.size(), 20000u);
  EXPECT_TRUE(map.TooLarge());
  // The last place on the diagonal is the point "140000.140000".
  EXPECT_EQ(map.At(19999, 19999).millimetres, 9.0);
  EXPECT_TRUE(map.At(0, 1).IsBlank());
  EXPECT_EQ(ThicknessMapText(map), QStringLiteral("# Опора\n")) << "no grid lines, only the labels beside it";
  EXPECT_TRUE(ThicknessMapTooLargeText(map).startsWith(
      QStringLiteral("Карта толщин слишком велика, чтобы её показать: 20000 × 20000 мест")))
      << ThicknessMapTooLargeText(map).toStdString();

  // 500 × 500 places may be shown, one row more may not.
  const Snapshot edge = Make({{"1.1", 9.0, 1, ""}, {"500.500", 9.0, 1, ""}});
  // Rows 1 to 500 and columns 1 to 500 are filled in, 250 000 places; with row 501 there are 250
  // 500.
  EXPECT_EQ(BuildThicknessMap(edge.readings, edge.labels).PlaceCount(), kMapLargestPlaces);
  EXPECT_FALSE(BuildThicknessMap(edge.readings, edge.labels).TooLarge());
  const Snapshot over = Make({{"1.1", 9.0, 1, ""}, {"501.500", 9.0, 1, ""}});
  EXPECT_TRUE(BuildThicknessMap(over.readings, over.labels).TooLarge());
}

TEST(ThicknessMapTest, NoGridLabelsGiveNoMapButTheirList) {
  // "У" has no column and "Опора 2" has a space, so neither names a place; the empty label is left
  // out of the list too.
  const Snapshot s = Make({{"У", 9.0, 1, ""}, {"", 8.0, 1, ""}, {"Опора 2", 7.0, 1, ""}});
  const ThicknessMap map = BuildThicknessMap(s.readings, s.labels);
  EXPECT_TRUE(map.IsEmpty());
  EXPECT_EQ(ThicknessMapText(map), QStringLiteral("# У\n# Опора 2\n"));
}

}  // namespace
}  // namespace velk
