// The VELK-R7 program: one copy at a time for each user, the main window, the event loop. The one
// argument is a project file to open instead of the last project; a copy that finds another running
// hands that file to it.
#include <QCommandLineParser>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>

#include "BuildConfig.h"
#include "app/ui/Application.h"
#include "app/ui/MainForm.h"
#include "app/ui/ProjectHandoff.h"
#include "app/ui/RecoveryKeeper.h"
#include "app/ui/TerminationSignal.h"
#include "base/AppPaths.h"
#include "base/AppSettings.h"
#include "base/LogFile.h"
#include "base/QtTranslations.h"
#include "base/SingleInstance.h"
#include "base/ui/Prompts.h"
#include "link/D2xx.h"
#include "sim/Backend.h"

namespace {

// The project file named on the command line as a full path; empty when none is given.
QString ProjectArgument(const QApplication& app) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("VELK-R7: измерения ультразвукового толщиномера"));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("project"), QStringLiteral("Файл проекта (*.cdsm)"),
                               QStringLiteral("[PROJECT.cdsm]"));
  parser.process(app);
  const QStringList files = parser.positionalArguments();
  if (files.size() > 1) {
    std::fputs(qPrintable(parser.helpText()), stderr);
    std::exit(2);
  }
  return files.isEmpty() ? QString() : QFileInfo(files.first()).absoluteFilePath();
}

}  // namespace

int main(int argc, char** argv) {
  velk::ProvideRuntimeDirForQt();
  velk::VelkApplication app(argc, argv);
  // What the link, the download and the file commands report, for support (Помощь → Сведения для поддержки).
  velk::LogFileInstallation log(velk::LogFilePath());
  QApplication::setApplicationName(velk::ApplicationTitle());
  QApplication::setApplicationVersion(QStringLiteral(VELK_VERSION_STRING));
  QGuiApplication::setDesktopFileName(QStringLiteral("example.szond.VelkR7"));
  // Qt's own dialogs (file dialogs, message box buttons) speak Russian like the rest of the program.
  velk::InstallQtRussianTranslations(app);
  const QString project = ProjectArgument(app);

  velk::SingleInstanceGuard guard;
  if (!guard.Acquire()) {
    if (!guard.Error().isEmpty()) {
      velk::ShowError(nullptr, guard.Error());
      return 1;
    }
    if (!project.isEmpty() &&
        velk::HandProjectToRunningCopy(velk::HandoffSocketPath(velk::UserRuntimeDir()), project)) {
      return 0;
    }
    velk::ShowError(nullptr, QStringLiteral("Копия данной программы уже запущена.") + QChar(13) +
                                 QStringLiteral("Повторный запуск программы не разрешен."));
    return 0;
  }
  // Without the socket the program still runs; a later copy then shows the second-copy message.
  velk::ProjectHandoffServer handoff;
  handoff.Listen(velk::HandoffSocketPath(velk::UserRuntimeDir()));

  velk::d2xx::SetExtraUsbIds(velk::d2xx::ParseUsbIds(velk::ReadUsbIdsSetting(velk::SettingsReadPath()).toStdString()));
  QString backendError;
  if (!velk::sim::InstallBackendFromEnvironment(&backendError)) velk::ShowError(nullptr, backendError);

  velk::TMainForm window(nullptr, project);
  QObject::connect(&handoff, &velk::ProjectHandoffServer::ProjectRequested, &window,
                   &velk::TMainForm::OpenProjectFromOutside);
  velk::CloseOnTerminationSignal(&window, [&window] { window.Recovery().KeepWorkNow(); });
  window.show();
  return app.exec();
}
