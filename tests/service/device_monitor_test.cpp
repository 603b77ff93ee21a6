// The device monitor against the simulated gauge: link up and down, the sampling cycle, failing commands,
// request results, and stopping the polling thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "common/SpinUntil.h"
#include "service/Device.h"
#include "sim/Backend.h"

namespace velk {
namespace {

struct Report {
  char kind;  // 'd' device state, 't' sampling-task state
  uint32_t state;
  bool operator==(const Report&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Report& r) {
  return out << r.kind << r.state;
}

using velk::testing::SpinUntil;

std::vector<uint16_t> RawSamples() {
  std::vector<uint16_t> raw(kSignalLength);
  for (int i = 0; i < kSignalLength; ++i) raw[i] = static_cast<uint16_t>((i * 37 + 11) & 0x7FFF);
  return raw;
}

QByteArray SamplesHex(const std::vector<uint16_t>& raw) {
  QByteArray bytes;
  for (uint16_t w : raw) {
    bytes.append(static_cast<char>(w & 0xFF));
    bytes.append(static_cast<char>(w >> 8));
  }
  return bytes.toHex();
}

QByteArray Scenario(const QByteArray& extra, int digitisePolls = 2) {
  return R"({"timing":"instant","sampling":{"digitise_polls":)" + QByteArray::number(digitisePolls) +
         R"(,"ku":12.5,"un":-3.25,"samples":")" + SamplesHex(RawSamples()) + "\"}" + extra + "}";
}

class DeviceMonitorTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (device) StopMonitor();
    sim::UninstallSimulator();
  }

  std::shared_ptr<sim::SimulatedGauge> Install(const QByteArray& json) {
    QString error;
    auto gauge = sim::InstallSimulator(json, &error);
    EXPECT_NE(gauge, nullptr) << error.toStdString();
    return gauge;
  }

  // As the tuning window does: callbacks first, then reports on.
  void StartMonitor() {
    device = std::make_unique<TDevice>();
    device->OnDeviceStateChanged = [this](TDevice& d) {
      Record('d', d);
      if (onDevice) onDevice(d);
    };
    device->OnSamplingTaskStateChanged = [this](TDevice& d) {
      Record('t', d);
      if (onTask) onTask(d);
    };
    while (!device->TrySetNotifications(true)) QCoreApplication::processEvents();
  }

  void StopMonitor() {
    device->RequestDisconnect();
    while (!device->TrySetNotifications(false)) QCoreApplication::processEvents();
    device.reset();
  }

  void Record(char kind, TDevice& d) {
    EXPECT_EQ(&d, device.get());
    onAppThread = onAppThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    reports.push_back({kind, kind == 'd' ? d.DeviceState() : d.SamplingTaskState()});
  }

  bool Reported(Report r) const { return std::find(reports.begin(), reports.end(), r) != reports.end(); }

  std::unique_ptr<TDevice> device;
  std::vector<Report> reports;
  bool onAppThread = true;
  std::function<void(TDevice&)> onDevice, onTask;
};

TEST_F(DeviceMonitorTest, StartsWithoutLinkAndWithoutReports) {
  Install(Scenario({}));
  StartMonitor();
  EXPECT_EQ(device->DeviceState(), dsNoLink);
  EXPECT_EQ(device->SamplingTaskState(), stNotMeasuring);
  EXPECT_EQ(device->RequestDisconnect(), 2);
  EXPECT_EQ(device->RequestStartSampling(), 2);
  QCoreApplication::processEvents();
  EXPECT_TRUE(reports.empty());
  // The polls before the connect request reported nothing: the first report is the link coming up.
  EXPECT_EQ(device->RequestConnect(), 0);
  ASSERT_TRUE(SpinUntil([&] { return !reports.empty(); }));
  EXPECT_EQ(reports.front(), (Report{'d', dsLinked}));
}

TEST_F(DeviceMonitorTest, StartCycleDeliversKuUnAndTheNormalisedSignal) {
  auto gauge = Install(Scenario({}));
  SignalSamples captured{};
  float ku = 0, un = 0;
  onTask = [&](TDevice& d) {
    if (d.SamplingTaskState() == stWaitingForStart) d.RequestStartSampling();
    if (d.SamplingTaskState() == stSignalReady && ku == 0) {
      ku = d.Ku();
      un = d.Un();
      captured = d.Signal();
    }
  };
  StartMonitor();
  EXPECT_EQ(device->RequestConnect(), 0);
  ASSERT_TRUE(SpinUntil([&] { return ku != 0; }));
  const std::vector<Report> firstCycle(reports.begin(), reports.begin() + 4);
  EXPECT_EQ(firstCycle, (std::vector<Report>{{'d', 1}, {'t', 1}, {'t', 2}, {'t', 3}}));
  EXPECT_FLOAT_EQ(ku, 12.5f);
  EXPECT_FLOAT_EQ(un, -3.25f);
  SignalSamples expected;
  const auto raw = RawSamples();
  for (int i = 0; i < kSignalLength; ++i) expected[i] = static_cast<int16_t>(raw[i]);
  NormalizeSignal(expected);
  EXPECT_EQ(captured, expected);
  EXPECT_TRUE(onAppThread);
  // The monitor reset the task after the read, so the gauge waits for the next start: the cycle goes on.
  ASSERT_TRUE(SpinUntil([&] { return std::count(reports.begin(), reports.end(), Report{'t', 3}) >= 2; }));
}

