#include "link/D2xx.h"

#include <cstring>
#include <mutex>

namespace velk::d2xx {

namespace {

class EmptyBackend final : public ID2xxBackend {
 public:
  FT_STATUS ListDeviceCount(uint32_t* count) override {
    *count = 0;
    return FT_OK;
  }
  FT_STATUS ListDeviceDescription(uint32_t, char*) override { return FT_DEVICE_NOT_FOUND; }
  FT_STATUS Open(int, FT_HANDLE*) override { return FT_DEVICE_NOT_FOUND; }
  FT_STATUS SetLatencyTimer(FT_HANDLE, uint8_t) override { return FT_INVALID_HANDLE; }
  FT_STATUS SetFlowControl(FT_HANDLE, uint16_t, uint8_t, uint8_t) override { return FT_INVALID_HANDLE; }
  FT_STATUS SetTimeouts(FT_HANDLE, uint32_t, uint32_t) override { return FT_INVALID_HANDLE; }
  FT_STATUS SetBaudRate(FT_HANDLE, uint32_t) override { return FT_INVALID_HANDLE; }
  FT_STATUS SetDataCharacteristics(FT_HANDLE, uint8_t, uint8_t, uint8_t) override { return FT_INVALID_HANDLE; }
  FT_STATUS Purge(FT_HANDLE, uint32_t) override { return FT_INVALID_HANDLE; }
  FT_STATUS Read(FT_HANDLE, void*, uint32_t, uint32_t* received) override {
    *received = 0;
    return FT_INVALID_HANDLE;
  }
  FT_STATUS Write(FT_HANDLE, const void*, uint32_t, uint32_t* written) override {
    *written = 0;
    return FT_INVALID_HANDLE;
  }
  FT_STATUS GetDriverVersion(FT_HANDLE, uint32_t*) override { return FT_INVALID_HANDLE; }
  FT_STATUS Close(FT_HANDLE) override { return FT_INVALID_HANDLE; }
};

struct Registry {
  std::mutex mutex;
  std::shared_ptr<ID2xxBackend> backend;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

std::shared_ptr<ID2xxBackend> CurrentBackend() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  // Created on first use so that a program that installs the simulator never touches libusb.
  if (!registry.backend) registry.backend = MakeLibFtdiBackend();
  return registry.backend;
}

void SetBackend(std::shared_ptr<ID2xxBackend> backend) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.backend = std::move(backend);
}

std::shared_ptr<ID2xxBackend> MakeEmptyBackend() {
  return std::make_shared<EmptyBackend>();
}

}  // namespace velk::d2xx
