// The display texts of a measurement, character for character.
#include <gtest/gtest.h>

#include <QDate>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>

#include "QtPrinters.h"
#include "common/CaseNames.h"
#include "common/ProjectSupport.h"
#include "project/MainDataModule.h"
#include "project/ThicknessFormat.h"

using namespace velk;
using velk::testing::At;
using velk::testing::CreateAndOpenProject;

namespace {

// One set uses a comma decimal with a colon between time parts; the other uses a point for both.
const RegionalSeparators kComma{QLatin1Char(','), QStringLiteral(":")};
const RegionalSeparators kPoint{QLatin1Char('.'), QStringLiteral(".")};

// One table row: the places after the decimal point, a thickness in metres, and the expected text.
struct ThicknessCase {
  int32_t accuracy;
  double h;
  const char* text;
};

// Lets gtest print a failing case in readable form.
void PrintTo(const ThicknessCase& c, std::ostream* os) {
  *os << "accuracy " << c.accuracy << ", " << c.h << " m: \"" << c.text << '"';
}

// "Accuracy2_0_01234" for accuracy 2 and 0.01234 m; a minus sign reads "Minus".
std::string ThicknessCaseName(const ::testing::TestParamInfo<ThicknessCase>& info) {
  // The default ostream form of h has at most 6 significant digits, so 1e-300 gives "1e-300".
  std::ostringstream h;
  h << info.param.h;
  std::string name = "Accuracy" + std::to_string(info.param.accuracy) + "_" + h.str();
  for (std::string::size_type minus; (minus = name.find('-')) != std::string::npos;) name.replace(minus, 1, "Minus");
  return velk::testing::TestNameOf(name);
}

class ThicknessTextTest : public ::testing::TestWithParam<ThicknessCase> {};

}  // namespace

