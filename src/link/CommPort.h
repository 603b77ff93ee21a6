#pragma once
// The lowest layer of the device link: finds the gauge among the attached FTDI devices by its USB description,
// opens it with latency timer, flow control and time-outs, and moves raw bytes. Knows nothing of frames.
#include <QString>
#include <cstdint>
#include <memory>

#include "link/D2xx.h"

namespace velk {

class TCommPort {
 public:
  TCommPort();
  ~TCommPort();
  TCommPort(const TCommPort&) = delete;
  TCommPort& operator=(const TCommPort&) = delete;

  uint32_t Open(const QByteArray& description);
  uint32_t Close();
  bool IsOpen();
  uint32_t FindDevice(const QByteArray& description, int* index);
  uint32_t SetBaudRate(uint32_t rate);
  uint32_t SetDataCharacteristics(uint8_t wordLength, uint8_t stopBits, uint8_t parity);
  uint32_t SetTimeouts(uint32_t readTimeout, uint32_t writeTimeout);
  uint32_t Read(void* buffer, uint32_t count, uint32_t* received);
  uint32_t Write(const void* buffer, uint32_t count, uint32_t* written);
  uint32_t PurgeReceive();
  uint32_t PurgeAll();
  static QString GetErrorText(uint32_t code);

  d2xx::FT_HANDLE Handle() const { return handle_; }
  uint32_t ReadTimeout() const { return readTimeout_; }
  uint32_t WriteTimeout() const { return writeTimeout_; }

 private:
  // The backend this port searches and opens with; an open port keeps it alive until Close, even when another
  // backend is installed meanwhile.
  d2xx::ID2xxBackend& Backend();

  // Names the opened device in the log: its ids and place on the bus.
  void LogOpened();

  d2xx::FT_HANDLE handle_ = d2xx::kNoHandle;
  uint32_t readTimeout_ = 0;
  uint32_t writeTimeout_ = 0;
  std::shared_ptr<d2xx::ID2xxBackend> backend_;
  QString openedIds_;  // the log's name of the open device
};

}  // namespace velk
