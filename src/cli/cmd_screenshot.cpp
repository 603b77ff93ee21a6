// velk-r7-cli screenshot FILE.bmp: fetches the gauge's screen and writes the framed picture as a BMP file.
#include <optional>
#include <stdexcept>

#include "cli/CliCommand.h"
#include "link/CommEngine.h"
#include "service/ScreenShot.h"

namespace velk::cli {
namespace {

int RunScreenshot(const CommandLine& line);

const QCommandLineOption kInk(QStringLiteral("ink"), QStringLiteral("ink colour"), QStringLiteral("0xBBGGRR"));
const QCommandLineOption kBackground(QStringLiteral("background"), QStringLiteral("background colour"),
                                     QStringLiteral("0xBBGGRR"));

const Command kScreenshot{"screenshot",
                          "screenshot FILE.bmp [--ink 0xBBGGRR] [--background 0xBBGGRR]",
                          "fetch the gauge's screen (10 attempts) and write the framed 132 x 68 picture as BMP; "
                          "colours are Windows values 0xBBGGRR (ink black, background white by default)",
                          RunScreenshot,
                          {kInk, kBackground}};

struct ScreenshotOptions {
  QString path;
  TColor ink = kBlack;
  TColor background = kWhite;
};

// "0x" or "0X" introduces hexadecimal, anything else is decimal; 0 to 0xFFFFFF.
std::optional<TColor> ParseColor(const QString& text) {
  bool ok = false;
  const bool hex = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
  const uint value = hex ? text.mid(2).toUInt(&ok, 16) : text.toUInt(&ok, 10);
  if (!ok || value > 0xFFFFFFu) return std::nullopt;
  return static_cast<TColor>(value);
}

// A colour option keeps its default when it is not given; a value that is no colour is a usage error.
bool ReadColor(const QCommandLineParser& parser, const QCommandLineOption& option, TColor& color) {
  if (!parser.isSet(option)) return true;
  const std::optional<TColor> value = ParseColor(parser.value(option));
  if (value) color = *value;
  return value.has_value();
}

std::optional<ScreenshotOptions> ParseArgs(const CommandLine& line) {
  if (line.size() != 1 || line.front().isEmpty()) return std::nullopt;
  ScreenshotOptions options;
  options.path = line.front();
  if (!ReadColor(line.parser, kInk, options.ink) || !ReadColor(line.parser, kBackground, options.background)) {
    return std::nullopt;
  }
  return options;
}

int LinkFailure(TStatus status) {
  ErrMessage(LinkErrorText(status));
  return kExitFailure;
}

int RunScreenshot(const CommandLine& line) {
  const std::optional<ScreenshotOptions> options = ParseArgs(line);
  if (!options) return UsageError(kScreenshot);

  ScreenData data{};
  {
    TCommEngine engine;
    if (const TStatus status = engine.Open(); status != 0) {
      engine.Close();
      LinkFailure(status);
      ReportMissingAccess();
      return kExitFailure;
    }
    const TStatus status = FetchScreenData(engine, data);
    engine.Close();
    if (status != 0) return LinkFailure(status);
  }

  ScreenPicture picture;
  picture.Decode(data);
  try {
    SavePictureFile(picture.ToImage(options->ink, options->background), options->path);
  } catch (const std::runtime_error& error) {
    Err(QString::fromUtf8(error.what()) + QLatin1Char('\n'));
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace

VELK_CLI_COMMAND(kScreenshot);

}  // namespace velk::cli
