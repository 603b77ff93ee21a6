#include "base/AppSettings.h"

#include <QFileInfo>
#include <QStringList>

#include "base/AppPaths.h"
#include "base/IniFile.h"

namespace velk {

namespace {
const QString kGeneral = QStringLiteral("General");
const QString kScreenShot = QStringLiteral("DeviceScreenShot");
const QString kMainWindow = QStringLiteral("MainWindow");

// A placement without a size is none: the window keeps its first-start size.
std::optional<WindowPlacement> ReadPlacement(const TIniFile& ini) {
  WindowPlacement p;
  p.width = ini.ReadInteger(kMainWindow, QStringLiteral("Width"), 0);
  p.height = ini.ReadInteger(kMainWindow, QStringLiteral("Height"), 0);
  if (p.width <= 0 || p.height <= 0) return std::nullopt;
  p.left = ini.ReadInteger(kMainWindow, QStringLiteral("Left"), 0);
  p.top = ini.ReadInteger(kMainWindow, QStringLiteral("Top"), 0);
  p.maximized = ini.ReadInteger(kMainWindow, QStringLiteral("Maximized"), 0) != 0;
  return p;
}

void WritePlacement(TIniFile& ini, const WindowPlacement& p) {
  ini.WriteInteger(kMainWindow, QStringLiteral("Left"), p.left);
  ini.WriteInteger(kMainWindow, QStringLiteral("Top"), p.top);
  ini.WriteInteger(kMainWindow, QStringLiteral("Width"), p.width);
  ini.WriteInteger(kMainWindow, QStringLiteral("Height"), p.height);
  ini.WriteInteger(kMainWindow, QStringLiteral("Maximized"), p.maximized ? 1 : 0);
}
}  // namespace

namespace {
QString SettingsFileName() {
  const QFileInfo program(ProgramFilePath());
  const QString suffix = program.suffix();
  QString name = program.fileName();
  if (!suffix.isEmpty()) name.chop(suffix.size() + 1);
  return name + QStringLiteral(".ini");
}

QStringList SystemSettingsFiles(const QString& name) {
  const QString user = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  QStringList files;
  for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::AppConfigLocation)) {
    if (dir != user) files << dir + QLatin1Char('/') + name;
  }
  return files;
}
}  // namespace

QString SettingsFilePath() {
  return WritableDirFor(QStandardPaths::AppConfigLocation) + SettingsFileName();
}

QString SettingsReadPath() {
  const QString name = SettingsFileName();
  QStringList candidates;
  if (!WritesBesideProgram()) {
    candidates << QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QLatin1Char('/') + name;
  }
  candidates << ProgramDir() + name << SystemSettingsFiles(name);
  for (const QString& file : candidates) {
    if (QFileInfo(file).isFile()) return file;
  }
  return SettingsFilePath();
}

AppSettings ReadAppSettings(const QString& path) {
  const TIniFile ini(path);
  const AppSettings defaults;
  AppSettings s;
  s.PSW = ini.ReadInteger(kGeneral, QStringLiteral("PSW"), defaults.PSW);
  s.lastProject = ini.ReadString(kGeneral, QStringLiteral("LastProject"), defaults.lastProject);
  s.ProjectPath = ini.ReadString(kGeneral, QStringLiteral("ProjectPath"), defaults.ProjectPath);
  s.InkColor = ini.ReadInteger(kScreenShot, QStringLiteral("InkColor"), defaults.InkColor);
  s.BackgroundColor = ini.ReadInteger(kScreenShot, QStringLiteral("BackgroundColor"), defaults.BackgroundColor);
  s.mainWindow = ReadPlacement(ini);
  return s;
}

QString ReadUsbIdsSetting(const QString& path) {
  return TIniFile(path).ReadString(QStringLiteral("Link"), QStringLiteral("UsbIds"), QString());
}

void WriteAppSettings(const QString& path, const AppSettings& settings) {
  TIniFile ini(path);
  ini.WriteInteger(kGeneral, QStringLiteral("PSW"), settings.PSW);
  ini.WriteString(kGeneral, QStringLiteral("LastProject"), settings.lastProject);
  ini.WriteString(kGeneral, QStringLiteral("ProjectPath"), settings.ProjectPath);
  ini.WriteInteger(kScreenShot, QStringLiteral("InkColor"), settings.InkColor);
  ini.WriteInteger(kScreenShot, QStringLiteral("BackgroundColor"), settings.BackgroundColor);
  if (settings.mainWindow) WritePlacement(ini, *settings.mainWindow);
  ini.UpdateFile();
}

}  // namespace velk
