/*
 * Loads Qt's Russian qtbase translation from Qt's installed translation folder into a translator
 * owned by the application.
 */
#include "base/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace velk {

void InstallQtRussianTranslations(QCoreApplication& app) {
  auto* translator = new QTranslator(&app);
  if (translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator);
  } else {
    // A translator that found no file is never installed.
    delete translator;
  }
}

}  // namespace velk
