// The corrosion settings: read with their defaults, numbers with a dot whatever the locale.
#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <ostream>

#include "base/CorrosionSettings.h"
#include "common/CaseNames.h"

using namespace velk;

namespace {

// Opening must succeed, or the test stops; the number of bytes written is not checked.
void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

}  // namespace

// A missing file gives the default struct. In the second file 7.5 is taken, while RedYears=0 and a
// text fall back to 2 and 5. Under a Russian default locale, "4,5" reads as 4.5 and "12.25" still
// reads with its dot; the saved locale is restored at the end.
TEST(CorrosionSettings, MissingOrBadValuesGiveTheDefaults) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("velk-r7.ini"));
  EXPECT_EQ(ReadCorrosionSettings(path), CorrosionPreferences{});
  WriteAll(path, "[Corrosion]\r\nMaxIntervalYears=7.5\r\nRedYears=0\r\nYellowYears=много\r\n");
  const CorrosionPreferences read = ReadCorrosionSettings(path);
  EXPECT_DOUBLE_EQ(read.maxIntervalYears, 7.5);
  EXPECT_DOUBLE_EQ(read.redYears, 2);
  EXPECT_DOUBLE_EQ(read.yellowYears, 5);
  WriteAll(path, "[Corrosion]\r\nMaxIntervalYears=4,5\r\n");
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  EXPECT_DOUBLE_EQ(ReadCorrosionSettings(path).maxIntervalYears, 4.5);
  WriteAll(path, "[Corrosion]\r\nMaxIntervalYears=12.25\r\n");
  EXPECT_DOUBLE_EQ(ReadCorrosionSettings(path).maxIntervalYears, 12.25);
  QLocale::setDefault(saved);
}

namespace {

// One case: the lines placed under [Corrosion], and the minRate and gaugeError expected back from
// them.
struct RateSettingCase {
  const char* label;
  QByteArray lines;
  double minRate;
  double gaugeError;
};
// Lets gtest print a case by its label instead of dumping its bytes.
void PrintTo(const RateSettingCase& c, std::ostream* os) {
  *os << c.label;
}

}  // namespace

class RateSettings : public ::testing::TestWithParam<RateSettingCase> {};

// The assumed smallest rate and the gauge's error take zero (turned off) but nothing below it, nor a text.
TEST_P(RateSettings, AreReadWithZeroAllowed) {
  const RateSettingCase& c = GetParam();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("velk-r7.ini"));
  WriteAll(path, "[Corrosion]\r\n" + c.lines);
  const CorrosionPreferences read = ReadCorrosionSettings(path);
  EXPECT_DOUBLE_EQ(read.minRate, c.minRate);
  EXPECT_DOUBLE_EQ(read.gaugeError, c.gaugeError);
}

// With nothing set, both values are 0.1. A comma decimal is accepted and zero stays zero, while a
// negative value, a text, inf and nan each fall back to 0.1. Test names come from each case's
// label.
INSTANTIATE_TEST_SUITE_P(Values, RateSettings,
                         ::testing::Values(RateSettingCase{"Missing", "", 0.1, 0.1},
                                           RateSettingCase{"Given", "MinRate=0.25\r\nGaugeError=0,05\r\n", 0.25, 0.05},
                                           RateSettingCase{"ZeroTurnsOff", "MinRate=0\r\nGaugeError=0\r\n", 0.0, 0.0},
                                           RateSettingCase{"NegativeOrText", "MinRate=-0.2\r\nGaugeError=мало\r\n", 0.1,
                                                           0.1},
                                           RateSettingCase{"NotFinite", "MinRate=inf\r\nGaugeError=nan\r\n", 0.1, 0.1}),
                         velk::testing::NameFromLabel<&RateSettingCase::label>());
