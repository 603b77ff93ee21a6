#include "app/ui/HelpDocument.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

#include "app/ui/UrlOpener.h"
#include "base/AppPaths.h"
#include "base/ui/Prompts.h"

namespace velk {

QString HelpMissingText(const QString& path) {
  return QStringLiteral("Не найден файл справки:\r%1").arg(QDir::toNativeSeparators(path));
}

QString HelpNoViewerText(const QString& path) {
  // The path on a line of its own: the user opens it by hand.
  return QStringLiteral(
             "Не удалось открыть файл справки:\r%1\rНет программы для просмотра файлов PDF: "
             "установите её или откройте этот файл другой программой.")
      .arg(QDir::toNativeSeparators(path));
}

void ShowHelpDocument(QWidget* parent) {
  const QString path = DataFilePath(QStringLiteral("velk.pdf"));
  if (!QFileInfo(path).isFile()) {
    ShowError(parent, HelpMissingText(path));
    return;
  }
  // The answer comes after the desktop has tried; by then the window may be gone.
  const QPointer<QWidget> window(parent);
  OpenDocumentWithDesktop(path, parent, [window, path] { ShowError(window, HelpNoViewerText(path)); });
}

}  // namespace velk
