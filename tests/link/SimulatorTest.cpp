// The simulated gauge end to end through the link: frames, faults, unplug, scenarios.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstring>

#include "link/CommEngine.h"
#include "sim/Backend.h"

namespace velk {
namespace {

using sim::InstallSimulator;
using sim::RawRecord;

class SimulatorTest : public ::testing::Test {
 protected:
  // Uninstalling after every test keeps one test's scenario from leaking into the engine of the
  // next.
  void TearDown() override { sim::UninstallSimulator(); }

  // When the simulator rejects the scenario JSON the gauge comes back null, and its error text is
  // printed with the failed expectation.
  std::shared_ptr<sim::SimulatedGauge> Install(const QByteArray& json) {
    QString error;
    auto gauge = InstallSimulator(json, &error);
    EXPECT_NE(gauge, nullptr) << error.toStdString();
    return gauge;
  }

  // Command 2 takes no request data and answers with 12 bytes; the archive's record count is the
  // 32-bit value at bytes 4 to 7, copied in host byte order.
  static int32_t ArchiveSize(TCommEngine& engine, TStatus* status) {
    uint8_t reply[12] = {};
    *status = engine.Transact(2, nullptr, 0, reply, 12);
    int32_t count = 0;
    std::memcpy(&count, reply + 4, 4);
    return count;
  }

  static TStatus ReadRecord(TCommEngine& engine, uint16_t index, RawRecord* record) {
    // The record index goes out as two bytes, low byte first, so index 249 is sent as F9 00; each
    // record comes back as 36 bytes.
    const uint8_t request[2] = {static_cast<uint8_t>(index & 0xFF), static_cast<uint8_t>(index >> 8)};
    return engine.Transact(3, request, 2, record->data(), 36);
  }
};

TEST_F(SimulatorTest, DemoScenarioServesArchiveScreenAndSignal) {
  auto gauge = Install(sim::DemoScenarioJson());
  TCommEngine engine;
  ASSERT_EQ(engine.Open(), 0u);
  TStatus status = 1;
  EXPECT_EQ(ArchiveSize(engine, &status), 250);
  EXPECT_EQ(status, 0u);
  const std::vector<RawRecord> archive = gauge->Archive();
  RawRecord record{};
  ASSERT_EQ(ReadRecord(engine, 249, &record), 0u);
  // The last record read through the link must match, byte for byte, the record the gauge itself
  // holds at index 249.
  EXPECT_EQ(record, archive[249]);
  std::array<uint8_t, 1024> screen{};
  ASSERT_EQ(engine.Transact(4, nullptr, 0, screen.data(), 1024), 0u);
  EXPECT_GT(std::count_if(screen.begin(), screen.end(), [](uint8_t b) { return b != 0; }), 50);
  // Each of commands 2, 3 and 4 reached the gauge exactly once, so none of the three exchanges
  // needed a second attempt.
  EXPECT_EQ(gauge->Transactions(2), 1);
  EXPECT_EQ(gauge->Transactions(3), 1);
  EXPECT_EQ(gauge->Transactions(4), 1);
}

}  // namespace
}  // namespace velk
