#include "base/AppSettings.h"

#include <QFileInfo>

#include "base/AppPaths.h"
#include "base/IniFile.h"

namespace velk {

namespace {
const QString kGeneral = QStringLiteral("General");
const QString kScreenShot = QStringLiteral("DeviceScreenShot");
}  // namespace

QString SettingsFilePath() {
  const QFileInfo program(ProgramFilePath());
  const QString suffix = program.suffix();
  QString name = program.fileName();
  if (!suffix.isEmpty()) name.chop(suffix.size() + 1);
  return WritableDirFor(QStandardPaths::AppConfigLocation) + name + QStringLiteral(".ini");
}

TAppSettings ReadAppSettings(const QString& path) {
  const TIniFile ini(path);
  const TAppSettings defaults;
  TAppSettings s;
  s.PSW = ini.ReadInteger(kGeneral, QStringLiteral("PSW"), defaults.PSW);
  s.LastProject = ini.ReadString(kGeneral, QStringLiteral("LastProject"), defaults.LastProject);
  s.ProjectPath = ini.ReadString(kGeneral, QStringLiteral("ProjectPath"), defaults.ProjectPath);
  s.InkColor = ini.ReadInteger(kScreenShot, QStringLiteral("InkColor"), defaults.InkColor);
  s.BackgroundColor = ini.ReadInteger(kScreenShot, QStringLiteral("BackgroundColor"), defaults.BackgroundColor);
  return s;
}

void WriteAppSettings(const QString& path, const TAppSettings& settings) {
  TIniFile ini(path);
  ini.WriteInteger(kGeneral, QStringLiteral("PSW"), settings.PSW);
  ini.WriteString(kGeneral, QStringLiteral("LastProject"), settings.LastProject);
  ini.WriteString(kGeneral, QStringLiteral("ProjectPath"), settings.ProjectPath);
  ini.WriteInteger(kScreenShot, QStringLiteral("InkColor"), settings.InkColor);
  ini.WriteInteger(kScreenShot, QStringLiteral("BackgroundColor"), settings.BackgroundColor);
  ini.UpdateFile();
}

}  // namespace velk
