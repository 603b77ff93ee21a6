#pragma once
// An emulated USB bus with FT232R bridges on it. The library that holds it exports the libusb-1.0 functions that
// libftdi1 calls and is linked ahead of the system's libusb, so the system's own libftdi1 drives these chips
// unmodified. A bridge may carry the simulated gauge: bytes the host writes reach the gauge, its replies come back
// in 64-byte bulk-IN packets that start with the two modem-status bytes, a partial packet held back until the
// latency timer runs out.
//
// Without a bus set up by code, the environment variable VELK_USB_EMULATION describes one (for running the
// programs with LD_PRELOAD): a ';'-separated list of "gauge" (the demo gauge), "denied" (a "VELK-R7" bridge that
// refuses to be opened), "busy" (a "VELK-R7" bridge claimed by another program) and "other:DESCRIPTION".
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velk::sim {
class SimulatedGauge;
}

namespace velk::usbemu {

struct ControlRequest {
  uint8_t requestType = 0;
  uint8_t request = 0;
  uint16_t value = 0;
  uint16_t index = 0;
};

// Vendor requests of the FTDI chips.
enum : uint8_t {
  kRequestReset = 0,
  kRequestModemControl = 1,
  kRequestFlowControl = 2,
  kRequestBaudRate = 3,
  kRequestLineProperty = 4,
  kRequestModemStatus = 5,
  kRequestLatencyTimer = 9,
  kRequestGetLatencyTimer = 10,
};
// Values of the reset request: the whole serial engine, the FIFO towards the serial line (bytes from the host) and
// the FIFO towards the host (bytes from the serial line).
enum : uint16_t { kResetSio = 0, kPurgeToLine = 1, kPurgeToHost = 2 };

struct DeviceSetup {
  uint16_t vendorId = 0x0403;
  uint16_t productId = 0x6001;
  std::string manufacturer = "FTDI";
  std::string product = "VELK-R7";
  std::string serial = "VK000001";
  uint8_t bus = 1;
  std::vector<uint8_t> ports{1};
  bool accessDenied = false;
};

// What the chip was told, as it keeps it.
struct ChipSettings {
  uint16_t baudValue = 0;  // the divisor as sent (value and index of the request)
  uint16_t baudIndex = 0;
  uint32_t baud = 9600;  // what that divisor gives at the chip's 3 MHz base clock
  uint16_t lineProperty = 0x0008;
  uint16_t flowControl = 0;  // the high byte of the request's index
  int latencyMs = 16;
  int resets = 0;
  int purgesToHost = 0;
  int purgesToLine = 0;
  // The longest time-out any transfer was given (libusb's 0, no time-out at all, counts as the largest value).
  unsigned int longestTimeoutMs = 0;
};

class EmulatedFt232r {
 public:
  EmulatedFt232r(DeviceSetup setup, std::shared_ptr<sim::SimulatedGauge> gauge);

  const DeviceSetup& Setup() const { return setup_; }
  ChipSettings Settings() const;
  std::vector<ControlRequest> Requests() const;
  bool IsClaimed() const;
  bool IsPresent() const;
  int Opens() const;
  // Faults.
  void Unplug();                // every call fails with LIBUSB_ERROR_NO_DEVICE from now on
  void SetStalled(bool stall);  // the bridge stops answering: every transfer waits out its time-out
  void SetAccessDenied(bool denied);
  void ClaimByAnotherProgram();

  // --- The libusb side (the exported functions) ---
  int Open();
  void Close(void* handle);
  int Claim(void* handle, bool autoDetach);
  int Release(void* handle, bool autoDetach);
  int KernelDriverActive() const;
  int DetachKernelDriver();
  int AttachKernelDriver();
  int Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, unsigned char* data,
              uint16_t length, unsigned int timeoutMs);
  int BulkOut(const unsigned char* data, int length, int* transferred, unsigned int timeoutMs);
  int BulkIn(unsigned char* data, int length, int* transferred, unsigned int timeoutMs);
  // The string descriptor at index 1 (manufacturer), 2 (product) or 3 (serial).
  std::string String(uint8_t index) const;

 private:
  using Clock = std::chrono::steady_clock;
  bool LineMatchesGauge() const;  // with mutex_ held
  void PullFromGauge();           // with mutex_ held
  int WaitOutTimeout(unsigned int timeoutMs);
  void EmitPacket(std::vector<unsigned char>& out, size_t dataBytes);
  void NoteTimeout(unsigned int timeoutMs);  // with mutex_ held

  const DeviceSetup setup_;
  const std::shared_ptr<sim::SimulatedGauge> gauge_;
  mutable std::mutex mutex_;
  ChipSettings settings_;
  std::vector<ControlRequest> requests_;
  std::deque<unsigned char> toHost_;
  std::chrono::steady_clock::time_point lastPacketAt_{};
  bool unplugged_ = false;
  bool stalled_ = false;
  bool accessDenied_ = false;
  bool kernelDriverBound_ = true;
  const void* claimedBy_ = nullptr;
  int opens_ = 0;
  uint64_t gaugeGeneration_ = 0;
  bool gaugeOpen_ = false;
};

// The bus, in plug order. Plug returns the new bridge; Reset unplugs everything (between tests).
std::shared_ptr<EmulatedFt232r> Plug(DeviceSetup setup, std::shared_ptr<sim::SimulatedGauge> gauge = nullptr);
void Reset();
// Time the bus waits at most for a bulk or control transfer whose time-out is 0 (libusb: no time-out).
constexpr std::chrono::seconds kEndlessWait{30};

}  // namespace velk::usbemu
