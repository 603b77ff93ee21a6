#pragma once
// The simulated VELK-R7: the gauge side of the archive, screen and sampling-task commands, byte for byte with frames
// and CRC, driven by a scenario (JSON). It answers only complete, intact requests and never sends anything unasked.
// Thread-safe: a worker may talk to it while a test inspects or changes it.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "link/GaugeCommands.h"

namespace velk::sim {

using RawRecord = std::array<uint8_t, kArchiveRecordReplyLength>;

enum class FaultKind { Silent, Crc, WrongCommand, Short, Trailing, Unplug };

// A scripted misbehaviour. It applies to the transactions that match it (command, and for command 3 the record
// index, for command 5 the sub-command), counted after the first `afterTransactions` transactions, `times` times.
struct Fault {
  FaultKind kind = FaultKind::Silent;
  std::optional<int> command;
  std::optional<int> index;
  int times = 1;
  int afterTransactions = 0;
};

enum class Timing { Instant, Wire };

struct Scenario {
  QString description = QStringLiteral("VELK-R7");
  QStringList otherDevices;
  std::vector<RawRecord> archive;
  std::optional<int32_t> archiveCount;  // default: the number of records
  QByteArray screen;                    // 1024 bytes
  int initialState = 1;
  int digitisePolls = 2;
  float ku = 0;
  float un = 0;
  std::vector<uint16_t> samples;  // 5120 raw words
  std::vector<Fault> faults;
  Timing timing = Timing::Instant;
};

// Parses scenario JSON; nullopt with *error set when it cannot be used.
std::optional<Scenario> ParseScenario(const QByteArray& json, QString* error = nullptr);
// The built-in "demo" scenario: a plausible archive, a gauge screen picture and an echo signal.
QByteArray DemoScenarioJson();
Scenario DemoScenario();
// Builds one raw archive record (material as Windows-1251; false when it does not fit 13 such bytes).
bool MakeRecord(const QDateTime& time, int number, int transducer, int accuracy, const QString& material, int velocity,
                double h, RawRecord* record, QString* error = nullptr);

class SimulatedGauge {
 public:
  explicit SimulatedGauge(Scenario scenario);

  // --- Inspection and control (tests, any thread) ---
  int Transactions(int command) const;  // intact requests received for this command
  int TotalTransactions() const;        // intact requests received for any command
  int Opens() const;                    // successful opens so far
  bool IsOpenByHost() const;
  void Unplug();  // from now on the device is gone
  void Replug();  // listed again; handles opened before stay dead
  bool IsPlugged() const;
  void SetArchive(std::vector<RawRecord> records);
  void SetArchiveCount(std::optional<int32_t> count);  // nullopt: the number of records
  std::vector<RawRecord> Archive() const;
  void SetScreen(const QByteArray& screen);
  void SetSamplingState(int state);
  int SamplingState() const;
  void AddFault(const Fault& fault);
  QString Description() const;
  QStringList OtherDevices() const;
  Timing GetTiming() const;
  // Time the wire spends on one byte at 115200 baud, 8 data bits, 2 stop bits (and the start bit).
  static std::chrono::nanoseconds ByteTime();

  // --- Device side (the simulator backend) ---
  // Opens the gauge for the host; false when it is gone or already open. Returns the plug generation.
  bool HostOpen(uint64_t* generation);
  void HostClose(uint64_t generation);
  bool IsPresent(uint64_t generation) const;
  // Host writes request bytes; false when the device is gone.
  bool HostWrite(uint64_t generation, const uint8_t* data, uint32_t count);
  // Host reads; false when the device is gone. Waits (wire timing) up to `timeout` for `wanted` bytes.
  bool HostRead(uint64_t generation, uint8_t* buffer, uint32_t wanted, std::chrono::milliseconds timeout,
                uint32_t* received);
  void HostPurge(uint64_t generation, bool receive, bool transmit);

 private:
  struct PendingByte {
    uint8_t value;
    std::chrono::steady_clock::time_point arrival;
  };
  void HandleRequests();  // with mutex_ held
  void HandleFrame(uint8_t command, const QByteArray& data);
  std::optional<QByteArray> Answer(uint8_t command, const QByteArray& data);
  std::optional<QByteArray> AnswerSampling(const QByteArray& data);
  Fault* FindFault(uint8_t command, const QByteArray& data);
  void Queue(const QByteArray& frame);
  void UnplugLocked();

  mutable std::mutex mutex_;
  Scenario scenario_;
  std::map<int, int> transactions_;
  int total_ = 0;
  int opens_ = 0;
  bool open_ = false;
  bool plugged_ = true;
  uint64_t generation_ = 1;
  int samplingState_ = 1;
  int digitiseLeft_ = 0;
  QByteArray input_;
  std::deque<PendingByte> output_;
  std::chrono::steady_clock::time_point wireFreeAt_{};
};

}  // namespace velk::sim
