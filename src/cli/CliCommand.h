#pragma once
// Sub-commands of velk-r7-cli. Each cmd_*.cpp defines one Command and registers it with VELK_CLI_COMMAND; main()
// picks the command by its name and reads the rest of the command line with a QCommandLineParser that knows the
// command's options (and --help, which prints the command's usage).
//
// A command without options takes its positional arguments as a QStringList:
//
//     int RunList(const QStringList& args);   // "list ПРОЕКТ": args is {PROJECT}
//     const Command kList{"list", "list ПРОЕКТ", "вывести измерения ...", RunList};
//     VELK_CLI_COMMAND(kList);
//
// A command with options lists them in the Command and reads them from the CommandLine it is run with:
//
//     const QCommandLineOption kTimeout(QStringLiteral("timeout"), QStringLiteral("ждать не дольше СЕКУНД"),
//                                       QStringLiteral("СЕКУНДЫ"));
//     int RunSignal(const CommandLine& line);   // line: the positional arguments; line.parser: the options
//     const Command kSignal{"signal", "signal ФАЙЛ [--timeout СЕКУНДЫ]", "...", RunSignal, {kTimeout}};
//     ... if (line.parser.isSet(kTimeout)) ... line.parser.value(kTimeout) ...
//
// An unknown option or an option without its value is a usage error before the command runs (exit status 2, the
// usage and the reason on standard error); the command itself checks the number and the form of its arguments and
// returns UsageError(command) when they do not fit, or OptionValueError(command, option, value, reason) for an
// option's value. Usage lines, summaries and option descriptions are Russian, in the voice of the others.
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "inspect/Corrosion.h"
#include "project/MainDataModule.h"
#include "project/MeasurementColumns.h"
#include "project/ProjectWorkflow.h"

namespace velk::cli {

// Exit statuses shared by every sub-command.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;  // stopped by Ctrl+C or SIGTERM, as shells report SIGINT

// What a command runs with: its positional arguments after the command name (the options taken out) and the
// parser that has read its options.
class CommandLine : public QStringList {
 public:
  explicit CommandLine(const QCommandLineParser& parsed) : QStringList(parsed.positionalArguments()), parser(parsed) {}
  const QCommandLineParser& parser;
};

struct Command {
  const char* name;
  const char* usage;                                // e.g. "list ПРОЕКТ"
  const char* summary;                              // for --help: what it does, and the columns it prints
  std::function<int(const CommandLine& line)> run;  // also takes a function of (const QStringList& args)
  QList<QCommandLineOption> options = {};           // the command's own options
};

bool RegisterCommand(const Command& command);
const std::vector<Command>& Commands();

// The date and the time of a date-time one space apart, as TAB-separated output prints them.
QString DateTimeCell(double dateTime, const RegionalSeparators& sep);

// The header line of a command that prints columns: the titles TAB-separated, and a newline.
QString HeaderLine(const QStringList& titles);

// A column of a measurement row as TAB-separated output prints it: the grid's text without the spaces that line
// the grid's columns up (a program reading the line takes a space as part of the value), the date and the time
// one space apart.
QString ColumnCell(const TMainDataModule& store, int position, MeasurementColumnId column,
                   const RegionalSeparators& sep);

// Output helpers: UTF-8 on standard output / standard error, control characters other than line breaks and
// tabs left out (a name with an ESC sequence must not drive the terminal).
void Out(const QString& text);        // no newline added
void Err(const QString& text);        // no newline added
void ErrRedraw(const QString& text);  // the line of standard error written again from its start (progress)
// A bar on standard error that shows how far a long command has come, redrawn in place:
// "[##########                              ]  25%". Only on a terminal: a pipe, a file or a cron mail gets
// nothing. The bar's line is ended by Finish or when the bar goes.
class ProgressBar {
 public:
  ProgressBar();
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;
  void Show(int percentage);               // 0..100; drawn again only when it changed
  void Step(int64_t done, int64_t total);  // done of total, as a percentage
  void Finish();

