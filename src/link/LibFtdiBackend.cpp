// The D2XX calls served by libftdi1 (USB access through libusb). Each open handle owns its own ftdi context.
#include <libftdi1/ftdi.h>

#include <QtGlobal>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "link/D2xx.h"

namespace velk::d2xx {

namespace {

using Clock = std::chrono::steady_clock;

struct ContextDeleter {
  void operator()(ftdi_context* context) const { ftdi_free(context); }
};
using ContextPtr = std::unique_ptr<ftdi_context, ContextDeleter>;

struct DeviceListDeleter {
  void operator()(ftdi_device_list* list) const { ftdi_list_free2(list); }
};
using DeviceListPtr = std::unique_ptr<ftdi_device_list, DeviceListDeleter>;

// The FTDI devices currently attached, in libusb's order (the index order of the listing calls).
struct Enumeration {
  DeviceListPtr list;
  std::vector<libusb_device*> devices;
};

Enumeration Enumerate(ftdi_context* context, FT_STATUS* status) {
  Enumeration result;
  ftdi_device_list* raw = nullptr;
  // Vendor and product 0: every product id that libftdi knows for FTDI's vendor id 0403.
  const int found = ftdi_usb_find_all(context, &raw, 0, 0);
  result.list.reset(raw);
  if (found < 0) {
    *status = FT_IO_ERROR;
    return result;
  }
  for (ftdi_device_list* node = raw; node != nullptr; node = node->next) result.devices.push_back(node->dev);
  *status = FT_OK;
  return result;
}

struct Device {
  ContextPtr context;
  uint32_t readTimeoutMs = 0;
  ~Device() {
    // Releases the interface; the kernel's serial driver is attached again (see Open).
    if (context) ftdi_usb_close(context.get());
  }
};

class LibFtdiBackend final : public ID2xxBackend {
 public:
  FT_STATUS ListDeviceCount(uint32_t* count) override {
    *count = 0;
    ContextPtr context(ftdi_new());
    if (!context) return FT_INSUFFICIENT_RESOURCES;
    FT_STATUS status = FT_OK;
    Enumeration devices = Enumerate(context.get(), &status);
    if (status == FT_OK) *count = static_cast<uint32_t>(devices.devices.size());
    return status;
  }

  FT_STATUS ListDeviceDescription(uint32_t index, char* buffer) override {
    std::memset(buffer, 0, kDescriptionSize);
    ContextPtr context(ftdi_new());
    if (!context) return FT_INSUFFICIENT_RESOURCES;
    FT_STATUS status = FT_OK;
    Enumeration devices = Enumerate(context.get(), &status);
    if (status != FT_OK) return status;
    if (index >= devices.devices.size()) return FT_DEVICE_NOT_FOUND;
    // Reading the product string opens the device briefly; without access rights (no udev rule) this fails.
    const int rc =
        ftdi_usb_get_strings(context.get(), devices.devices[index], nullptr, 0, buffer, kDescriptionSize, nullptr, 0);
    if (rc == 0) return FT_OK;
    return rc == -4 ? FT_DEVICE_NOT_OPENED : FT_IO_ERROR;
  }

  FT_STATUS Open(int index, FT_HANDLE* handle) override {
    ContextPtr context(ftdi_new());
    if (!context) return FT_INSUFFICIENT_RESOURCES;
    // libftdi detaches the kernel's serial driver (ftdi_sio) while we hold the device; give it back on close.
    context->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
    FT_STATUS status = FT_OK;
    Enumeration devices = Enumerate(context.get(), &status);
    if (status != FT_OK) return status;
    if (index < 0 || static_cast<size_t>(index) >= devices.devices.size()) return FT_DEVICE_NOT_FOUND;
    if (ftdi_usb_open_dev(context.get(), devices.devices[static_cast<size_t>(index)]) < 0) {
      return FT_DEVICE_NOT_OPENED;
    }
    auto device = std::make_shared<Device>();
    device->context = std::move(context);
    std::lock_guard lock(mutex_);
    const FT_HANDLE id = nextHandle_++;
    devices_[id] = std::move(device);
    *handle = id;
    return FT_OK;
  }

  FT_STATUS SetLatencyTimer(FT_HANDLE handle, uint8_t milliseconds) override {
    auto device = Find(handle);
    if (!device) return FT_INVALID_HANDLE;
    const int rc = ftdi_set_latency_timer(device->context.get(), milliseconds);
    return rc == 0 ? FT_OK : rc == -1 ? FT_INVALID_PARAMETER : FT_IO_ERROR;
  }

  FT_STATUS SetFlowControl(FT_HANDLE handle, uint16_t mode, uint8_t xon, uint8_t xoff) override {
    auto device = Find(handle);
    if (!device) return FT_INVALID_HANDLE;
    ftdi_context* context = device->context.get();
    int rc = 0;
    switch (mode) {
      case 0x0000:
        rc = ftdi_setflowctrl(context, SIO_DISABLE_FLOW_CTRL);
        break;
      case 0x0100:
        rc = ftdi_setflowctrl(context, SIO_RTS_CTS_HS);
        break;
      case 0x0200:
        rc = ftdi_setflowctrl(context, SIO_DTR_DSR_HS);
        break;
      case 0x0400:
        rc = ftdi_setflowctrl_xonxoff(context, xon, xoff);
        break;
      default:
        return FT_INVALID_PARAMETER;
    }
    return rc == 0 ? FT_OK : FT_IO_ERROR;
  }

