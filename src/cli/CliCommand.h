#pragma once
// Sub-commands of velk-r7-cli register themselves with VELK_CLI_COMMAND; main() dispatches by name.
#include <QStringList>
#include <functional>

namespace velk {
class TMainDataModule;
class TProjectLock;
}  // namespace velk

namespace velk::cli {

// Exit statuses shared by every sub-command.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;  // stopped by Ctrl+C or SIGTERM, as shells report SIGINT

struct Command {
  const char* name;
  const char* usage;                                // e.g. "list PROJECT"
  const char* summary;                              // one line for --help
  std::function<int(const QStringList& args)> run;  // args after the command name
};

bool RegisterCommand(const Command& command);
const std::vector<Command>& Commands();

// Output helpers: UTF-8 on standard output / standard error.
void Out(const QString& text);  // no newline added
void Err(const QString& text);  // no newline added
// A message the windows show in a box (e.g. LinkErrorText), on standard error: its carriage returns become line
// breaks and a newline ends it.
void ErrMessage(const QString& message);
// The program's arguments as given. A file name that is not valid UTF-8 would come back as another
// name (its bytes replaced), and two different names could then write one file: such an argument is
// refused with a message on standard error (false).
bool ArgumentsAreText(int argc, char** argv);
// Prints "usage: velk-r7-cli <usage>" on standard error and returns kExitUsage.
int UsageError(const Command& command);

// Opens the project at path (relative paths are taken from the current folder); on failure prints
// "Не удалось открыть проект!" and, on a second line, the reason on standard error and returns false.
bool OpenProjectOrReport(TMainDataModule& store, const QString& path);
// Takes the lock of the project at path for a command that writes it; when another program holds it,
// prints why on standard error and returns false. Where no lock can be made the command goes on.
bool LockProjectOrReport(TProjectLock& lock, const QString& path);
// True, with a message on standard error, when writing `output` would overwrite the project itself.
bool RefuseProjectAsOutput(const QString& project, const QString& output);
// For commands of the form "COMMAND PROJECT FILE": checks the two arguments and that FILE is not the
// project. Returns kExitOk when the command may go on, else the exit status it must return.
int CheckProjectAndOutputArgs(const Command& command, const QStringList& args);

}  // namespace velk::cli

#define VELK_CLI_CONCAT2(a, b) a##b
#define VELK_CLI_CONCAT(a, b) VELK_CLI_CONCAT2(a, b)
#define VELK_CLI_COMMAND(...) \
  static const bool VELK_CLI_CONCAT(velkCliRegistered_, __LINE__) = ::velk::cli::RegisterCommand(__VA_ARGS__)
