// Wall-thickness limits: their checks, the class of a reading, and their place in the project file.
#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <limits>
#include <random>

#include "ProjectFileBytes.h"
#include "QtPrinters.h"
#include "project/LimitsProblem.h"
#include "project/MainDataModule.h"

using namespace velk;

using velk::testing::Counted;
using velk::testing::DescPacketOf;
using velk::testing::ReadAll;

namespace {

// A round trip must bring back a full pair, a material with only a minimum whose name holds a tab
// and the № sign, and a null material name with only a nominal.
ThicknessLimits SampleLimits() {
  ThicknessLimits limits;
  limits.project = {12.0, 10.3};
  limits.materials = {{QStringLiteral("Сталь 20"), {8.5, 7.25}},
                      {QStringLiteral("Ёмкость\t№1"), {std::nullopt, 11.0}},
                      {QString(), {14.0, std::nullopt}}};
  return limits;
}

// Each test starts with a fresh project file in a temporary directory, created and then opened.
class LimitsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    path = dir.filePath(QStringLiteral("limits.cdsm"));
    ASSERT_TRUE(store.CreateProject(path));
    ASSERT_TRUE(store.OpenProject(path));
  }
  // A project file whose description row carries the given further fields and values.
  QByteArray FileWithDescFields(const std::vector<TFieldDef>& extra, const std::vector<TFieldValue>& values) {
    // The extra fields follow the standard description fields, so their values start at
    // kDescFieldCount. The image is the description packet followed by the cdsVELK packet, each
    // passed through Counted.
    std::vector<TFieldDef> defs = DescFieldDefs();
    defs.insert(defs.end(), extra.begin(), extra.end());
    TDataSet desc;
    desc.SetFieldDefs(defs);
    desc.CreateDataSet();
    desc.Append();
    desc.SetValue(cdsDescName, QStringLiteral("VELK-R7"));
    desc.SetValue(cdsDescVersion, 65537);
    desc.SetValue(cdsDescComment, QString());
    for (size_t i = 0; i < values.size(); ++i) desc.SetValue(kDescFieldCount + static_cast<int>(i), values[i]);
    desc.Post();
    return Counted(desc.SaveToPacket()) + Counted(store.cdsVELK().SaveToPacket());
  }
  QTemporaryDir dir;
  QString path;
  TMainDataModule store;
};

}  // namespace

TEST(LimitChecks, TellWhatIsWrong) {
  // The lower-bound message writes 0.001 with the system's decimal sign.
  const QChar decimal = QLocale::system().decimalPoint().front();
  const QString tooSmall = QStringLiteral("не может быть меньше 0") + decimal + QStringLiteral("001 мм");
  const QString tooLarge = QStringLiteral("не может быть больше 10000 мм");
  const QString nominal = QStringLiteral("Номинальная толщина ");
  const QString minimum = QStringLiteral("Минимально допустимая толщина ");
  struct Case {
    LimitPair pair;
    QString message;  // empty: sound
  };
  // Both bounds are inclusive (10000 and 0.001 pass), and a minimum equal to the nominal is sound.
  // Zero and negative values, NaN, infinity, values above 10000 and values below 0.001 each get
  // their own message.
  const Case cases[] = {
      {{}, {}},
      {{12.0, 10.0}, {}},
      {{10.0, 10.0}, {}},
      {{std::nullopt, 3.0}, {}},
      {{10000.0, 0.001}, {}},
      {{0.0, std::nullopt}, nominal + QStringLiteral("должна быть больше нуля")},
      {{-1.0, std::nullopt}, nominal + QStringLiteral("должна быть больше нуля")},
      {{NAN, std::nullopt}, nominal + QStringLiteral("должна быть числом")},
      {{INFINITY, std::nullopt}, nominal + tooLarge},
      {{10000.5, std::nullopt}, nominal + tooLarge},
      {{4.9e-324, std::nullopt}, nominal + tooSmall},
      {{0.0009, std::nullopt}, nominal + tooSmall},
      {{5.0, 0.0}, minimum + QStringLiteral("должна быть больше нуля")},
      {{5.0, INFINITY}, minimum + tooLarge},
      {{5.0, 5.5}, QStringLiteral("Минимально допустимая толщина больше номинальной")},
  };
  // A null value prints as -99 in the failure text.
  for (const Case& c : cases)
    EXPECT_EQ(CheckLimitPair(c.pair), c.message)
        << (c.pair.nominal ? *c.pair.nominal : -99) << " " << (c.pair.minimum ? *c.pair.minimum : -99);
}

