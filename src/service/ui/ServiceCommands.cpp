#include "service/ui/ServiceCommands.h"

#include <QStandardPaths>
#include <memory>

#include "base/AppPaths.h"
#include "base/ui/MainContext.h"
#include "base/ui/Prompts.h"
#include "link/CommEngine.h"
#include "service/ui/DeviceDebugForm.h"
#include "service/ui/DeviceScreenShotForm.h"

namespace velk {

namespace {

// Closes the link whichever way the command ends.
struct EngineCloser {
  TCommEngine& engine;
  ~EngineCloser() { engine.Close(); }
};

}  // namespace

QString ScreenShotFilePath() {
  return WritableDirFor(QStandardPaths::AppDataLocation) + QStringLiteral("screenshot.bmp");
}

void ScreenShotActionExecute(MainContext& context) {
  auto engine = std::make_unique<TCommEngine>();
  const EngineCloser closer{*engine};
  const TStatus status = engine->Open();
  if (status != 0) {
    ShowError(context.Window(), QStringLiteral("Ошибка связи:") + QChar(13) + TCommEngine::GetErrorText(status));
    return;
  }
  // Declared after the closer: the window goes first, then the link is closed.
  TDeviceScreenShotForm form(context.Window());
  form.SetEngine(engine.get());
  // The colours come before the file name: preparing the window fills the clipboard but writes no file.
  form.SetInkColor(context.InkColor());
  form.SetBackgroundColor(context.BackgroundColor());
  form.SetPictureFileName(ScreenShotFilePath());
  form.exec();
  context.SetInkColor(form.InkColor());
  context.SetBackgroundColor(form.BackgroundColor());
}

void DeviceDebugActionExecute(MainContext& context) {
  TDeviceDebugForm form(context.Window());
  form.exec();
}

}  // namespace velk
