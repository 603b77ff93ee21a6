// The libusb-1.0 functions that libftdi1 (and the link's own enumeration) call, served by the emulated bus. The
// declarations come from libusb's own header, so the calls keep their exact signatures and C linkage.
#include <libusb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

#include "sim/Simulator.h"
#include "usb_emulation/EmulatedUsb.h"

// libusb's opaque types are defined here, so handles passed to libftdi1 point into the emulated
// bus. A context holds nothing.
struct libusb_context {
  int unused = 0;
};

// A device ties the emulated chip to the address it was given when plugged.
struct libusb_device {
  std::shared_ptr<velk::usbemu::EmulatedFt232r> chip;
  uint8_t address = 0;
};

// autoDetach is set by libusb_set_auto_detach_kernel_driver and is passed to every Claim and
// Release made through this handle.
struct libusb_device_handle {
  libusb_device* device = nullptr;
  bool autoDetach = false;
  bool claimed = false;
};

namespace velk::usbemu {

namespace {

// The mutex guards the attached list and the address counter.
struct Bus {
  std::mutex mutex;
  // Devices stay allocated for the life of the process: a list handed out before an unplug must stay readable.
  std::vector<libusb_device*> attached;
  // Addresses are handed out in plug order, starting at 2.
  uint8_t nextAddress = 2;
  // Once set, the environment variable is never read again. Plug and Reset set it, so a bus built
  // by code takes the place of the variable's description.
  bool configured = false;
};

Bus& TheBus() {
  // One bus per process, built on first use.
  static Bus bus;
  return bus;
}

// The caller must hold bus.mutex. The device is never freed and stays in plug order behind those
// plugged before it.
void PlugLocked(Bus& bus, DeviceSetup setup, std::shared_ptr<sim::SimulatedGauge> gauge,
                std::shared_ptr<EmulatedFt232r>* plugged) {
  auto* device = new libusb_device;
  device->chip = std::make_shared<EmulatedFt232r>(std::move(setup), std::move(gauge));
  device->address = bus.nextAddress++;
  bus.attached.push_back(device);
  if (plugged) *plugged = device->chip;
}

// The bus an LD_PRELOADed program sees: VELK_USB_EMULATION (see EmulatedUsb.h).
void ConfigureFromEnvironment(Bus& bus) {
  // Only the first device list reads the variable, even if it was empty or absent.
  if (bus.configured) return;
  bus.configured = true;
  const char* text = std::getenv("VELK_USB_EMULATION");
  if (text == nullptr) return;
  std::istringstream devices(text);
  // Each non-empty item takes the next port and a serial built from it. For example, "gauge;busy"
  // gives the gauge port 1 with "VK000001" and the busy bridge port 2 with "VK000002"; empty items
  // take no port.
  uint8_t port = 1;
  std::string item;
  while (std::getline(devices, item, ';')) {
    if (item.empty()) continue;
    DeviceSetup setup;
    setup.ports = {port};
    setup.serial = "VK00000" + std::to_string(port);
    ++port;
    std::shared_ptr<sim::SimulatedGauge> gauge;
    if (item == "gauge") {
      gauge = std::make_shared<sim::SimulatedGauge>(sim::DemoScenario());
    } else if (item == "denied") {
      setup.accessDenied = true;
    } else if (item.rfind("other:", 0) == 0) {
      // "other:DESCRIPTION" keeps the FTDI vendor id and uses product id 0x6015 with the text
      // after the colon as its description.
      setup.product = item.substr(6);
      setup.productId = 0x6015;
    }
    std::shared_ptr<EmulatedFt232r> chip;
    PlugLocked(bus, setup, gauge, &chip);
    // "busy", like any item not named above, plugs a plain "VELK-R7" bridge; only "busy" then has
    // it claimed by another program.
    if (item == "busy") chip->ClaimByAnotherProgram();
  }
}

EmulatedFt232r* Chip(libusb_device_handle* handle) {
  // A null handle, or one without a device, gives nullptr.
  return handle && handle->device ? handle->device->chip.get() : nullptr;
}

}  // namespace

std::shared_ptr<EmulatedFt232r> Plug(DeviceSetup setup, std::shared_ptr<sim::SimulatedGauge> gauge) {
  Bus& bus = TheBus();
  std::lock_guard lock(bus.mutex);
  // Marking the bus configured keeps a later first device list from adding the bridges the
  // environment describes.
  bus.configured = true;
  std::shared_ptr<EmulatedFt232r> chip;
  PlugLocked(bus, std::move(setup), std::move(gauge), &chip);
  return chip;
}

void Reset() {
  Bus& bus = TheBus();
  std::lock_guard lock(bus.mutex);
  bus.configured = true;
  // Each chip is unplugged before the list is cleared, so a test still holding one sees every
  // further call fail. The device objects themselves stay allocated.
  for (libusb_device* device : bus.attached) device->chip->Unplug();
  bus.attached.clear();
}

}  // namespace velk::usbemu