  FT_STATUS SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs) override {
    auto device = Find(handle);
    if (!device) return FT_INVALID_HANDLE;
    device->readTimeoutMs = readMs;
    device->context->usb_write_timeout = static_cast<int>(qMin<uint32_t>(writeMs, INT32_MAX));
    return FT_OK;
  }

  FT_STATUS SetBaudRate(FT_HANDLE handle, uint32_t baud) override {
    auto device = Find(handle);
    if (!device) return FT_INVALID_HANDLE;
    if (baud == 0 || baud > INT32_MAX) return FT_INVALID_BAUD_RATE;
    const int rc = ftdi_set_baudrate(device->context.get(), static_cast<int>(baud));
    return rc == 0 ? FT_OK : rc == -1 ? FT_INVALID_BAUD_RATE : FT_IO_ERROR;
  }

  FT_STATUS SetDataCharacteristics(FT_HANDLE handle, uint8_t wordLength, uint8_t stopBits, uint8_t parity) override {
    auto device = Find(handle);
    if (!device) return FT_INVALID_HANDLE;
    if ((wordLength != 7 && wordLength != 8) || stopBits > 2 || parity > 4) return FT_INVALID_PARAMETER;
    const ftdi_bits_type bits = wordLength == 7 ? BITS_7 : BITS_8;
    const ftdi_stopbits_type stops = stopBits == 0 ? STOP_BIT_1 : stopBits == 1 ? STOP_BIT_15 : STOP_BIT_2;
    const ftdi_parity_type parities[] = {NONE, ODD, EVEN, MARK, SPACE};
    const int rc = ftdi_set_line_property(device->context.get(), bits, stops, parities[parity]);
    return rc == 0 ? FT_OK : FT_IO_ERROR;
  }

  FT_STATUS Purge(FT_HANDLE handle, uint32_t mask) override {
    auto device = Find(handle);
    if (!device) return FT_INVALID_HANDLE;
    ftdi_context* context = device->context.get();
    // The tc*flush calls name the queues from the host's side (the older purge calls had them swapped).
    const bool receive = (mask & FT_PURGE_RX) != 0;
    const bool transmit = (mask & FT_PURGE_TX) != 0;
    int rc = 0;
    if (receive && transmit) {
      rc = ftdi_tcioflush(context);
    } else if (receive) {
      rc = ftdi_tciflush(context);
    } else if (transmit) {
      rc = ftdi_tcoflush(context);
    }
    return rc == 0 ? FT_OK : FT_IO_ERROR;
  }

  FT_STATUS Read(FT_HANDLE handle, void* buffer, uint32_t wanted, uint32_t* received) override {
    *received = 0;
    auto device = Find(handle);
    if (!device) return FT_INVALID_HANDLE;
    auto* bytes = static_cast<unsigned char*>(buffer);
    // ftdi_read_data returns at once with 0 bytes when nothing has arrived, so poll against a monotonic deadline.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(device->readTimeoutMs);
    uint32_t got = 0;
    while (got < wanted) {
      const uint32_t chunk = qMin<uint32_t>(wanted - got, INT32_MAX);
      const int rc = ftdi_read_data(device->context.get(), bytes + got, static_cast<int>(chunk));
      if (rc < 0) {
        *received = got;
        return FT_IO_ERROR;
      }
      got += static_cast<uint32_t>(rc);
      if (got >= wanted || Clock::now() >= deadline) break;
      if (rc == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    *received = got;
    return FT_OK;
  }

  FT_STATUS Write(FT_HANDLE handle, const void* buffer, uint32_t count, uint32_t* written) override {
    *written = 0;
    auto device = Find(handle);
    if (!device) return FT_INVALID_HANDLE;
    if (count == 0) return FT_OK;
    if (count > INT32_MAX) return FT_INVALID_PARAMETER;
    const int rc =
        ftdi_write_data(device->context.get(), static_cast<const unsigned char*>(buffer), static_cast<int>(count));
    if (rc < 0) return FT_IO_ERROR;
    *written = static_cast<uint32_t>(rc);
    return FT_OK;
  }

  FT_STATUS GetDriverVersion(FT_HANDLE handle, uint32_t* version) override {
    auto device = Find(handle);
    if (!device) return FT_INVALID_HANDLE;
    // A control transfer to the chip: it fails once the device has been unplugged.
    unsigned short modemStatus = 0;
    if (ftdi_poll_modem_status(device->context.get(), &modemStatus) < 0) return FT_IO_ERROR;
    const ftdi_version_info info = ftdi_get_library_version();
    *version = (static_cast<uint32_t>(info.major) << 16) | (static_cast<uint32_t>(info.minor) << 8) |
               static_cast<uint32_t>(info.micro);
    return FT_OK;
  }

  FT_STATUS Close(FT_HANDLE handle) override {
    std::shared_ptr<Device> device;
    {
      std::lock_guard lock(mutex_);
      auto it = devices_.find(handle);
      if (it == devices_.end()) return FT_INVALID_HANDLE;
      device = std::move(it->second);
      devices_.erase(it);
    }
    return FT_OK;  // the device is released when its last user lets go
  }

 private:
  std::shared_ptr<Device> Find(FT_HANDLE handle) {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(handle);
    return it == devices_.end() ? nullptr : it->second;
  }

  std::mutex mutex_;
  std::map<FT_HANDLE, std::shared_ptr<Device>> devices_;
  FT_HANDLE nextHandle_ = 1;
};

}  // namespace

std::shared_ptr<ID2xxBackend> MakeLibFtdiBackend() {
  return std::make_shared<LibFtdiBackend>();
}

}  // namespace velk::d2xx
