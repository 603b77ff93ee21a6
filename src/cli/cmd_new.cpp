// velk-r7-cli new PROJECT [--force]: creates an empty project file, as the window's "Создать" does. A file that
// is already there is left alone unless --force says to replace it (the window asks first; a command cannot).
#include <QDir>
#include <QFileInfo>

#include "cli/CliCommand.h"

namespace velk::cli {
namespace {

int RunNew(const CommandLine& line);

const QCommandLineOption kForce(QStringLiteral("force"), QStringLiteral("заменить существующий файл пустым проектом"));

const Command kNew{"new",
                   "new ПРОЕКТ [--force]",
                   "создать пустой файл проекта; существующий файл не трогается, а с --force заменяется пустым "
                   "проектом (его измерения теряются)",
                   RunNew,
                   {kForce}};

// Something is at the path: a file, a folder, or a link (even one that leads nowhere).
bool SomethingAt(const QFileInfo& file) {
  return file.exists() || file.isSymLink();
}

int RunNew(const CommandLine& line) {
  if (const int status = CheckArguments(kNew, line, 1); status != kExitOk) return status;
  const QFileInfo file(line.front());
  const QString path = file.absoluteFilePath();
  if (SomethingAt(file) && !line.parser.isSet(kForce)) {
    Err(QStringLiteral("velk-r7-cli: файл %1 уже существует и не заменён; чтобы заменить его пустым проектом, "
                       "добавьте --force\n")
            .arg(QDir::toNativeSeparators(path)));
    return kExitFailure;
  }
  // The window's "Создать": lock, replace, write, open; opening the new file checks that it reads back.
  CliProject project;
  if (!project.workflow.Create(path)) return kExitFailure;
  return project.store.IsProjectOpen() ? kExitOk : kExitFailure;
}

}  // namespace
VELK_CLI_COMMAND(kNew);
}  // namespace velk::cli
