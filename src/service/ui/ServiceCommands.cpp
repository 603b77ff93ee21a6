// Placeholder until the service windows land; replaced by the real commands.
#include "service/ui/ServiceCommands.h"

namespace velk {
void ScreenShotActionExecute(MainContext&) {}
void DeviceDebugActionExecute(MainContext&) {}
}  // namespace velk
