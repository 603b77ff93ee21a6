// velk-r7-cli new PROJECT: creates an empty project file, as the window's "Создать" does.
#include <QFileInfo>

#include "cli/CliCommand.h"

namespace velk::cli {
namespace {

int RunNew(const QStringList& args);

const Command kNew{"new", "new PROJECT", "create an empty project file (an existing file is replaced)", RunNew};

int RunNew(const QStringList& args) {
  if (args.size() != 1 || args.front().isEmpty()) return UsageError(kNew);
  // The window's "Создать": lock, replace, write, open; opening the new file checks that it reads back.
  CliProject project;
  if (!project.workflow.Create(QFileInfo(args.front()).absoluteFilePath())) return kExitFailure;
  return project.store.IsProjectOpen() ? kExitOk : kExitFailure;
}

}  // namespace
VELK_CLI_COMMAND(kNew);
}  // namespace velk::cli
