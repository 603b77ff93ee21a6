#pragma once
// The link over the real libftdi1 on the emulated USB bus: LibFtdiBackend -> libftdi1 -> emulated FT232R ->
// simulated gauge.
#include <gtest/gtest.h>

#include <memory>

#include "link/D2xx.h"
#include "sim/Simulator.h"
#include "usb_emulation/EmulatedUsb.h"

namespace velk::testing {

inline std::shared_ptr<sim::SimulatedGauge> MakeGauge(const QByteArray& json) {
  QString error;
  std::optional<sim::Scenario> scenario = sim::ParseScenario(json, &error);
  EXPECT_TRUE(scenario.has_value()) << error.toStdString();
  return std::make_shared<sim::SimulatedGauge>(scenario ? *scenario : sim::Scenario{});
}

class UsbFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    usbemu::Reset();
    d2xx::SetExtraUsbIds({});
    d2xx::SetBackend(d2xx::MakeLibFtdiBackend());
  }
  void TearDown() override {
    d2xx::SetBackend(nullptr);
    d2xx::SetExtraUsbIds({});
    usbemu::Reset();
  }

  // A bridge at USB port `port` of bus 1.
  static usbemu::DeviceSetup At(uint8_t port, const std::string& product = "VELK-R7") {
    usbemu::DeviceSetup setup;
    setup.ports = {port};
    setup.product = product;
    setup.serial = "VK" + std::to_string(1000 + port);
    return setup;
  }

  // A gauge behind a bridge, with `records` generated archive records.
  std::shared_ptr<usbemu::EmulatedFt232r> PlugGauge(int records = 5, const char* timing = "instant",
                                                    usbemu::DeviceSetup setup = At(1)) {
    gauge = MakeGauge(QByteArray(R"({"timing":")") + timing + R"(","generate":{"count":)" +
                      QByteArray::number(records) + R"(,"start":"2013-02-01 08:00:00","step_s":60,"first_number":1}})");
    return usbemu::Plug(std::move(setup), gauge);
  }

  std::shared_ptr<sim::SimulatedGauge> gauge;
};

}  // namespace velk::testing
