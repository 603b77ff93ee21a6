#include "app/ui/UrlOpener.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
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

void OpenDocumentWithDesktop(const QString& path, QObject* context, std::function<void()> failed) {
  if (Override()) {
    Override()(path);
    return;
  }
  // QDesktopServices starts xdg-open and forgets it, so a desktop without a viewer says nothing; its exit
  // status tells (0: taken, 3: no program for the file, 4: the program failed).
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) {
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) failed();
    return;
  }
  // The opener may wait for the viewer for as long as it is open: the process is not owned by a window,
  // whose end would kill it, and deletes itself when it ends.
  if (!context) context = QCoreApplication::instance();
  auto* process = new QProcess;
  process->setProgram(opener);
  process->setArguments({path});
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  QObject::connect(process, &QProcess::finished, context, [failed](int exitCode, QProcess::ExitStatus status) {
    if (status != QProcess::NormalExit || exitCode != 0) failed();
  });
  QObject::connect(process, &QProcess::errorOccurred, context, [failed](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) failed();
  });
  QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
  QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) process->deleteLater();
  });
  process->start();
}

void SetDesktopOpenerForTesting(std::function<void(const QString&)> opener) {
  Override() = std::move(opener);
}

}  // namespace velk
