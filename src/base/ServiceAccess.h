#pragma once
// Which service actions an access code from the settings shows. The codes themselves are
// settings of the build (BuildConfig.h).
#include <cstdint>

namespace velk {

struct ServiceVisibility {
  bool DeviceDebug = false;    // "Наладка прибора"
  bool ScreenShot = false;     // "Снимок экрана"
  bool BuildFirmware = false;  // "Собрать прошивку"
  bool DeviceUpdate = false;   // "Обновить СФ": never shown
  bool operator==(const ServiceVisibility&) const = default;
};

ServiceVisibility ServiceVisibilityFor(int32_t psw);

}  // namespace velk