// ThicknessText shows metres as millimetres. In the table, texts shorter than 7 characters are
// padded on the left to 7, and longer ones are not cut. Accuracy 25 and -1 give the same text as
// accuracy 2. Halves round away from zero (12.5 gives 13, −0.5 gives −1). A negative that rounds
// to zero shows no sign.
TEST_P(ThicknessTextTest, FormatsMillimetres) {
  const ThicknessCase& c = GetParam();
  EXPECT_EQ(TMainDataModule::ThicknessText(c.accuracy, c.h, kComma), QString::fromUtf8(c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ThicknessTextTest,
    ::testing::Values(ThicknessCase{2, 0.01234, "  12,34"}, ThicknessCase{1, 0.0051, "    5,1"},
                      ThicknessCase{3, 0.1, "100,000"}, ThicknessCase{3, 1.5, "1500,000"},
                      ThicknessCase{0, 0.0125, "     13"}, ThicknessCase{1, 0.03125, "   31,3"},
                      ThicknessCase{1, 0.01405, "   14,1"}, ThicknessCase{2, 0.012345, "  12,35"},
                      ThicknessCase{2, 0.0, "   0,00"}, ThicknessCase{25, 0.01234, "  12,34"},
                      ThicknessCase{-1, 0.01234, "  12,34"}, ThicknessCase{2, -0.000001, "   0,00"},
                      ThicknessCase{1, -0.03125, "  -31,3"}, ThicknessCase{0, -0.0005, "     -1"},
                      ThicknessCase{0, 0.0004, "      0"}, ThicknessCase{2, 0.000005, "   0,01"},
                      ThicknessCase{3, 0.00999951, " 10,000"},
                      // 0.0095 is 0.00949999999999999976 as a double: below the half even at 18 digits.
                      ThicknessCase{0, 0.0095, "      9"},
                      // 0.001 is 0.00100000000000000002081 as a double; its 18 significant digits show.
                      ThicknessCase{18, 0.001, "1,000000000000000020"}, ThicknessCase{0, 123456789.0, "123456789000"},
                      ThicknessCase{2, 1e-300, "   0,00"}),
    ThicknessCaseName);

// NaN, infinity and very large magnitudes show "?". The table shows that 123456789 m still prints,
// so the cut-off lies above that.
TEST(DisplayTexts, ThicknessOutOfRangeIsQuestionMark) {
  EXPECT_EQ(TMainDataModule::ThicknessText(2, std::numeric_limits<double>::quiet_NaN(), kComma), QStringLiteral("?"));
  EXPECT_EQ(TMainDataModule::ThicknessText(2, std::numeric_limits<double>::infinity(), kComma), QStringLiteral("?"));
  EXPECT_EQ(TMainDataModule::ThicknessText(2, -1e15, kComma), QStringLiteral("?"));  // -10^18 mm
}

TEST(DisplayTexts, ThicknessFollowsTheDecimalSeparator) {
  EXPECT_EQ(TMainDataModule::ThicknessText(2, 0.01234, kPoint), QStringLiteral("  12.34"));
}

// DateText takes no separators: the day has no leading zero, the month has two digits, and the
// parts are joined by points. TimeText joins an hour without a leading zero to two-digit minutes
// and seconds, with the time separator. NaN and far-out day counts give "?".
TEST(DisplayTexts, DateAndTime) {
  EXPECT_EQ(TMainDataModule::DateText(At(2012, 3, 5)), QStringLiteral("5.03.2012"));
  EXPECT_EQ(TMainDataModule::DateText(At(2011, 12, 25)), QStringLiteral("25.12.2011"));
  EXPECT_EQ(TMainDataModule::DateText(0), QStringLiteral("30.12.1899"));
  EXPECT_EQ(TMainDataModule::TimeText(0, kComma), QStringLiteral("0:00:00"));
  EXPECT_EQ(TMainDataModule::TimeText(At(2012, 3, 5, 9, 5, 7), kComma), QStringLiteral("9:05:07"));
  EXPECT_EQ(TMainDataModule::TimeText(At(2012, 3, 5, 23, 59, 59), kComma), QStringLiteral("23:59:59"));
  EXPECT_EQ(TMainDataModule::TimeText(At(2012, 3, 5, 9, 5, 7), kPoint), QStringLiteral("9.05.07"));
  // Fractions of a second are cut, not rounded up into the next second.
  EXPECT_EQ(TMainDataModule::TimeText(At(2012, 3, 5, 9, 5, 7) + 0.9 / 86400, kComma), QStringLiteral("9:05:07"));
  // Before 1899 the fraction still counts forward from midnight.
  EXPECT_EQ(TMainDataModule::DateText(-1.25), QStringLiteral("29.12.1899"));
  EXPECT_EQ(TMainDataModule::TimeText(-1.25, kComma), QStringLiteral("6:00:00"));
  EXPECT_EQ(TMainDataModule::DateText(std::nan("")), QStringLiteral("?"));
  EXPECT_EQ(TMainDataModule::DateText(1e12), QStringLiteral("?"));
}

// TransducerText has texts only for codes 0 to 3; any other code gives "?".
TEST(DisplayTexts, NumbersAndTransducers) {
  EXPECT_EQ(TMainDataModule::NumberText(0), QStringLiteral("0"));
  EXPECT_EQ(TMainDataModule::NumberText(-12), QStringLiteral("-12"));
  EXPECT_EQ(TMainDataModule::VelocityText(5920), QStringLiteral("5920"));
  EXPECT_EQ(TMainDataModule::NumberText(std::numeric_limits<int32_t>::min()), QStringLiteral("-2147483648"));
  EXPECT_EQ(TMainDataModule::TransducerText(0), QString::fromUtf8("\xD0\xA1 5"));          // Cyrillic Es
  EXPECT_EQ(TMainDataModule::TransducerText(1), QStringLiteral("C10"));                    // Latin C
  EXPECT_EQ(TMainDataModule::TransducerText(2), QString::fromUtf8("\xD0\xA0\xD0\xA1 5"));  // Er Es
  EXPECT_EQ(TMainDataModule::TransducerText(3), QString::fromUtf8("\xD0\xA0\xD0\xA1"
                                                                  "10"));
  EXPECT_EQ(TMainDataModule::TransducerText(4), QStringLiteral("?"));
  EXPECT_EQ(TMainDataModule::TransducerText(-1), QStringLiteral("?"));
}

// The system separators give a non-null decimal sign and a non-empty time separator without the
// letter m.
TEST(DisplayTexts, SystemSeparatorsAreUsable) {
  const RegionalSeparators sep = RegionalSeparators::System();
  EXPECT_FALSE(sep.decimal.isNull());
  EXPECT_FALSE(sep.time.isEmpty());
  EXPECT_FALSE(sep.time.contains(QLatin1Char('m')));
}

// FieldText formats one field of one row of the store's cdsVELK dataset, which each test creates
// from VelkFieldDefs.
class FieldTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ds().SetFieldDefs(VelkFieldDefs());
    ds().CreateDataSet();
  }
  TDataSet& ds() { return store.cdsVELK(); }
  TMainDataModule store;
};

