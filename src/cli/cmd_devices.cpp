// velk-r7-cli devices: the attached FTDI devices, one line each, for finding out why the gauge is not found.
#include "cli/CliCommand.h"
#include "link/D2xx.h"

namespace velk::cli {
namespace {

int RunDevices(const QStringList& args);

const Command kDevices{"devices", "devices",
                       "вывести подключённые устройства FTDI, по строке на каждое; столбцы: описание, VID:PID, "
                       "шина и путь портов USB, серийный номер, можно ли открыть устройство (ok — можно, "
                       "no access — нет прав, busy — занято другой программой)",
                       RunDevices};

QString AccessText(d2xx::DeviceAccess access) {
  switch (access) {
    case d2xx::DeviceAccess::Ok:
      return QStringLiteral("ok");
    case d2xx::DeviceAccess::NoAccess:
      return QStringLiteral("no access");
    case d2xx::DeviceAccess::Busy:
      return QStringLiteral("busy");
  }
  return {};
}

QString DeviceLine(const d2xx::DeviceInfo& device) {
  const QString ids = QStringLiteral("%1:%2")
                          .arg(device.vendorId, 4, 16, QLatin1Char('0'))
                          .arg(device.productId, 4, 16, QLatin1Char('0'));
  return QStringList{QString::fromLatin1(device.description), ids, QString::fromLatin1(device.location),
                     QString::fromLatin1(device.serial), AccessText(device.access)}
             .join(QLatin1Char('\t')) +
         QLatin1Char('\n');
}

int RunDevices(const QStringList& args) {
  if (!args.isEmpty()) return UsageError(kDevices);
  std::vector<d2xx::DeviceInfo> devices;
  // A bus that cannot be listed has no device to show; that is not a failure of the command.
  d2xx::CurrentBackend()->GetDeviceInfoList(&devices);
  for (const d2xx::DeviceInfo& device : devices) Out(DeviceLine(device));
  return kExitOk;
}

}  // namespace
VELK_CLI_COMMAND(kDevices);
}  // namespace velk::cli
