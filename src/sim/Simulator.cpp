/*
 * Emulates the gauge behind its USB serial bridge for a host that opens it, writes request frames
 * and reads reply bytes. HostOpen hands out a generation number that every later Host call must
 * present; Unplug and Replug invalidate older handles. HostWrite parses complete requests at once,
 * applies any matching scenario fault, and queues reply bytes with arrival times derived from the
 * line speed. HostRead then releases those bytes either all at once or as their times pass,
 * depending on the scenario timing. All state sits behind mutex_, and the counters and setters let
 * a test watch and steer the device.
 */
#include "sim/Simulator.h"

#include <bit>
#include <cstring>
#include <thread>

#include "link/CommEngine.h"
#include "link/GaugeCommands.h"

namespace velk::sim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kRequestMark = 0xA4;
constexpr uint8_t kRequestEnd = 0x9A;
constexpr uint8_t kReplyMark = 0xB8;
constexpr uint8_t kReplyEnd = 0xA3;
// Values below 4 or above this are treated as garbage while resynchronising.
constexpr int kMaxFrameLength = 4096 - 4;  // the length field of a 4096-byte frame
// Delay added before the first reply byte of each frame reaches the host.
constexpr auto kLatency = std::chrono::milliseconds(2);
// A short reply keeps only the two marks, the length field and the command byte.
constexpr int kShortReplyBytes = 5;

// AnswerSampling steps through these states. Start leaves waiting, and state queries count
// digitising down to ready.
enum SamplingState { kWaitingForStart = 1, kDigitising = 2, kSignalReady = 3 };

QByteArray ReplyFrame(uint8_t command, const QByteArray& data) {
  QByteArray frame;
  // The length field counts command, data, end byte and the two CRC bytes, so the frame is length
  // + 4 bytes. An empty reply gives length 4 and an 8-byte frame.
  const int length = static_cast<int>(data.size()) + 4;
  frame.append(static_cast<char>(kReplyMark));
  frame.append(static_cast<char>(kReplyMark));
  frame.append(static_cast<char>(length & 0xFF));
  frame.append(static_cast<char>(length >> 8));
  frame.append(static_cast<char>(command));
  frame.append(data);
  frame.append(static_cast<char>(kReplyEnd));
  // The CRC covers command, data and end byte, which is length - 2 bytes from offset 4, and is
  // appended low byte first.
  const uint16_t crc = Crc16(reinterpret_cast<const uint8_t*>(frame.constData()) + 4, length - 2);
  frame.append(static_cast<char>(crc & 0xFF));
  frame.append(static_cast<char>(crc >> 8));
  return frame;
}

QByteArray Int32Bytes(int32_t value) {
  QByteArray bytes(4, '\0');
  // Little-endian two's complement, so -1 is sent as four 0xFF bytes.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF);
  return bytes;
}

QByteArray FloatBytes(float value) {
  static_assert(std::endian::native == std::endian::little, "floats are sent as little-endian bytes");
  QByteArray bytes(4, '\0');
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}

// The index a fault may name: the record index of command 3, the sub-command of command 5.
std::optional<int> FaultIndexOf(uint8_t command, const QByteArray& data) {
  if (command == 3 && data.size() == 2) return static_cast<uint8_t>(data[0]) | (static_cast<uint8_t>(data[1]) << 8);
  if (command == 5 && !data.isEmpty()) return static_cast<uint8_t>(data[0]);
  return std::nullopt;
}

}  // namespace

SimulatedGauge::SimulatedGauge(Scenario scenario) : scenario_(std::move(scenario)) {
  // Pads with zeros or truncates to exactly 1024 bytes, so the screen reply always has that size.
  scenario_.screen = scenario_.screen.leftJustified(1024, '\0', true);
  // Missing samples read as zero, and Answer can index every block without a bounds check.
  scenario_.samples.resize(kSignalBlockSamples * kSignalBlockCount, 0);
  samplingState_ = scenario_.initialState;
}

