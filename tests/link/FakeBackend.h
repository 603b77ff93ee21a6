#pragma once
// A scripted device backend for the port and engine tests: a list of devices, statuses to fail with, bytes to
// deliver, and a log of every call made.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "link/D2xx.h"

namespace velk::testing {

using namespace velk::d2xx;

class FakeBackend : public ID2xxBackend {
 public:
  std::vector<QByteArray> descriptions;        // attached devices in index order
  std::map<uint32_t, FT_STATUS> failingQuery;  // index -> status of its description query
  std::map<std::string, FT_STATUS> failing;    // call name -> status it returns
  FT_STATUS countStatus = FT_OK;
  bool present = true;              // false: GetDriverVersion fails (unplugged)
  std::set<FT_HANDLE> goneHandles;  // handles of a device that has since been unplugged
  QByteArray toRead;                // bytes the device will deliver
  QByteArray written;               // bytes written so far
  QByteArray replyOnWrite;          // bytes the device answers each write with
  std::vector<std::string> calls;   // "Name(args)" of every call
  FT_HANDLE nextHandle = 77;

  bool Called(const std::string& prefix) const {
    for (const std::string& call : calls) {
      if (call.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

  FT_STATUS ListDeviceCount(uint32_t* count) override {
    calls.push_back("ListDeviceCount");
    *count = static_cast<uint32_t>(descriptions.size());
    return countStatus;
  }
  FT_STATUS ListDeviceDescription(uint32_t index, char* buffer) override {
    calls.push_back("ListDeviceDescription(" + std::to_string(index) + ")");
    if (failingQuery.count(index)) return failingQuery[index];
    std::memset(buffer, 0, kDescriptionSize);
    const QByteArray& text = descriptions.at(index);
    std::memcpy(buffer, text.constData(), std::min<size_t>(static_cast<size_t>(text.size()), kDescriptionSize));
    return FT_OK;
  }
  FT_STATUS Open(int index, FT_HANDLE* handle) override {
    calls.push_back("Open(" + std::to_string(index) + ")");
    if (FT_STATUS s = Fails("Open")) return s;
    *handle = nextHandle;
    return FT_OK;
  }
  FT_STATUS SetLatencyTimer(FT_HANDLE h, uint8_t ms) override { return Log("SetLatencyTimer", h, {ms}); }
  FT_STATUS SetFlowControl(FT_HANDLE h, uint16_t mode, uint8_t xon, uint8_t xoff) override {
    return Log("SetFlowControl", h, {mode, xon, xoff});
  }
  FT_STATUS SetTimeouts(FT_HANDLE h, uint32_t readMs, uint32_t writeMs) override {
    return Log("SetTimeouts", h, {readMs, writeMs});
  }
  FT_STATUS SetBaudRate(FT_HANDLE h, uint32_t baud) override { return Log("SetBaudRate", h, {baud}); }
  FT_STATUS SetDataCharacteristics(FT_HANDLE h, uint8_t bits, uint8_t stops, uint8_t parity) override {
    return Log("SetDataCharacteristics", h, {bits, stops, parity});
  }
  FT_STATUS Purge(FT_HANDLE h, uint32_t mask) override {
    if (mask & FT_PURGE_RX) toRead.clear();
    return Log("Purge", h, {mask});
  }
  FT_STATUS Read(FT_HANDLE h, void* buffer, uint32_t wanted, uint32_t* received) override {
    const FT_STATUS s = Log("Read", h, {wanted});
    *received = 0;
    if (s != FT_OK) return s;
    const uint32_t n = std::min<uint32_t>(wanted, static_cast<uint32_t>(toRead.size()));
    std::memcpy(buffer, toRead.constData(), n);
    toRead.remove(0, n);
    *received = n;
    return FT_OK;
  }
  FT_STATUS Write(FT_HANDLE h, const void* buffer, uint32_t count, uint32_t* written_) override {
    const FT_STATUS s = Log("Write", h, {count});
    *written_ = 0;
    if (s != FT_OK) return s;
    written.append(static_cast<const char*>(buffer), count);
    toRead.append(replyOnWrite);
    *written_ = count;
    return FT_OK;
  }
  FT_STATUS GetDriverVersion(FT_HANDLE h, uint32_t* version) override {
    const FT_STATUS s = Log("GetDriverVersion", h, {});
    if (s != FT_OK) return s;
    if (!present || goneHandles.count(h)) return FT_IO_ERROR;
    *version = 0x00020000;
    return FT_OK;
  }
  FT_STATUS Close(FT_HANDLE h) override { return Log("Close", h, {}); }

 private:
  FT_STATUS Fails(const std::string& name) {
    auto it = failing.find(name);
    return it == failing.end() ? FT_OK : it->second;
  }
  FT_STATUS Log(const std::string& name, FT_HANDLE h, std::initializer_list<uint32_t> args) {
    std::string call = name + "(" + std::to_string(h);
    for (uint32_t a : args) call += "," + std::to_string(a);
    calls.push_back(call + ")");
    return Fails(name);
  }
};

// Installs a fresh fake for one test and restores the default backend afterwards.
class FakeBackendScope {
 public:
  FakeBackendScope() : fake(std::make_shared<FakeBackend>()) { SetBackend(fake); }
  ~FakeBackendScope() { SetBackend(nullptr); }
  std::shared_ptr<FakeBackend> fake;
};

}  // namespace velk::testing
