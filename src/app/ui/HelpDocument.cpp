/*
 * Looks up the help document among the program's data files and hands it to the desktop. A missing
 * file, or a desktop that opens nothing, leaves only a warning in the program's log.
 */
#include "app/ui/HelpDocument.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QWidget>

#include "app/ui/AppLog.h"
#include "app/ui/UrlOpener.h"
#include "base/AppPaths.h"

namespace velk {

void ShowHelpDocument(QWidget* parent) {
  const QString path = DataFilePath(QStringLiteral("velk.pdf"));
  if (!QFileInfo(path).isFile()) {
    qCWarning(lcApp).noquote() << "help document" << QDir::toNativeSeparators(path) << "not found";
    return;
  }
  OpenDocumentWithDesktop(path, parent, [path] {
    qCWarning(lcApp).noquote() << "help document" << QDir::toNativeSeparators(path)
                               << "not opened: no program of the desktop took it";
  });
}

}  // namespace velk
