// Placeholder until the download windows land; replaced by the real command.
#include "download/ui/ReadArchiveCommand.h"

namespace velk {
void ReadFromDeviceActionExecute(MainContext&) {}
}  // namespace velk
