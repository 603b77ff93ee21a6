// velk-r7-cli devices: the attached FTDI devices, one line each, for finding out why the gauge is not found.
#include "cli/CliCommand.h"
#include "link/D2xx.h"

namespace velk::cli {
namespace {

int RunDevices(const QStringList& args);

const Command kDevices{"devices", "devices",
                       "list the attached FTDI devices, one tab-separated line each: description, VID:PID, "
                       "USB bus and port path, serial number, and whether it can be opened (ok, no access, busy)",
                       RunDevices};

int RunDevices(const QStringList& args) {
  if (!args.isEmpty()) return UsageError(kDevices);
  std::vector<d2xx::DeviceInfo> devices;
  // A bus that cannot be listed has no device to show; that is not a failure of the command.
  d2xx::CurrentBackend()->GetDeviceInfoList(&devices);
  for (const d2xx::DeviceInfo& device : devices) {
    Out(QString::fromLatin1(d2xx::DeviceListLine(device)) + QLatin1Char('\n'));
  }
  return kExitOk;
}

}  // namespace
VELK_CLI_COMMAND(kDevices);
}  // namespace velk::cli
