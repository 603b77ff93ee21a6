// The D2XX calls served by libftdi1 (USB access through libusb). Each open handle owns its own ftdi context.
#include <libftdi1/ftdi.h>
#include <libusb.h>

#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/D2xx.h"
#include "link/LinkLog.h"

namespace velk::d2xx {

namespace {

using Clock = std::chrono::steady_clock;

// Until the port sets its own, no USB call of an opened device waits longer than this (libftdi's default is 5 s).
constexpr int kDefaultUsbTimeoutMs = 1000;

struct ContextDeleter {
  void operator()(ftdi_context* context) const { ftdi_free(context); }
};
using ContextPtr = std::unique_ptr<ftdi_context, ContextDeleter>;

// Where a device sits on the bus, which stays the same while it stays plugged in, unlike its index in a listing.
struct UsbIdentity {
  uint8_t bus = 0;
  std::vector<uint8_t> ports;
  UsbId id;
  bool operator==(const UsbIdentity&) const = default;
};

std::string LocationText(const UsbIdentity& identity) {
  std::string text = std::to_string(identity.bus);
  for (size_t i = 0; i < identity.ports.size(); ++i) {
    text += (i == 0 ? '-' : '.');
    text += std::to_string(identity.ports[i]);
  }
  return text;
}

// The devices the program talks to: every device of FTDI's vendor id, whatever its product id (libftdi's own search
// knows only FTDI's standard product ids), and the extra pairs of the settings.
bool IsListed(const UsbId& id, const std::vector<UsbId>& extra) {
  return id.vendorId == kFtdiVendorId || std::find(extra.begin(), extra.end(), id) != extra.end();
}

// The listed devices currently attached, in libusb's order; the devices stay valid while the enumeration lives.
class Enumeration {
 public:
  explicit Enumeration(ftdi_context* context) {
    const ssize_t count = libusb_get_device_list(context->usb_ctx, &list_);
    if (count < 0) {
      list_ = nullptr;
      return;
    }
    ok_ = true;
    const std::vector<UsbId> extra = ExtraUsbIds();
    for (ssize_t i = 0; i < count; ++i) {
      libusb_device* device = list_[i];
      libusb_device_descriptor descriptor{};
      if (libusb_get_device_descriptor(device, &descriptor) < 0) continue;
      UsbIdentity identity;
      identity.id = {descriptor.idVendor, descriptor.idProduct};
      if (!IsListed(identity.id, extra)) continue;
      identity.bus = libusb_get_bus_number(device);
      uint8_t ports[8];
      const int depth = libusb_get_port_numbers(device, ports, sizeof ports);
      if (depth > 0) identity.ports.assign(ports, ports + depth);
      devices_.push_back(device);
      identities_.push_back(identity);
    }
  }
  ~Enumeration() {
    if (list_) libusb_free_device_list(list_, 1);
  }
  Enumeration(const Enumeration&) = delete;
  Enumeration& operator=(const Enumeration&) = delete;

  bool ok() const { return ok_; }
  size_t size() const { return devices_.size(); }
  libusb_device* device(size_t i) const { return devices_[i]; }
  const UsbIdentity& identity(size_t i) const { return identities_[i]; }
  libusb_device* Find(const UsbIdentity& identity) const {
    for (size_t i = 0; i < identities_.size(); ++i) {
      if (identities_[i] == identity) return devices_[i];
    }
    return nullptr;
  }

