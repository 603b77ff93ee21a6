#pragma once
// The settings that the main window carries from one run to the next, and where they live.
#include <QString>
#include <cstdint>

namespace velk {

struct TAppSettings {
  int32_t PSW = 0;       // service access code
  QString LastProject;   // full path of the project open at the last exit; empty when none
  QString ProjectPath;   // folder the project dialogs open in, with its trailing separator
  int32_t InkColor = 0;  // screen-capture ink, 0x00BBGGRR
  int32_t BackgroundColor = 0xFFFFFF;
};

// The settings file: the program file's path with the extension ".ini" (velk-r7.ini next to
// velk-r7), or the same name in the per-user configuration folder when the program's folder is
// not writable.
QString SettingsFilePath();

// A missing file, a missing key or a bad value gives the key's default.
TAppSettings ReadAppSettings(const QString& path);
// Keeps every other section and key of an existing file; throws std::runtime_error when the file
// cannot be written.
void WriteAppSettings(const QString& path, const TAppSettings& settings);

}  // namespace velk
