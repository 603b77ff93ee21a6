#pragma once
// The device link as the rest of the program sees it: opens the gauge with its line settings,
// frames requests, checks replies (CRC-16/ARC) and runs one request/reply exchange per Transact.
#include <QString>
#include <array>
#include <cstdint>
#include <memory>

#include "link/CommPort.h"

namespace velk {

using TStatus = uint32_t;
constexpr TStatus CE_DEVICE_REPLY_ERROR = 0x20000001;
constexpr TStatus CE_NOT_EXPECTED_REPLY = 0x20000002;

uint16_t Crc16(const uint8_t* data, int count);

class TCommEngine {
 public:
  TCommEngine();
  ~TCommEngine();
  TCommEngine(const TCommEngine&) = delete;
  TCommEngine& operator=(const TCommEngine&) = delete;

  TStatus Open();
  void Close();
  bool IsOpen();
  TStatus LastError() const { return lastError_; }
  TStatus Transact(uint8_t command, const uint8_t* requestData, int32_t requestCount, uint8_t* replyBuffer,
                   int32_t replyLength);
  static QString GetErrorText(TStatus code);

  // Internal steps, public for tests.
  TStatus SendFrame(uint8_t command, const uint8_t* data, int32_t count);
  TStatus ReceiveFrame(uint8_t command, uint8_t* replyBuffer, int32_t replyLength);
  TCommPort& Port() { return *port_; }

 private:
  // The checks of one received reply frame, in the order in which the first failing one decides; *fault names the
  // check that failed.
  static TStatus CheckReply(uint8_t command, const uint8_t* frame, int32_t received, int32_t replyLength,
                            const char** fault);
  void LogFailedReply(uint8_t command, TStatus status, const char* fault, uint32_t received, uint32_t wanted) const;

  std::unique_ptr<TCommPort> port_;
  TStatus lastError_ = 0;
  std::unique_ptr<std::array<uint8_t, 4096>> SendBuffer;
  std::unique_ptr<std::array<uint8_t, 4096>> ReceiveBuffer;
};

// The texts a link failure reaches the user with: a prefix, a carriage return (a line break), then the detail,
// normally GetErrorText of the status. A failed screen fetch has a prefix of its own.
QString LinkErrorMessage(const QString& detail);
QString LinkErrorText(TStatus status);
QString ScreenFetchErrorText(TStatus status);

}  // namespace velk
