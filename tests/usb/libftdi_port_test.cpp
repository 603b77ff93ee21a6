// The port and the engine through the real libftdi1 on an emulated FT232R: what the chip is told, which devices are
// found and opened, and what a silent, unplugged or forbidden bridge gives.
#include <gtest/gtest.h>

#include <QThread>

#include "link/CommEngine.h"
#include "link/CommPort.h"
#include "usb/UsbFixture.h"

namespace velk {
namespace {

using namespace velk::d2xx;
using testing::UsbFixture;
using usbemu::ControlRequest;

// All bridges come from UsbFixture's helpers.
class LibFtdiPortTest : public UsbFixture {};

// Keeps only host-to-device requests of one kind. Bit 7 of the request type set marks a read from
// the chip, such as the modem status, and those are left out.
std::vector<ControlRequest> OfKind(const std::vector<ControlRequest>& all, uint8_t request) {
  std::vector<ControlRequest> result;
  for (const ControlRequest& r : all) {
    if (r.request == request && (r.requestType & 0x80) == 0) result.push_back(r);
  }
  return result;
}

TEST_F(LibFtdiPortTest, OpenTellsTheChipTheGaugesLineSettings) {
  auto chip = PlugGauge();
  TCommEngine engine;
  ASSERT_EQ(engine.Open(), 0u);
  const usbemu::ChipSettings settings = chip->Settings();
  // 115200 baud: libftdi's divisor for the FT232R's 3 MHz clock is 26 (115384 baud, within 0.2 %).
  EXPECT_EQ(settings.baudValue, 26);
  // An index of 0 also means bit 0 adds nothing to the fraction code in DecodeBaud.
  EXPECT_EQ(settings.baudIndex, 0);
  EXPECT_EQ(settings.baud, 115384u);
  // 8 | (2 << 11) is 0x1008, the only line property for which the emulated chip passes bytes on to
  // the gauge.
  EXPECT_EQ(settings.lineProperty, 8 | (0 << 8) | (2 << 11)) << "8 data bits, no parity, 2 stop bits";
  EXPECT_EQ(settings.flowControl, 0x0100) << "RTS/CTS";
  EXPECT_EQ(settings.latencyMs, 2);
  EXPECT_LE(settings.longestTimeoutMs, 1000u) << "no USB call may wait longer than the port's time-outs";
  EXPECT_TRUE(chip->IsClaimed());

  // The open ends with a purge of both queues, after the line settings.
  const std::vector<ControlRequest> all = chip->Requests();
  // The two last reset requests must be the two purges, the one towards the line first.
  const auto last = OfKind(all, usbemu::kRequestReset);
  ASSERT_GE(last.size(), 2u);
  EXPECT_EQ(last[last.size() - 2].value, usbemu::kPurgeToLine);
  EXPECT_EQ(last[last.size() - 1].value, usbemu::kPurgeToHost);
  // No other control request may follow the purges; the string reads of the search are not control
  // requests on the emulated bus.
  EXPECT_EQ(all.back().request, usbemu::kRequestReset) << "the purge is the open's last request";

  // Every transaction starts by purging what waits for the host.
  const int purgesBefore = chip->Settings().purgesToHost;
  uint8_t size[12];
  // A transaction must add exactly one purge towards the host and leave the count of purges
  // towards the line unchanged.
  ASSERT_EQ(engine.Transact(2, nullptr, 0, size, 12), 0u);
  EXPECT_EQ(chip->Settings().purgesToHost, purgesBefore + 1);
  EXPECT_EQ(chip->Settings().purgesToLine, settings.purgesToLine);
  engine.Close();
  // Closing the engine must release the interface.
  EXPECT_FALSE(chip->IsClaimed());
}

TEST_F(LibFtdiPortTest, EveryFtdiProductIdAndTheConfiguredPairsAreFound) {
  struct Case {
    uint16_t vendor, product;
    std::string extra;
    bool found;
  };
  // The FTDI vendor id is accepted with any product id; another vendor's pair only when it is
  // configured. The last case expects the pair to be matched despite spaces and capitals, and a
  // malformed entry such as "bad" or "1:2:3" not to stop the valid pair from being used.
  const Case cases[] = {
      {0x0403, 0x6001, "", true},           // FT232R
      {0x0403, 0x6015, "", true},           // FT-X
      {0x0403, 0xF0E9, "", true},           // a maker's own product id under FTDI's vendor id
      {0x0856, 0xAC01, "", false},          // an FT232R with its maker's own ids, not configured
      {0x0856, 0xAC01, "0856:ac01", true},  // configured
      {0x0856, 0xAC01, " 0856 : AC01 ,bad, 1:2:3", true},
  };
  // Each case empties the bus first, so the bridge of an earlier case cannot be the one that is
  // found.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.vendor << ":" << c.product << " extra '" << c.extra << "'");
    usbemu::Reset();
    usbemu::DeviceSetup setup = At(1);
    setup.vendorId = c.vendor;
    setup.productId = c.product;
    auto chip = PlugGauge(1, "instant", setup);
    // The extra ids are set for every case, so a case with an empty text runs with no extra pairs.
    SetExtraUsbIds(ParseUsbIds(c.extra));
    TCommEngine engine;
    // A case that finds its bridge must both open it and claim it; one that does not must leave it
    // unclaimed.
    EXPECT_EQ(engine.Open(), c.found ? FT_OK : FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(chip->IsClaimed(), c.found);
  }
}

TEST_F(LibFtdiPortTest, AnotherFtdiDeviceIsNeverOpenedInTheGaugesPlace) {
  // The other bridge carries FTDI ids but another description, so only its description may decide
  // that it is passed over.
  auto other = usbemu::Plug(At(1, "FT232R USB UART"));
  auto chip = PlugGauge(3, "instant", At(2));
  TCommEngine engine;
  ASSERT_EQ(engine.Open(), 0u);
  EXPECT_TRUE(chip->IsClaimed());
  EXPECT_FALSE(other->IsClaimed());
  // Reading a string descriptor goes through no emulated control transfer, so an empty request
  // list shows the bridge was never set up.
  EXPECT_TRUE(other->Requests().empty()) << "the other bridge was asked for its description only";

  // Without the gauge only the other device remains, and it is not taken.
  engine.Close();
  chip->Unplug();
  // The engine must not fall back to the only remaining FTDI bridge.
  EXPECT_EQ(engine.Open(), FT_DEVICE_NOT_FOUND);
  EXPECT_FALSE(other->IsClaimed());
}

TEST_F(LibFtdiPortTest, TheListedDeviceIsOpenedByItsPlaceWhenTheListShifts) {
  // The other bridge is plugged first, so the gauge is second in the device list and is listed at
  // index 1.
  auto first = usbemu::Plug(At(1, "Other"));
  auto chip = PlugGauge(3, "instant", At(2));
  auto backend = CurrentBackend();
  uint32_t count = 0;
  ASSERT_EQ(backend->ListDeviceCount(&count), FT_OK);
  ASSERT_EQ(count, 2u);
  char description[kDescriptionSize];
  ASSERT_EQ(backend->ListDeviceDescription(1, description), FT_OK);
  EXPECT_STREQ(description, "VELK-R7");

  // The device before the gauge goes away between the search and the open: a fresh index 1 names nothing.
  first->Unplug();
  FT_HANDLE handle = kNoHandle;
  // After the unplug, libusb_get_device_list omits the absent bridge, so a fresh list has only one
  // entry and index 1 would point past it. The open must succeed by finding the gauge at the place
  // it was listed at.
  ASSERT_EQ(backend->Open(1, &handle), FT_OK);
  EXPECT_TRUE(chip->IsClaimed());
  EXPECT_EQ(backend->Close(handle), FT_OK);
}

TEST_F(LibFtdiPortTest, ADifferentDeviceAtTheListedPlaceIsNotOpened) {
  // Port 2 here is the place of the device listed at index 0.
  auto chip = PlugGauge(3, "instant", At(2));
  auto backend = CurrentBackend();
  uint32_t count = 0;
  char description[kDescriptionSize];
  ASSERT_EQ(backend->ListDeviceCount(&count), FT_OK);
  ASSERT_EQ(backend->ListDeviceDescription(0, description), FT_OK);
  // Unplugged and another bridge plugged into the same port before the open.
  chip->Unplug();
  // The stranger sits at the same bus and port as the listed gauge, so its place matches and only
  // its description differs.
  auto stranger = usbemu::Plug(At(2, "Stranger"));
  FT_HANDLE handle = kNoHandle;
  // The open must fail, leave the handle untouched and leave the stranger unclaimed.
  EXPECT_EQ(backend->Open(0, &handle), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(handle, kNoHandle);
  EXPECT_FALSE(stranger->IsClaimed());
}

TEST_F(LibFtdiPortTest, ASilentBridgeEndsReadsAndWritesShortWithinThePortsTimeouts) {
  auto chip = PlugGauge();
  TCommPort port;
  ASSERT_EQ(port.Open("VELK-R7"), 0u);
  // Both values are far below 1000, so each stalled transfer below ends after at most these times.
  ASSERT_EQ(port.SetTimeouts(80, 60), 0u);
  chip->SetStalled(true);

  uint8_t buffer[16];
  // Starting at 99 shows the count is overwritten with 0 rather than left as it was.
  uint32_t received = 99;
  EXPECT_EQ(port.Read(buffer, sizeof buffer, &received), FT_OK) << "a time-out is a short read, not an error";
  EXPECT_EQ(received, 0u);
  uint32_t written = 99;
  EXPECT_EQ(port.Write(buffer, sizeof buffer, &written), FT_OK);
  EXPECT_EQ(written, 0u);
  // A stalled purge is a control transfer that times out and counts as a failure. While the bridge
  // is stalled the port also reports itself as not open.
  EXPECT_NE(port.PurgeReceive(), FT_OK);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_LE(chip->Settings().longestTimeoutMs, 1000u);

  // The bridge answers again: the same handle works.
  chip->SetStalled(false);
  // Nothing was reopened: once the stall ends, the handle opened before works again.
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(port.PurgeReceive(), FT_OK);
  EXPECT_EQ(port.Write(buffer, 4, &written), FT_OK);
  EXPECT_EQ(written, 4u);
}

TEST_F(LibFtdiPortTest, ASilentBridgeFailsTheTransactionAndTheLinkStaysUsable) {
  auto chip = PlugGauge();
  TCommEngine engine;
  ASSERT_EQ(engine.Open(), 0u);
  chip->SetStalled(true);
  uint8_t size[12];
  // With the bridge stalled, the purge that starts every transaction waits out its time-out and
  // the transaction fails with FT_IO_ERROR.
  EXPECT_EQ(engine.Transact(2, nullptr, 0, size, 12), FT_IO_ERROR) << "the purge that starts it times out";
  chip->SetStalled(false);
  // The next transaction on the same open engine succeeds without a reopen.
  EXPECT_EQ(engine.Transact(2, nullptr, 0, size, 12), 0u);
}

TEST_F(LibFtdiPortTest, AnUnpluggedBridgeIsNoLongerOpenAndIsNotFoundAgain) {
  auto chip = PlugGauge();
  TCommEngine engine;
  ASSERT_EQ(engine.Open(), 0u);
  chip->Unplug();
  // An unplugged bridge fails every emulated call with LIBUSB_ERROR_NO_DEVICE, and the engine must
  // report that it is no longer open.
  EXPECT_FALSE(engine.IsOpen());
  uint8_t size[12];
  EXPECT_NE(engine.Transact(2, nullptr, 0, size, 12), 0u);
  engine.Close();
  // The unplugged bridge is no longer present, so the device list skips it and nothing is found.
  EXPECT_EQ(engine.Open(), FT_DEVICE_NOT_FOUND);
}

TEST_F(LibFtdiPortTest, ABridgeThatMayNotBeOpenedIsListedWithoutAccess) {
  usbemu::DeviceSetup setup = At(3);
  setup.accessDenied = true;
  // The emulated chip's Open returns LIBUSB_ERROR_ACCESS while access is denied, and the engine
  // must turn that into FT_DEVICE_NOT_OPENED.
  auto chip = PlugGauge(1, "instant", setup);
  TCommEngine engine;
  EXPECT_EQ(engine.Open(), FT_DEVICE_NOT_OPENED);
  EXPECT_FALSE(chip->IsClaimed());

  std::vector<DeviceInfo> devices;
  ASSERT_EQ(CurrentBackend()->GetDeviceInfoList(&devices), FT_OK);
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].access, DeviceAccess::NoAccess);
  // The location is the bus number, a dash and the ports, here bus 1 and port 3.
  EXPECT_EQ(devices[0].location, "1-3");
  EXPECT_EQ(devices[0].vendorId, 0x0403);