TEST_F(DeviceMonitorTest, AThrowingCallbackNeitherStopsPollingNorKeepsTheLock) {
  Install(Scenario({}));
  int thrown = 0;
  onDevice = [&](TDevice&) {
    ++thrown;
    throw std::runtime_error("the window failed to show the link");
  };
  onTask = [&](TDevice& d) {
    if (d.SamplingTaskState() == stWaitingForStart) d.RequestStartSampling();
  };
  StartMonitor();
  ASSERT_EQ(device->RequestConnect(), 0);
  // The polling thread lives on: the cycle goes on to a signal after the failed report.
  ASSERT_TRUE(SpinUntil([&] { return Reported({'t', 3}); }));
  EXPECT_EQ(thrown, 1);
  // And the lock is free again, so reports can be switched off and the monitor stopped.
  EXPECT_TRUE(SpinUntil([&] { return device->TrySetNotifications(false); }, 3000));
  device.reset();
}

TEST_F(DeviceMonitorTest, RequestsAnswerRecordedPendingOrNotAllowed) {
  Install(Scenario({}, 0));
  std::vector<int> results;
  onDevice = [&](TDevice& d) {
    // The link is reported before the connect request is consumed.
    if (d.DeviceState() == dsLinked) results.push_back(d.RequestConnect());  // 1: still pending
  };
  onTask = [&](TDevice& d) {
    if (d.SamplingTaskState() == stWaitingForStart && results.size() == 1) {
      results.push_back(d.RequestConnect());        // 2: already linked
      results.push_back(d.RequestStartSampling());  // 0
      results.push_back(d.RequestStartSampling());  // 1: pending
    }
    if (d.SamplingTaskState() == stSignalReady && results.size() == 4) {
      results.push_back(d.RequestStartSampling());  // 2: not waiting for a start
      results.push_back(d.RequestDisconnect());     // 0
      results.push_back(d.RequestDisconnect());     // 1
    }
  };
  StartMonitor();
  ASSERT_EQ(device->RequestConnect(), 0);
  ASSERT_TRUE(SpinUntil([&] { return Reported({'d', 0}); }));
  EXPECT_EQ(results, (std::vector<int>{1, 2, 0, 1, 2, 0, 1}));
  // The request is consumed after the reports of the disconnect.
  ASSERT_TRUE(SpinUntil([&] { return Reported({'t', 0}) && !device->DisconnectRequested(); }));
  EXPECT_EQ(reports.back(), (Report{'t', 0}));
  EXPECT_EQ(device->DeviceState(), dsNoLink);
  EXPECT_EQ(device->RequestDisconnect(), 2);
}

TEST_F(DeviceMonitorTest, DisconnectClosesTheLinkAndReportsBothStates) {
  auto gauge = Install(Scenario({}));
  StartMonitor();
  ASSERT_EQ(device->RequestConnect(), 0);
  ASSERT_TRUE(SpinUntil([&] { return Reported({'t', 1}); }));
  EXPECT_TRUE(gauge->IsOpenByHost());
  ASSERT_EQ(device->RequestDisconnect(), 0);
  // The requests are consumed after the reports of the disconnect; a connect asked for before would be dropped.
  ASSERT_TRUE(SpinUntil([&] { return Reported({'t', 0}) && !device->DisconnectRequested(); }));
  EXPECT_EQ(reports, (std::vector<Report>{{'d', 1}, {'t', 1}, {'d', 0}, {'t', 0}}));
  EXPECT_FALSE(gauge->IsOpenByHost());
  // The link can be brought up again.
  ASSERT_EQ(device->RequestConnect(), 0);
  ASSERT_TRUE(SpinUntil([&] { return device->DeviceState() == dsLinked; }));
  EXPECT_EQ(gauge->Opens(), 2);
}

