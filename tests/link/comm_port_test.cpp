// The port: finding the gauge by description, the open sequence and its clean-up, close and the status texts.
#include <gtest/gtest.h>

#include "FakeBackend.h"
#include "link/CommPort.h"

namespace velk {
namespace {

using testing::FakeBackendScope;
using namespace velk::d2xx;

// The description searched for; the cases below vary its case, add a space, extend it or cut it
// short to show that only an exact match counts.
const QByteArray kGauge("VELK-R7");

// One scenario for the device search inside Open: the descriptions the fake lists, the status the
// fake returns for a description query at chosen indices, the status Open must return and the
// index it must open.
struct FindCase {
  const char* name;
  std::vector<QByteArray> devices;
  // Keyed by device index; indices absent from the map answer their description query normally.
  std::map<uint32_t, FT_STATUS> failingQueries;
  FT_STATUS expected;
  int openedIndex;  // -1: nothing opened
};

// Lets gtest print the case name instead of raw struct bytes when a case fails.
void PrintTo(const FindCase& c, std::ostream* os) {
  *os << c.name;
}

class FindDeviceTest : public ::testing::TestWithParam<FindCase> {};

// Called matches a fragment of a recorded call, so "Open(" catches an Open at any index, while
// "Open(1)" checks one index. On success the port must hold whatever handle the fake handed out.
TEST_P(FindDeviceTest, OpensOnlyTheFirstDeviceWithTheExactDescription) {
  FakeBackendScope scope;
  const FindCase& c = GetParam();
  scope.fake->descriptions = c.devices;
  scope.fake->failingQuery = c.failingQueries;
  TCommPort port;
  EXPECT_EQ(port.Open(kGauge), c.expected);
  if (c.openedIndex < 0) {
    EXPECT_FALSE(scope.fake->Called("Open("));
    EXPECT_EQ(port.Handle(), kNoHandle);
  } else {
    EXPECT_TRUE(scope.fake->Called("Open(" + std::to_string(c.openedIndex) + ")"));
    EXPECT_EQ(port.Handle(), scope.fake->nextHandle);
  }
}

// The cases show the rules of the search. Matching is exact (case, a trailing space, a longer or
// shorter name all fail). The lowest matching index wins. A failed query just moves on to the next
// index. If nothing matches, the status of the last query is returned, so an earlier failure is
// overwritten by a later success. A 64-byte description with no terminating zero does not match
// the 7-byte name.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindDeviceTest,
    ::testing::Values(
        FindCase{"NoDevice", {}, {}, FT_DEVICE_NOT_FOUND, -1},
        FindCase{"OnlyOtherDescriptions",
                 {"velk-r7", "VELK-R7 ", "VELK-R7X", "VELK-R", "FT232R USB UART"},
                 {},
                 FT_DEVICE_NOT_FOUND,
                 -1},
        FindCase{"TwoGaugesLowerIndexWins", {"FT232R USB UART", "VELK-R7", "VELK-R7"}, {}, FT_OK, 1},
        FindCase{"FailedQueryIsSkipped", {"VELK-R7", "VELK-R7"}, {{0, FT_DEVICE_NOT_OPENED}}, FT_OK, 1},
        FindCase{"FailedLastQueryIsTheResult", {"other", "other"}, {{1, FT_IO_ERROR}}, FT_IO_ERROR, -1},
        FindCase{"FailedEarlierQueryIsForgotten", {"other", "other"}, {{0, FT_IO_ERROR}}, FT_DEVICE_NOT_FOUND, -1},
        FindCase{"SixtyFourBytesWithoutZero", {QByteArray(64, 'A')}, {}, FT_DEVICE_NOT_FOUND, -1}),
    [](const ::testing::TestParamInfo<FindCase>& info) { return std::string(info.param.name); });

// A description that fills all 64 bytes is compared in full. The 63-byte prefix at index 0 is
// therefore not taken, and FindDevice reports index 1 through its out parameter.
TEST(CommPortTest, DescriptionOfSixtyFourBytesIsComparedWhole) {
  FakeBackendScope scope;
  const QByteArray longName(64, 'Z');
  scope.fake->descriptions = {QByteArray(63, 'Z'), longName};
  TCommPort port;
  int index = -1;
  EXPECT_EQ(port.FindDevice(longName, &index), FT_OK);
  EXPECT_EQ(index, 1);
}

// A failed device count ends Open at once with that status, before any description is queried or
// any device opened.
TEST(CommPortTest, FailedDeviceCountIsTheResult) {
  FakeBackendScope scope;
  scope.fake->countStatus = FT_INSUFFICIENT_RESOURCES;
  scope.fake->descriptions = {kGauge};
  TCommPort port;
  EXPECT_EQ(port.Open(kGauge), FT_INSUFFICIENT_RESOURCES);
  EXPECT_FALSE(scope.fake->Called("ListDeviceDescription"));
  EXPECT_FALSE(scope.fake->Called("Open("));
}

// Open stops querying at the first match, so only index 0 is listed. It then configures the device
// on the fake's handle 77 in this fixed order: latency 2, flow control, then 1000 ms timeouts,
// which the port also records.
TEST(CommPortTest, OpenSetsLatencyFlowControlAndTimeouts) {
  FakeBackendScope scope;
  scope.fake->descriptions = {kGauge};
  TCommPort port;
  // Before Open the recorded timeouts are zero.
  EXPECT_EQ(port.ReadTimeout(), 0u);
  ASSERT_EQ(port.Open(kGauge), FT_OK);
  const std::vector<std::string> expected = {
      "ListDeviceCount",       "ListDeviceDescription(0)",   "Open(0)",
      "SetLatencyTimer(77,2)", "SetFlowControl(77,256,0,0)", "SetTimeouts(77,1000,1000)"};
  EXPECT_EQ(scope.fake->calls, expected);
  EXPECT_EQ(port.ReadTimeout(), 1000u);
  EXPECT_EQ(port.WriteTimeout(), 1000u);
  EXPECT_TRUE(port.IsOpen());
}

// Each parameter is the name of one configuration step that the fake is told to fail.
class OpenStepFailureTest : public ::testing::TestWithParam<const char*> {};

// Whichever step after the library open fails, the port's last backend call closes handle 77. It
// then forgets the handle and returns that step's status.
TEST_P(OpenStepFailureTest, ClosesTheDeviceAndReturnsTheStatus) {
  FakeBackendScope scope;
  scope.fake->descriptions = {kGauge};
  // The fake's failure table is keyed by call name without arguments.
  scope.fake->failing[GetParam()] = FT_OTHER_ERROR;
  TCommPort port;
  EXPECT_EQ(port.Open(kGauge), FT_OTHER_ERROR);
  EXPECT_EQ(scope.fake->calls.back(), "Close(77)");
  EXPECT_EQ(port.Handle(), kNoHandle);
  EXPECT_FALSE(port.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Steps, OpenStepFailureTest,
                         ::testing::Values("SetLatencyTimer", "SetFlowControl", "SetTimeouts"),
                         [](const auto& info) { return std::string(info.param); });

// When the library open itself fails there is no handle to release, and no configuration step is
// tried.
TEST(CommPortTest, FailedLibraryOpenLeavesNoHandleAndClosesNothing) {
  FakeBackendScope scope;
  scope.fake->descriptions = {kGauge};
  scope.fake->failing["Open"] = FT_DEVICE_NOT_OPENED;
  TCommPort port;
  EXPECT_EQ(port.Open(kGauge), FT_DEVICE_NOT_OPENED);
  EXPECT_EQ(port.Handle(), kNoHandle);
  EXPECT_FALSE(scope.fake->Called("Close"));
  EXPECT_FALSE(scope.fake->Called("SetLatencyTimer"));
}

// The clean-up Close is issued even though the fake now reports the device absent, so the handle
// is released rather than leaked.
TEST(CommPortTest, DeviceGoneDuringOpenStillReleasesItsHandle) {
  FakeBackendScope scope;
  scope.fake->descriptions = {kGauge};
  scope.fake->failing["SetFlowControl"] = FT_IO_ERROR;
  scope.fake->present = false;  // the device vanished right after it was opened
  TCommPort port;
  EXPECT_EQ(port.Open(kGauge), FT_IO_ERROR);
  EXPECT_TRUE(scope.fake->Called("Close(77)"));
  EXPECT_EQ(port.Handle(), kNoHandle);
}

// A port that was never opened answers Close with FT_OK and issues no backend call.
TEST(CommPortTest, CloseOnAClosedPortCallsNothing) {
  FakeBackendScope scope;
  TCommPort port;
  EXPECT_EQ(port.Close(), FT_OK);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_TRUE(scope.fake->calls.empty());
}

// Close drops the handle even when the library close fails. A second Close is then a no-op
// returning FT_OK.
TEST(CommPortTest, CloseReturnsTheLibraryStatusAndForgetsTheHandle) {
  FakeBackendScope scope;
  scope.fake->descriptions = {kGauge};
  TCommPort port;
  ASSERT_EQ(port.Open(kGauge), FT_OK);
  scope.fake->failing["Close"] = FT_IO_ERROR;
  EXPECT_EQ(port.Close(), FT_IO_ERROR);
  EXPECT_EQ(port.Handle(), kNoHandle);
  // Clearing the log leaves only what the second Close does for the check below.
  scope.fake->calls.clear();
  EXPECT_EQ(port.Close(), FT_OK);
  EXPECT_TRUE(scope.fake->calls.empty());
}

// IsOpen asks whether the device is still present, not merely whether a handle is held. The handle
// itself is kept, so the destructor still closes it.
TEST(CommPortTest, UnpluggedDeviceIsNotOpenButItsHandleIsReleasedOnDestruction) {
  FakeBackendScope scope;
  scope.fake->descriptions = {kGauge};
  {
    TCommPort port;
    ASSERT_EQ(port.Open(kGauge), FT_OK);
    scope.fake->present = false;
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.Handle(), scope.fake->nextHandle);
  }
  EXPECT_EQ(scope.fake->calls.back(), "Close(77)");
}

// Opening a port whose handle has gone dead first closes that stale handle, then opens again and
// takes the new one.
TEST(CommPortTest, ReopenAfterAnUnplugReleasesTheDeadHandleFirst) {
  FakeBackendScope scope;
  scope.fake->descriptions = {kGauge};
  TCommPort port;
  ASSERT_EQ(port.Open(kGauge), FT_OK);
  scope.fake->goneHandles = {77};  // unplugged and plugged in again
  ASSERT_FALSE(port.IsOpen());
  scope.fake->calls.clear();
  // A different handle number proves below that the port holds the fresh handle, not the dead one.
  scope.fake->nextHandle = 78;
  ASSERT_EQ(port.Open(kGauge), FT_OK);
  EXPECT_TRUE(scope.fake->Called("Close(77)"));
  EXPECT_EQ(port.Handle(), 78);
}

// Leaving the scope must close handle 77 as the last backend call.
TEST(CommPortTest, DestructorClosesAnOpenDevice) {
  FakeBackendScope scope;
  scope.fake->descriptions = {kGauge};
  {
    TCommPort port;
    ASSERT_EQ(port.Open(kGauge), FT_OK);
  }
  EXPECT_EQ(scope.fake->calls.back(), "Close(77)");
}

// Each operation forwards the port's handle and its arguments unchanged. PurgeReceive passes 1 and
// PurgeAll passes 3, the receive and receive-plus-transmit purge masks.
TEST(CommPortTest, OperationsPassTheHandleAndArguments) {
  FakeBackendScope scope;
  scope.fake->descriptions = {kGauge};
  TCommPort port;
  ASSERT_EQ(port.Open(kGauge), FT_OK);
  scope.fake->calls.clear();
  uint32_t count = 0;
  uint8_t buffer[4] = {};
  EXPECT_EQ(port.SetBaudRate(115200), FT_OK);
  EXPECT_EQ(port.SetDataCharacteristics(8, 2, 0), FT_OK);
  EXPECT_EQ(port.SetTimeouts(5, 6), FT_OK);
  EXPECT_EQ(port.PurgeReceive(), FT_OK);
  EXPECT_EQ(port.PurgeAll(), FT_OK);
  EXPECT_EQ(port.Write(buffer, 3, &count), FT_OK);
  EXPECT_EQ(port.Read(buffer, 4, &count), FT_OK);
  const std::vector<std::string> expected = {"SetBaudRate(77,115200)",
                                             "SetDataCharacteristics(77,8,2,0)",
                                             "SetTimeouts(77,5,6)",
                                             "Purge(77,1)",
                                             "Purge(77,3)",
                                             "Write(77,3)",
                                             "Read(77,4)"};
  EXPECT_EQ(scope.fake->calls, expected);
  EXPECT_EQ(port.ReadTimeout(), 1000u);  // SetTimeouts leaves the fields alone
}

// A port without a handle answers IsOpen and Handle without asking the backend anything.
TEST(CommPortTest, IsOpenOnAFreshPortCallsNothing) {
  FakeBackendScope scope;
  TCommPort port;
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.Handle(), kNoHandle);
  EXPECT_TRUE(scope.fake->calls.empty());
}