 private:
  libusb_device** list_ = nullptr;
  bool ok_ = false;
  std::vector<libusb_device*> devices_;
  std::vector<UsbIdentity> identities_;
};

// A string descriptor read through an open handle; empty when the device has none or does not answer.
std::string ReadString(libusb_device_handle* handle, uint8_t index) {
  if (index == 0) return {};
  unsigned char text[kDescriptionSize + 1] = {};
  const int length = libusb_get_string_descriptor_ascii(handle, index, text, kDescriptionSize);
  return length > 0 ? std::string(reinterpret_cast<char*>(text), static_cast<size_t>(length)) : std::string();
}

// What the listing found at one index: where the device sits and the description read from it.
struct Listed {
  UsbIdentity identity;
  std::optional<std::string> description;
};

struct Device {
  ContextPtr context;
  uint32_t readTimeoutMs = 0;
  DeviceInfo info;  // what the log names it by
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
    Enumeration devices(context.get());
    if (!devices.ok()) return FT_IO_ERROR;
    // The indices of the following description and open calls refer to this listing, so a device plugged in
    // meanwhile cannot shift them. Each thread searches with its own listing.
    std::vector<Listed> listing;
    for (size_t i = 0; i < devices.size(); ++i) listing.push_back({devices.identity(i), std::nullopt});
    std::lock_guard lock(mutex_);
    listings_[std::this_thread::get_id()] = std::move(listing);
    *count = static_cast<uint32_t>(devices.size());
    return FT_OK;
  }

  FT_STATUS ListDeviceDescription(uint32_t index, char* buffer) override {
    std::memset(buffer, 0, kDescriptionSize);
    const std::optional<Listed> listed = ListedAt(index);
    if (!listed) return FT_DEVICE_NOT_FOUND;
    ContextPtr context(ftdi_new());
    if (!context) return FT_INSUFFICIENT_RESOURCES;
    Enumeration devices(context.get());
    if (!devices.ok()) return FT_IO_ERROR;
    libusb_device* device = devices.Find(listed->identity);
    if (device == nullptr) return FT_DEVICE_NOT_FOUND;  // unplugged since the listing
    // Reading the product string opens the device briefly; without access rights (no udev rule) this fails.
    libusb_device_handle* handle = nullptr;
    if (libusb_open(device, &handle) < 0) return FT_DEVICE_NOT_OPENED;
    libusb_device_descriptor descriptor{};
    std::string description;
    const bool described = libusb_get_device_descriptor(device, &descriptor) == 0;
    if (described) description = ReadString(handle, descriptor.iProduct);
    libusb_close(handle);
    if (!described) return FT_IO_ERROR;
    std::memcpy(buffer, description.data(), qMin<size_t>(description.size(), kDescriptionSize));
    RememberDescription(index, description);
    return FT_OK;
  }

