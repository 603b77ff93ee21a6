/*
 * The full-service code shows device debug, screen shot and firmware build, the tuning code only
 * the first two, and any other code none.
 */
#include "base/ServiceAccess.h"

#include "BuildConfig.h"

namespace velk {

ServiceVisibility ServiceVisibilityFor(int32_t psw) {
  ServiceVisibility v;
  const bool fullService = psw == VELK_FULL_SERVICE_CODE;
  const bool tuning = fullService || psw == VELK_TUNING_CODE;
  v.deviceDebug = tuning;
  v.screenShot = tuning;
  v.buildFirmware = fullService;
  v.deviceUpdate = false;
  return v;
}

}  // namespace velk