// Codes 1 to 17 map to fixed texts. Code 0 and every code above 17, up to 0xFFFFFFFF, give an
// empty string.
TEST(CommPortTest, ErrorTexts) {
  const std::pair<uint32_t, const char*> cases[] = {{0, ""},
                                                    {1, "Invalid handle"},
                                                    {2, "Device not found"},
                                                    {3, "Device not opened"},
                                                    {4, "General IO error"},
                                                    {5, "Insufficient resources"},
                                                    {6, "Invalid parameter"},
                                                    {7, "Invalid baud rate"},
                                                    {8, "Device not opened for erase"},
                                                    {9, "Device not opened for write"},
                                                    {10, "Failed to write"},
                                                    {11, "EEPROM read failed"},
                                                    {12, "EEPROM write failed"},
                                                    {13, "EEPROM erase failed"},
                                                    {14, "EEPROM not present"},
                                                    {15, "EEPROM not programmed"},
                                                    {16, "Invalid arguments"},
                                                    {17, "Other error"},
                                                    {18, ""},
                                                    {1000, ""},
                                                    {0xFFFFFFFF, ""}};
  // Streaming the code into the assertion names the failing entry.
  for (const auto& [code, text] : cases) EXPECT_EQ(TCommPort::GetErrorText(code), QString::fromLatin1(text)) << code;
}

// The port keeps the backend it opened with. Installing another backend leaves the open port
// working and closing through the first fake, and only the next Open uses the new one, which lists
// no gauge.
TEST(CommPortTest, OpenPortKeepsItsBackendWhenAnotherIsInstalled) {
  auto first = std::make_shared<testing::FakeBackend>();
  first->descriptions = {kGauge};
  SetBackend(first);
  TCommPort port;
  ASSERT_EQ(port.Open(kGauge), FT_OK);
  SetBackend(MakeEmptyBackend());
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(port.Close(), FT_OK);
  EXPECT_EQ(first->calls.back(), "Close(77)");
  EXPECT_EQ(port.Open(kGauge), FT_DEVICE_NOT_FOUND);  // a new open sees the backend installed now
  // No FakeBackendScope is used here, so the test clears the global backend itself.
  SetBackend(nullptr);
}

}  // namespace
}  // namespace velk
