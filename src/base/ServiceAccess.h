#pragma once
// Which service actions an access code from the settings shows. The codes themselves are
// settings of the build (BuildConfig.h).
#include <cstdint>

namespace velk {

struct ServiceVisibility {
  bool deviceDebug = false;    // "Наладка прибора"
  bool screenShot = false;     // "Снимок экрана"
  bool buildFirmware = false;  // "Собрать прошивку"
  bool deviceUpdate = false;   // "Обновить СФ": never shown
  bool operator==(const ServiceVisibility&) const = default;
};

ServiceVisibility ServiceVisibilityFor(int32_t psw);

}  // namespace velk