  FT_STATUS Open(int index, FT_HANDLE* handle) override {
    const std::optional<Listed> listed = index < 0 ? std::nullopt : ListedAt(static_cast<uint32_t>(index));
    if (!listed) return FT_DEVICE_NOT_FOUND;
    ContextPtr context(ftdi_new());
    if (!context) return FT_INSUFFICIENT_RESOURCES;
    // libftdi detaches the kernel's serial driver (ftdi_sio) while we hold the device; give it back on close.
    context->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
    context->usb_read_timeout = kDefaultUsbTimeoutMs;
    context->usb_write_timeout = kDefaultUsbTimeoutMs;
    Enumeration devices(context.get());
    if (!devices.ok()) return FT_IO_ERROR;
    // Opened by its place on the bus, not by a fresh index.
    libusb_device* device = devices.Find(listed->identity);
    if (device == nullptr) return FT_DEVICE_NOT_FOUND;
    if (ftdi_usb_open_dev(context.get(), device) < 0) {
      qCWarning(lcLink).noquote() << "cannot open the device at"
                                  << QString::fromStdString(LocationText(listed->identity)) << "-"
                                  << ftdi_get_error_string(context.get());
      return FT_DEVICE_NOT_OPENED;
    }
    // Another device may have taken that place since the listing (unplugged and another plugged in).
    if (listed->description && OpenedDescription(context.get(), device) != *listed->description) {
      ftdi_usb_close(context.get());
      return FT_DEVICE_NOT_FOUND;
    }
    auto opened = std::make_shared<Device>();
    opened->context = std::move(context);
    opened->readTimeoutMs = kDefaultUsbTimeoutMs;
    opened->info.vendorId = listed->identity.id.vendorId;
    opened->info.productId = listed->identity.id.productId;
    opened->info.location = LocationText(listed->identity);
    opened->info.description = listed->description.value_or(std::string());
    std::lock_guard lock(mutex_);
    const FT_HANDLE id = nextHandle_++;
    devices_[id] = std::move(opened);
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
    // Every control and bulk call waits at most these times: control requests and writes the write time-out,
    // the modem-status poll of GetDriverVersion the read time-out.
    device->context->usb_read_timeout = UsbTimeout(readMs);
    device->context->usb_write_timeout = UsbTimeout(writeMs);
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
    ftdi_context* context = device->context.get();
    auto* bytes = static_cast<unsigned char*>(buffer);
    // ftdi_read_data returns with what the bridge sent within its latency timer (possibly nothing), so the calls
    // repeat against a monotonic deadline; each USB transfer waits at most the time left.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(device->readTimeoutMs);
    uint32_t got = 0;
    FT_STATUS status = FT_OK;
    while (got < wanted) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      context->usb_read_timeout = static_cast<int>(std::clamp<int64_t>(left, 1, INT32_MAX));
      const uint32_t chunk = qMin<uint32_t>(wanted - got, INT32_MAX);
      const int rc = ftdi_read_data(context, bytes + got, static_cast<int>(chunk));
      // A bridge that does not answer in time ends the read like the read time-out: with what has arrived.
      if (rc == LIBUSB_ERROR_TIMEOUT) break;
      if (rc < 0) {
        status = FT_IO_ERROR;
        break;
      }
      got += static_cast<uint32_t>(rc);
      if (Clock::now() >= deadline) break;
    }
    context->usb_read_timeout = UsbTimeout(device->readTimeoutMs);
    *received = got;
    return status;
  }

  FT_STATUS Write(FT_HANDLE handle, const void* buffer, uint32_t count, uint32_t* written) override {
    *written = 0;
    auto device = Find(handle);
    if (!device) return FT_INVALID_HANDLE;
    if (count == 0) return FT_OK;
    if (count > INT32_MAX) return FT_INVALID_PARAMETER;
    ftdi_context* context = device->context.get();
    // The bulk transfers of ftdi_write_data, made here because ftdi_write_data reports every failure alike and
    // drops the count sent: a time-out must end the write with the bytes written so far, an unplug is an error.
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    const uint32_t chunkSize = qMax<uint32_t>(1, context->writebuffer_chunksize);
    uint32_t sent = 0;
    while (sent < count) {
      int transferred = 0;
      const int length = static_cast<int>(qMin(chunkSize, count - sent));
      const int rc = libusb_bulk_transfer(context->usb_dev, static_cast<unsigned char>(context->in_ep),
                                          const_cast<unsigned char*>(bytes + sent), length, &transferred,
                                          static_cast<unsigned int>(context->usb_write_timeout));
      sent += static_cast<uint32_t>(qMax(0, transferred));
      if (rc == LIBUSB_ERROR_TIMEOUT) break;
      if (rc < 0) {
        *written = sent;
        return FT_IO_ERROR;
      }
    }
    *written = sent;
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

  FT_STATUS GetDeviceInfo(FT_HANDLE handle, DeviceInfo* info) override {
    auto device = Find(handle);
    if (!device) return FT_INVALID_HANDLE;
    *info = device->info;
    return FT_OK;
  }

  FT_STATUS GetDeviceInfoList(std::vector<DeviceInfo>* list) override {
    list->clear();
    ContextPtr context(ftdi_new());
    if (!context) return FT_INSUFFICIENT_RESOURCES;
    Enumeration devices(context.get());
    if (!devices.ok()) return FT_IO_ERROR;
    for (size_t i = 0; i < devices.size(); ++i) {
      DeviceInfo info;
      const UsbIdentity& identity = devices.identity(i);
      info.vendorId = identity.id.vendorId;
      info.productId = identity.id.productId;
      info.location = LocationText(identity);
      libusb_device_handle* handle = nullptr;
      const int rc = libusb_open(devices.device(i), &handle);
      if (rc == LIBUSB_ERROR_NO_DEVICE) continue;  // gone while we looked
      if (rc < 0) {
        info.access = DeviceAccess::NoAccess;
      } else {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(devices.device(i), &descriptor) == 0) {
          info.description = ReadString(handle, descriptor.iProduct);
          info.serial = ReadString(handle, descriptor.iSerialNumber);
        }
        info.access = ProbeClaim(handle);
        libusb_close(handle);
      }
      list->push_back(std::move(info));
    }
    return FT_OK;
  }

