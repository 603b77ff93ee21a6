#include "app/ui/UrlOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace velk {

namespace {
std::function<void(const QString&)>& Override() {
  static std::function<void(const QString&)> opener;
  return opener;
}

QUrl UrlOf(const QString& target) {
  if (target.startsWith(QLatin1Char('/'))) return QUrl::fromLocalFile(target);
  return QUrl(target, QUrl::TolerantMode);
}
}  // namespace

void OpenWithDesktop(const QString& target) {
  if (Override()) {
    Override()(target);
    return;
  }
  QDesktopServices::openUrl(UrlOf(target));
}

void SetDesktopOpenerForTesting(std::function<void(const QString&)> opener) {
  Override() = std::move(opener);
}

}  // namespace velk