// With LimitCheck::Stored, the 0.001 to 10000 range no longer applies, but infinity and negative
// values are still refused.
TEST(LimitChecks, AFileOfAnEarlierVersionMayHoldAnyPositiveValue) {
  EXPECT_EQ(CheckLimitPair({20000.0, 0.0001}, LimitCheck::Stored), QString());
  EXPECT_FALSE(CheckLimitPair({INFINITY, std::nullopt}, LimitCheck::Stored).isEmpty());
  EXPECT_FALSE(CheckLimitPair({-1.0, std::nullopt}, LimitCheck::Stored).isEmpty());
}

// A material without its own nominal is checked against the project's nominal, so its minimum of
// 11 exceeds 10, and the message starts with the material name. A material named twice is refused
// even when both entries are sound.
TEST(LimitChecks, MaterialOverridesAreCheckedAgainstTheProjectValues) {
  ThicknessLimits limits;
  limits.project = {10.0, std::nullopt};
  limits.materials = {{QStringLiteral("Медь"), {std::nullopt, 11.0}}};
  EXPECT_EQ(CheckLimits(limits), QStringLiteral("Медь: Минимально допустимая толщина больше номинальной"));
  limits.materials = {{QStringLiteral("Медь"), {12.0, 11.0}}, {QStringLiteral("Медь"), {12.0, 11.0}}};
  EXPECT_EQ(CheckLimits(limits), QStringLiteral("Материал «Медь» указан дважды"));
  limits.materials.pop_back();
  EXPECT_EQ(CheckLimits(limits), QString());
}

// An editor points at the field at fault: the problem says which pair (the project's or a material's entry)
// and which value of it.
TEST(LimitChecks, AProblemSaysWhichValueIsAtFault) {
  // materialIndex is -1 for the project's pair and otherwise the entry's index. For a repeated
  // material it points at the later entry and names the Material field. The message must be the
  // same as CheckLimits gives.
  struct Case {
    const char* label;
    LimitPair project;
    std::vector<MaterialLimits> materials;
    int materialIndex;
    LimitField field;
  };
  const QString copper = QStringLiteral("Медь");
  const Case cases[] = {
      {"the project's nominal", {-1.0, std::nullopt}, {}, -1, LimitField::Nominal},
      {"the project's minimum", {10.0, 0.0}, {}, -1, LimitField::Minimum},
      {"the project's minimum above its nominal", {10.0, 11.0}, {}, -1, LimitField::Minimum},
      {"a material's own nominal", {10.0, 6.0}, {{copper, {20000.0, std::nullopt}}}, 0, LimitField::Nominal},
      {"a material's minimum above the project's nominal",
       {10.0, std::nullopt},
       {{copper, {std::nullopt, 11.0}}},
       0,
       LimitField::Minimum},
      {"a material's nominal below the project's minimum",
       {10.0, 6.0},
       {{copper, {5.0, std::nullopt}}},
       0,
       LimitField::Nominal},
      {"the second entry of a material",
       {10.0, 6.0},
       {{copper, {7.0, 5.0}}, {QStringLiteral("Сталь"), {9.0, 5.0}}, {copper, {8.0, 5.0}}},
       2,
       LimitField::Material},
  };
  for (const Case& c : cases) {
    ThicknessLimits limits;
    limits.project = c.project;
    limits.materials = c.materials;
    const LimitsProblem problem = FindLimitsProblem(limits);
    EXPECT_EQ(problem.message, CheckLimits(limits)) << c.label;
    EXPECT_FALSE(problem.IsEmpty()) << c.label;
    EXPECT_EQ(problem.materialIndex, c.materialIndex) << c.label;
    EXPECT_EQ(problem.field, c.field) << c.label;
  }
  ThicknessLimits sound;
  sound.project = {10.0, 6.0};
  sound.materials = {{copper, {7.0, 5.0}}};
  EXPECT_TRUE(FindLimitsProblem(sound).IsEmpty());
}

