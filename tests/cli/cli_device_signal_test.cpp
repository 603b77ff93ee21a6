// velk-r7-cli signal: one digitised echo signal through the device monitor.
#include <QFile>

#include "cli_device_support.h"

namespace velk::testing {
namespace {

// Raw samples 0..399 are 0 and the rest 0x00C8 (100 once normalised, which is also the mean).
QByteArray SamplingScenario(const QByteArray& extra = {}) {
  QByteArray samples;
  // Each sample is four hex characters, so the string holds 5120 × 4 characters.
  for (int i = 0; i < 5120; ++i) samples += i < 400 ? "0000" : "C800";
  return R"({"timing":"instant","sampling":{"ku":0.1,"un":1234.5,"samples":")" + samples + "\"}" + extra + "}";
}

using CliDeviceSignalTest = CliDeviceFixture;

TEST_F(CliDeviceSignalTest, WritesKuUnAndTheNormalisedSamples) {
  UseScenario(SamplingScenario());
  const QString file = Path(QStringLiteral("signal.txt"));
  CliResult result = Run({QStringLiteral("signal"), file});
  ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
  QFile text(file);
  ASSERT_TRUE(text.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = text.readAll().split('\n');
  // Two header lines, 5120 sample lines, and one empty piece after the final newline, as split
  // gives it.
  ASSERT_EQ(lines.size(), 2 + 5120 + 1);
  EXPECT_EQ(lines[0], "Ku;0.1");
  EXPECT_EQ(lines[1], "Un;1234.5");
  for (int i = 0; i < 5120; ++i) {
    // Each line is the index and the sample minus the mean. With a mean of 100, raw 0 gives -100
    // and 100 gives 0.
    ASSERT_EQ(lines[2 + i], QByteArray::number(i) + ';' + (i < 400 ? "-100" : "0")) << i;
  }
  EXPECT_TRUE(lines.last().isEmpty());
}

TEST_F(CliDeviceSignalTest, GaugeNotFoundFailsWithoutWritingAFile) {
  UseScenario(R"({"timing":"instant","description":"OTHER-DEVICE"})");
  const QString file = Path(QStringLiteral("signal.txt"));
  CliResult result = Run({QStringLiteral("signal"), file});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.err.startsWith(QStringLiteral("Ошибка связи:\n")));
  EXPECT_FALSE(QFile::exists(file));
}

TEST_F(CliDeviceSignalTest, GivesUpWhenTheSignalNeverArrives) {
  // The fault count is so large that every reply to command 5 stays bad. Only the one-second
  // --timeout ends the run.
  UseScenario(SamplingScenario(R"(,"faults":[{"kind":"crc","command":5,"index":4,"times":1000000000}])"));
  const QString file = Path(QStringLiteral("signal.txt"));
  CliResult result = Run({QStringLiteral("signal"), file, QStringLiteral("--timeout"), QStringLiteral("1")});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_FALSE(result.err.isEmpty());
  EXPECT_FALSE(QFile::exists(file));
}

TEST_F(CliDeviceSignalTest, WrongArgumentsAreAUsageError) {
  EXPECT_EQ(Run({QStringLiteral("signal")}).exitCode, 2);
  // A timeout of 0 is refused as a usage error, just as a missing file argument is.
  EXPECT_EQ(Run({QStringLiteral("signal"), Path(QStringLiteral("a")), QStringLiteral("--timeout"), QStringLiteral("0")})
                .exitCode,
            2);
}

}  // namespace
}  // namespace velk::testing
