// Archive download, screen capture and the device monitor through LibFtdiBackend -> libftdi1 -> emulated FT232R
// -> simulated gauge.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstring>

#include "common/SpinUntil.h"
#include "download/download_test_support.h"
#include "service/Device.h"
#include "service/ScreenShot.h"
#include "usb/UsbFixture.h"

namespace velk::testing {
namespace {

// Each test starts on an empty emulated bus with the libftdi backend installed, so the engine
// opened by a test can reach only the bridges that test plugs.
class LibFtdiChainTest : public DownloadFixture {
 protected:
  void SetUp() override {
    // The bus is emptied before the backend is installed, so no bridge left from an earlier test
    // is on it when the backend first looks.
    usbemu::Reset();
    d2xx::SetBackend(d2xx::MakeLibFtdiBackend());
  }
  void TearDown() override {
    // Teardown runs SetUp's steps in reverse: the backend is removed first, then every bridge
    // still on the bus is unplugged.
    d2xx::SetBackend(nullptr);
    usbemu::Reset();
  }

  // The gauge is kept in the fixture so a test can compare what arrived against gauge->Archive()
  // and count its transactions. The bridge gets the default DeviceSetup: vendor 0x0403, product
  // 0x6001, description "VELK-R7".
  std::shared_ptr<usbemu::EmulatedFt232r> Plug(const QByteArray& scenario) {
    gauge = MakeGauge(scenario);
    usbemu::DeviceSetup setup;
    return usbemu::Plug(setup, gauge);
  }

  std::shared_ptr<sim::SimulatedGauge> gauge;
};

// Builds the gauge scenario as JSON text. For example, Archive(40) asks for 40 generated records
// one step of 60 s apart, with the "instant" timing unless another timing such as "wire" is given.
QByteArray Archive(int count, const char* timing = "instant") {
  return QByteArray(R"({"timing":")") + timing + R"(","generate":{"count":)" + QByteArray::number(count) +
         R"(,"start":"2013-02-01 08:00:00","step_s":60}})";
}

// The ASSERT on the size ends the check before the loop can index past run.handed. Each handed
// record must match its raw archive record byte for byte over the raw record's length, in archive
// order.
void ExpectHandedInOrder(const DownloadRun& run, const std::vector<sim::RawRecord>& archive, size_t count) {
  ASSERT_EQ(run.handed.size(), count);
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(std::memcmp(&run.handed[i], archive[i].data(), archive[i].size()), 0) << "record " << i;
  }
}

TEST_F(LibFtdiChainTest, TheWholeArchiveArrivesThroughTheBridge) {
  // Forty records: the record count, the handed records and the transaction count must all come
  // out at 40.
  auto chip = Plug(Archive(40));
  DownloadRun run;
  RunModal(OpenEngine(), run);
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(run.errorCode, 0u);
  EXPECT_EQ(run.readCount, 40);
  ExpectHandedInOrder(run, gauge->Archive(), 40);
  EXPECT_EQ(gauge->Transactions(3), 40) << "no transaction needed a second attempt";
  // One purge of what waits for the host per transaction, besides the open's.
  EXPECT_EQ(chip->Settings().purgesToHost, 1 + 41);
}

// With "wire" timing the gauge's reply bytes do not arrive all at once. BulkIn then sends a
// partial packet only once the latency timer set at open has run out, and the download must still
// deliver every record in order.
TEST_F(LibFtdiChainTest, WireTimingDownloadWorksWithTheLatencyTimer) {
  Plug(Archive(8, "wire"));
  DownloadRun run;
  RunModal(OpenEngine(), run);
  EXPECT_EQ(run.errorCode, 0u);
  ExpectHandedInOrder(run, gauge->Archive(), 8);
}

TEST_F(LibFtdiChainTest, AnUnplugInTheMiddleKeepsTheRecordsReadAndReportsTheLinkError) {
  auto chip = Plug(Archive(30));
  DownloadRun run;
  // The callback unplugs the bridge once 12 records have been handed. The run must then keep
  // exactly those 12, end with a nonzero error code, and report 200 as its last message.
  RunModal(OpenEngine(), run, Recorder(run, [&](TDownloadThread&) {
             if (run.handed.size() == 12) chip->Unplug();
           }));
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(run.handed.size(), 12u);
  EXPECT_NE(run.errorCode, 0u);
  EXPECT_EQ(run.messages.back(), 200);
}

TEST_F(LibFtdiChainTest, TheScreenPictureArrivesInFullPackets) {
  QByteArray screen(1024, '\0');
  // The byte pattern wraps through char, so neighbouring bytes differ and a lost, doubled or
  // shifted byte shows in the comparison. The 1024 bytes span 16 bulk-IN packets of 62 data bytes
  // each plus a remainder of 32.
  for (int i = 0; i < screen.size(); ++i) screen[i] = static_cast<char>(i * 7 + 3);
  // The picture travels hex-encoded inside the scenario JSON.
  auto chip = Plug(R"({"timing":"instant","screen":")" + screen.toHex() + "\"}");
  TCommEngine engine;
  ASSERT_EQ(engine.Open(), 0u);
  ScreenData data{};
  ASSERT_EQ(FetchScreenData(engine, data), 0u);
  // The whole fetched buffer must equal the picture the gauge was given.
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size())), screen);
  engine.Close();
}

