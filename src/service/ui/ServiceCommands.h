#pragma once
// Service commands of the main window: gauge screen capture and the tuning window.
namespace velk {
class MainContext;
void ScreenShotActionExecute(MainContext& context);
void DeviceDebugActionExecute(MainContext& context);
}  // namespace velk
