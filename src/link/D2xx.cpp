/*
 * Holds the process-wide backend and the extra USB ids under one mutex, builds the listing and log
 * texts for a device, and parses VID:PID lists. It also supplies an empty backend and the default
 * listing and device-information calls of the interface.
 */
#include "link/D2xx.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>

namespace velk::d2xx {

namespace {

// Lists no devices, so a port's FindDevice ends with FT_DEVICE_NOT_FOUND. Every call on a handle
// fails with FT_INVALID_HANDLE, and Read and Write report zero bytes.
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
  std::vector<UsbId> extraIds;
};

Registry& TheRegistry() {
  // A function-local static is created on the first call, and the language makes that creation
  // safe against concurrent first calls.
  static Registry registry;
  return registry;
}

// Text made only of blanks comes back empty.
std::string Trimmed(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

bool ParseHex16(const std::string& text, uint16_t* value) {
  // At most four digits keep the value within 16 bits, so "0403" gives 0x0403 while "12345", ""
  // and "+1" are rejected.
  if (text.empty() || text.size() > 4) return false;
  uint32_t result = 0;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    result = result * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c))
                                                     ? c - '0'
                                                     : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
  }
  *value = static_cast<uint16_t>(result);
  return true;
}

}  // namespace

FT_STATUS ID2xxBackend::GetDeviceInfoList(std::vector<DeviceInfo>* devices) {
  devices->clear();
  uint32_t count = 0;
  const FT_STATUS status = ListDeviceCount(&count);
  if (status != FT_OK) return status;
  for (uint32_t i = 0; i < count; ++i) {
    char buffer[kDescriptionSize];
    DeviceInfo info;
    // The buffer is not cleared here, and strnlen keeps the copy within kDescriptionSize bytes. A
    // device whose description fails is still listed, as NoAccess, so the list has one entry per
    // counted device.
    if (ListDeviceDescription(i, buffer) == FT_OK) {
      info.description.assign(buffer, strnlen(buffer, kDescriptionSize));
    } else {
      info.access = DeviceAccess::NoAccess;
    }
    devices->push_back(info);
  }
  return FT_OK;
}

FT_STATUS ID2xxBackend::GetDeviceInfo(FT_HANDLE, DeviceInfo*) {
  return FT_OTHER_ERROR;
}

namespace {

std::string HexIds(const DeviceInfo& device) {
  char ids[16];
  // Nine characters plus the terminator fit in 16, for example "0403:6001".
  std::snprintf(ids, sizeof ids, "%04x:%04x", device.vendorId, device.productId);
  return ids;
}

const char* AccessWord(DeviceAccess access) {
  switch (access) {
    case DeviceAccess::Ok:
      return "ok";
    case DeviceAccess::NoAccess:
      return "no access";
    case DeviceAccess::Busy:
      return "busy";
  }
  // Reached only for a value outside the three enumerators.
  return "";
}

}  // namespace

std::string DeviceIdsText(const DeviceInfo& device) {
  // A device with an empty description, ids 0403:6001 and location 1-2.4 gives "(no description)
  // 0403:6001 at 1-2.4".
  std::string text = device.description.empty() ? std::string("(no description)") : device.description;
  text += ' ' + HexIds(device);
  if (!device.location.empty()) text += " at " + device.location;
  return text;
}

std::string DeviceListLine(const DeviceInfo& device) {
  return device.description + '\t' + HexIds(device) + '\t' + device.location + '\t' + device.serial + '\t' +
         AccessWord(device.access);
}

std::vector<UsbId> ParseUsbIds(const std::string& text) {
  std::vector<UsbId> ids;
  std::istringstream items(text);
  std::string item;
  // For "0403:6015, zz:1, 7523", the first item parses, the second fails the hex check and the
  // third has no colon, so one id results. "1:2:3" is skipped because ':' is not a hex digit.
  while (std::getline(items, item, ',')) {
    item = Trimmed(item);
    const size_t colon = item.find(':');
    if (colon == std::string::npos) continue;
    UsbId id;
    if (ParseHex16(Trimmed(item.substr(0, colon)), &id.vendorId) &&
        ParseHex16(Trimmed(item.substr(colon + 1)), &id.productId)) {
      ids.push_back(id);
    }
  }
  return ids;
}

void SetExtraUsbIds(std::vector<UsbId> ids) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  // Replaces the whole list, and an empty vector leaves no extra ids.
  registry.extraIds = std::move(ids);
}

std::vector<UsbId> ExtraUsbIds() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  return registry.extraIds;
}

std::shared_ptr<ID2xxBackend> CurrentBackend() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  // Created on first use so that a program that installs the simulator never touches libusb.
  if (!registry.backend) registry.backend = MakeLibFtdiBackend();
  // The caller gets its own shared owner, so a later SetBackend does not destroy a backend that is
  // still in use.
  return registry.backend;
}

void SetBackend(std::shared_ptr<ID2xxBackend> backend) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  // A nullptr stored here makes the next CurrentBackend create a new libftdi1 backend rather than
  // reuse an earlier one.
  registry.backend = std::move(backend);
}

std::shared_ptr<ID2xxBackend> MakeEmptyBackend() {
  return std::make_shared<EmptyBackend>();
}

}  // namespace velk::d2xx
