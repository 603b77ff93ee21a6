// velk-r7-cli support: what support asks for (versions, system, settings, devices, the log's end), the same text
// as the window "Сведения для поддержки…".
#include "base/LogFile.h"
#include "cli/CliCommand.h"
#include "support/SupportReport.h"

namespace velk::cli {
namespace {

int RunSupport(const QStringList& args);

const Command kSupport{"support", "support",
                       "сведения для поддержки: версии программы, Qt, libftdi1 и libusb, система, файл настроек, "
                       "подключённые устройства FTDI и последние 200 строк журнала",
                       RunSupport};

int RunSupport(const QStringList& args) {
  if (const int status = CheckArguments(kSupport, args, 0); status != kExitOk) return status;
  SupportReportInput input;
  input.program = QStringLiteral("velk-r7-cli");
  input.settingsPath = WindowSettingsFilePath();
  input.logPath = LogFilePath();
  Out(SupportReportText(input));
  return kExitOk;
}

}  // namespace
VELK_CLI_COMMAND(kSupport);
}  // namespace velk::cli
