/*
 * Finds the device whose listed description equals the wanted text, opens it through the backend,
 * sets a 2 ms latency timer, RTS/CTS flow control and 1000 ms read and write time-outs, then
 * passes raw reads, writes and purges straight to that handle. handle_ is the only record that a
 * device is held, and IsOpen also asks the backend whether that device still answers. The backend
 * is fetched on first use and fetched again only by an Open with no handle held, so a held port
 * stays on the backend it opened with. The setters, Read, Write and the purges pass handle_
 * unchecked, so before a successful Open they pass kNoHandle.
 */
#include "link/CommPort.h"

#include <cstring>

#include "link/LinkLog.h"

namespace velk {

using namespace d2xx;

namespace {
constexpr uint8_t kLatencyMs = 2;
constexpr uint32_t kTimeoutMs = 1000;
}  // namespace

TCommPort::TCommPort() = default;

TCommPort::~TCommPort() {
  // Also an unplugged device (no longer IsOpen) still holds its handle, and that must be released too.
  if (handle_ != kNoHandle) Close();
}

ID2xxBackend& TCommPort::Backend() {
  if (!backend_) backend_ = CurrentBackend();
  return *backend_;
}

// Each index is asked for its description in turn. Queries that fail are skipped, and the first
// exact match wins, its index going to *index.
uint32_t TCommPort::FindDevice(const QByteArray& description, int* index) {
  uint32_t count = 0;
  FT_STATUS status = Backend().ListDeviceCount(&count);
  if (status != FT_OK) return status;
  if (count == 0) return FT_DEVICE_NOT_FOUND;
  FT_STATUS lastQuery = FT_OK;
  for (uint32_t i = 0; i < count; ++i) {
    char buffer[kDescriptionSize];
    // qstrnlen below stops at kDescriptionSize, so a description that fills all 64 bytes with no
    // terminator is still read within bounds.
    std::memset(buffer, 0, sizeof buffer);
    lastQuery = Backend().ListDeviceDescription(i, buffer);
    if (lastQuery != FT_OK) continue;
    const QByteArray found(buffer, static_cast<qsizetype>(qstrnlen(buffer, kDescriptionSize)));
    if (found == description) {
      *index = static_cast<int>(i);
      return FT_OK;
    }
  }
  // Only the last query's status counts. With three devices where index 2 fails and nothing
  // matched, that failure is returned. If index 1 fails but index 2 answers without matching, the
  // result is FT_DEVICE_NOT_FOUND.
  return lastQuery != FT_OK ? lastQuery : FT_DEVICE_NOT_FOUND;
}

uint32_t TCommPort::Open(const QByteArray& description) {
  // A device unplugged since the last open still holds its handle; release it before looking again.
  if (handle_ != kNoHandle && !IsOpen()) Close();
  if (handle_ == kNoHandle) backend_ = CurrentBackend();  // a fresh open uses the backend installed now
  int index = 0;
  FT_STATUS status = FindDevice(description, &index);
  if (status == FT_OK) {
    FT_HANDLE opened = kNoHandle;
    status = Backend().Open(index, &opened);
    if (status == FT_OK) {
      handle_ = opened;
      LogOpened();
    }
  }
  // Each setting runs only while every earlier step succeeded, so the first failing status is the
  // one returned and logged.
  if (status == FT_OK) status = Backend().SetLatencyTimer(handle_, kLatencyMs);
  if (status == FT_OK) status = Backend().SetFlowControl(handle_, FT_FLOW_RTS_CTS, 0, 0);
  if (status == FT_OK) {
    readTimeout_ = kTimeoutMs;
    writeTimeout_ = kTimeoutMs;
    status = SetTimeouts(readTimeout_, writeTimeout_);
  }
  // After a failure no handle stays behind. The second check catches a handle whose device no
  // longer answers, which IsOpen reports as closed.
  if (status != FT_OK) {
    qCWarning(lcLink).noquote() << "no port opened for" << description << "-"
                                << QStringLiteral("%1 (status %2)").arg(GetErrorText(status)).arg(status);
    if (IsOpen()) Close();
    // A device that vanished during the open still holds its handle: release it, the port is closed now.
    if (handle_ != kNoHandle) Close();
  }
  return status;
}

void TCommPort::LogOpened() {
  DeviceInfo info;
  // A backend without device information still gets a name in the log, so the open and close lines
  // always say something.
  openedIds_ = Backend().GetDeviceInfo(handle_, &info) == FT_OK ? QString::fromStdString(DeviceIdsText(info))
                                                                : QStringLiteral("(ids unknown)");
  qCInfo(lcLink).noquote() << "opened" << openedIds_;
}

// handle_ is cleared even when the backend's close fails, so the next Open starts from no handle
// and fetches the installed backend again.
uint32_t TCommPort::Close() {
  if (handle_ == kNoHandle) return FT_OK;
  const FT_STATUS status = Backend().Close(handle_);
  handle_ = kNoHandle;
  if (status == FT_OK) {
    qCInfo(lcLink).noquote() << "closed" << openedIds_;
  } else {
    qCWarning(lcLink).noquote() << "closed" << openedIds_ << "with"
                                << QStringLiteral("%1 (status %2)").arg(GetErrorText(status)).arg(status);
  }
  return status;
}

bool TCommPort::IsOpen() {
  if (handle_ == kNoHandle) return false;
  uint32_t version = 0;
  // The driver version itself is discarded. Only the success of a call on the handle is used, as a
  // test that the device is still present.
  return Backend().GetDriverVersion(handle_, &version) == FT_OK;
}

uint32_t TCommPort::SetBaudRate(uint32_t rate) {
  return Backend().SetBaudRate(handle_, rate);
}

uint32_t TCommPort::SetDataCharacteristics(uint8_t wordLength, uint8_t stopBits, uint8_t parity) {
  return Backend().SetDataCharacteristics(handle_, wordLength, stopBits, parity);
}

uint32_t TCommPort::SetTimeouts(uint32_t readTimeout, uint32_t writeTimeout) {
  return Backend().SetTimeouts(handle_, readTimeout, writeTimeout);
}

uint32_t TCommPort::Read(void* buffer, uint32_t count, uint32_t* received) {
  *received = 0;
  return Backend().Read(handle_, buffer, count, received);
}

uint32_t TCommPort::Write(const void* buffer, uint32_t count, uint32_t* written) {
  *written = 0;
  return Backend().Write(handle_, buffer, count, written);
}

uint32_t TCommPort::PurgeReceive() {
  return Backend().Purge(handle_, FT_PURGE_RX);
}

uint32_t TCommPort::PurgeAll() {
  return Backend().Purge(handle_, FT_PURGE_RX | FT_PURGE_TX);
}

QString TCommPort::GetErrorText(uint32_t code) {
  // Indexed by status code in the order of the FT_ status values, so FT_OK maps to the empty first
  // entry.
  static const char* const kTexts[] = {"",
                                       "Invalid handle",
                                       "Device not found",
                                       "Device not opened",
                                       "General IO error",
                                       "Insufficient resources",
                                       "Invalid parameter",
                                       "Invalid baud rate",
                                       "Device not opened for erase",
                                       "Device not opened for write",
                                       "Failed to write",
                                       "EEPROM read failed",
                                       "EEPROM write failed",
                                       "EEPROM erase failed",
                                       "EEPROM not present",
                                       "EEPROM not programmed",
                                       "Invalid arguments",
                                       "Other error"};
  // Codes past FT_OTHER_ERROR, such as the CE_ statuses of the engine, give an empty text.
  if (code >= std::size(kTexts)) return QString();
  return QString::fromLatin1(kTexts[code]);
}

}  // namespace velk
