// velk-r7-cli: the command-line companion of the VELK-R7 program.
#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>

#include "base/AppPaths.h"
#include "cli/CliCommand.h"
#include "sim/Backend.h"

using namespace velk::cli;

namespace {

void PrintHelp() {
  QString text = QStringLiteral(
      "velk-r7-cli: command-line companion of VELK-R7 Desktop.\n\n"
      "usage: velk-r7-cli COMMAND [ARGS]\n\ncommands:\n");
  std::vector<Command> sorted = Commands();
  std::sort(sorted.begin(), sorted.end(),
            [](const Command& a, const Command& b) { return qstrcmp(a.name, b.name) < 0; });
  for (const Command& c : sorted) {
    text += QStringLiteral("  %1\n      %2\n").arg(QString::fromUtf8(c.usage), QString::fromUtf8(c.summary));
  }
  text += QStringLiteral(
      "\nExit status: 0 on success, 1 on failure (reason on standard error), 2 on a usage error.\n"
      "With VELK_R7_SIMULATOR set to a scenario file or to \"demo\", device commands talk to a simulated gauge.\n");
  Out(text);
}

}  // namespace

int main(int argc, char** argv) {
  // Reports and pictures need fonts and paint devices, but never a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Run from cron or ssh, standard error stays as quiet as in a desktop session.
  velk::ProvideRuntimeDirForQt();
  QGuiApplication app(argc, argv);
  QString backendError;
  if (!velk::sim::InstallBackendFromEnvironment(&backendError)) {
    // Device commands then report "Device not found"; everything else works as usual.
    Err(QStringLiteral("velk-r7-cli: %1\n").arg(backendError));
  }
  QStringList args = app.arguments().mid(1);
  if (args.isEmpty()) {
    PrintHelp();
    return kExitUsage;
  }
  const QString name = args.takeFirst();
  if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help")) {
    PrintHelp();
    return kExitOk;
  }
  for (const Command& c : Commands()) {
    if (name == QLatin1String(c.name)) {
      if (args.contains(QStringLiteral("--help"))) {
        Out(QStringLiteral("usage: velk-r7-cli %1\n  %2\n")
                .arg(QString::fromUtf8(c.usage), QString::fromUtf8(c.summary)));
        return kExitOk;
      }
      return c.run(args);
    }
  }
  Err(QStringLiteral("velk-r7-cli: unknown command \"%1\" (see velk-r7-cli --help)\n").arg(name));
  return kExitUsage;
}
