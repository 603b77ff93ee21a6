/*
 * Names the settings file after the program file and chooses which existing copy to read and where
 * to write. It maps the fields of AppSettings to keys in two INI sections through TIniFile.
 * Reading takes each missing key's value from a default-built AppSettings, while writing stores
 * all five fields and then calls UpdateFile.
 */
#include "base/AppSettings.h"

#include <QFileInfo>
#include <QStringList>

#include "base/AppPaths.h"
#include "base/IniFile.h"

namespace velk {

namespace {
const QString kGeneral = QStringLiteral("General");
const QString kScreenShot = QStringLiteral("DeviceScreenShot");
// The text after the last dot is dropped: "velk-r7" gives "velk-r7.ini", "a.b.c" gives "a.b.ini".
QString SettingsFileName() {
  const QFileInfo program(ProgramFilePath());
  const QString suffix = program.suffix();
  QString name = program.fileName();
  if (!suffix.isEmpty()) name.chop(suffix.size() + 1);
  return name + QStringLiteral(".ini");
}

QStringList SystemSettingsFiles(const QString& name) {
  // The user's own config folder is left out; SettingsReadPath lists it itself, and only when
  // files are not written beside the program.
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
  // The first existing file wins, in this order: the user's file (when not writing beside the
  // program), the one beside the program, then the system locations.
  if (!WritesBesideProgram()) {
    candidates << QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QLatin1Char('/') + name;
  }
  candidates << ProgramDir() + name << SystemSettingsFiles(name);
  for (const QString& file : candidates) {
    if (QFileInfo(file).isFile()) return file;
  }
  // With no file anywhere, the read path is the write path, so a first run reads from where it
  // will later write.
  return SettingsFilePath();
}

AppSettings ReadAppSettings(const QString& path) {
  const TIniFile ini(path);
  // A missing key keeps the value AppSettings is built with.
  const AppSettings defaults;
  AppSettings s;
  s.PSW = ini.ReadInteger(kGeneral, QStringLiteral("PSW"), defaults.PSW);
  s.lastProject = ini.ReadString(kGeneral, QStringLiteral("LastProject"), defaults.lastProject);
  s.ProjectPath = ini.ReadString(kGeneral, QStringLiteral("ProjectPath"), defaults.ProjectPath);
  s.InkColor = ini.ReadInteger(kScreenShot, QStringLiteral("InkColor"), defaults.InkColor);
  s.BackgroundColor = ini.ReadInteger(kScreenShot, QStringLiteral("BackgroundColor"), defaults.BackgroundColor);
  return s;
}

QString ReadUsbIdsSetting(const QString& path) {
  // Empty when the "Link" section has no UsbIds key.
  return TIniFile(path).ReadString(QStringLiteral("Link"), QStringLiteral("UsbIds"), QString());
}

void WriteAppSettings(const QString& path, const AppSettings& settings) {
  TIniFile ini(path);
  ini.WriteInteger(kGeneral, QStringLiteral("PSW"), settings.PSW);
  ini.WriteString(kGeneral, QStringLiteral("LastProject"), settings.lastProject);
  ini.WriteString(kGeneral, QStringLiteral("ProjectPath"), settings.ProjectPath);
  ini.WriteInteger(kScreenShot, QStringLiteral("InkColor"), settings.InkColor);
  ini.WriteInteger(kScreenShot, QStringLiteral("BackgroundColor"), settings.BackgroundColor);
  // Called once, after all five values are set.
  ini.UpdateFile();
}

}  // namespace velk