// Readings are rounded to their accuracy before the comparison: 0.010499 m at 2 places shows
// 10,50, equal to the minimum 10.5, so it only counts as below the nominal 12. Медь uses its own
// minimum of 3 and falls back to the project's nominal. Without limits, or with a NaN reading, the
// class is Unrated.
TEST(LimitClasses, ReadingsAreComparedAsTheyAreShown) {
  ThicknessLimits limits;
  limits.project = {12.0, 10.5};
  limits.materials = {{QStringLiteral("Медь"), {std::nullopt, 3.0}}};
  const LimitsLookup lookup(limits);
  struct Case {
    QString material;
    int32_t accuracy;
    double h;
    ThicknessClass expected;
  };
  const QString steel = QStringLiteral("Сталь");
  const Case cases[] = {
      {steel, 2, 0.0105, ThicknessClass::BelowNominal},                   // at the minimum
      {steel, 2, 0.010499, ThicknessClass::BelowNominal},                 // shows 10,50: not below
      {steel, 2, 0.010494, ThicknessClass::BelowMinimum},                 // shows 10,49
      {steel, 1, 0.01046, ThicknessClass::BelowNominal},                  // shows 10,5
      {steel, 0, 0.0119, ThicknessClass::Normal},                         // shows 12
      {steel, 3, 0.012, ThicknessClass::Normal},                          // at the nominal
      {steel, 3, 0.0119994, ThicknessClass::BelowNominal},                // shows 11,999
      {steel, 2, std::nan(""), ThicknessClass::Unrated},                  // no thickness
      {QStringLiteral("Медь"), 2, 0.0029, ThicknessClass::BelowMinimum},  // its own minimum
      {QStringLiteral("Медь"), 2, 0.0031, ThicknessClass::BelowNominal},  // the project's nominal
  };
  for (const Case& c : cases)
    EXPECT_EQ(lookup.Classify(c.material, c.accuracy, c.h), c.expected) << c.h << " accuracy " << c.accuracy;
  EXPECT_EQ(LimitsLookup().Classify(steel, 2, 0.001), ThicknessClass::Unrated);
}

// The percent is (nominal − reading in mm) / nominal × 100: 10 and 8.5 give 15, and 11 gives −10,
// so a reading above the nominal is negative. It is empty when there is no nominal or no reading.
TEST(LimitClasses, ThinningFollowsTheNominalOfTheMaterial) {
  ThicknessLimits limits;
  limits.materials = {{QStringLiteral("Сталь"), {10.0, std::nullopt}}};
  const LimitsLookup lookup(limits);
  ASSERT_TRUE(lookup.ThinningPercent(QStringLiteral("Сталь"), 0.0085).has_value());
  EXPECT_NEAR(*lookup.ThinningPercent(QStringLiteral("Сталь"), 0.0085), 15.0, 1e-9);
  EXPECT_NEAR(*lookup.ThinningPercent(QStringLiteral("Сталь"), 0.011), -10.0, 1e-9);
  EXPECT_FALSE(lookup.ThinningPercent(QStringLiteral("Медь"), 0.0085).has_value());
  EXPECT_FALSE(lookup.ThinningPercent(QStringLiteral("Сталь"), std::nan("")).has_value());
}

