#include "service/Device.h"

#include <QtEndian>
#include <array>
#include <optional>
#include <semaphore>

#include "link/CommEngine.h"
#include "link/GaugeCommands.h"
#include "service/DeviceThread.h"
#include "service/ServiceLog.h"

namespace velk {

namespace {
static_assert(kSignalBlockLength == kSignalBlockSamples && kSignalBlocks == kSignalBlockCount,
              "the signal is read in the gauge's blocks");
}  // namespace

void TCommThread::Execute() {
  for (;;) {
    if (OnPoll) OnPoll();
    if (Terminated()) return;
    Sleep(PauseMs);
  }
}

// Everything the polling thread uses. The thread holds it through shared ownership, so a thread abandoned by the
// monitor's destruction still finds it alive, link included, and frees it when it ends.
struct TDevice::State {
  std::atomic<uint32_t> deviceState{dsNoLink};
  std::atomic<uint32_t> samplingTaskState{stNotMeasuring};
  std::atomic<bool> disconnectRequested{false};
  std::atomic<bool> connectRequested{false};
  std::atomic<bool> startRequested{false};
  std::atomic<bool> notificationsEnabled{false};
  std::binary_semaphore Lock{1};  // one holder: guards notificationsEnabled and every report

  TCommEngine Engine;  // the polling thread's alone while it runs
  float ku = 0;
  float un = 0;
  SignalSamples signal{};

  TStatus lastLoggedFailure = 0;  // polling thread only: a failure that repeats poll after poll is logged once

  TCommThread* thread = nullptr;  // valid while the thread runs its polls
  TDevice* owner = nullptr;       // UI thread only: the monitor the reports name; cleared by its destruction

  ~State() {
    if (Engine.IsOpen()) Engine.Close();
  }

  bool Terminating() const { return thread && thread->Terminated(); }

  void Poll() {
    if (deviceState == dsNoLink) {
      if (connectRequested) Connect();
    } else if (Engine.IsOpen() && !disconnectRequested) {
      PollSamplingTask();
    } else {
      Disconnect();
    }
  }

  void Connect() {
    if (!Engine.IsOpen()) Engine.Open();
    if (Engine.IsOpen()) {
      SetDeviceState(dsLinked);
      samplingTaskState = stUnknown;  // without a report: the first poll reports what the gauge says
      ResetSampling();
      startRequested = false;
    }
    connectRequested = false;
    disconnectRequested = false;
  }

  void Disconnect() {
    if (Engine.IsOpen()) Engine.Close();
    if (!Engine.IsOpen()) {
      SetDeviceState(dsNoLink);
      SetSamplingTaskState(stNotMeasuring);
      startRequested = false;
    }
    connectRequested = false;
    disconnectRequested = false;
  }

  void PollSamplingTask() {
    uint32_t v = stTaskError;
    if (auto state = QuerySamplingTaskState()) v = *state;
    if (v == stWaitingForStart && startRequested) {
      const bool started = StartSampling();
      startRequested = false;
      if (!started) v = stTaskError;
    }
    if (v == stSignalReady && !(ReadSignal() && ResetSampling())) v = stTaskError;
    if (v != samplingTaskState) SetSamplingTaskState(v);
  }

  // Up to kDeviceAttempts transactions; a terminate request makes the command fail after the attempt under way.
  bool RetryTransact(const uint8_t* request, int32_t requestCount, uint8_t* reply, int32_t replyLength) {
    for (int attempt = 1; attempt <= kDeviceAttempts; ++attempt) {
      Engine.Transact(kSamplingTaskCommand, request, requestCount, reply, replyLength);
      if (Terminating()) return false;
      if (Engine.LastError() == 0) {
        lastLoggedFailure = 0;
        return true;
      }
      LogFailedAttempt(request[0], attempt);
    }
    return false;
  }

  // The monitor polls twenty times a second: the retries of a gauge that stays away would fill the log, so
  // they are details (velk.service.debug), and a step that fails after every attempt is logged once per reason.
  void LogFailedAttempt(uint8_t step, int attempt) {
    const TStatus status = Engine.LastError();
    if (attempt < kDeviceAttempts) {
      qCDebug(lcService).noquote() << "sampling task step" << int{step} << ": retrying (attempt" << attempt + 1 << "of"
                                   << kDeviceAttempts << ") after" << TCommEngine::GetErrorText(status);
    } else if (status != lastLoggedFailure) {
      qCWarning(lcService).noquote() << "sampling task step" << int{step} << "failed after" << kDeviceAttempts
                                     << "attempts:" << TCommEngine::GetErrorText(status);
      lastLoggedFailure = status;
    }
  }

  std::optional<uint32_t> QuerySamplingTaskState() {
    const uint8_t request[] = {kSamplingQueryState};
    uint8_t reply = 0;
    if (!RetryTransact(request, 1, &reply, kSamplingStateReplyLength)) return std::nullopt;
    return uint32_t{reply};
  }

