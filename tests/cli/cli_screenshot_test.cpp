// velk-r7-cli screenshot: the gauge's screen as a framed BMP picture.
#include <QFile>
#include <QImage>
#include <QtEndian>

#include "cli_device_support.h"

namespace velk::testing {
namespace {

// The picture is the 128×64 display with a one-pixel frame and a one-pixel gap on each side: 128 +
// 2 + 2 = 132 wide and 64 + 2 + 2 = 68 high.
constexpr int kWidth = 132;
constexpr int kHeight = 68;

// Builds the 1024 bytes of display memory the simulated gauge returns: 16 bytes per row for 64
// rows, one bit per pixel. The values depend only on the index (byte 0 is 7, byte 1 is 60), so
// every run sees the same screen.
QByteArray Screen() {
  QByteArray screen(1024, '\0');
  for (int i = 0; i < 1024; ++i) screen[i] = static_cast<char>((i * 53 + 7) & 0xFF);
  return screen;
}

// Hex-encodes the screen into the scenario and splices `faults` into the faults array as raw JSON
// text, so a caller passes one or more fault objects or nothing.
QByteArray Scenario(const QByteArray& faults = {}) {
  return R"({"timing":"instant","screen":")" + Screen().toHex() + R"(","faults":[)" + faults + "]}";
}

// Whether picture pixel (x, y) is ink: the frame, or a set display pixel inside the one-pixel gap.
bool ExpectedInk(int x, int y) {
  if (x == 0 || y == 0 || x == kWidth - 1 || y == kHeight - 1) return true;
  // Because of the frame and gap, display pixel (0,0) sits at picture (2,2).
  const int dx = x - 2;
  const int dy = y - 2;
  if (dx < 0 || dy < 0 || dx >= 128 || dy >= 64) return false;
  // Row dy starts at byte dy * 16, and the high bit is the leftmost pixel. At x = 7, y = 2: dx =
  // 5, byte 0 is 7 (00000111), and bit 2 is set, so the pixel is ink. At x = 2, bit 7 is clear, so
  // it is background.
  const auto byte = static_cast<uint8_t>(Screen()[dy * 16 + dx / 8]);
  return (byte >> (7 - dx % 8)) & 1;
}

// The picture file must be a 24-bit BMP (the bit count at offset 28 of its header); QImage reads its pixels.
void ExpectPicture(const QString& path, uint32_t inkRgb, uint32_t backgroundRgb) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  // 54 bytes cover the 14-byte file header and the 40-byte info header, where the bit count sits
  // at offset 28.
  const QByteArray header = file.read(54);
  ASSERT_TRUE(header.size() == 54 && header.startsWith("BM")) << "not a BMP: " << path.toStdString();
  EXPECT_EQ(qFromLittleEndian<uint16_t>(header.constData() + 28), 24);
  const QImage image(path, "BMP");
  ASSERT_FALSE(image.isNull()) << "not a readable BMP: " << path.toStdString();
  ASSERT_EQ(image.width(), kWidth);
  ASSERT_EQ(image.height(), kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Only the low 24 bits are compared because QImage::pixel also carries alpha. ASSERT stops
      // at the first wrong pixel instead of reporting up to 8976.
      ASSERT_EQ(image.pixel(x, y) & 0xFFFFFFu, ExpectedInk(x, y) ? inkRgb : backgroundRgb) << x << "," << y;
    }
  }
}

// Shot runs "screenshot" into shot.bmp in the test folder, with any extra options appended.
class CliScreenshotTest : public CliDeviceFixture {
 protected:
  CliResult Shot(QStringList extra = {}) { return Run(QStringList{QStringLiteral("screenshot"), Picture()} + extra); }
  QString Picture() const { return Path(QStringLiteral("shot.bmp")); }
};

TEST_F(CliScreenshotTest, WritesTheFramedPictureInBlackOnWhite) {
  UseScenario(Scenario());
  const CliResult result = Shot();
  ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
  ExpectPicture(Picture(), 0x000000, 0xFFFFFF);
}