// Both ',' and '.' are taken as the decimal sign whatever the given sign is, and surrounding
// spaces are ignored. Units, inf and nan, hex, a bare exponent and repeated separators are
// refused.
TEST(LimitTexts, TypedValuesAcceptEitherSeparator) {
  EXPECT_EQ(ParseLimitText(QStringLiteral(" 10,3 "), QLatin1Char(',')), 10.3);
  EXPECT_EQ(ParseLimitText(QStringLiteral("10.3"), QLatin1Char(',')), 10.3);
  EXPECT_FALSE(ParseLimitText(QStringLiteral(""), QLatin1Char(',')).has_value());
  EXPECT_FALSE(ParseLimitText(QStringLiteral("10,3 мм"), QLatin1Char(',')).has_value());
  for (const char* notANumber : {"abc", "3mm", "inf", "-inf", "nan", "0x10", "1e", "1,2,3", "--1"})
    EXPECT_FALSE(ParseLimitText(QString::fromLatin1(notANumber), QLatin1Char(',')).has_value()) << notANumber;
  EXPECT_EQ(ParseLimitText(QStringLiteral("1.5e1"), QLatin1Char(',')), 15.0);
  EXPECT_EQ(ParseLimitText(QStringLiteral("4.9e-324"), QLatin1Char(',')), 4.9e-324);
  // Beyond a double: kept on its side of the range, so the check names which side.
  EXPECT_EQ(ParseLimitText(QStringLiteral("1e309"), QLatin1Char(',')), INFINITY);
  EXPECT_EQ(ParseLimitText(QStringLiteral("1e-400"), QLatin1Char(',')), std::numeric_limits<double>::denorm_min());
  // LimitText drops a zero fraction, so 8 shows as "8".
  EXPECT_EQ(LimitText(10.3, QLatin1Char(',')), QStringLiteral("10,3"));
  EXPECT_EQ(LimitText(8, QLatin1Char('.')), QStringLiteral("8"));
}

// Without limits, no limit fields are written, so the file's description packet equals the
// dataset's own packet.
TEST_F(LimitsFileTest, WithoutLimitsTheDescriptionPacketIsTheDatasetAlone) {
  EXPECT_TRUE(store.Details().Limits().IsEmpty());
  store.SaveProject();
  EXPECT_EQ(DescPacketOf(ReadAll(path)), store.cdsDesc().SaveToPacket());
}

// The listener hears each SetLimits and the clearing by CloseProject. After registration.Reset it
// hears nothing, even when a project opens.
TEST_F(LimitsFileTest, LimitsRoundTripThroughTheFile) {
  int heard = 0;
  ListenerRegistration registration = store.Details().AddLimitsListener([&] { ++heard; });
  store.Details().SetLimits(SampleLimits());
  EXPECT_EQ(heard, 1);
  EXPECT_TRUE(store.IsModified());
  store.SaveProject();
  EXPECT_FALSE(store.IsModified());

  TMainDataModule reopened;
  ASSERT_TRUE(reopened.OpenProject(path));
  EXPECT_EQ(reopened.Details().Limits(), SampleLimits());
  EXPECT_FALSE(reopened.IsModified());
  EXPECT_EQ(reopened.cdsDesc().AsString(cdsDescName), QStringLiteral("VELK-R7"));
  EXPECT_EQ(reopened.cdsDesc().AsInteger(cdsDescVersion), 65537);

  store.CloseProject();
  EXPECT_TRUE(store.Details().Limits().IsEmpty());
  EXPECT_EQ(heard, 2);
  registration.Reset();
  ASSERT_TRUE(store.OpenProject(path));
  EXPECT_EQ(heard, 2);
}

// DiscardProject drops the unsaved change, so reopening gives the saved limits. Setting equal
// limits leaves ChangeCount as it was. Saving empty limits takes the limit fields out of the
// description packet again.
TEST_F(LimitsFileTest, ChangesCountRevertAndClearingGoBackToTheFile) {
  store.Details().SetLimits(SampleLimits());
  store.SaveProject();
  ThicknessLimits changed = SampleLimits();
  changed.project.minimum = 9.0;
  store.Details().SetLimits(changed);
  EXPECT_TRUE(store.IsModified());
  store.DiscardProject();
  ASSERT_TRUE(store.OpenProject(path));
  EXPECT_EQ(store.Details().Limits(), SampleLimits());

  const uint32_t before = store.ChangeCount();
  store.Details().SetLimits(SampleLimits());  // the same limits are no change
  EXPECT_EQ(store.ChangeCount(), before);

  store.Details().SetLimits({});
  store.SaveProject();
  EXPECT_EQ(DescPacketOf(ReadAll(path)), store.cdsDesc().SaveToPacket());
}