  bool StartSampling() {
    const uint8_t request[] = {kSamplingStart};
    return RetryTransact(request, 1, nullptr, 0);
  }

  bool ResetSampling() {
    const uint8_t request[] = {kSamplingReset};
    return RetryTransact(request, 1, nullptr, 0);
  }

  bool ReadSignal() {
    const uint8_t valuesRequest[] = {kSamplingReadSignal, kSamplingValuesSelector};
    std::array<uint8_t, kSamplingValuesReplyLength> values;
    if (RetryTransact(valuesRequest, 2, values.data(), kSamplingValuesReplyLength)) {
      ku = qFromLittleEndian<float>(values.data());
      un = qFromLittleEndian<float>(values.data() + 4);
    }
    std::array<uint8_t, kSignalBlockReplyLength> block;
    for (int b = 0; b < kSignalBlocks; ++b) {
      const uint8_t blockRequest[] = {kSamplingReadSignal, static_cast<uint8_t>(b)};
      if (!RetryTransact(blockRequest, 2, block.data(), kSignalBlockReplyLength)) return false;
      for (int i = 0; i < kSignalBlockLength; ++i) {
        signal[b * kSignalBlockLength + i] = static_cast<int16_t>(qFromLittleEndian<uint16_t>(block.data() + 2 * i));
      }
    }
    NormalizeSignal(signal);
    return true;
  }

  void SetDeviceState(uint32_t v) {
    qCInfo(lcService) << "device monitor: link state" << v;
    deviceState = v;
    Report(&TDevice::OnDeviceStateChanged);
  }

  void SetSamplingTaskState(uint32_t v) {
    qCInfo(lcService) << "device monitor: sampling task state" << v;
    samplingTaskState = v;
    Report(&TDevice::OnSamplingTaskStateChanged);
  }

  // Runs the owner's callback on the UI thread under the lock, while this thread waits.
  // A callback that throws loses its report and nothing else: the lock is given back and polling goes on. Were
  // the error let through, this thread would end holding the lock, and the owner could never switch reports off.
  void Report(TNotifyEvent TDevice::*callback) {
    Lock.acquire();
    try {
      if (notificationsEnabled && thread) {
        thread->Synchronize([this, callback] {
          if (owner && owner->*callback) (owner->*callback)(*owner);
        });
      }
    } catch (...) {
      // Dropped on purpose: see above.
    }
    Lock.release();
  }
};

TDevice::TDevice() : state_(std::make_shared<State>()), Thread(std::make_shared<TCommThread>()) {
  state_->owner = this;
  state_->thread = Thread.get();
  Thread->PauseMs = kPollPauseMs;
  Thread->OnPoll = [state = state_] { state->Poll(); };
  // Settles both states at 0 while the link and the states are still this thread's alone: once the polling
  // thread runs, only it touches them.
  state_->Disconnect();
  Thread->Start();
}

TDevice::~TDevice() {
  state_->owner = nullptr;
  Thread->Terminate();
  Thread->WithdrawHandOvers();  // a report still under way gives up instead of waiting for this thread
  if (Thread->WaitFor(kDeviceStopWaitMs)) {
    state_->thread = nullptr;
    Thread.reset();
    state_->Engine.Close();
  }
  // Otherwise the thread is abandoned: it keeps itself and state_ alive and closes the link when it ends.
}

int TDevice::RequestConnect() {
  if (state_->connectRequested) return 1;
  if (state_->deviceState != dsNoLink) return 2;
  state_->connectRequested = true;
  return 0;
}

int TDevice::RequestDisconnect() {
  if (state_->disconnectRequested) return 1;
  if (state_->deviceState != dsLinked) return 2;
  state_->disconnectRequested = true;
  return 0;
}

int TDevice::RequestStartSampling() {
  if (state_->startRequested) return 1;
  if (state_->samplingTaskState != stWaitingForStart) return 2;
  state_->startRequested = true;
  return 0;
}

bool TDevice::TrySetNotifications(bool enabled) {
  if (!state_->Lock.try_acquire()) return false;
  state_->notificationsEnabled = enabled;
  state_->Lock.release();
  return true;
}

uint32_t TDevice::DeviceState() const {
  return state_->deviceState;
}
uint32_t TDevice::SamplingTaskState() const {
  return state_->samplingTaskState;
}
bool TDevice::ConnectRequested() const {
  return state_->connectRequested;
}
bool TDevice::DisconnectRequested() const {
  return state_->disconnectRequested;
}
bool TDevice::StartRequested() const {
  return state_->startRequested;
}
bool TDevice::NotificationsEnabled() const {
  return state_->notificationsEnabled;
}
float TDevice::Ku() const {
  return state_->ku;
}
float TDevice::Un() const {
  return state_->un;
}
const SignalSamples& TDevice::Signal() const {
  return state_->signal;
}

}  // namespace velk
