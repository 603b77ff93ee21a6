#pragma once
// Which service actions an access code from the settings shows. The codes themselves are
// settings of the build (BuildConfig.h).
#include <cstdint>

namespace velk {

struct TServiceVisibility {
  bool DeviceDebug = false;    // "Наладка прибора"
  bool ScreenShot = false;     // "Снимок экрана"
  bool BuildFirmware = false;  // "Собрать прошивку"
  bool DeviceUpdate = false;   // "Обновить СФ": never shown
  bool operator==(const TServiceVisibility&) const = default;
};

TServiceVisibility ServiceVisibilityFor(int32_t psw);

}  // namespace velk