  chip->SetAccessDenied(false);
  // Access is checked again at every open, so lifting the denial lets the same engine open the
  // bridge.
  EXPECT_EQ(engine.Open(), 0u);
}

TEST_F(LibFtdiPortTest, TheDeviceListShowsDescriptionIdsPlaceSerialAndAccess) {
  usbemu::DeviceSetup hub = At(4, "FT232R USB UART");
  // Ports {2, 4} are a port behind a hub, shown as "1-2.4".
  hub.ports = {2, 4};
  hub.productId = 0x6015;
  auto other = usbemu::Plug(hub);
  auto chip = PlugGauge(1, "instant", At(1));
  auto busy = usbemu::Plug(At(5, "Busy one"));
  busy->ClaimByAnotherProgram();
  TCommEngine engine;
  // The list below shows this open's claim as Busy for the gauge.
  ASSERT_EQ(engine.Open(), 0u);  // our own open counts as busy for anyone else

  std::vector<DeviceInfo> devices;
  ASSERT_EQ(CurrentBackend()->GetDeviceInfoList(&devices), FT_OK);
  // The list follows plug order: the hub bridge, the gauge, then the one held by another program.
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].description, "FT232R USB UART");
  EXPECT_EQ(devices[0].productId, 0x6015);
  EXPECT_EQ(devices[0].location, "1-2.4");
  EXPECT_EQ(devices[0].serial, "VK1004");
  EXPECT_EQ(devices[0].access, DeviceAccess::Ok);
  EXPECT_EQ(devices[1].description, "VELK-R7");
  EXPECT_EQ(devices[1].access, DeviceAccess::Busy);
  EXPECT_EQ(devices[2].access, DeviceAccess::Busy);
  // Listing may claim a bridge to check access, but must release it again.
  EXPECT_FALSE(other->IsClaimed()) << "listing gives back what it claimed";
  engine.Close();
  ASSERT_EQ(CurrentBackend()->GetDeviceInfoList(&devices), FT_OK);
  // Once the engine has closed, the gauge's claim is gone and it is listed as Ok.
  EXPECT_EQ(devices[1].access, DeviceAccess::Ok);
}

}  // namespace
}  // namespace velk
