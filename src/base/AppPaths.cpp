#include "base/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace velk {

namespace {
QString g_programDirOverride;

QString WithSlash(QString dir) {
  if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
  return dir;
}

bool CanCreateFilesIn(const QString& dir) {
  QTemporaryFile probe(dir + QStringLiteral(".velk-write-probe-XXXXXX"));
  return probe.open();
}
}  // namespace

QString ProgramFilePath() {
  if (!g_programDirOverride.isEmpty()) {
    return g_programDirOverride + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  }
  return QCoreApplication::applicationFilePath();
}

QString ProgramDir() {
  if (!g_programDirOverride.isEmpty()) return g_programDirOverride;
  return WithSlash(QCoreApplication::applicationDirPath());
}

QString WritableDirFor(QStandardPaths::StandardLocation fallback) {
  const QString own = ProgramDir();
  if (CanCreateFilesIn(own)) return own;
  const QString user = QStandardPaths::writableLocation(fallback);
  QDir().mkpath(user);
  return WithSlash(user);
}

void SetProgramDirForTesting(const QString& dir) {
  g_programDirOverride = dir.isEmpty() ? QString() : WithSlash(dir);
}

}  // namespace velk