using velk::usbemu::Chip;
using velk::usbemu::TheBus;

extern "C" {

int LIBUSB_CALL libusb_init(libusb_context** ctx) {
  // A context is created only if the caller asks for one.
  if (ctx) *ctx = new libusb_context;
  return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_exit(libusb_context* ctx) {
  delete ctx;
}

// Only present bridges are listed, in plug order. The array is one entry longer than the count and
// zero-filled, so it ends with a null pointer, and it is released with libusb_free_device_list.
ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context*, libusb_device*** list) {
  auto& bus = TheBus();
  std::lock_guard lock(bus.mutex);
  velk::usbemu::ConfigureFromEnvironment(bus);
  std::vector<libusb_device*> present;
  for (libusb_device* device : bus.attached) {
    if (device->chip->IsPresent()) present.push_back(device);
  }
  auto** result = static_cast<libusb_device**>(std::calloc(present.size() + 1, sizeof(libusb_device*)));
  std::copy(present.begin(), present.end(), result);
  *list = result;
  return static_cast<ssize_t>(present.size());
}

void LIBUSB_CALL libusb_free_device_list(libusb_device** list, int) {
  std::free(list);
}

// Devices live as long as the process, so reference counting does nothing.
libusb_device* LIBUSB_CALL libusb_ref_device(libusb_device* dev) {
  return dev;
}

void LIBUSB_CALL libusb_unref_device(libusb_device*) {}

// The string indices 1, 2 and 3 are the ones EmulatedFt232r::String answers.
int LIBUSB_CALL libusb_get_device_descriptor(libusb_device* dev, struct libusb_device_descriptor* desc) {
  const velk::usbemu::DeviceSetup& setup = dev->chip->Setup();
  std::memset(desc, 0, sizeof *desc);
  desc->bLength = LIBUSB_DT_DEVICE_SIZE;
  desc->bDescriptorType = LIBUSB_DT_DEVICE;
  desc->bcdUSB = 0x0200;
  desc->bMaxPacketSize0 = 8;
  desc->idVendor = setup.vendorId;
  desc->idProduct = setup.productId;
  desc->bcdDevice = 0x0600;  // FT232R
  desc->iManufacturer = 1;
  desc->iProduct = 2;
  desc->iSerialNumber = 3;
  desc->bNumConfigurations = 1;
  return LIBUSB_SUCCESS;
}

// Only configuration 0 exists. Its one interface has one setting with two bulk endpoints: 0x81 in
// and 0x02 out, the addresses libusb_bulk_transfer dispatches on. Both have 64-byte packets.
int LIBUSB_CALL libusb_get_config_descriptor(libusb_device*, uint8_t index, struct libusb_config_descriptor** config) {
  if (index != 0) return LIBUSB_ERROR_NOT_FOUND;
  // One allocation holding the configuration, its interface, alternate setting and the two bulk endpoints.
  struct Block {
    libusb_config_descriptor config;
    libusb_interface interface;
    libusb_interface_descriptor setting;
    libusb_endpoint_descriptor endpoints[2];
  };
  // calloc zeroes every field not set below, including the extra-descriptor pointers.
  auto* block = static_cast<Block*>(std::calloc(1, sizeof(Block)));
  block->endpoints[0] = {
      LIBUSB_DT_ENDPOINT_SIZE, LIBUSB_DT_ENDPOINT, 0x81, LIBUSB_TRANSFER_TYPE_BULK, 64, 0, 0, 0, nullptr, 0};
  block->endpoints[1] = {
      LIBUSB_DT_ENDPOINT_SIZE, LIBUSB_DT_ENDPOINT, 0x02, LIBUSB_TRANSFER_TYPE_BULK, 64, 0, 0, 0, nullptr, 0};
  block->setting.bLength = LIBUSB_DT_INTERFACE_SIZE;
  block->setting.bDescriptorType = LIBUSB_DT_INTERFACE;
  block->setting.bNumEndpoints = 2;
  block->setting.bInterfaceClass = 0xFF;
  block->setting.endpoint = block->endpoints;
  block->interface.altsetting = &block->setting;
  block->interface.num_altsetting = 1;
  block->config.bLength = LIBUSB_DT_CONFIG_SIZE;
  block->config.bDescriptorType = LIBUSB_DT_CONFIG;
  block->config.bNumInterfaces = 1;
  block->config.bConfigurationValue = 1;
  block->config.MaxPower = 45;
  block->config.interface = &block->interface;
  *config = &block->config;
  return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_free_config_descriptor(struct libusb_config_descriptor* config) {
  // Freeing the first member frees the whole block, because it was allocated as one.
  std::free(config);  // the configuration is the first member of its block
}

uint8_t LIBUSB_CALL libusb_get_bus_number(libusb_device* dev) {
  return dev->chip->Setup().bus;
}

uint8_t LIBUSB_CALL libusb_get_device_address(libusb_device* dev) {
  return dev->address;
}

int LIBUSB_CALL libusb_get_port_numbers(libusb_device* dev, uint8_t* port_numbers, int port_numbers_len) {
  const std::vector<uint8_t>& ports = dev->chip->Setup().ports;
  // A buffer shorter than the port path is refused as a whole, and nothing is copied.
  if (static_cast<int>(ports.size()) > port_numbers_len) return LIBUSB_ERROR_OVERFLOW;
  std::copy(ports.begin(), ports.end(), port_numbers);
  return static_cast<int>(ports.size());
}

libusb_device* LIBUSB_CALL libusb_get_device(libusb_device_handle* dev_handle) {
  return dev_handle->device;
}

// A failed open leaves *dev_handle untouched and passes on the chip's code, such as
// LIBUSB_ERROR_ACCESS for a denied bridge.
int LIBUSB_CALL libusb_open(libusb_device* dev, libusb_device_handle** dev_handle) {
  const int rc = dev->chip->Open();
  if (rc != LIBUSB_SUCCESS) return rc;
  *dev_handle = new libusb_device_handle{dev, false, false};
  return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_close(libusb_device_handle* dev_handle) {
  if (!dev_handle) return;
  // Closing a handle that still owns the claim releases it and ends the gauge session.
  Chip(dev_handle)->Close(dev_handle);
  delete dev_handle;
}

int LIBUSB_CALL libusb_get_configuration(libusb_device_handle* dev_handle, int* config) {
  // An absent bridge reports LIBUSB_ERROR_NO_DEVICE; a present one always reports configuration 1.
  if (!Chip(dev_handle)->IsPresent()) return LIBUSB_ERROR_NO_DEVICE;
  *config = 1;
  return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_set_configuration(libusb_device_handle* dev_handle, int configuration) {
  if (!Chip(dev_handle)->IsPresent()) return LIBUSB_ERROR_NO_DEVICE;
  // Only configuration 1 can be selected.
  return configuration == 1 ? LIBUSB_SUCCESS : LIBUSB_ERROR_NOT_FOUND;
}

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle* dev_handle, int interface_number) {
  // Only interface 0 exists.
  if (interface_number != 0) return LIBUSB_ERROR_NOT_FOUND;
  return Chip(dev_handle)->Claim(dev_handle, dev_handle->autoDetach);
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle* dev_handle, int interface_number) {
  if (interface_number != 0) return LIBUSB_ERROR_NOT_FOUND;
  return Chip(dev_handle)->Release(dev_handle, dev_handle->autoDetach);
}

int LIBUSB_CALL libusb_kernel_driver_active(libusb_device_handle* dev_handle, int) {
  return Chip(dev_handle)->KernelDriverActive();
}

int LIBUSB_CALL libusb_detach_kernel_driver(libusb_device_handle* dev_handle, int) {
  return Chip(dev_handle)->DetachKernelDriver();
}

int LIBUSB_CALL libusb_attach_kernel_driver(libusb_device_handle* dev_handle, int) {
  return Chip(dev_handle)->AttachKernelDriver();
}

int LIBUSB_CALL libusb_set_auto_detach_kernel_driver(libusb_device_handle* dev_handle, int enable) {
  // The setting takes effect at the next Claim or Release made through this handle.
  dev_handle->autoDetach = enable != 0;
  return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_control_transfer(libusb_device_handle* dev_handle, uint8_t request_type, uint8_t bRequest,
                                        uint16_t wValue, uint16_t wIndex, unsigned char* data, uint16_t wLength,
                                        unsigned int timeout) {
  return Chip(dev_handle)->Control(request_type, bRequest, wValue, wIndex, data, wLength, timeout);
}

int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle* dev_handle, unsigned char endpoint, unsigned char* data,
                                     int length, int* actual_length, unsigned int timeout) {
  int ignored = 0;
  // A null actual_length is allowed; the count then goes to a local.
  int* transferred = actual_length ? actual_length : &ignored;
  if (endpoint == 0x81) return Chip(dev_handle)->BulkIn(data, length, transferred, timeout);
  if (endpoint == 0x02) return Chip(dev_handle)->BulkOut(data, length, transferred, timeout);
  *transferred = 0;
  return LIBUSB_ERROR_PIPE;
}

int LIBUSB_CALL libusb_get_string_descriptor_ascii(libusb_device_handle* dev_handle, uint8_t desc_index,
                                                   unsigned char* data, int length) {
  if (!Chip(dev_handle)->IsPresent()) return LIBUSB_ERROR_NO_DEVICE;
  // Index 0, the language table, is refused, as is a buffer with no room for the terminating zero.
  if (desc_index == 0 || length <= 0) return LIBUSB_ERROR_INVALID_PARAM;
  const std::string text = Chip(dev_handle)->String(desc_index);
  // The text is cut to leave room for the terminating zero. For example, "VELK-R7" fits whole in 8
  // bytes, but a 5-byte buffer gets "VELK" and a count of 4.
  const int count = std::min<int>(static_cast<int>(text.size()), length - 1);
  std::memcpy(data, text.data(), static_cast<size_t>(count));
  data[count] = 0;
  return count;
}

// The asynchronous interface: libftdi's streaming and queued-transfer calls, which the link does not use.
struct libusb_transfer* LIBUSB_CALL libusb_alloc_transfer(int) {
  // No transfer object is ever handed out, and submitting, cancelling and event handling all
  // report LIBUSB_ERROR_NOT_SUPPORTED.
  return nullptr;
}
void LIBUSB_CALL libusb_free_transfer(struct libusb_transfer*) {}
int LIBUSB_CALL libusb_submit_transfer(struct libusb_transfer*) {
  return LIBUSB_ERROR_NOT_SUPPORTED;
}
int LIBUSB_CALL libusb_cancel_transfer(struct libusb_transfer*) {
  return LIBUSB_ERROR_NOT_SUPPORTED;
}
int LIBUSB_CALL libusb_handle_events_timeout(libusb_context*, struct timeval*) {
  return LIBUSB_ERROR_NOT_SUPPORTED;
}
int LIBUSB_CALL libusb_handle_events_timeout_completed(libusb_context*, struct timeval*, int*) {
  return LIBUSB_ERROR_NOT_SUPPORTED;
}
const char* LIBUSB_CALL libusb_error_name(int) {
  // Every error code gets the same name.
  return "LIBUSB_ERROR (emulated bus)";
}

}  // extern "C"