std::chrono::nanoseconds SimulatedGauge::ByteTime() {
  // Start bit, 8 data bits, 2 stop bits.
  return std::chrono::nanoseconds(11'000'000'000LL / 115200);
}

int SimulatedGauge::Transactions(int command) const {
  std::lock_guard lock(mutex_);
  auto it = transactions_.find(command);
  // A command never received counts 0.
  return it == transactions_.end() ? 0 : it->second;
}

int SimulatedGauge::TotalTransactions() const {
  std::lock_guard lock(mutex_);
  return total_;
}

int SimulatedGauge::Opens() const {
  std::lock_guard lock(mutex_);
  return opens_;
}

bool SimulatedGauge::IsOpenByHost() const {
  std::lock_guard lock(mutex_);
  return open_;
}

void SimulatedGauge::Unplug() {
  std::lock_guard lock(mutex_);
  UnplugLocked();
}

// Requires mutex_ to be held. HandleFrame calls it from inside HostWrite, which already holds the
// lock.
void SimulatedGauge::UnplugLocked() {
  plugged_ = false;
  open_ = false;
  input_.clear();
  output_.clear();
}

void SimulatedGauge::Replug() {
  std::lock_guard lock(mutex_);
  if (plugged_) return;
  plugged_ = true;
  // This is also why Replug does nothing while the device is still plugged: the generation changes
  // only across an unplug.
  ++generation_;  // a handle of the device before the unplug stays dead
}

bool SimulatedGauge::IsPlugged() const {
  std::lock_guard lock(mutex_);
  return plugged_;
}

void SimulatedGauge::SetArchive(std::vector<RawRecord> records) {
  std::lock_guard lock(mutex_);
  scenario_.archive = std::move(records);
}

void SimulatedGauge::SetArchiveCount(std::optional<int32_t> count) {
  std::lock_guard lock(mutex_);
  scenario_.archiveCount = count;
}

std::vector<RawRecord> SimulatedGauge::Archive() const {
  std::lock_guard lock(mutex_);
  return scenario_.archive;
}

void SimulatedGauge::SetScreen(const QByteArray& screen) {
  std::lock_guard lock(mutex_);
  scenario_.screen = screen.leftJustified(1024, '\0', true);
}

void SimulatedGauge::SetSamplingState(int state) {
  std::lock_guard lock(mutex_);
  samplingState_ = state;
  // Restarts the digitising countdown, so forcing the digitising state gives the full number of
  // polls.
  digitiseLeft_ = scenario_.digitisePolls;
}

int SimulatedGauge::SamplingState() const {
  std::lock_guard lock(mutex_);
  return samplingState_;
}

void SimulatedGauge::AddFault(const Fault& fault) {
  std::lock_guard lock(mutex_);
  scenario_.faults.push_back(fault);
}

QString SimulatedGauge::Description() const {
  std::lock_guard lock(mutex_);
  return scenario_.description;
}

QStringList SimulatedGauge::OtherDevices() const {
  std::lock_guard lock(mutex_);
  return scenario_.otherDevices;
}

Timing SimulatedGauge::GetTiming() const {
  std::lock_guard lock(mutex_);
  return scenario_.timing;
}

bool SimulatedGauge::HostOpen(uint64_t* generation) {
  std::lock_guard lock(mutex_);
  // Like the USB bridge: a device that is gone or already claimed cannot be opened.
  if (!plugged_ || open_) return false;
  open_ = true;
  ++opens_;
  input_.clear();
  output_.clear();
  *generation = generation_;
  return true;
}

void SimulatedGauge::HostClose(uint64_t generation) {
  std::lock_guard lock(mutex_);
  // A stale handle cannot release a newer open. After an unplug, open_ is already false.
  if (generation == generation_ && plugged_) open_ = false;
}

bool SimulatedGauge::IsPresent(uint64_t generation) const {
  std::lock_guard lock(mutex_);
  return plugged_ && open_ && generation == generation_;
}

bool SimulatedGauge::HostWrite(uint64_t generation, const uint8_t* data, uint32_t count) {
  std::lock_guard lock(mutex_);
  if (!(plugged_ && open_ && generation == generation_)) return false;
  // The gauge drops an unfinished frame once the line has gone quiet, so a fragment never swallows the next request.
  input_.clear();
  input_.append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count));
  const Clock::time_point now = Clock::now();
  // The request occupies the line for count byte times, starting no earlier than now and no
  // earlier than the end of the previous transfer. An 8-byte request takes about 764 microseconds.
  wireFreeAt_ = std::max(wireFreeAt_, now) + ByteTime() * count;
  // Replies are queued before HostWrite returns. Arrival times alone decide when HostRead may hand
  // them out.
  HandleRequests();
  return true;
}

