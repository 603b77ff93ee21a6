// The FT232R as the host sees it over USB: vendor control requests, bulk-OUT bytes towards the serial line and
// bulk-IN packets towards the host.
#include <libusb.h>

#include <algorithm>
#include <thread>

#include "sim/Simulator.h"
#include "usb_emulation/EmulatedUsb.h"

namespace velk::usbemu {

namespace {

// Every bulk-IN packet is 64 bytes at most: two modem-status bytes, then up to 62 data bytes.
constexpr size_t kPacketSize = 64;
constexpr size_t kPacketData = kPacketSize - 2;
// Modem status: CTS set (the gauge is ready), transmitter empty.
constexpr unsigned char kModemStatus0 = 0x11;
constexpr unsigned char kModemStatus1 = 0x60;

// The baud rate a divisor gives: 3 MHz over (integer part + eighths), the eighths coded in three bits.
uint32_t DecodeBaud(uint16_t value, uint16_t index) {
  // Maps the three-bit fraction code to eighths. For example, value 26 with index 0 gives code 0,
  // so 26 * 8 = 208 eighths and 24000000 / 208 = 115384 baud.
  static constexpr int kEighths[8] = {0, 4, 2, 1, 3, 5, 6, 7};
  const uint32_t integer = value & 0x3FFF;
  // The fraction code takes its low two bits from the top of value and its third bit from bit 0 of
  // index.
  const int code = ((value >> 14) & 3) | ((index & 1) << 2);
  const uint32_t eighths = integer * 8 + static_cast<uint32_t>(kEighths[code]);
  // Divisors of 0 and 1 are not divided out: 0 eighths give 3 MHz and 8 eighths give 2 MHz.
  if (eighths == 0) return 3000000;
  if (eighths == 8) return 2000000;
  return 24000000 / eighths;
}

}  // namespace

// The denial is copied out of the const setup so that SetAccessDenied can change it later.
EmulatedFt232r::EmulatedFt232r(DeviceSetup setup, std::shared_ptr<sim::SimulatedGauge> gauge)
    : setup_(std::move(setup)), gauge_(std::move(gauge)), accessDenied_(setup_.accessDenied) {}

// Each accessor returns a copy taken under the mutex, so the caller gets a consistent snapshot
// while transfers run on other threads.
ChipSettings EmulatedFt232r::Settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

std::vector<ControlRequest> EmulatedFt232r::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool EmulatedFt232r::IsClaimed() const {
  std::lock_guard lock(mutex_);
  return claimedBy_ != nullptr;
}

bool EmulatedFt232r::IsPresent() const {
  std::lock_guard lock(mutex_);
  // A bridge with a gauge counts as gone as soon as its gauge is unplugged, even if the bridge
  // itself was not.
  return !unplugged_ && (!gauge_ || gauge_->IsPlugged());
}

int EmulatedFt232r::Opens() const {
  std::lock_guard lock(mutex_);
  return opens_;
}

void EmulatedFt232r::Unplug() {
  std::lock_guard lock(mutex_);
  unplugged_ = true;
  // Unplugging the bridge also unplugs its gauge.
  if (gauge_) gauge_->Unplug();
}

void EmulatedFt232r::SetStalled(bool stall) {
  std::lock_guard lock(mutex_);
  stalled_ = stall;
}

void EmulatedFt232r::SetAccessDenied(bool denied) {
  std::lock_guard lock(mutex_);
  accessDenied_ = denied;
}

void EmulatedFt232r::ClaimByAnotherProgram() {
  // The address of this static serves as a claim owner that no libusb handle can equal. Claim
  // therefore reports LIBUSB_ERROR_BUSY to everyone, and the kernel driver is shown as unbound
  // while it is held.
  static const char kOtherProgram = 0;
  std::lock_guard lock(mutex_);
  claimedBy_ = &kOtherProgram;
  kernelDriverBound_ = false;
}

// Opening only counts; the interface is claimed and the gauge session started later, in Claim.
int EmulatedFt232r::Open() {
  std::lock_guard lock(mutex_);
  if (unplugged_ || (gauge_ && !gauge_->IsPlugged())) return LIBUSB_ERROR_NO_DEVICE;
  if (accessDenied_) return LIBUSB_ERROR_ACCESS;
  ++opens_;
  return LIBUSB_SUCCESS;
}

void EmulatedFt232r::Close(void* handle) {
  std::lock_guard lock(mutex_);
  // A handle that does not own the claim closes without any effect on the chip.
  if (claimedBy_ != handle) return;
  // Closing a handle releases its interface.
  claimedBy_ = nullptr;
  // A gauge session is ended only if one was opened, using the generation that HostOpen returned.
  if (gauge_ && gaugeOpen_) gauge_->HostClose(gaugeGeneration_);
  gaugeOpen_ = false;
}

// Checks run in order: an unplug first, then a repeated claim by the owner (which succeeds without
// change), then another owner (busy). A bound kernel driver is detached only when auto-detach is
// on. A fresh claim drops bytes still queued for the host and opens a new gauge session.
int EmulatedFt232r::Claim(void* handle, bool autoDetach) {
  std::lock_guard lock(mutex_);
  if (unplugged_) return LIBUSB_ERROR_NO_DEVICE;
  if (claimedBy_ == handle) return LIBUSB_SUCCESS;
  if (claimedBy_ != nullptr) return LIBUSB_ERROR_BUSY;
  if (kernelDriverBound_) {
    if (!autoDetach) return LIBUSB_ERROR_BUSY;
    kernelDriverBound_ = false;
  }
  claimedBy_ = handle;
  toHost_.clear();
  if (gauge_) gaugeOpen_ = gauge_->HostOpen(&gaugeGeneration_);
  return LIBUSB_SUCCESS;
}

// The claim is released and the gauge session ended even when the bridge is unplugged; only the
// return code reports NO_DEVICE then. The kernel driver is rebound only for handles that used
// auto-detach.
int EmulatedFt232r::Release(void* handle, bool autoDetach) {
  std::lock_guard lock(mutex_);
  if (claimedBy_ != handle) return LIBUSB_ERROR_NOT_FOUND;
  claimedBy_ = nullptr;
  if (autoDetach) kernelDriverBound_ = true;
  if (gauge_ && gaugeOpen_) gauge_->HostClose(gaugeGeneration_);
  gaugeOpen_ = false;
  return unplugged_ ? LIBUSB_ERROR_NO_DEVICE : LIBUSB_SUCCESS;
}

int EmulatedFt232r::KernelDriverActive() const {
  std::lock_guard lock(mutex_);
  if (unplugged_) return LIBUSB_ERROR_NO_DEVICE;
  return kernelDriverBound_ ? 1 : 0;
}

int EmulatedFt232r::DetachKernelDriver() {
  std::lock_guard lock(mutex_);
  if (!kernelDriverBound_) return LIBUSB_ERROR_NOT_FOUND;
  kernelDriverBound_ = false;
  return LIBUSB_SUCCESS;
}

int EmulatedFt232r::AttachKernelDriver() {
  std::lock_guard lock(mutex_);
  if (claimedBy_ != nullptr) return LIBUSB_ERROR_BUSY;
  kernelDriverBound_ = true;
  return LIBUSB_SUCCESS;
}

void EmulatedFt232r::NoteTimeout(unsigned int timeoutMs) {
  // libusb's 0, no time-out, is stored as ~0u, so any check on the longest time-out catches it.
  settings_.longestTimeoutMs = std::max(settings_.longestTimeoutMs, timeoutMs == 0 ? ~0u : timeoutMs);
}

// Polls every millisecond until the deadline. An unplug ends the wait with LIBUSB_ERROR_NO_DEVICE.
// If the stall is lifted first, the wait stops early but still returns LIBUSB_ERROR_TIMEOUT, so
// the transfer that met the stall counts as timed out. A time-out of 0 waits kEndlessWait.
int EmulatedFt232r::WaitOutTimeout(unsigned int timeoutMs) {
  const auto wait = timeoutMs == 0 ? std::chrono::duration_cast<std::chrono::milliseconds>(kEndlessWait)
                                   : std::chrono::milliseconds(timeoutMs);
  const Clock::time_point deadline = Clock::now() + wait;
  while (Clock::now() < deadline) {
    {
      std::lock_guard lock(mutex_);
      if (unplugged_) return LIBUSB_ERROR_NO_DEVICE;
      if (!stalled_) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return LIBUSB_ERROR_TIMEOUT;
}

int EmulatedFt232r::Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, unsigned char* data,
                            uint16_t length, unsigned int timeoutMs) {
  {
    std::lock_guard lock(mutex_);
    // A bridge whose gauge was unplugged fails control transfers as the unplugged bridge does.
    if (unplugged_ || (gauge_ && !gauge_->IsPlugged())) return LIBUSB_ERROR_NO_DEVICE;
    NoteTimeout(timeoutMs);
    // While stalled, a request is neither recorded nor carried out; it only waits out its
    // time-out.
    if (!stalled_) {
      // Every request is recorded, including reads, which OfKind-style filters can pick out by bit
      // 7 of the type.
      requests_.push_back({requestType, request, value, index});
      const bool toDevice = (requestType & LIBUSB_ENDPOINT_IN) == 0;
      if (toDevice) {
        switch (request) {
          case kRequestReset:
            // kResetSio clears both directions but counts only as a reset. Each purge clears only
            // its own direction and has its own count. The gauge hears of a purge only while its
            // session is open.
            if (value == kResetSio || value == kPurgeToHost) {
              toHost_.clear();
              if (gauge_ && gaugeOpen_) gauge_->HostPurge(gaugeGeneration_, true, false);
            }
            if (value == kResetSio || value == kPurgeToLine) {
              if (gauge_ && gaugeOpen_) gauge_->HostPurge(gaugeGeneration_, false, true);
            }
            if (value == kResetSio) ++settings_.resets;
            if (value == kPurgeToHost) ++settings_.purgesToHost;
            if (value == kPurgeToLine) ++settings_.purgesToLine;
            return 0;
          case kRequestFlowControl:
            // Only the high byte of the index carries the flow-control mode; for example, index
            // 0x0100 is stored as 0x0100.
            settings_.flowControl = index & 0xFF00;
            return 0;
          case kRequestBaudRate:
            settings_.baudValue = value;
            settings_.baudIndex = index;
            settings_.baud = DecodeBaud(value, index);
            return 0;
          case kRequestLineProperty:
            settings_.lineProperty = value;
            return 0;
          case kRequestLatencyTimer:
            // Only the low byte of the value holds the latency in milliseconds, and BulkIn's flush
            // timer uses it.
            settings_.latencyMs = value & 0xFF;
            return 0;
          default:
            return 0;  // modem control, bit modes and the like are accepted and not modelled
        }
      }
      // The modem status is fixed, and a buffer shorter than 2 bytes falls through to the pipe
      // error.
      if (request == kRequestModemStatus && length >= 2) {
        data[0] = kModemStatus0;
        data[1] = kModemStatus1;
        return 2;
      }
      if (request == kRequestGetLatencyTimer && length >= 1) {
        data[0] = static_cast<unsigned char>(settings_.latencyMs);
        return 1;
      }
      // Any other read request stalls the control pipe.
      return LIBUSB_ERROR_PIPE;
    }
  }
  return WaitOutTimeout(timeoutMs);
}

bool EmulatedFt232r::LineMatchesGauge() const {
  // 8 data bits, no parity, 2 stop bits; the baud rate within the 3 % a UART tolerates.
  const bool line = settings_.lineProperty == (8 | (2 << 11));
  // The integer bounds work out to 111744 < baud < 118656, so libftdi's 115384 is accepted.
  return line && settings_.baud > 115200 * 97 / 100 && settings_.baud < 115200 * 103 / 100;
}

// Bytes are always reported as fully written. They reach the gauge only while its session is open
// and the line setting matches; otherwise they are dropped. A refused HostWrite is reported as the
// device being gone.
int EmulatedFt232r::BulkOut(const unsigned char* data, int length, int* transferred, unsigned int timeoutMs) {
  *transferred = 0;
  {
    std::lock_guard lock(mutex_);
    if (unplugged_ || (gauge_ && !gauge_->IsPlugged())) return LIBUSB_ERROR_NO_DEVICE;
    NoteTimeout(timeoutMs);
    if (!stalled_) {
      // Bytes sent at another line setting reach the gauge garbled, which it ignores.
      if (gauge_ && gaugeOpen_ && LineMatchesGauge() &&
          !gauge_->HostWrite(gaugeGeneration_, data, static_cast<uint32_t>(length))) {
        return LIBUSB_ERROR_NO_DEVICE;
      }
      *transferred = length;
      return LIBUSB_SUCCESS;
    }
  }
  return WaitOutTimeout(timeoutMs);
}

// Moves at most 4096 bytes per call from the gauge into the queue for the host. A failed HostRead
// moves nothing.
void EmulatedFt232r::PullFromGauge() {
  if (!gauge_ || !gaugeOpen_) return;
  unsigned char buffer[4096];
  uint32_t received = 0;
  // With no wait the gauge hands over what has crossed the wire by now.
  if (!gauge_->HostRead(gaugeGeneration_, buffer, sizeof buffer, std::chrono::milliseconds(0), &received)) return;
  toHost_.insert(toHost_.end(), buffer, buffer + received);
}

// The caller must ensure that toHost_ holds at least dataBytes bytes. Even a packet with no data
// carries the two status bytes and restarts the latency timer.
void EmulatedFt232r::EmitPacket(std::vector<unsigned char>& out, size_t dataBytes) {
  lastPacketAt_ = Clock::now();
  out.push_back(kModemStatus0);
  out.push_back(kModemStatus1);
  for (size_t i = 0; i < dataBytes; ++i) {
    out.push_back(toHost_.front());
    toHost_.pop_front();
  }
}

// Example: 130 bytes waiting and a 192-byte buffer give two full packets of 62 data bytes (128
// bytes out, 6 bytes left). A third packet would not fit unless the buffer held 192 + 64 bytes, so
// the transfer is not full and waits until the latency timer flushes the last 6 bytes, 136 bytes
// in all. A 128-byte buffer would return the two packets at once.
int EmulatedFt232r::BulkIn(unsigned char* data, int length, int* transferred, unsigned int timeoutMs) {
  *transferred = 0;
  // A buffer shorter than one full packet is refused, as a real bulk-IN read of a 64-byte endpoint
  // would overflow.
  if (length < static_cast<int>(kPacketSize)) return LIBUSB_ERROR_OVERFLOW;
  std::vector<unsigned char> out;
  {
    std::lock_guard lock(mutex_);
    NoteTimeout(timeoutMs);
  }
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (unplugged_ || (gauge_ && !gauge_->IsPlugged())) return LIBUSB_ERROR_NO_DEVICE;
      // A stall hands the rest of the transfer to WaitOutTimeout.
      if (stalled_) break;
      PullFromGauge();
      // Full packets leave at once; the transfer ends when it is full or with a short packet.
      while (toHost_.size() >= kPacketData && out.size() + kPacketSize <= static_cast<size_t>(length)) {
        EmitPacket(out, kPacketData);
      }
      const bool full = out.size() + kPacketSize > static_cast<size_t>(length);
      const auto latency = std::chrono::milliseconds(settings_.latencyMs);
      // The latency timer runs from the last packet the chip sent, also while the host was not asking.
      const bool expired = Clock::now() - lastPacketAt_ >= latency;
      // With nothing waiting, the flush is a status-only packet of 2 bytes.
      if (!full && expired) EmitPacket(out, std::min(toHost_.size(), kPacketData));  // the timer flushes the rest
      if (full || expired) {
        std::copy(out.begin(), out.end(), data);
        *transferred = static_cast<int>(out.size());
        return LIBUSB_SUCCESS;
      }
    }
    // The loop has no deadline of its own: it ends when the buffer is full, the latency timer runs
    // out, a stall begins or the bridge goes away, whichever comes first.
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return WaitOutTimeout(timeoutMs);
}

// These indices match the iManufacturer, iProduct and iSerialNumber values in the device
// descriptor; any other index gives an empty string.
std::string EmulatedFt232r::String(uint8_t index) const {
  switch (index) {
    case 1:
      return setup_.manufacturer;
    case 2:
      return setup_.product;
    case 3:
      return setup_.serial;
    default:
      return {};
  }
}

}  // namespace velk::usbemu
