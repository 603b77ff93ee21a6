#pragma once
// Service commands of the main window: gauge screen capture and the tuning window.
#include <QString>

namespace velk {
class MainContext;
void ScreenShotActionExecute(MainContext& context);
void DeviceDebugActionExecute(MainContext& context);
// Where the screen capture writes "screenshot.bmp": next to the program, or the per-user data folder when the
// program's folder is not writable.
QString ScreenShotFilePath();
}  // namespace velk