 private:
  bool enabled_;
  int shown_ = -1;  // the percentage on the screen; -1: nothing drawn yet
};
// A message the windows show in a box (e.g. LinkErrorText), on standard error: its carriage returns become line
// breaks and a newline ends it.
void ErrMessage(const QString& message);
// The program's arguments as given. A file name that is not valid UTF-8 would come back as another
// name (its bytes replaced), and two different names could then write one file: such an argument is
// refused with a message on standard error (false).
bool ArgumentsAreText(int argc, char** argv);
// "Использование: velk-r7-cli <usage>" and a newline.
QString UsageLine(const Command& command);
// Prints the usage line on standard error, then the reason when one is given, and returns kExitUsage.
int UsageError(const Command& command, const QString& reason = {});
// What is wrong with a command's positional arguments when it takes exactly `expected` of them (at least
// `expected` when `orMore`): what it takes and what it was given, "ожидается аргументов: 1, дано: 2 («a», «b»)",
// or which argument is empty. Empty when they fit.
QString ArgumentsProblem(const QStringList& given, int expected, bool orMore = false);
// UsageError with that reason; kExitOk when the arguments fit.
int CheckArguments(const Command& command, const QStringList& given, int expected, bool orMore = false);
// The reason for an option's value that does not fit, naming both: "--nominal: «abc» не является числом"
// (option without its dashes, the reason as a predicate).
QString OptionValueProblem(const QString& option, const QString& value, const QString& reason);

// --max-interval of the commands that compute corrosion rates, and the settings they compute with: the
// settings file's, its maximum interval replaced by the option's when given. The option's value follows the
// settings file's number syntax (a dot or a comma); a value that does not fit returns nothing and its
// reason in `problem`.
extern const QCommandLineOption kMaxIntervalOption;
std::optional<CorrosionSettings> CorrosionSettingsOf(const QCommandLineParser& parser, QString* problem);
// UsageError with that reason.
int OptionValueError(const Command& command, const QString& option, const QString& value, const QString& reason);
// Reasons shared by the commands' options.
inline QString NotANumber() {
  return QStringLiteral("не является числом");
}

// The window program's settings file (velk-r7.ini next to the programs, else in its per-user folder): what both
// programs share, such as the USB ids of the gauge's bridge and the survey history's database.
QString WindowSettingsFilePath();

// Opens the project at path (relative paths are taken from the current folder); on failure prints
// "Не удалось открыть проект!" and, on a second line, the reason on standard error and returns false.
bool OpenProjectOrReport(TMainDataModule& store, const QString& path);

// The window's project workflow, answered without asking anyone: a file another program changed is never
// written over, and every failure is printed on standard error with its reason.
class CliProjectQuestions final : public ProjectQuestions {
 public:
  QuestionAnswer AskSaveChanges(const QString& path, const QString& question) override;
  QuestionAnswer AskOverwriteReplaced(const QString& path, const QString& question) override;
  void ReportFailure(ProjectFailure failure, const QString& message, const QString& reason) override;
};

// A project a command creates, opens or saves through the window's workflow (and so under its lock). When
// the command ends the project is closed without writing anything more.
struct CliProject {
  CliProject() = default;
  ~CliProject() { workflow.Discard(); }
  CliProject(const CliProject&) = delete;
  CliProject& operator=(const CliProject&) = delete;

  TMainDataModule store;
  CliProjectQuestions questions;
  ProjectWorkflow workflow{store, questions, QStringLiteral("velk-r7-cli")};
};
// True, with a message on standard error, when writing `output` would overwrite the project itself.
bool RefuseProjectAsOutput(const QString& project, const QString& output);
// For commands of the form "COMMAND PROJECT FILE": checks the two arguments and that FILE is not the
// project. Returns kExitOk when the command may go on, else the exit status it must return.
int CheckProjectAndOutputArgs(const Command& command, const QStringList& args);

// After a link that could not be opened: when an FTDI device is attached that this user may not open, a line
// that says so and names the udev rule; otherwise nothing.
void ReportMissingAccess();

}  // namespace velk::cli

#define VELK_CLI_CONCAT2(a, b) a##b
#define VELK_CLI_CONCAT(a, b) VELK_CLI_CONCAT2(a, b)
#define VELK_CLI_COMMAND(...) \
  static const bool VELK_CLI_CONCAT(velkCliRegistered_, __LINE__) = ::velk::cli::RegisterCommand(__VA_ARGS__)
