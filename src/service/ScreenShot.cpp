/*
 * Turns the gauge's screen reply into a framed pixel matrix and then an image, fetches that reply
 * with retries, and writes the image as a BMP file. FetchScreenData fills a ScreenData buffer.
 * ScreenPicture::Decode copies its bits inside the frame that ClearPicture draws. ToImage paints
 * the matrix through ToQColor, and SavePictureFile stores the result.
 */
#include "service/ScreenShot.h"

#include <QColor>
#include <QDir>
#include <QImageWriter>
#include <algorithm>
#include <stdexcept>

#include "base/AtomicFile.h"
#include "service/ServiceLog.h"

namespace velk {

// Linear search; a colour that appears twice would give its first position.
int StandardColorIndex(TColor color) {
  const auto it = std::find(kStandardColors.begin(), kStandardColors.end(), color);
  return it == kStandardColors.end() ? -1 : static_cast<int>(it - kStandardColors.begin());
}

// The value is 0x00BBGGRR, so the low byte is red: 0x0000FF becomes QColor(255, 0, 0).
QColor ToQColor(TColor color) {
  const auto value = static_cast<uint32_t>(color);
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}

// Only the outermost ring gets ink. The ring at index 1 (and width or height minus 2) stays
// background as the gap, because Decode writes only from index 2 on.
void ScreenPicture::ClearPicture() {
  for (auto& column : pixels_) column.fill(0);
  for (int x = 0; x < kPictureWidth; ++x) {
    pixels_[x][0] = 1;
    pixels_[x][kPictureHeight - 1] = 1;
  }
  for (int y = 0; y < kPictureHeight; ++y) {
    pixels_[0][y] = 1;
    pixels_[kPictureWidth - 1][y] = 1;
  }
}

void ScreenPicture::Decode(const ScreenData& data) {
  // 16 bytes per display row, most significant bit = leftmost pixel.
  constexpr int kBytesPerRow = kScreenWidth / 8;
  for (int i = 0; i < kScreenDataSize; ++i) {
    // Each byte is 8 pixels of one row. Byte 17 has y = 1 and firstX = 8, so its most significant
    // bit is display pixel (8, 1), which is picture pixel (10, 3).
    const int y = i / kBytesPerRow;
    const int firstX = (i % kBytesPerRow) * 8;
    for (int bit = 0; bit < 8; ++bit) {
      const bool set = (data[i] >> (7 - bit)) & 1;
      pixels_[firstX + bit + kScreenOffset][y + kScreenOffset] = set ? 1 : 0;
    }
  }
}

QImage ScreenPicture::ToImage(TColor ink, TColor background) const {
  QImage image(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
  const QRgb inkRgb = ToQColor(ink).rgb();
  const QRgb backgroundRgb = ToQColor(background).rgb();
  for (int y = 0; y < kPictureHeight; ++y) {
    // Each Format_RGB32 scan line is an array of QRgb. The matrix is indexed [x][y], so it is read
    // column by column here.
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < kPictureWidth; ++x) line[x] = pixels_[x][y] ? inkRgb : backgroundRgb;
  }
  return image;
}

TStatus FetchScreenData(TCommEngine& engine, ScreenData& data) {
  // The reply goes to a scratch buffer so that a failed attempt never leaves `data` half written.
  ScreenData reply{};
  TStatus status = 0;
  for (int attempt = 1; attempt <= kScreenFetchAttempts; ++attempt) {
    status = engine.Transact(kScreenCommand, nullptr, 0, reply.data(), kScreenDataSize);
    if (status == 0) {
      data = reply;
      qCInfo(lcService) << "screen picture fetched";
      return 0;
    }
    // No retry message after the last attempt; the warning below reports that one.
    if (attempt < kScreenFetchAttempts) {
      qCInfo(lcService).noquote() << "retrying the screen picture (attempt" << attempt + 1 << "of"
                                  << kScreenFetchAttempts << ") after" << TCommEngine::GetErrorText(status);
    }
  }
  qCWarning(lcService).noquote() << "giving up on the screen picture after" << kScreenFetchAttempts
                                 << "attempts:" << TCommEngine::GetErrorText(status);
  return status;
}

void SavePictureFile(const QImage& image, const QString& path) {
  // The previous picture stays whole when the new one cannot be written completely.
  const auto failed = [&path](const QString& reason) {
    return std::runtime_error(QStringLiteral("Не удалось записать файл \"%1\": %2")
                                  .arg(QDir::toNativeSeparators(path), reason)
                                  .toStdString());
  };
  AtomicFile file(path);
  try {
    file.Begin();
    QImageWriter writer(&file, "bmp");
    // Commit is reached only after the writer has encoded the whole image.
    if (!writer.write(image)) {
      qCWarning(lcService).noquote() << "picture not written:" << path << "-" << writer.errorString();
      throw failed(writer.errorString());
    }
    file.Commit();
    qCInfo(lcService).noquote() << "picture written:" << path;
  } catch (const FileWriteError& error) {
    qCWarning(lcService).noquote() << "picture not written:" << path << "-" << error.Reason();
    throw failed(error.Reason());
  }
}

}  // namespace velk