TEST_F(CliScreenshotTest, ColoursAreWindowsValues) {
  UseScenario(Scenario());
  // 0x0000FF is red and 0x800000 navy in the 0x00BBGGRR order; decimal works as well.
  const CliResult result = Shot(
      {QStringLiteral("--ink"), QStringLiteral("0x0000FF"), QStringLiteral("--background"), QString::number(0x800000)});
  ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
  // The lowest byte is red, so --ink 0x0000FF gives RGB 0xFF0000. --background 8388608 is
  // 0x800000, whose top byte is blue, giving RGB 0x000080.
  ExpectPicture(Picture(), 0xFF0000, 0x000080);
}

TEST_F(CliScreenshotTest, NineFailuresThenSuccess) {
  // Command 4 gets no answer nine times. The run must still succeed and draw the full picture,
  // whereas ten CRC failures in the next test end in a link error.
  UseScenario(Scenario(R"({"command":4,"times":9,"kind":"silent"})"));
  const CliResult result = Shot();
  ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
  ExpectPicture(Picture(), 0x000000, 0xFFFFFF);
}

// Each failure must exit 1 with exactly the given two-line message and leave no picture. The cases
// are ten CRC errors on command 4 and a gauge that describes itself as another device.
TEST_F(CliScreenshotTest, LinkErrorsAreReportedAndWriteNoFile) {
  struct Case {
    QByteArray scenario;
    QString err;
  };
  const Case cases[] = {
      {Scenario(R"({"command":4,"times":10,"kind":"crc"})"),
       QStringLiteral("Ошибка связи:\nCommEngine error: device reply error\n")},
      {R"({"timing":"instant","description":"OTHER-DEVICE"})",
       QStringLiteral("Ошибка связи:\nCommPort error: Device not found\n")},
  };
  for (const Case& c : cases) {
    UseScenario(c.scenario);
    const CliResult result = Shot();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_FALSE(QFile::exists(Picture()));
  }
}

TEST_F(CliScreenshotTest, UnwritableFileIsAFailureNamingIt) {
  UseScenario(Scenario());
  // The parent folder does not exist, so writing fails; the message must name the file.
  const QString path = Path(QStringLiteral("missing-folder/shot.bmp"));
  const CliResult result = Run({QStringLiteral("screenshot"), path});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.err.contains(QStringLiteral("shot.bmp"))) << result.err.toStdString();
}

TEST_F(CliScreenshotTest, BadArgumentsAreUsageErrors) {
  UseScenario(Scenario());
  // Each case is wrong before the gauge is asked: no path, two paths, --ink without a value, a
  // value one past 0xFFFFFF, a colour name, and an unknown option. Each must exit 2 with the
  // screenshot usage and write no a.bmp.
  const QStringList cases[] = {
      {QStringLiteral("screenshot")},
      {QStringLiteral("screenshot"), QStringLiteral("a.bmp"), QStringLiteral("b.bmp")},
      {QStringLiteral("screenshot"), QStringLiteral("a.bmp"), QStringLiteral("--ink")},
      {QStringLiteral("screenshot"), QStringLiteral("a.bmp"), QStringLiteral("--ink"), QStringLiteral("0x1000000")},
      {QStringLiteral("screenshot"), QStringLiteral("a.bmp"), QStringLiteral("--ink"), QStringLiteral("red")},
      {QStringLiteral("screenshot"), QStringLiteral("a.bmp"), QStringLiteral("--colour"), QStringLiteral("0")},
  };
  for (const QStringList& args : cases) {
    const CliResult result = Run(args);
    EXPECT_EQ(result.exitCode, 2) << args.join(' ').toStdString();
    EXPECT_TRUE(result.err.startsWith(QStringLiteral("Использование: velk-r7-cli screenshot")))
        << args.join(' ').toStdString();
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("a.bmp"))));
  }
}

}  // namespace
}  // namespace velk::testing