bool SimulatedGauge::HostRead(uint64_t generation, uint8_t* buffer, uint32_t wanted, std::chrono::milliseconds timeout,
                              uint32_t* received) {
  *received = 0;
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    std::unique_lock lock(mutex_);
    if (!(plugged_ && open_ && generation == generation_)) return false;
    const bool instant = scenario_.timing == Timing::Instant;
    const Clock::time_point now = Clock::now();
    uint32_t arrived = 0;
    while (arrived < output_.size() && arrived < wanted && (instant || output_[arrived].arrival <= now)) ++arrived;
    // Instant timing: a time-out costs nothing, the reply is all there or never comes.
    if (arrived == wanted || instant || now >= deadline) {
      for (uint32_t i = 0; i < arrived; ++i) {
        buffer[i] = output_.front().value;
        output_.pop_front();
      }
      *received = arrived;
      return true;
    }
    Clock::time_point wake = deadline;
    // With enough bytes queued, it sleeps only until the wanted-th byte arrives, not until the
    // deadline.
    if (output_.size() >= wanted) wake = std::min(wake, output_[wanted - 1].arrival);
    lock.unlock();
    // Short naps, so that an unplug during a long wait is noticed soon.
    std::this_thread::sleep_until(std::min(wake, Clock::now() + std::chrono::milliseconds(20)));
  }
}

void SimulatedGauge::HostPurge(uint64_t generation, bool receive, bool transmit) {
  std::lock_guard lock(mutex_);
  if (!(plugged_ && open_ && generation == generation_)) return;
  // receive drops bytes waiting for the host, and transmit drops any unparsed request bytes.
  if (receive) output_.clear();
  if (transmit) input_.clear();
}

void SimulatedGauge::HandleRequests() {
  for (;;) {
    // Resynchronise on the two start bytes of a request.
    int start = 0;
    // The scan stops before the last byte, which is kept because it may be the first half of a
    // start pair split across calls.
    while (start + 1 < input_.size() && !(static_cast<uint8_t>(input_[start]) == kRequestMark &&
                                          static_cast<uint8_t>(input_[start + 1]) == kRequestMark)) {
      ++start;
    }
    input_.remove(0, start);
    if (input_.size() < 4) return;
    const int length = static_cast<uint8_t>(input_[2]) | (static_cast<uint8_t>(input_[3]) << 8);
    // Dropping a single byte and rescanning lets a false start pair inside noise give way to a
    // real frame behind it.
    if (length < 4 || length > kMaxFrameLength) {
      input_.remove(0, 1);
      continue;
    }
    if (input_.size() < length + 4) return;  // the rest of the frame is still on its way
    const auto* frame = reinterpret_cast<const uint8_t*>(input_.constData());
    // The end byte sits at offset length + 1. The check expects Crc16 over command, data, end byte
    // and the received CRC to come out zero.
    if (frame[length + 1] != kRequestEnd || Crc16(frame + 4, length) != 0) {
      input_.remove(0, 1);  // a damaged request gets no answer
      continue;
    }
    const uint8_t command = frame[4];
    const QByteArray data = input_.mid(5, length - 4);
    input_.remove(0, length + 4);
    HandleFrame(command, data);
    // A fault that unplugged the device has already cleared input_. This stops any further frame
    // from being handled.
    if (!plugged_) return;
  }
}

Fault* SimulatedGauge::FindFault(uint8_t command, const QByteArray& data) {
  const std::optional<int> index = FaultIndexOf(command, data);
  for (Fault& fault : scenario_.faults) {
    if (fault.times <= 0) continue;
    // Example: after_transactions 3 skips the first three requests and can hit the fourth, where
    // total_ - 1 is 3.
    if (total_ - 1 < fault.afterTransactions) continue;  // total_ already counts this request
    if (fault.command && *fault.command != command) continue;
    if (fault.index && (!index || *fault.index != *index)) continue;
    // Faults are tried in list order, and the first one still armed and matching wins.
    return &fault;
  }
  return nullptr;
}

void SimulatedGauge::HandleFrame(uint8_t command, const QByteArray& data) {
  // Counted before fault lookup, so requests that get no reply or are lost to a fault still show
  // up in the counters.
  ++total_;
  ++transactions_[command];
  Fault* fault = FindFault(command, data);
  if (fault && fault->kind == FaultKind::Unplug) {
    // The unplug fault's times is not decremented, so it can hit again on a matching request after
    // a replug.
    UnplugLocked();
    return;
  }
  // The gauge carries out the request even when its reply is then lost or damaged on the way.
  std::optional<QByteArray> reply = Answer(command, data);
  // With no reply, for example an unknown command or an archive index out of range, nothing is
  // queued and the fault is not used up.
  if (!reply) return;
  QByteArray frame = ReplyFrame(command, *reply);
  if (fault) {
    --fault->times;
    switch (fault->kind) {
      case FaultKind::Silent:
        return;
      case FaultKind::Crc: {
        // Flips bit 4 of the middle data byte, or of the end byte when the reply is empty. A
        // 1024-byte screen reply is damaged at offset 517.
        const int offset = 5 + static_cast<int>(reply->size()) / 2;
        frame[offset] = static_cast<char>(frame[offset] ^ 0x10);
        break;
      }
      case FaultKind::WrongCommand:
        // The uint8 cast wraps command 255 to 0.
        frame = ReplyFrame(static_cast<uint8_t>(command + 1), *reply);
        break;
      case FaultKind::Short:
        frame.truncate(kShortReplyBytes);
        break;
      case FaultKind::Trailing:
        // Three extra bytes follow an otherwise intact frame.
        frame.append(QByteArray::fromHex("B8B855"));
        break;
      case FaultKind::Unplug:
        break;
    }
  }
  Queue(frame);
}

