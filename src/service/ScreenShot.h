#pragma once
// The gauge's screen picture without any widget: the 132 x 68 framed pixel matrix, the decoding of the
// 1024-byte reply of screen command 4, the fetch with its retries, and the picture as a QImage in two
// Windows colours (0x00BBGGRR). Used by the screen-capture window and by velk-r7-cli screenshot.
#include <QImage>
#include <QString>
#include <array>
#include <cstdint>

#include "link/CommEngine.h"
#include "link/GaugeCommands.h"

namespace velk {

constexpr int kScreenWidth = 128;  // the gauge's display
constexpr int kScreenHeight = 64;
constexpr int kPictureWidth = 132;  // the display plus a one-pixel frame and a one-pixel gap on every side
constexpr int kPictureHeight = 68;
constexpr int kScreenOffset = 2;  // display pixel (x, y) is picture pixel (x + 2, y + 2)
constexpr int kScreenFetchAttempts = 10;

// Windows colour values, 0x00BBGGRR.
using TColor = int32_t;
constexpr TColor kBlack = 0x000000;
constexpr TColor kWhite = 0xFFFFFF;

// The 16 colours the colour choosers offer, in their order.
constexpr std::array<TColor, 16> kStandardColors = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080,
                                                    0x808000, 0x808080, 0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF,
                                                    0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};

// Position of a colour among kStandardColors, -1 when it is not one of them.
int StandardColorIndex(TColor color);
// The colour a painter uses for a Windows colour value (the high byte is ignored).
QColor ToQColor(TColor color);

using ScreenData = std::array<uint8_t, kScreenDataSize>;

// Picture matrix indexed [x][y]; 0 = background, non-zero = ink.
class ScreenPicture {
 public:
  ScreenPicture() { ClearPicture(); }

  // The empty framed picture: ink on the outermost rows and columns, background everywhere else.
  void ClearPicture();
  // Puts the 128 x 64 display pixels of a command 4 reply inside the frame; frame and gap stay.
  void Decode(const ScreenData& data);

  uint8_t At(int x, int y) const { return pixels_[x][y]; }
  void Set(int x, int y, uint8_t value) { pixels_[x][y] = value; }
  bool operator==(const ScreenPicture&) const = default;

  // The picture 1:1, set pixels in ink, clear pixels in background.
  QImage ToImage(TColor ink, TColor background) const;

 private:
  std::array<std::array<uint8_t, kPictureHeight>, kPictureWidth> pixels_{};
};

// Asks the gauge for its screen: command 4, no request data, 1024 reply bytes; up to 10 attempts in a row
// without a pause, stopping at the first success. Returns the last attempt's status; `data` changes only
// on success.
TStatus FetchScreenData(TCommEngine& engine, ScreenData& data);

// Writes the picture as a BMP file, replacing an existing one. Throws std::runtime_error (UTF-8 text naming
// the file) when it cannot be written.
void SavePictureFile(const QImage& image, const QString& path);

}  // namespace velk
