// The screen picture without widgets: frame, decoding of the command 4 reply, colours, the picture file.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <stdexcept>

#include "service/ScreenShot.h"

namespace velk {
namespace {

// The outermost ring of the picture.
bool IsFrame(int x, int y) {
  return x == 0 || y == 0 || x == kPictureWidth - 1 || y == kPictureHeight - 1;
}
// The ring just inside the frame. With the display at columns 2..129 and rows 2..65, the gap is
// columns 1 and 130 and rows 1 and 66.
bool IsGap(int x, int y) {
  return !IsFrame(x, y) && (x == 1 || y == 1 || x == kPictureWidth - 2 || y == kPictureHeight - 2);
}

// Even after a pixel was set, clearing leaves only the frame cells non-zero.
TEST(ScreenPicture, ClearPictureIsTheFrameAlone) {
  ScreenPicture picture;
  picture.Set(50, 30, 1);
  picture.ClearPicture();
  for (int x = 0; x < kPictureWidth; ++x) {
    for (int y = 0; y < kPictureHeight; ++y) {
      EXPECT_EQ(picture.At(x, y) != 0, IsFrame(x, y)) << x << "," << y;
    }
  }
}

// Only byteIndex is non-zero in the reply, holding value. The listed cells are in picture
// coordinates, so the display starts at (2, 2).
struct DecodeCase {
  const char* name;
  int byteIndex;
  uint8_t value;
  std::vector<std::pair<int, int>> setPictureCells;  // every other display cell must be clear
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.name;
}

class DecodeSingleByte : public ::testing::TestWithParam<DecodeCase> {};

// Only the display area is scanned; the frame and the gap are checked by other tests.
TEST_P(DecodeSingleByte, SetsExactlyTheBitsOfThatByte) {
  const DecodeCase& c = GetParam();
  ScreenData data{};
  data[c.byteIndex] = c.value;
  ScreenPicture picture;
  picture.Decode(data);
  for (int x = 2; x < 2 + kScreenWidth; ++x) {
    for (int y = 2; y < 2 + kScreenHeight; ++y) {
      const bool expected = std::find(c.setPictureCells.begin(), c.setPictureCells.end(), std::make_pair(x, y)) !=
                            c.setPictureCells.end();
      EXPECT_EQ(picture.At(x, y) != 0, expected) << x << "," << y;
    }
  }
}

// Each display row takes 16 bytes, and the most significant bit is the leftmost pixel. For
// example, byte 17 is row 1 starting at pixel 8, and 0xA1 = 10100001 sets bits 0, 2 and 7, which
// gives x = 10, 12 and 17 at y = 3. Byte 1023 is row 63 and its low bit is pixel 127, which gives
// (129, 65).
INSTANTIATE_TEST_SUITE_P(Bytes, DecodeSingleByte,
                         ::testing::Values(DecodeCase{"FirstBitIsTopLeft", 0, 0x80, {{2, 2}}},
                                           DecodeCase{"LowBitIsEighthPixel", 0, 0x01, {{9, 2}}},
                                           DecodeCase{"Byte16StartsSecondRow", 16, 0x80, {{2, 3}}},
                                           DecodeCase{"LastByteIsBottomRight", 1023, 0x01, {{129, 65}}},
                                           DecodeCase{"BitsOfOneByte", 17, 0xA1, {{10, 3}, {12, 3}, {17, 3}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// With every bit set, the whole display and the frame are non-zero while the gap stays zero.
TEST(ScreenPicture, AllSetFillsTheDisplayAndKeepsGapAndFrame) {
  ScreenData data;
  data.fill(0xFF);
  ScreenPicture picture;
  picture.Decode(data);
  for (int x = 0; x < kPictureWidth; ++x) {
    for (int y = 0; y < kPictureHeight; ++y) {
      const bool display = x >= 2 && x <= 129 && y >= 2 && y <= 65;
      EXPECT_EQ(picture.At(x, y) != 0, display || IsFrame(x, y)) << x << "," << y;
      if (IsGap(x, y)) EXPECT_EQ(picture.At(x, y), 0) << x << "," << y;
    }
  }
}

// Decoding replaces the pixels instead of adding to them: after an all-zero reply, nothing of the
// full reply is left.
TEST(ScreenPicture, NewReplyReplacesTheOldPixels) {
  ScreenData full;
  full.fill(0xFF);
  ScreenPicture picture;
  picture.Decode(full);
  picture.Decode(ScreenData{});
  ScreenPicture empty;
  EXPECT_EQ(picture, empty);
}

// TColor stores red in its low byte. The frame pixel (0, 0) is drawn in ink like a set pixel,
// while the gap (1, 1) and the unset pixel (3, 2) get the background.
TEST(ScreenPicture, ImageUsesWindowsColourOrder) {
  ScreenData data{};
  data[0] = 0x80;
  ScreenPicture picture;
  picture.Decode(data);
  const TColor ink = 0x0000FF;         // red in 0x00BBGGRR
  const TColor background = 0x800000;  // navy
  const QImage image = picture.ToImage(ink, background);
  ASSERT_EQ(image.size(), QSize(kPictureWidth, kPictureHeight));
  EXPECT_EQ(image.pixelColor(2, 2), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(0, 0), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(1, 1), QColor(0, 0, 128));
  EXPECT_EQ(image.pixelColor(3, 2), QColor(0, 0, 128));
}

// When ink and background match, the pattern cannot show: 0x008080 has red 0x80, green 0x80 and
// blue 0, which gives QColor(128, 128, 0) everywhere.
TEST(ScreenPicture, SameInkAndBackgroundGiveOneColour) {
  ScreenData data;
  data.fill(0x5A);
  ScreenPicture picture;
  picture.Decode(data);
  const QImage image = picture.ToImage(0x008080, 0x008080);
  for (int x = 0; x < kPictureWidth; ++x) {
    for (int y = 0; y < kPictureHeight; ++y) ASSERT_EQ(image.pixelColor(x, y), QColor(128, 128, 0));
  }
}

// A colour outside the standard set gives index -1. ToQColor reads the bytes as blue, green, red
// from high to low and ignores the top byte.
TEST(StandardColors, IndexAndConversion) {
  EXPECT_EQ(StandardColorIndex(0x000000), 0);
  EXPECT_EQ(StandardColorIndex(0x0000FF), 9);
  EXPECT_EQ(StandardColorIndex(0xFFFFFF), 15);
  EXPECT_EQ(StandardColorIndex(0x123456), -1);
  EXPECT_EQ(ToQColor(0xFF0000), QColor(0, 0, 255));           // blue
  EXPECT_EQ(ToQColor(0x00FFFF), QColor(255, 255, 0));         // yellow
  EXPECT_EQ(ToQColor(0x7F102030), QColor(0x30, 0x20, 0x10));  // the high byte carries no colour
}

// A file that is not a picture must be replaced. Byte 16 = 0xC0 sets the first two pixels of
// display row 1, and the file read back must match the image pixel for pixel.
TEST(PictureFile, WritesBmpThatReadsBackAndReplacesOldFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("screenshot.bmp"));
  {
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents that are not a picture");
  }
  ScreenData data{};
  data[16] = 0xC0;
  ScreenPicture picture;
  picture.Decode(data);
  const QImage image = picture.ToImage(0x008000, 0xC0C0C0);
  SavePictureFile(image, path);

  QFile written(path);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.read(2), QByteArray("BM"));
  QImage back(path, "BMP");
  ASSERT_FALSE(back.isNull());
  EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), image);
}

// The folder does not exist, so saving must throw a runtime_error that names the file and must
// leave no file behind.
TEST(PictureFile, UnwritablePathThrowsNamingTheFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("missing-folder/screenshot.bmp"));
  ScreenPicture picture;
  try {
    SavePictureFile(picture.ToImage(kBlack, kWhite), path);
    FAIL() << "no error for an unwritable file";
  } catch (const std::runtime_error& error) {
    EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("screenshot.bmp")));
  }
  EXPECT_FALSE(QFile::exists(path));
}

}  // namespace
}  // namespace velk
