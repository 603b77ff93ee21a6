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
#include "base/QtTranslations.h"
#include "cli/CliCommand.h"
#include "link/D2xx.h"
#include "sim/Backend.h"

using namespace velk::cli;

namespace {

const QString kProgram = QStringLiteral("velk-r7-cli");

QString HelpText() {
  QString text = QStringLiteral(
      "velk-r7-cli — программа VELK-R7 для командной строки.\n\n"
      "Использование: velk-r7-cli КОМАНДА [АРГУМЕНТЫ]\n"
      "               velk-r7-cli КОМАНДА --help\n"
      "               velk-r7-cli [--verbose|-v] КОМАНДА [АРГУМЕНТЫ]\n"
      "               velk-r7-cli --help | --version\n\nКоманды:\n");
  std::vector<Command> sorted = Commands();
  std::sort(sorted.begin(), sorted.end(),
            [](const Command& a, const Command& b) { return qstrcmp(a.name, b.name) < 0; });
  for (const Command& c : sorted) {
    text += QStringLiteral("  %1\n      %2\n").arg(QString::fromUtf8(c.usage), QString::fromUtf8(c.summary));
  }
  text += QStringLiteral(
      "\n-v, --verbose (до или после команды): журнал работы на стандартный поток ошибок: открытие и закрытие\n"
      "связи с прибором, повторы и тайм-ауты, записанные и отклонённые файлы, блокировки проектов.\n"
      "\nВывод — в UTF-8; столбцы разделяются табуляцией, пробелов для выравнивания внутри столбцов нет;\n"
      "десятичный разделитель и разделитель времени — системные. Первая строка вывода по столбцам — заголовок.\n"
      "Даты и время — как у list («1.06.2020 10:00:00»); вывод для программ (compare, history rates) — с\n"
      "датами ISO («2020-06-01 10:00:00»). download, export и report показывают ход работы, если стандартный\n"
      "поток ошибок — терминал.\n"
      "Код завершения: 0 — успешно, 1 — ошибка (причина — в стандартном потоке ошибок), 2 — неверный вызов.\n"
      "Если переменная VELK_R7_SIMULATOR задаёт файл сценария или «demo», команды работы с прибором\n"
      "обращаются к имитатору прибора.\n");
  return text;
}

// A command's own help: its usage line, what it does, its options and those every command takes.
QString CommandHelpText(const Command& command, const QList<QCommandLineOption>& common) {
  QString text = UsageLine(command) + QStringLiteral("  %1\n").arg(QString::fromUtf8(command.summary));
  const QList<QCommandLineOption> options = command.options + common;
  text += QStringLiteral("Параметры:\n");
  for (const QCommandLineOption& option : options) {
    QStringList names;
    for (const QString& n : option.names()) names << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
    QString name = names.join(QStringLiteral(", "));
    if (!option.valueName().isEmpty()) name += QLatin1Char(' ') + option.valueName();
    text += QStringLiteral("  %1\n      %2\n").arg(name, option.description());
  }
  return text;
}

int UnknownCommand(const QString& reason) {
  Err(QStringLiteral("velk-r7-cli: %1 (см. velk-r7-cli --help)\n").arg(reason));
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
  const QCommandLineOption help(QStringLiteral("help"), QStringLiteral("вывести описание команды"));
  parser.addOption(help);
  parser.addOptions(command.options);
  const QCommandLineOption verbose = VerboseOption();  // also after the command's name
  parser.addOption(verbose);
  if (!parser.parse(QStringList{kProgram} + args)) return UsageError(command, parser.errorText());
  if (parser.isSet(verbose)) velk::ShowProgramLog(true);
  if (parser.isSet(help)) {
    Out(CommandHelpText(command, {help, verbose}));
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
  // Qt's reasons (a file that cannot be read, an unknown option) in the language of the program's own messages.
  velk::InstallQtRussianTranslations(app);
  velk::d2xx::SetExtraUsbIds(velk::d2xx::ParseUsbIds(velk::ReadUsbIdsSetting(WindowSettingsFilePath()).toStdString()));
  QString backendError;
  if (!velk::sim::InstallBackendFromEnvironment(&backendError)) {
    // Device commands then report "Device not found"; everything else works as usual.
    Err(QStringLiteral("velk-r7-cli: %1\n").arg(backendError));
  }

  // The program's own options come before the command; everything after the command name is the command's.
  QCommandLineParser parser;
  parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("вывести эту справку"));
  const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("вывести версию"));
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
  if (!command) return UnknownCommand(QStringLiteral("неизвестная команда «%1»").arg(name));
  return RunCommand(*command, args);
}
