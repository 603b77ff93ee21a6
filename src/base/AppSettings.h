#pragma once
// The settings that the main window carries from one run to the next, and where they live.
#include <QString>
#include <cstdint>

namespace velk {

struct AppSettings {
  int32_t PSW = 0;       // service access code
  QString lastProject;   // full path of the project open at the last exit; empty when none
  QString ProjectPath;   // folder the project dialogs open in, with its trailing separator
  int32_t InkColor = 0;  // screen-capture ink, 0x00BBGGRR
  int32_t BackgroundColor = 0xFFFFFF;
};

// The settings file the program writes: the program file's path with the extension ".ini"
// (velk-r7.ini next to velk-r7) for a portable program in a writable folder, else the same name in
// the per-user configuration folder (an installed program, root included).
QString SettingsFilePath();
// The settings file the program reads: the first that exists of the per-user file (only when the
// program does not write beside itself, as that is the only case it is written), the file next to the
// program, and the same name in the system's configuration folders (/etc/xdg/<program>/), so that
// settings shipped with an installation apply until the user has settings of their own. When none
// exists, SettingsFilePath().
QString SettingsReadPath();

// A missing file, a missing key or a bad value gives the key's default.
AppSettings ReadAppSettings(const QString& path);
// [Link] UsbIds: further USB "VID:PID" pairs (hexadecimal, comma-separated) under which the gauge's FTDI bridge
// may appear besides FTDI's own ids, when its maker wrote ids of its own into the chip (an FT232R as 0856:ac01,
// say); the link speaks FTDI's protocol only, so a bridge of another make does not work whatever is listed.
// Empty when not set. Only read: the program never writes it.
QString ReadUsbIdsSetting(const QString& path);
// Keeps every other section and key of an existing file; throws std::runtime_error when the file
// cannot be written.
void WriteAppSettings(const QString& path, const AppSettings& settings);

}  // namespace velk
