// The VELK-R7 program: one copy at a time, the main window, the event loop. No command-line
// arguments are read.
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "base/SingleInstance.h"
#include "base/ui/Prompts.h"
#include "app/ui/Application.h"
#include "app/ui/MainForm.h"
#include "sim/Backend.h"

namespace {

void LoadQtTranslations(QApplication& app, QTranslator& translator) {
  // Qt's own dialogs (file dialogs, message box buttons) speak Russian like the rest of the program.
  if (translator.load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    app.installTranslator(&translator);
  }
}

}  // namespace

int main(int argc, char** argv) {
  velk::TVelkApplication app(argc, argv);
  QApplication::setApplicationName(velk::ApplicationTitle());
  QTranslator qtTranslator;
  LoadQtTranslations(app, qtTranslator);

  velk::TSingleInstanceGuard guard;
  if (!guard.Acquire()) {
    velk::ShowError(nullptr, QStringLiteral("Копия данной программы уже запущена.") + QChar(13) +
                                 QStringLiteral("Повторный запуск программы не разрешен."));
    return 0;
  }

  QString backendError;
  if (!velk::sim::InstallBackendFromEnvironment(&backendError)) velk::ShowError(nullptr, backendError);

  velk::TMainForm window;
  window.show();
  return app.exec();
}