TEST_F(DeviceMonitorTest, LinkThatCannotBeOpenedConsumesTheRequestSilently) {
  Install(R"({"timing":"instant","description":"OTHER-DEVICE"})");
  StartMonitor();
  ASSERT_EQ(device->RequestConnect(), 0);
  ASSERT_TRUE(SpinUntil([&] { return !device->ConnectRequested(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(device->DeviceState(), dsNoLink);
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(device->RequestConnect(), 0);
}

// Block 6 of the first read fails ten times: task error, the old samples stay behind the new raw ones, no reset is
// sent, so the gauge still reports a ready signal and the next poll reads it again.
TEST_F(DeviceMonitorTest, FailingSignalBlockGivesTaskErrorAndIsReadAgain) {
  // Transactions before block 6: reset, query (1), query (1), start, query (3), values, blocks 0..5.
  auto gauge =
      Install(Scenario(R"(,"faults":[{"kind":"crc","command":5,"index":4,"times":10,"after_transactions":12}])", 0));
  SignalSamples atError{}, atReady{};
  onTask = [&](TDevice& d) {
    if (d.SamplingTaskState() == stWaitingForStart && !Reported({'t', 4})) d.RequestStartSampling();
    if (d.SamplingTaskState() == stTaskError) atError = d.Signal();
    if (d.SamplingTaskState() == stSignalReady) atReady = d.Signal();
  };
  StartMonitor();
  ASSERT_EQ(device->RequestConnect(), 0);
  ASSERT_TRUE(SpinUntil([&] { return Reported({'t', 3}); }));
  const std::vector<Report> firstReports(reports.begin(), reports.begin() + 4);
  EXPECT_EQ(firstReports, (std::vector<Report>{{'d', 1}, {'t', 1}, {'t', 4}, {'t', 3}}));
  const auto raw = RawSamples();
  for (int i = 0; i < 6 * kSignalBlockLength; ++i) ASSERT_EQ(atError[i], static_cast<int16_t>(raw[i])) << i;
  for (int i = 6 * kSignalBlockLength; i < kSignalLength; ++i) ASSERT_EQ(atError[i], 0) << i;
  SignalSamples expected;
  for (int i = 0; i < kSignalLength; ++i) expected[i] = static_cast<int16_t>(raw[i]);
  NormalizeSignal(expected);
  EXPECT_EQ(atReady, expected);
}

TEST_F(DeviceMonitorTest, NoReportAfterNotificationsAreDisabled) {
  auto gauge = Install(Scenario({}));
  StartMonitor();
  ASSERT_TRUE(device->TrySetNotifications(false));
  ASSERT_EQ(device->RequestConnect(), 0);
  ASSERT_TRUE(SpinUntil([&] { return device->DeviceState() == dsLinked && device->SamplingTaskState() == 1; }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(reports.empty());
}

// Stopped while commands keep failing: the attempt under way is the last one; nothing more reaches the gauge.
TEST_F(DeviceMonitorTest, DestructionStopsAFailingCommandAfterTheAttemptUnderWay) {
  auto gauge = Install(R"({"timing":"instant","faults":[{"kind":"crc","command":5,"times":1000000000}]})");
  StartMonitor();
  ASSERT_EQ(device->RequestConnect(), 0);
  ASSERT_TRUE(SpinUntil([&] { return gauge->Transactions(5) > 30; }));
  while (!device->TrySetNotifications(false)) QCoreApplication::processEvents();
  const int before = gauge->Transactions(5);
  device.reset();
  EXPECT_LE(gauge->Transactions(5), before + 2);
  EXPECT_FALSE(gauge->IsOpenByHost());
}

// A gauge that has gone silent makes every attempt wait for the read time-out; destruction does not sit out the
// remaining attempts (about 10 s): it ends the command after the attempt under way and closes the link. How long it
// takes is measured by BM_MonitorDestructionWithSilentGauge.
TEST_F(DeviceMonitorTest, DestructionReturnsSoonWhileATransactionWaitsForASilentGauge) {
  auto gauge = Install(R"({"timing":"wire","faults":[{"kind":"silent","command":5,"times":1000000000}]})");
  StartMonitor();
  ASSERT_EQ(device->RequestConnect(), 0);
  ASSERT_TRUE(SpinUntil([&] { return gauge->Transactions(5) >= 2; }));
  while (!device->TrySetNotifications(false)) QCoreApplication::processEvents();
  const int before = gauge->Transactions(5);
  device.reset();
  EXPECT_LE(gauge->Transactions(5), before + 1) << "at most the attempt that had just begun";
  // Closed by the destruction, or (on a machine too busy to end the attempt within the wait) by the abandoned
  // thread as soon as that attempt ends.
  EXPECT_TRUE(SpinUntil([&] { return !gauge->IsOpenByHost(); }));
}

}  // namespace
}  // namespace velk
