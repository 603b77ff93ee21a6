#pragma once
// The USB serial bridge as the link sees it: the calls of FTDI's D2XX interface (our own declarations, same meaning
// and same status values), served by a swappable backend. The default backend drives the bridge through libftdi1;
// the simulated gauge is another backend.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velk::d2xx {

using FT_STATUS = uint32_t;
// A device handle of the backend; kNoHandle (all bits set) means none.
using FT_HANDLE = intptr_t;
constexpr FT_HANDLE kNoHandle = -1;

enum : FT_STATUS {
  FT_OK = 0,
  FT_INVALID_HANDLE = 1,
  FT_DEVICE_NOT_FOUND = 2,
  FT_DEVICE_NOT_OPENED = 3,
  FT_IO_ERROR = 4,
  FT_INSUFFICIENT_RESOURCES = 5,
  FT_INVALID_PARAMETER = 6,
  FT_INVALID_BAUD_RATE = 7,
  FT_DEVICE_NOT_OPENED_FOR_ERASE = 8,
  FT_DEVICE_NOT_OPENED_FOR_WRITE = 9,
  FT_FAILED_TO_WRITE_DEVICE = 10,
  FT_EEPROM_READ_FAILED = 11,
  FT_EEPROM_WRITE_FAILED = 12,
  FT_EEPROM_ERASE_FAILED = 13,
  FT_EEPROM_NOT_PRESENT = 14,
  FT_EEPROM_NOT_PROGRAMMED = 15,
  FT_INVALID_ARGS = 16,
  FT_OTHER_ERROR = 17,
};

// Flags of the device listing call: the count alone, or the description of the device at an index.
constexpr uint32_t FT_LIST_NUMBER_ONLY = 0x80000000u;
constexpr uint32_t FT_LIST_BY_INDEX = 0x40000000u;
constexpr uint32_t FT_OPEN_BY_DESCRIPTION = 2u;
constexpr int kDescriptionSize = 64;

constexpr uint16_t FT_FLOW_NONE = 0x0000;
constexpr uint16_t FT_FLOW_RTS_CTS = 0x0100;

constexpr uint8_t FT_BITS_8 = 8;
constexpr uint8_t FT_STOP_BITS_1 = 0;
constexpr uint8_t FT_STOP_BITS_2 = 2;
constexpr uint8_t FT_PARITY_NONE = 0;

constexpr uint32_t FT_PURGE_RX = 1;
constexpr uint32_t FT_PURGE_TX = 2;

// Whether a listed device could be opened now: yes, not with this user's rights, or not while another program
// holds it.
enum class DeviceAccess { Ok, NoAccess, Busy };

// One attached device as the diagnosis lists it (the D2XX device information list, with the USB location as a
// bus and port path).
struct DeviceInfo {
  std::string description;  // empty when the device cannot be opened to ask
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  std::string location;  // "bus-port.port…", as the kernel names USB devices
  std::string serial;
  DeviceAccess access = DeviceAccess::Ok;
};

// A USB vendor and product id pair.
struct UsbId {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  bool operator==(const UsbId&) const = default;
};

// FTDI's vendor id: every device with it is listed, whatever its product id.
constexpr uint16_t kFtdiVendorId = 0x0403;

// "VID:PID" pairs in hexadecimal, separated by commas ("0403:6015, 1a86:7523"); blanks around items are ignored,
// items that are not two hexadecimal 16-bit numbers are skipped.
std::vector<UsbId> ParseUsbIds(const std::string& text);
// Further devices the libftdi1 backend lists besides every FTDI device (the settings file's [Link] UsbIds).
void SetExtraUsbIds(std::vector<UsbId> ids);
std::vector<UsbId> ExtraUsbIds();

// One backend serves every port of the process. All calls may come from any thread; a handle is used by one thread
// at a time. Every call returns a D2XX status.
class ID2xxBackend {
 public:
  virtual ~ID2xxBackend() = default;

  // FT_ListDevices, count form (FT_LIST_NUMBER_ONLY).
  virtual FT_STATUS ListDeviceCount(uint32_t* count) = 0;
  // FT_ListDevices, description form (FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION): fills kDescriptionSize bytes,
  // zero-terminated when the description is shorter.
  virtual FT_STATUS ListDeviceDescription(uint32_t index, char* buffer) = 0;
  virtual FT_STATUS Open(int index, FT_HANDLE* handle) = 0;
  virtual FT_STATUS SetLatencyTimer(FT_HANDLE handle, uint8_t milliseconds) = 0;
  virtual FT_STATUS SetFlowControl(FT_HANDLE handle, uint16_t mode, uint8_t xon, uint8_t xoff) = 0;
  virtual FT_STATUS SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs) = 0;
  virtual FT_STATUS SetBaudRate(FT_HANDLE handle, uint32_t baud) = 0;
  virtual FT_STATUS SetDataCharacteristics(FT_HANDLE handle, uint8_t wordLength, uint8_t stopBits, uint8_t parity) = 0;
  virtual FT_STATUS Purge(FT_HANDLE handle, uint32_t mask) = 0;
  // Returns once `wanted` bytes have arrived or the read time-out has passed; *received tells how many arrived.
  virtual FT_STATUS Read(FT_HANDLE handle, void* buffer, uint32_t wanted, uint32_t* received) = 0;
  virtual FT_STATUS Write(FT_HANDLE handle, const void* buffer, uint32_t count, uint32_t* written) = 0;
  // Succeeds only while the handle denotes an open device that is still present.
  virtual FT_STATUS GetDriverVersion(FT_HANDLE handle, uint32_t* version) = 0;
  virtual FT_STATUS Close(FT_HANDLE handle) = 0;
  // Every attached device with what is known of it, in the order of the listing calls. The default asks the
  // listing calls and knows nothing beyond the descriptions.
  virtual FT_STATUS GetDeviceInfoList(std::vector<DeviceInfo>* devices);
  // What is known of an open device (FT_GetDeviceInfo): its ids, its place on the bus and its description, for
  // the log. The default knows nothing (FT_OTHER_ERROR).
  virtual FT_STATUS GetDeviceInfo(FT_HANDLE handle, DeviceInfo* info);
};

// "VELK-R7 0403:6001 at 1-2.4": how the log names a device.
std::string DeviceIdsText(const DeviceInfo& device);
// One line of the attached devices' listing, as velk-r7-cli devices and the support report print it:
// description, VID:PID, bus and port path, serial number and access (ok, no access, busy), tab-separated.
std::string DeviceListLine(const DeviceInfo& device);

// The backend of the process; the libftdi1 backend until another one is installed.
std::shared_ptr<ID2xxBackend> CurrentBackend();
// Installs a backend; nullptr restores the libftdi1 backend. Ports opened before keep the backend they opened with.
void SetBackend(std::shared_ptr<ID2xxBackend> backend);
std::shared_ptr<ID2xxBackend> MakeLibFtdiBackend();
// The versions of the USB libraries the libftdi1 backend runs on, as support asks for them: "1.5 (v1.5-…)".
std::string LibFtdiVersionText();
std::string LibUsbVersionText();
// A backend that lists no device: every open gives "Device not found".
std::shared_ptr<ID2xxBackend> MakeEmptyBackend();

}  // namespace velk::d2xx
