// velk-r7-cli new PROJECT: creates an empty project file, as the window's "Создать" does.
#include <QFileInfo>
#include <exception>

#include "cli/CliCommand.h"
#include "project/MainDataModule.h"
#include "project/ProjectLock.h"

namespace velk::cli {
namespace {

int RunNew(const QStringList& args);

const Command kNew{"new", "new PROJECT", "create an empty project file (an existing file is replaced)", RunNew};

int RunNew(const QStringList& args) {
  if (args.size() != 1 || args.front().isEmpty()) return UsageError(kNew);
  const QString path = QFileInfo(args.front()).absoluteFilePath();
  TProjectLock lock;
  if (!LockProjectOrReport(lock, path)) return kExitFailure;
  // Nothing is deleted first: the new project replaces the file only once it is whole, and a file
  // nobody may write is refused by the writer.
  TMainDataModule store;
  if (!store.CreateProject(path)) {
    Err(QStringLiteral("Не удалось создать проект!\n") + store.LastError() + QLatin1Char('\n'));
    return kExitFailure;
  }
  // The new file is complete as written; opening it checks that it reads back.
  if (!OpenProjectOrReport(store, path)) return kExitFailure;
  store.DiscardProject();
  return kExitOk;
}

}  // namespace
VELK_CLI_COMMAND(kNew);
}  // namespace velk::cli
