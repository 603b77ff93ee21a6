#pragma once
// The device monitor behind the tuning window: a link of its own and a polling thread (one poll, then 50 ms of
// sleep). It keeps the device state (0 no link, 1 link established) and the sampling-task state of the gauge's
// signal digitiser (0 not in measurement mode, 1 waiting for start, 2 digitising, 3 signal ready, 4 task error,
// 5 unknown, 6..255 as the gauge says), and reads the signal (5120 samples) with Ku and Un whenever it is ready.
//
// How a window uses it (everything on the UI thread):
//     device_ = std::make_unique<TDevice>();
//     device_->OnDeviceStateChanged = [this](TDevice& d) { ... d.DeviceState() ... };
//     device_->OnSamplingTaskStateChanged = [this](TDevice& d) {
//       if (d.SamplingTaskState() == 1) d.RequestStartSampling();
//       if (d.SamplingTaskState() == 3) { ... d.Ku(), d.Un(), d.Signal() ... }   // only valid inside this callback
//     };
//     while (!device_->TrySetNotifications(true)) QCoreApplication::processEvents();
//     ... RequestConnect() / RequestDisconnect() from the buttons ...
//   closing (also from any other path that closes the window, exactly once):
//     device_->RequestDisconnect();
//     while (!device_->TrySetNotifications(false)) QCoreApplication::processEvents();
//     device_.reset();   // returns within about 2 s
//
// Reports: the callbacks run synchronously on the UI thread while the polling thread waits, holding the monitor's
// one-holder lock. So the UI thread never blocks on that lock: TrySetNotifications tries without waiting, and the
// owner loops over it while processing events (which runs the report under way). Assign the callbacks before
// enabling reports. After TrySetNotifications(false) has returned true no callback runs any more.
//
// Requests return 0 (recorded), 1 (already pending) or 2 (not allowed in the current state) and never block.
//
// Destruction: asks the thread to terminate and waits up to 2000 ms (a command under way gives up after its
// current attempt). A thread that has not ended by then (stuck in a slow transaction) is abandoned, never killed:
// it holds the monitor's state, including the link, through shared ownership, delivers no report (reports are
// disabled and its hand-overs are withdrawn) and touches nothing of the destroyed monitor; when it ends it frees
// that state and the link closes then. When the thread has ended, destruction closes the link itself.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "link/GaugeCommands.h"
#include "service/Signal.h"

namespace velk {

class TCommThread;

constexpr int kDeviceAttempts = 10;
constexpr int kPollPauseMs = 50;
constexpr int kDeviceStopWaitMs = 2000;

enum DeviceStateCode : uint32_t { dsNoLink = 0, dsLinked = 1 };
enum SamplingTaskStateCode : uint32_t {
  stNotMeasuring = 0,
  stWaitingForStart = 1,
  stDigitising = 2,
  stSignalReady = 3,
  stTaskError = 4,
  stUnknown = 5,
};

class TDevice {
 public:
  using TNotifyEvent = std::function<void(TDevice&)>;

  TDevice();  // Create: builds the monitor and starts its polling thread
  ~TDevice();
  TDevice(const TDevice&) = delete;
  TDevice& operator=(const TDevice&) = delete;

  int RequestConnect();
  int RequestDisconnect();
  int RequestStartSampling();
  bool TrySetNotifications(bool enabled);

  // Assigned by the owner (UI thread) before reports are enabled.
  TNotifyEvent OnDeviceStateChanged;
  TNotifyEvent OnSamplingTaskStateChanged;

  uint32_t DeviceState() const;
  uint32_t SamplingTaskState() const;
  bool ConnectRequested() const;
  bool DisconnectRequested() const;
  bool StartRequested() const;
  bool NotificationsEnabled() const;
  // Written by the polling thread; read by the owner inside the report of task state 3.
  float Ku() const;
  float Un() const;
  const SignalSamples& Signal() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::shared_ptr<TCommThread> Thread;
};

}  // namespace velk