 private:
  // While the kernel's serial driver holds the interface, nobody else does and the open would detach it. Otherwise
  // a claim that is refused means another program has the device; a claim that works is given back at once.
  static DeviceAccess ProbeClaim(libusb_device_handle* handle) {
    if (libusb_kernel_driver_active(handle, 0) == 1) return DeviceAccess::Ok;
    const int rc = libusb_claim_interface(handle, 0);
    if (rc == LIBUSB_ERROR_BUSY) return DeviceAccess::Busy;
    if (rc == 0) libusb_release_interface(handle, 0);
    return DeviceAccess::Ok;
  }

  static int UsbTimeout(uint32_t milliseconds) { return static_cast<int>(qMin<uint32_t>(milliseconds, INT32_MAX)); }

  static std::string OpenedDescription(ftdi_context* context, libusb_device* device) {
    char description[kDescriptionSize + 1] = {};
    if (ftdi_usb_get_strings2(context, device, nullptr, 0, description, sizeof description, nullptr, 0) < 0) {
      return {};
    }
    return std::string(description, strnlen(description, kDescriptionSize));
  }

  std::optional<Listed> ListedAt(uint32_t index) {
    std::lock_guard lock(mutex_);
    auto it = listings_.find(std::this_thread::get_id());
    if (it == listings_.end() || index >= it->second.size()) return std::nullopt;
    return it->second[index];
  }

  void RememberDescription(uint32_t index, const std::string& description) {
    std::lock_guard lock(mutex_);
    auto it = listings_.find(std::this_thread::get_id());
    if (it != listings_.end() && index < it->second.size()) it->second[index].description = description;
  }

  std::shared_ptr<Device> Find(FT_HANDLE handle) {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(handle);
    return it == devices_.end() ? nullptr : it->second;
  }

  std::mutex mutex_;
  std::map<FT_HANDLE, std::shared_ptr<Device>> devices_;
  std::map<std::thread::id, std::vector<Listed>> listings_;
  FT_HANDLE nextHandle_ = 1;
};

}  // namespace

std::shared_ptr<ID2xxBackend> MakeLibFtdiBackend() {
  return std::make_shared<LibFtdiBackend>();
}

std::string LibFtdiVersionText() {
  const ftdi_version_info info = ftdi_get_library_version();
  std::string text = info.version_str ? info.version_str : "";
  // A release build names no snapshot ("unknown"); a build from the repository names its commit.
  const std::string snapshot = info.snapshot_str ? info.snapshot_str : "";
  if (!snapshot.empty() && snapshot != "unknown" && snapshot != text) text += " (" + snapshot + ")";
  return text;
}

std::string LibUsbVersionText() {
  const libusb_version* version = libusb_get_version();
  if (version == nullptr) return {};
  std::string text = std::to_string(version->major) + '.' + std::to_string(version->minor) + '.' +
                     std::to_string(version->micro) + '.' + std::to_string(version->nano);
  if (version->rc && *version->rc) text += version->rc;
  return text;
}

}  // namespace velk::d2xx
