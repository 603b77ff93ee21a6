// velk-r7-cli: the command-line companion of the VELK-R7 program.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <csignal>

#include "BuildConfig.h"
#include "base/AppPaths.h"
#include "base/AppSettings.h"
#include "base/LogFile.h"
#include "cli/CliCommand.h"
#include "link/D2xx.h"
#include "sim/Backend.h"

using namespace velk::cli;

namespace {

const QString kProgram = QStringLiteral("velk-r7-cli");

QString HelpText() {
  QString text = QStringLiteral(
      "velk-r7-cli: command-line companion of VELK-R7 Desktop.\n\n"
      "usage: velk-r7-cli COMMAND [ARGS]\n"
      "       velk-r7-cli COMMAND --help\n"
      "       velk-r7-cli [--verbose|-v] COMMAND [ARGS]\n"
      "       velk-r7-cli --help | --version\n\ncommands:\n");
  std::vector<Command> sorted = Commands();
  std::sort(sorted.begin(), sorted.end(),
            [](const Command& a, const Command& b) { return qstrcmp(a.name, b.name) < 0; });
  for (const Command& c : sorted) {
    text += QStringLiteral("  %1\n      %2\n").arg(QString::fromUtf8(c.usage), QString::fromUtf8(c.summary));
  }
  text += QStringLiteral(
      "\n-v, --verbose (до или после команды): журнал работы на стандартный поток ошибок: открытие и закрытие\n"
      "связи с прибором, повторы и тайм-ауты, записанные и отклонённые файлы, блокировки проектов.\n"
      "\nExit status: 0 on success, 1 on failure (reason on standard error), 2 on a usage error.\n"
      "With VELK_R7_SIMULATOR set to a scenario file or to \"demo\", device commands talk to a simulated gauge.\n");
  return text;
}

int UnknownCommand(const QString& reason) {
  Err(QStringLiteral("velk-r7-cli: %1 (see velk-r7-cli --help)\n").arg(reason));
  return kExitUsage;
}

const Command* FindCommand(const QString& name) {
  for (const Command& c : Commands()) {
    if (name == QLatin1String(c.name)) return &c;
  }
  return nullptr;
}

// --verbose (-v): what the link, the download, the service tools, the project and the outputs do, on standard error.
QCommandLineOption VerboseOption() {
  return QCommandLineOption({QStringLiteral("v"), QStringLiteral("verbose")},
                            QStringLiteral("подробно: что делают связь с прибором, чтение архива и запись файлов, "
                                           "строками журнала на стандартный поток ошибок"));
}

// The command's own part of the command line: its options (and --help), then its positional arguments.
int RunCommand(const Command& command, const QStringList& args) {
  QCommandLineParser parser;
  // A single dash starts a word, not a bundle of one-letter options; no command has one-letter options.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help(QStringLiteral("help"), QStringLiteral("print the command's usage"));
  parser.addOption(help);
  parser.addOptions(command.options);
  const QCommandLineOption verbose = VerboseOption();  // also after the command's name
  parser.addOption(verbose);
  if (!parser.parse(QStringList{kProgram} + args)) return UsageError(command, parser.errorText());
  if (parser.isSet(verbose)) velk::ShowProgramLog(true);
  if (parser.isSet(help)) {
    Out(QStringLiteral("usage: velk-r7-cli %1\n  %2\n")
            .arg(QString::fromUtf8(command.usage), QString::fromUtf8(command.summary)));
    return kExitOk;
  }
  return command.run(CommandLine(parser));
}

}  // namespace

int main(int argc, char** argv) {
  // Reports and pictures need fonts and paint devices, but never a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // A write beyond a file-size limit then fails with its reason instead of ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
  if (!ArgumentsAreText(argc, argv)) return kExitUsage;
  // Run from cron or ssh, standard error stays as quiet as in a desktop session.
  velk::ProvideRuntimeDirForQt();
  // The log stays off standard error unless asked for (--verbose or QT_LOGGING_RULES).
  velk::ShowProgramLog(false);
  QGuiApplication app(argc, argv);
  velk::d2xx::SetExtraUsbIds(velk::d2xx::ParseUsbIds(velk::ReadUsbIdsSetting(WindowSettingsFilePath()).toStdString()));
  QString backendError;
  if (!velk::sim::InstallBackendFromEnvironment(&backendError)) {
    // Device commands then report "Device not found"; everything else works as usual.
    Err(QStringLiteral("velk-r7-cli: %1\n").arg(backendError));
  }

  // The program's own options come before the command; everything after the command name is the command's.
  QCommandLineParser parser;
  parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("print this help"));
  const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("print the version"));
  const QCommandLineOption verbose = VerboseOption();
  parser.addOptions({help, version, verbose});
  if (!parser.parse(app.arguments())) return UnknownCommand(parser.errorText());
  if (parser.isSet(verbose)) velk::ShowProgramLog(true);
  QStringList args = parser.positionalArguments();
  if (parser.isSet(help) || (!args.isEmpty() && args.front() == QLatin1String("help"))) {
    Out(HelpText());
    return kExitOk;
  }
  if (parser.isSet(version)) {
    Out(QStringLiteral("velk-r7-cli %1\n").arg(QStringLiteral(VELK_VERSION_STRING)));
    return kExitOk;
  }
  if (args.isEmpty()) {
    Out(HelpText());
    return kExitUsage;
  }
  const QString name = args.takeFirst();
  const Command* command = FindCommand(name);
  if (!command) return UnknownCommand(QStringLiteral("unknown command \"%1\"").arg(name));
  return RunCommand(*command, args);
}
