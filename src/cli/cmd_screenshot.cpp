// velk-r7-cli screenshot FILE.bmp: fetches the gauge's screen and writes the framed picture as a BMP file.
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>

#include "cli/CliCommand.h"
#include "link/CommEngine.h"
#include "service/ScreenShot.h"

namespace velk::cli {
namespace {

// Declared ahead so that kScreenshot can name it as its run function.
int RunScreenshot(const CommandLine& line);

const QCommandLineOption kInk(QStringLiteral("ink"), QStringLiteral("цвет изображения (по умолчанию чёрный)"),
                              QStringLiteral("0xBBGGRR"));
const QCommandLineOption kBackground(QStringLiteral("background"), QStringLiteral("цвет фона (по умолчанию белый)"),
                                     QStringLiteral("0xBBGGRR"));

const Command kScreenshot{"screenshot",
                          "screenshot ФАЙЛ.bmp [--ink 0xBBGGRR] [--background 0xBBGGRR]",
                          "получить изображение экрана прибора (10 попыток) и записать его в рамке 132 × 68 "
                          "в файл BMP; цвета — значения Windows 0xBBGGRR, шестнадцатеричные с 0x или десятичные "
                          "(по умолчанию изображение чёрное, фон белый)",
                          RunScreenshot,
                          {kInk, kBackground}};

// The parsed arguments; when a colour option is not given, the image is black on white.
struct ScreenshotOptions {
  QString path;
  TColor ink = kBlack;
  TColor background = kWhite;
};

// "0x" or "0X" introduces hexadecimal, anything else is decimal; 0 to 0xFFFFFF.
std::optional<TColor> ParseColor(const QString& text) {
  bool ok = false;
  const bool hex = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
  // "0x" alone leaves an empty text, so toUInt fails. "0x1F" gives 31, and "0x1000000" (16777216)
  // is over the limit and rejected.
  const uint value = hex ? text.mid(2).toUInt(&ok, 16) : text.toUInt(&ok, 10);
  if (!ok || value > 0xFFFFFFu) return std::nullopt;
  return static_cast<TColor>(value);
}

// A colour option keeps its default when it is not given; a value that is no colour is a usage error, whose
// reason is returned (empty when the value fits).
QString ReadColor(const QCommandLineParser& parser, const QCommandLineOption& option, TColor& color) {
  // A missing option returns an empty reason and keeps the colour unchanged.
  if (!parser.isSet(option)) return {};
  const QString text = parser.value(option);
  const std::optional<TColor> value = ParseColor(text);
  // The target colour changes only when the value parses.
  if (value) color = *value;
  return value ? QString()
               : OptionValueProblem(option.names().constFirst(), text,
                                    QStringLiteral("не является цветом: нужно число от 0 до 0xFFFFFF"));
}

// The options, or the usage error's reason.
std::variant<ScreenshotOptions, QString> ParseArgs(const CommandLine& line) {
  // Exactly one positional argument, the output path, is required.
  if (QString problem = ArgumentsProblem(line, 1); !problem.isEmpty()) return problem;
  ScreenshotOptions options;
  options.path = line.front();
  // Ink is checked before background, and the first bad value stops the parse with its reason.
  for (const auto& [option, color] : {std::pair{&kInk, &options.ink}, std::pair{&kBackground, &options.background}}) {
    if (QString problem = ReadColor(line.parser, *option, *color); !problem.isEmpty()) return problem;
  }
  return options;
}

int LinkFailure(TStatus status) {
  ErrMessage(LinkErrorText(status));
  return kExitFailure;
}

int RunScreenshot(const CommandLine& line) {
  const std::variant<ScreenshotOptions, QString> parsed = ParseArgs(line);
  if (const QString* problem = std::get_if<QString>(&parsed)) return UsageError(kScreenshot, *problem);
  // Points into parsed, which lives until the function returns.
  const ScreenshotOptions* options = &std::get<ScreenshotOptions>(parsed);

  // Zero-initialised before the fetch fills it.
  ScreenData data{};
  {
    TCommEngine engine;
    // Close is called even after a failed Open. LinkFailure's return value is dropped here so that
    // ReportMissingAccess can run before the exit.
    if (const TStatus status = engine.Open(); status != 0) {
      engine.Close();
      LinkFailure(status);
      ReportMissingAccess();
      return kExitFailure;
    }
    const TStatus status = FetchScreenData(engine, data);
    // The link is closed before the status is checked, so it closes on both success and failure.
    engine.Close();
    if (status != 0) return LinkFailure(status);
  }

  ScreenPicture picture;
  picture.Decode(data);
  try {
    // Only std::runtime_error is caught; its message goes to standard error and the exit status is
    // 1.
    SavePictureFile(picture.ToImage(options->ink, options->background), options->path);
  } catch (const std::runtime_error& error) {
    Err(QString::fromUtf8(error.what()) + QLatin1Char('\n'));
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace

// Adds the screenshot command to the table that main searches by name.
VELK_CLI_COMMAND(kScreenshot);

}  // namespace velk::cli