TEST_F(LibFtdiChainTest, TheMonitorDeliversASignalAndStopsWithTheBridgeSilent) {
  std::vector<uint16_t> raw(kSignalLength);
  QByteArray samples;
  for (int i = 0; i < kSignalLength; ++i) {
    // Masking to 15 bits keeps every sample non-negative as an int16_t, so the cast when building
    // the expected signal keeps its value. Each sample is appended low byte first.
    raw[i] = static_cast<uint16_t>((i * 37 + 11) & 0x7FFF);
    samples.append(static_cast<char>(raw[i] & 0xFF));
    samples.append(static_cast<char>(raw[i] >> 8));
  }
  // The samples reach the gauge's sampling section hex-encoded, in the same way as the screen
  // picture.
  auto chip = Plug(R"({"timing":"instant","sampling":{"digitise_polls":1,"ku":7.5,"un":2.0,"samples":")" +
                   samples.toHex() + "\"}}");
  auto device = std::make_unique<TDevice>();
  std::optional<SignalSamples> captured;
  device->OnDeviceStateChanged = [](TDevice&) {};
  // Sampling is started whenever the task waits for a start. Only the first ready signal is
  // captured, so later signals cannot overwrite it before the comparison.
  device->OnSamplingTaskStateChanged = [&](TDevice& d) {
    if (d.SamplingTaskState() == stWaitingForStart) d.RequestStartSampling();
    if (d.SamplingTaskState() == stSignalReady && !captured) captured = d.Signal();
  };
  while (!device->TrySetNotifications(true)) QCoreApplication::processEvents();
  // The connection must be accepted at once; the signal then arrives through the callback above
  // while events are spun.
  ASSERT_EQ(device->RequestConnect(), 0);
  ASSERT_TRUE(SpinUntil([&] { return captured.has_value(); }, 20000));
  SignalSamples expected;
  // The expected signal is the same raw samples put through the NormalizeSignal the device's
  // output is compared in.
  for (int i = 0; i < kSignalLength; ++i) expected[i] = static_cast<int16_t>(raw[i]);
  NormalizeSignal(expected);
  EXPECT_EQ(*captured, expected);

  // A bridge that stops answering: every USB call gives up within the port's time-outs, so the polling thread
  // ends after the transaction under way (a write and a read time-out at most) and gives the device back, also
  // when the monitor's stop wait has given up on it first.
  chip->SetStalled(true);
  while (!device->TrySetNotifications(false)) QCoreApplication::processEvents();
  // Destroying the device must end its polling thread. The thread releases the interface, and the
  // bridge must stop being claimed within the 5000 limit even though it never answers again.
  device.reset();
  EXPECT_TRUE(SpinUntil([&] { return !chip->IsClaimed(); }, 5000));
  // A transfer started with libusb's 0 (no time-out) would be recorded as the largest value and
  // fail this bound.
  EXPECT_LE(chip->Settings().longestTimeoutMs, 1000u);
}

}  // namespace
}  // namespace velk::testing
