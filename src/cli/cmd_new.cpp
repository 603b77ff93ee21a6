// velk-r7-cli new PROJECT: creates an empty project file, as the window's "Создать" does.
#include <QFile>
#include <QFileInfo>
#include <exception>

#include "cli/CliCommand.h"
#include "project/MainDataModule.h"

namespace velk::cli {
namespace {

int RunNew(const QStringList& args);

const Command kNew{"new", "new PROJECT", "create an empty project file (an existing file is replaced)", RunNew};

int RunNew(const QStringList& args) {
  if (args.size() != 1 || args.front().isEmpty()) return UsageError(kNew);
  const QString path = QFileInfo(args.front()).absoluteFilePath();
  if (QFileInfo::exists(path) && !QFile::remove(path)) {
    Err(QStringLiteral("Не удалось удалить файл %1\n").arg(path));
    return kExitFailure;
  }
  TMainDataModule store;
  if (!store.CreateProject(path)) {
    Err(QStringLiteral("Не удалось создать проект!\n"));
    return kExitFailure;
  }
  if (!store.OpenProject(path)) {
    Err(QStringLiteral("Не удалось открыть проект!\n"));
    return kExitFailure;
  }
  try {
    store.CloseProject();
  } catch (const std::exception& e) {
    Err(QString::fromUtf8(e.what()) + QLatin1Char('\n'));
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace
VELK_CLI_COMMAND(kNew);
}  // namespace velk::cli