TEST_F(FieldTextTest, RowTextsAndNulls) {
  ds().Append();
  ds().SetValue(cdsVELKDateTime, At(2013, 1, 1, 8));
  ds().SetValue(cdsVELKH, 0.01234);
  ds().SetValue(cdsVELKAccuracy, 3);
  ds().SetValue(cdsVELKStuffName, QStringLiteral("Сталь 20"));
  ds().SetValue(cdsVELKStuffVelocity, 5920);
  ds().SetValue(cdsVELKPECType, 1);
  ds().Post();
  // A DateTime cell joins the date text, six spaces and the time text.
  EXPECT_EQ(store.FieldText(0, cdsVELKDateTime, kComma), QStringLiteral("1.01.2013      8:00:00"));
  EXPECT_EQ(store.FieldText(0, cdsVELKNumber, kComma), QString());  // null number: empty cell
  // H is shown at the row's accuracy of 3 places.
  EXPECT_EQ(store.FieldText(0, cdsVELKH, kComma), QStringLiteral(" 12,340"));
  EXPECT_EQ(store.FieldText(0, cdsVELKStuffName, kComma), QStringLiteral("Сталь 20"));
  EXPECT_EQ(store.FieldText(0, cdsVELKStuffVelocity, kComma), QStringLiteral("5920"));
  EXPECT_EQ(store.FieldText(0, cdsVELKPECType, kComma), QStringLiteral("C10"));
  EXPECT_EQ(store.FieldText(0, cdsVELKComment, kComma), QString());
}

// A null H gives an empty cell even when an accuracy is set. A null accuracy means 0 places, so
// 12.5 mm shows as 13.
TEST_F(FieldTextTest, NullHIgnoresAccuracyAndNullAccuracyMeansNoDecimals) {
  ds().Append();
  ds().SetValue(cdsVELKAccuracy, 2);
  ds().Post();
  ds().Append();
  ds().SetValue(cdsVELKH, 0.0125);
  ds().Post();
  EXPECT_EQ(store.FieldText(0, cdsVELKH, kComma), QString());
  EXPECT_EQ(store.FieldText(1, cdsVELKH, kComma), QStringLiteral("     13"));
}

// The quick rounding must give the exact way's digits whenever it answers at all.
TEST(DisplayTexts, QuickRoundingAgreesWithTheExactWay) {
  // Places run from 0 to 18 and h from 0 to 2 m. Odd draws snap h to whole micrometres and add a
  // half step whose size depends on places % 4, which puts them close to rounding edges.
  // ScaledDigitsQuick may decline; when it answers, its digits must equal the exact ones.
  std::mt19937_64 rng(2024);
  std::uniform_real_distribution<double> metres(0.0, 2.0);
  int answered = 0;
  for (int i = 0; i < 200000; ++i) {
    const int places = static_cast<int>(rng() % 19);
    double h = metres(rng);
    if (i % 2) h = std::round(h * 1e6) / 1e6 + 5e-7 / std::pow(10.0, places % 4);  // near halves
    const long double magnitude = static_cast<long double>(h) * 1000.0L;
    const std::optional<uint64_t> quick = detail::ScaledDigitsQuick(magnitude, places);
    if (!quick) continue;
    ++answered;
    ASSERT_EQ(std::to_string(*quick), detail::ScaledDigitsExact(magnitude, places)) << h << " " << places;
  }
  EXPECT_GT(answered, 100000);  // the quick way carries the bulk of the rows
}
