#pragma once
// Qt's own texts in Russian, as the program's: buttons of its dialogs, the reasons it gives for a file that
// cannot be read or written, the messages of its command-line parser.
class QCoreApplication;

namespace velk {

// Installs Qt's Russian translation on `app` (the translator lives as long as `app`). Without the
// translation files Qt keeps its English texts; nothing is reported.
void InstallQtRussianTranslations(QCoreApplication& app);

}  // namespace velk