// Refused limits leave the old ones and the modified flag unchanged. A module with no open project
// refuses all limits.
TEST_F(LimitsFileTest, UnsoundLimitsAreRefused) {
  ThicknessLimits bad;
  bad.project = {5.0, 6.0};
  EXPECT_THROW(store.Details().SetLimits(bad), std::runtime_error);
  EXPECT_TRUE(store.Details().Limits().IsEmpty());
  EXPECT_FALSE(store.IsModified());
  TMainDataModule closed;
  EXPECT_THROW(closed.Details().SetLimits(SampleLimits()), std::runtime_error);
}

TEST_F(LimitsFileTest, DamagedLimitFieldsMakeTheFileUnreadable) {
  const std::vector<TFieldDef> all = LimitFieldDefs();
  struct Case {
    const char* what;
    std::vector<TFieldDef> extra;
    std::vector<TFieldValue> values;
  };
  // all[0] holds the nominal, all[1] the minimum, and all[2] the JSON table of materials. A wrong
  // kind, a broken table and an unsound stored pair each make the image unreadable.
  const Case cases[] = {
      {"nominal of another kind", {{all[0].Name, TFieldKind::Integer, 0}}, {12}},
      {"table of another kind", {{all[2].Name, TFieldKind::Float, 0}}, {1.0}},
      {"table that is no JSON", {all[2]}, {QStringLiteral("[{\"material\": ")}},
      {"table that is no array", {all[2]}, {QStringLiteral("{}")}},
      {"entry without a name", {all[2]}, {QStringLiteral("[{\"nominal\": 3}]")}},
      {"value that is text", {all[2]}, {QStringLiteral("[{\"material\": \"a\", \"nominal\": \"3\"}]")}},
      {"negative minimum", {all[0], all[1]}, {12.0, -1.0}},
      {"minimum above nominal", {all[0], all[1]}, {12.0, 13.0}},
  };
  for (const Case& c : cases) {
    const QByteArray image = FileWithDescFields(c.extra, c.values);
    TMainDataModule reader;
    EXPECT_THROW(ReadProjectImage(reader, image), std::runtime_error) << c.what;
  }
  // The same fields with sound values do open.
  TMainDataModule reader;
  ReadProjectImage(reader, FileWithDescFields({all[0], all[1]}, {12.0, 10.0}));
  EXPECT_EQ(reader.Details().Limits().project, (LimitPair{12.0, 10.0}));
}

TEST_F(LimitsFileTest, DamagedLimitsFileGivesTheOpenFailure) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // The JSON table is cut short, so reading it must fail.
  f.write(FileWithDescFields({LimitFieldDefs()[2]}, {QStringLiteral("[1, 2")}));
  f.close();
  TMainDataModule reader;
  // OpenProject reports the failure as false: no project is open and the limits stay empty.
  EXPECT_FALSE(reader.OpenProject(path));
  EXPECT_FALSE(reader.IsProjectOpen());
  EXPECT_TRUE(reader.Details().Limits().IsEmpty());
}

TEST(LimitClasses, TheQuickComparisonAgreesWithTheShownDigits) {
  // Readings on and around the rounding edges of typical accuracies, against limits of a few places.
  std::mt19937 rng(11);
  // Accuracies run from 0 to 3. Readings run from 0 to 20 mm in steps of 0.0001 mm, each offset by
  // 0, 0.00005 or 0.0001 mm, which lands on or halfway between steps, then converted to metres.
  // The 1e-9 margin keeps a shown value equal to the limit from counting as below it.
  const double limits[] = {10.5, 10.3, 7.25, 12.0, 3.125, 0.5};
  for (int i = 0; i < 200000; ++i) {
    const int32_t accuracy = static_cast<int32_t>(rng() % 4);
    const double h = (static_cast<double>(rng() % 200000) / 10000.0 + (rng() % 3) * 0.00005) / 1000.0;
    const double limit = limits[rng() % 6];
    const LimitPair pair{std::nullopt, limit};
    const bool shownBelow = *ShownMillimetres(accuracy, h) < limit - 1e-9;
    ASSERT_EQ(LimitsLookup::Classify(pair, accuracy, h) == ThicknessClass::BelowMinimum, shownBelow)
        << "h=" << h << " accuracy " << accuracy << " limit " << limit;
  }
}