std::optional<QByteArray> SimulatedGauge::Answer(uint8_t command, const QByteArray& data) {
  switch (command) {
    case kArchiveSizeCommand: {
      if (!data.isEmpty()) return std::nullopt;
      // The count sits at kArchiveSizeCountOffset inside an otherwise zero reply of
      // kArchiveSizeReplyLength bytes.
      const int32_t count = scenario_.archiveCount.value_or(static_cast<int32_t>(scenario_.archive.size()));
      return QByteArray(kArchiveSizeCountOffset, '\0') + Int32Bytes(count) +
             QByteArray(kArchiveSizeReplyLength - kArchiveSizeCountOffset - 4, '\0');
    }
    case kArchiveRecordCommand: {  // an index beyond the stored records gets no answer
      if (data.size() != kArchiveRecordRequestLength) return std::nullopt;
      // The record index arrives as two little-endian bytes.
      const size_t index = static_cast<uint8_t>(data[0]) | (static_cast<uint8_t>(data[1]) << 8);
      if (index >= scenario_.archive.size()) return std::nullopt;
      const RawRecord& record = scenario_.archive[index];
      return QByteArray(reinterpret_cast<const char*>(record.data()), static_cast<qsizetype>(record.size()));
    }
    case kScreenCommand:
      if (!data.isEmpty()) return std::nullopt;
      return scenario_.screen;
    case kSamplingTaskCommand:
      return AnswerSampling(data);
    default:
      return std::nullopt;
  }
}

std::optional<QByteArray> SimulatedGauge::AnswerSampling(const QByteArray& data) {
  if (data.isEmpty()) return std::nullopt;
  const int sub = static_cast<uint8_t>(data[0]);
  if (sub == kSamplingQueryState && data.size() == 1) {
    const int reported = samplingState_;
    // The state is reported before the countdown steps. With two digitising polls, the first two
    // queries report digitising and the third reports ready.
    if (samplingState_ == kDigitising && --digitiseLeft_ <= 0) samplingState_ = kSignalReady;
    return QByteArray(1, static_cast<char>(reported));
  }
  if (sub == kSamplingStart && data.size() == 1) {
    // Start changes nothing unless the sampler is waiting, but it is acknowledged with an empty
    // reply either way. With zero polls it goes straight to ready.
    if (samplingState_ == kWaitingForStart) {
      digitiseLeft_ = scenario_.digitisePolls;
      samplingState_ = digitiseLeft_ > 0 ? kDigitising : kSignalReady;
    }
    return QByteArray();
  }
  if (sub == kSamplingReset && data.size() == 1) {
    // Reset returns to waiting from any state.
    samplingState_ = kWaitingForStart;
    return QByteArray();
  }
  if (sub == kSamplingReadSignal && data.size() == 2) {
    const int selector = static_cast<uint8_t>(data[1]);
    // The values selector is checked first and returns ku then un as two little-endian floats.
    // Reading does not depend on the sampling state.
    if (selector == kSamplingValuesSelector) return FloatBytes(scenario_.ku) + FloatBytes(scenario_.un);
    if (selector >= kSignalBlockCount) return std::nullopt;
    QByteArray block(kSignalBlockSamples * 2, '\0');
    for (int i = 0; i < kSignalBlockSamples; ++i) {
      // Block n holds samples n * kSignalBlockSamples onward, each sent low byte first.
      const uint16_t word = scenario_.samples[static_cast<size_t>(selector * kSignalBlockSamples + i)];
      block[2 * i] = static_cast<char>(word & 0xFF);
      block[2 * i + 1] = static_cast<char>(word >> 8);
    }
    return block;
  }
  return std::nullopt;
}

void SimulatedGauge::Queue(const QByteArray& frame) {
  // The reply follows the request on the wire and reaches the host after the bridge's latency timer.
  Clock::time_point at = wireFreeAt_ + kLatency;
  for (char byte : frame) {
    at += ByteTime();
    output_.push_back({static_cast<uint8_t>(byte), at});
  }
  // The line is free again when the last byte has been sent, so the next queued frame pays the
  // latency once more.
  wireFreeAt_ = at - kLatency;
}

}  // namespace velk::sim
