// velk-r7-cli devices: the attached FTDI devices, one line each, for finding out why the gauge is not found.
#include "cli/CliCommand.h"
#include "link/D2xx.h"

namespace velk::cli {
namespace {

int RunDevices(const QStringList& args);

const Command kDevices{
    "devices", "devices",
    "вывести подключённые устройства FTDI: строку заголовка, затем по строке на каждое; столбцы: описание, VID:PID, "
    "шина и путь портов USB, серийный номер, можно ли открыть устройство (ok — можно, "
    "no access — нет прав, busy — занято другой программой)",
    RunDevices};

int RunDevices(const QStringList& args) {
  if (const int status = CheckArguments(kDevices, args, 0); status != kExitOk) return status;
  std::vector<d2xx::DeviceInfo> devices;
  // A bus that cannot be listed has no device to show; that is not a failure of the command.
  d2xx::CurrentBackend()->GetDeviceInfoList(&devices);
  Out(HeaderLine({QStringLiteral("Описание"), QStringLiteral("VID:PID"), QStringLiteral("Шина и порты USB"),
                  QStringLiteral("Серийный номер"), QStringLiteral("Доступ")}));
  for (const d2xx::DeviceInfo& device : devices) {
    Out(QString::fromLatin1(d2xx::DeviceListLine(device)) + QLatin1Char('\n'));
  }
  return kExitOk;
}

}  // namespace
VELK_CLI_COMMAND(kDevices);
}  // namespace velk::cli
