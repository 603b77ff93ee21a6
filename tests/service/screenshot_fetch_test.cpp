// Fetching the gauge's screen over the link, against the simulated gauge.
#include <gtest/gtest.h>

#include <QByteArray>
#include <memory>

#include "link/CommEngine.h"
#include "service/ScreenShot.h"
#include "sim/Backend.h"

namespace velk {
namespace {

// Byte i holds (i * 37 + 11) mod 256, so neighbouring bytes differ (byte 0 is 11, byte 1 is 48)
// and a reply that is shifted, cut short or zeroed would not match.
QByteArray ScreenWithPattern() {
  QByteArray screen(kScreenDataSize, '\0');
  for (int i = 0; i < kScreenDataSize; ++i) screen[i] = static_cast<char>((i * 37 + 11) & 0xFF);
  return screen;
}

// The faults text is spliced into the JSON array as it stands: an empty text gives no faults, and
// several faults must already be joined with commas.
QByteArray ScenarioJson(const QByteArray& faults) {
  return QByteArray(R"({"timing":"instant","screen":")") + ScreenWithPattern().toHex() + R"(","faults":[)" + faults +
         "]}";
}

class ScreenFetch : public ::testing::Test {
 protected:
  // Each test calls this before anything else, so the simulator is in place before the engine
  // opens. A failed ASSERT here returns only from this helper, not from the test.
  void Install(const QByteArray& faults) {
    QString error;
    gauge_ = sim::InstallSimulator(ScenarioJson(faults), &error);
    ASSERT_TRUE(gauge_) << error.toStdString();
    engine_ = std::make_unique<TCommEngine>();
    ASSERT_EQ(engine_->Open(), 0u);
  }
  // The engine is released before the simulator is uninstalled, so it never outlives the gauge it
  // talks to.
  void TearDown() override {
    engine_.reset();
    sim::UninstallSimulator();
  }
  // A buffer filled with 0xEE lets a test check that a failed fetch wrote nothing into the
  // caller's data.
  static ScreenData Marker() {
    ScreenData data;
    data.fill(0xEE);
    return data;
  }

  std::shared_ptr<sim::SimulatedGauge> gauge_;
  std::unique_ptr<TCommEngine> engine_;
};

TEST_F(ScreenFetch, IntactReplyDeliversTheScreenInOneTransaction) {
  Install("");
  ScreenData data{};
  EXPECT_EQ(FetchScreenData(*engine_, data), 0u);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(data.data()), kScreenDataSize), ScreenWithPattern());
  // An intact reply takes exactly one exchange of the screen command, with no retry.
  EXPECT_EQ(gauge_->Transactions(kScreenCommand), 1);
}

TEST_F(ScreenFetch, FirstAttemptFailsSecondSucceeds) {
  // One corrupted reply to command 4 is followed by a good one, so the fetch retries and needs two
  // exchanges.
  Install(R"({"command":4,"times":1,"kind":"crc"})");
  ScreenData data{};
  EXPECT_EQ(FetchScreenData(*engine_, data), 0u);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(data.data()), kScreenDataSize), ScreenWithPattern());
  EXPECT_EQ(gauge_->Transactions(kScreenCommand), 2);
}

TEST_F(ScreenFetch, NineFailuresThenSuccessStillDelivers) {
  // Nine silent replies and then a good one still succeed, which needs at least ten attempts.
  Install(R"({"command":4,"times":9,"kind":"silent"})");
  ScreenData data{};
  EXPECT_EQ(FetchScreenData(*engine_, data), 0u);
  EXPECT_EQ(data[0], static_cast<uint8_t>(ScreenWithPattern()[0]));
  EXPECT_EQ(gauge_->Transactions(kScreenCommand), 10);
}

TEST_F(ScreenFetch, TenFailuresGiveTheLastStatusAndLeaveDataAlone) {
  // Nine silent failures and then one reply to the wrong command make ten failures. The status
  // returned is that last failure's status, and no eleventh attempt is made.
  Install(R"({"command":4,"times":9,"kind":"silent"},{"command":4,"times":1,"kind":"wrong_command"})");
  ScreenData data = Marker();
  EXPECT_EQ(FetchScreenData(*engine_, data), CE_NOT_EXPECTED_REPLY);
  EXPECT_EQ(data, Marker());
  EXPECT_EQ(gauge_->Transactions(kScreenCommand), 10);
}

TEST_F(ScreenFetch, UnpluggedGaugeFailsWithThePortStatus) {
  Install("");
  // The port opened without error in Install, so the unplugged gauge can only make the fetch
  // itself fail.
  gauge_->Unplug();
  ScreenData data = Marker();
  const TStatus status = FetchScreenData(*engine_, data);
  EXPECT_NE(status, 0u);
  EXPECT_LT(status, 0x20000000u);  // the port itself reports the failure
  EXPECT_EQ(data, Marker());
}

}  // namespace
}  // namespace velk
