// The simulated gauge end to end through the link: commands, faults, unplug, scenarios and the environment switch.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/CaseNames.h"
#include "link/CommEngine.h"
#include "link/GaugeCommands.h"
#include "sim/Backend.h"

namespace velk {
namespace {

using sim::InstallSimulator;
using sim::RawRecord;
using namespace velk::d2xx;
using Clock = std::chrono::steady_clock;

// Installs a simulated gauge from a scenario and returns it; on a bad scenario the parser's error
// text is attached to the failed check. EXPECT rather than ASSERT is used because gtest's ASSERT
// needs a void function, and callers get null back.
std::shared_ptr<sim::SimulatedGauge> Install(const QByteArray& json) {
  QString error;
  auto gauge = InstallSimulator(json, &error);
  EXPECT_NE(gauge, nullptr) << error.toStdString();
  return gauge;
}

// Command 2 takes no request and returns 12 bytes; the count is the 32-bit integer at bytes 4 to
// 7, copied in host byte order. The status goes out through the pointer because the return value
// is the count.
int32_t ArchiveSize(TCommEngine& engine, TStatus* status) {
  uint8_t reply[12] = {};
  *status = engine.Transact(2, nullptr, 0, reply, 12);
  int32_t count = 0;
  std::memcpy(&count, reply + 4, 4);
  return count;
}

// The record index goes out as two little-endian bytes, so index 300 becomes {0x2C, 0x01}. The
// 36-byte reply is written straight into the record.
TStatus ReadRecord(TCommEngine& engine, uint16_t index, RawRecord* record) {
  const uint8_t request[2] = {static_cast<uint8_t>(index & 0xFF), static_cast<uint8_t>(index >> 8)};
  return engine.Transact(3, request, 2, record->data(), 36);
}

// Command 5 carries a sub-command as its first request byte; copying the list into a vector gives
// a contiguous buffer to pass.
TStatus Sampling(TCommEngine& engine, std::initializer_list<uint8_t> request, uint8_t* reply, int32_t length) {
  const std::vector<uint8_t> bytes(request);
  return engine.Transact(5, bytes.data(), static_cast<int32_t>(bytes.size()), reply, length);
}

// Sub-command 1 returns the one-byte state. Any failed transaction becomes -1, a value no state
// has, so tests can compare the result with plain state numbers.
int QueryState(TCommEngine& engine) {
  uint8_t state = 0xEE;
  if (Sampling(engine, {1}, &state, 1) != 0) return -1;
  return state;
}

// Three archive entries: one with every field set, one with only time and number so the rest take
// defaults, and one given as the 36 raw bytes in hex.
QByteArray ThreeRecords() {
  return R"({"archive": [
      {"time": "2013-02-28 14:45:30", "number": 12, "transducer": 1, "accuracy": 2, "material": "Сталь",
       "velocity": 5920, "h": 0.01234},
      {"time": "2013-03-01 08:00:00", "number": 13},
      {"hex": "1E2D0E1D020301000000020004414243440000000000000000001027000000000000F03F"}]})";
}

// Uninstalling after each test keeps one test's simulator from serving the next.
class SimulatorTest : public ::testing::Test {
 protected:
  void TearDown() override { sim::UninstallSimulator(); }
};

// The demo scenario must serve 250 records that decode to sane values, plus a screen and a signal
// block. The per-command counters match exactly the transactions made here.
TEST_F(SimulatorTest, DemoScenarioServesAPlausibleArchiveScreenAndSignal) {
  auto gauge = Install(sim::DemoScenarioJson());
  TCommEngine engine;
  ASSERT_EQ(engine.Open(), 0u);
  TStatus status = 1;
  EXPECT_EQ(ArchiveSize(engine, &status), 250);
  EXPECT_EQ(status, 0u);
  const std::vector<RawRecord> archive = gauge->Archive();
  ASSERT_EQ(archive.size(), 250u);
  for (uint16_t i = 0; i < 250; ++i) {
    RawRecord record{};
    ASSERT_EQ(ReadRecord(engine, i, &record), 0u) << i;
    EXPECT_EQ(record, archive[i]);
    // Bytes 3, 4 and 5 are read as day, month and years since 2010; byte 2 must stay below 24.
    const QDate date(2010 + record[5], record[4], record[3]);
    EXPECT_TRUE(date.isValid()) << i;
    EXPECT_LT(record[2], 24);
    // Bytes 6 and 7 form a little-endian record number that counts from 1, so record 0 carries 1.
    EXPECT_EQ(record[6] | (record[7] << 8), i + 1);
    EXPECT_GE(record[12], 1);
    EXPECT_LE(record[12], 13);
    double h = 0;
    std::memcpy(&h, record.data() + 28, 8);
    EXPECT_GE(h, 0.002);
    EXPECT_LE(h, 0.040);
  }
  std::array<uint8_t, 1024> screen{};
  ASSERT_EQ(engine.Transact(4, nullptr, 0, screen.data(), 1024), 0u);
  EXPECT_EQ(screen[0], 0xFF);  // the display frame's top row
  EXPECT_GT(std::count_if(screen.begin(), screen.end(), [](uint8_t b) { return b != 0; }), 100);
  std::array<uint8_t, 1024> block{};
  // Sub-command 4 with block 2 reads one 1024-byte signal block, which must not be all zero.
  ASSERT_EQ(Sampling(engine, {4, 2}, block.data(), 1024), 0u);
  EXPECT_TRUE(std::any_of(block.begin(), block.end(), [](uint8_t b) { return b != 0; }));
  EXPECT_EQ(gauge->Transactions(2), 1);
  EXPECT_EQ(gauge->Transactions(3), 250);
  EXPECT_EQ(gauge->Transactions(4), 1);
  EXPECT_EQ(gauge->Transactions(5), 1);
}

// Each scenario field must be encoded into its exact bytes. The first 18 bytes are compared whole,
// then the 16-bit value at bytes 26 and 27 and the double at bytes 28 to 35.
TEST_F(SimulatorTest, ScenarioRecordsAreBuiltByteForByte) {
  auto gauge = Install(ThreeRecords());
  TCommEngine engine;
  ASSERT_EQ(engine.Open(), 0u);
  RawRecord first{};
  ASSERT_EQ(ReadRecord(engine, 0, &first), 0u);
  const uint8_t head[] = {30, 45, 14, 28, 2, 3, 12, 0, 1, 0, 2, 0, 5, 0xD1, 0xF2, 0xE0, 0xEB, 0xFC};
  EXPECT_EQ(QByteArray(reinterpret_cast<char*>(first.data()), sizeof head),
            QByteArray(reinterpret_cast<const char*>(head), sizeof head));
  EXPECT_EQ(first[26] | (first[27] << 8), 5920);
  double h = 0;
  std::memcpy(&h, first.data() + 28, 8);
  EXPECT_DOUBLE_EQ(h, 0.01234);
  RawRecord raw{};
  // An entry given as hex is served back byte for byte.
  ASSERT_EQ(ReadRecord(engine, 2, &raw), 0u);
  EXPECT_EQ(QByteArray(reinterpret_cast<char*>(raw.data()), 36).toHex().toUpper(),
            QByteArray("1E2D0E1D020301000000020004414243440000000000000000001027000000000000F03F"));
  // Beyond the stored records the gauge stays silent.
  EXPECT_EQ(ReadRecord(engine, 3, &raw), CE_DEVICE_REPLY_ERROR);
  TStatus status = 1;
  EXPECT_EQ(ArchiveSize(engine, &status), 3);
}

// "archive_count" replaces the size the gauge reports, whatever records are stored, and it is
// passed on unchanged even when it is zero, negative or INT32_MIN.
TEST_F(SimulatorTest, ArchiveCountIsReportedAsGiven) {
  for (int32_t count : {0, -1, 5, INT32_MIN}) {
    // Dropping the final brace of the three-record scenario lets one more key be appended. With
    // count 5 the text ends in `], "archive_count": 5}`.
    auto gauge = Install(ThreeRecords().chopped(1) + ", \"archive_count\": " + QByteArray::number(count) + "}");
    TCommEngine engine;
    ASSERT_EQ(engine.Open(), 0u);
    TStatus status = 1;
    EXPECT_EQ(ArchiveSize(engine, &status), count);
    EXPECT_EQ(status, 0u);
  }
}

// Each fault kind hits the first two archive-size transactions and the third succeeds.
// "wrong_command" is the only kind the engine reports as an unexpected reply, and "trailing" extra
// bytes do not make a transaction fail.
TEST_F(SimulatorTest, FaultKindsAsTheLinkSeesThem) {
  const struct {
    const char* kind;
    TStatus expected;
  } cases[] = {{"silent", CE_DEVICE_REPLY_ERROR},
               {"crc", CE_DEVICE_REPLY_ERROR},
               {"wrong_command", CE_NOT_EXPECTED_REPLY},
               {"short", CE_DEVICE_REPLY_ERROR},
               {"trailing", 0}};
  for (const auto& c : cases) {
    auto gauge = Install(QByteArray(R"({"archive_count": 7, "faults": [{"command": 2, "times": 2, "kind": ")") +
                         c.kind + "\"}]}");
    TCommEngine engine;
    ASSERT_EQ(engine.Open(), 0u);
    TStatus status = 1;
    for (int attempt = 0; attempt < 2; ++attempt) {
      ArchiveSize(engine, &status);
      EXPECT_EQ(status, c.expected) << c.kind << " attempt " << attempt;
    }
    EXPECT_EQ(ArchiveSize(engine, &status), 7) << c.kind;
    EXPECT_EQ(status, 0u) << c.kind;
    // Faulted transactions count too, so the counter shows requests the gauge received, not
    // replies that arrived intact.
    EXPECT_EQ(gauge->Transactions(2), 3) << c.kind;
    EXPECT_TRUE(engine.IsOpen()) << c.kind;
  }
}

// A fault tied to record 5 leaves records 4 and 6 alone. Once its ten occurrences are used up,
// record 5 reads back with its true content.
TEST_F(SimulatorTest, FaultOnOneRecordIndexWithRetries) {
  auto gauge =
      Install(R"({"generate": {"count": 8}, "faults": [{"command": 3, "index": 5, "times": 10, "kind": "crc"}]})");
  TCommEngine engine;
  ASSERT_EQ(engine.Open(), 0u);
  RawRecord record{};
  EXPECT_EQ(ReadRecord(engine, 4, &record), 0u);
  for (int attempt = 0; attempt < 10; ++attempt) EXPECT_EQ(ReadRecord(engine, 5, &record), CE_DEVICE_REPLY_ERROR);
  EXPECT_EQ(ReadRecord(engine, 5, &record), 0u);
  EXPECT_EQ(record, gauge->Archive()[5]);
  EXPECT_EQ(ReadRecord(engine, 6, &record), 0u);
}

// For command 5 the fault's index is matched against the sub-command byte, here the start (2). The
// state queries before and after are therefore answered.
TEST_F(SimulatorTest, FaultOnASamplingSubCommand) {
  Install(R"({"faults": [{"command": 5, "index": 2, "kind": "silent"}]})");
  TCommEngine engine;
  ASSERT_EQ(engine.Open(), 0u);
  EXPECT_EQ(QueryState(engine), 1);
  EXPECT_EQ(Sampling(engine, {2}, nullptr, 0), CE_DEVICE_REPLY_ERROR);
  EXPECT_EQ(QueryState(engine), 2);  // the start was carried out although its reply was lost
}

// The gauge unplugs itself after two transactions, so the third fails. From then on the engine
// reports not open and fails reads with FT_IO_ERROR without a transaction, and a new engine cannot
// find the device.
TEST_F(SimulatorTest, UnplugAfterTransactions) {
  auto gauge = Install(R"({"generate": {"count": 3}, "faults": [{"after_transactions": 2, "kind": "unplug"}]})");
  TCommEngine engine;
  ASSERT_EQ(engine.Open(), 0u);
  RawRecord record{};
  EXPECT_EQ(ReadRecord(engine, 0, &record), 0u);
  EXPECT_EQ(ReadRecord(engine, 1, &record), 0u);
  EXPECT_NE(ReadRecord(engine, 2, &record), 0u);
  EXPECT_FALSE(gauge->IsPlugged());
  EXPECT_FALSE(engine.IsOpen());
  EXPECT_EQ(ReadRecord(engine, 2, &record), FT_IO_ERROR);
  TCommEngine second;
  EXPECT_EQ(second.Open(), FT_DEVICE_NOT_FOUND);
  engine.Close();
  // Closing the dead link resets the engine's last error to 0.
  EXPECT_EQ(engine.LastError(), 0u);
}

// Unplug removes only the gauge from the device list, leaving the one other device. Replug makes
// the gauge openable again but does not revive the old handle.
TEST_F(SimulatorTest, UnplugAndReplugFromATest) {
  auto gauge = Install(R"({"other_devices": ["FT232R USB UART"], "generate": {"count": 2}})");
  TCommEngine engine;
  ASSERT_EQ(engine.Open(), 0u);
  gauge->Unplug();
  EXPECT_FALSE(engine.IsOpen());
  uint32_t count = 0;
  ASSERT_EQ(CurrentBackend()->ListDeviceCount(&count), FT_OK);
  EXPECT_EQ(count, 1u);
  gauge->Replug();
  EXPECT_FALSE(engine.IsOpen());  // the handle from before the unplug stays dead
  ASSERT_EQ(engine.Open(), 0u);   // as a monitor does: open again without closing the dead link
  RawRecord record{};
  EXPECT_EQ(ReadRecord(engine, 1, &record), 0u);
  // Opens counts each successful open of the gauge: one before the unplug, one after.
  EXPECT_EQ(gauge->Opens(), 2);
}

// Extra devices are listed before the gauge, so the gauge sits at index 2. They can be opened and
// written to, but reads from them return no bytes. The engine still finds the gauge, passing over
// the entry with a trailing space.
TEST_F(SimulatorTest, OtherDevicesAreListedFirstAndNeverAnswer) {
  Install(R"({"description": "VELK-R7", "other_devices": ["FT232R USB UART", "VELK-R7 "]})");
  auto backend = CurrentBackend();
  uint32_t count = 0;
  ASSERT_EQ(backend->ListDeviceCount(&count), FT_OK);
  ASSERT_EQ(count, 3u);
  char description[kDescriptionSize];
  ASSERT_EQ(backend->ListDeviceDescription(2, description), FT_OK);
  EXPECT_STREQ(description, "VELK-R7");
  FT_HANDLE other = kNoHandle;
  ASSERT_EQ(backend->Open(0, &other), FT_OK);
  // The same frame as badCrc below except its last byte.
  const uint8_t request[] = {0xA4, 0xA4, 0x04, 0x00, 0x02, 0x9A, 0x81, 0x0B};
  uint32_t done = 0;
  EXPECT_EQ(backend->Write(other, request, 8, &done), FT_OK);
  uint8_t reply[20];
  EXPECT_EQ(backend->Read(other, reply, 20, &done), FT_OK);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(backend->Close(other), FT_OK);
  TCommEngine engine;
  EXPECT_EQ(engine.Open(), 0u);
}

// A simulated gauge whose description differs is never opened, and the engine reports the device
// as not found.
TEST_F(SimulatorTest, GaugeWithAnotherDescriptionIsNotFound) {
  auto gauge = Install(R"({"description": "VELK-R8"})");
  TCommEngine engine;
  EXPECT_EQ(engine.Open(), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(gauge->Opens(), 0);
}

// The simulated gauge accepts one open handle at a time; a second open fails until the first
// engine closes.
TEST_F(SimulatorTest, GaugeCanBeOpenedOnceAtATime) {
  Install("{}");
  TCommEngine first, second;
  ASSERT_EQ(first.Open(), 0u);
  EXPECT_EQ(second.Open(), FT_DEVICE_NOT_OPENED);
  first.Close();
  EXPECT_EQ(second.Open(), 0u);
}

// A frame that fails its check gets no reply and is not counted. A record request of 3 bytes, an
// unknown command 9 and signal block 10 are also left unanswered. Command 9 still shows up in its
// counter.
TEST_F(SimulatorTest, DamagedOrUnknownRequestsGetNoAnswer) {
  auto gauge = Install(R"({"generate": {"count": 1}})");
  TCommEngine engine;
  ASSERT_EQ(engine.Open(), 0u);
  const uint8_t badCrc[] = {0xA4, 0xA4, 0x04, 0x00, 0x02, 0x9A, 0x81, 0x0C};
  uint32_t done = 0;
  // Port() gives raw access, so the damaged frame bypasses the engine's own framing.
  ASSERT_EQ(engine.Port().Write(badCrc, 8, &done), FT_OK);
  uint8_t reply[20];
  ASSERT_EQ(engine.Port().Read(reply, 20, &done), FT_OK);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(gauge->TotalTransactions(), 0);
  const uint8_t tooLong[3] = {0, 0, 0};
  EXPECT_EQ(engine.Transact(3, tooLong, 3, reply, 36), CE_DEVICE_REPLY_ERROR);
  EXPECT_EQ(engine.Transact(9, nullptr, 0, nullptr, 0), CE_DEVICE_REPLY_ERROR);
  EXPECT_EQ(Sampling(engine, {4, 10}, nullptr, 1024), CE_DEVICE_REPLY_ERROR);
  EXPECT_EQ(gauge->Transactions(9), 1);
}

// After the baud rate is changed away from what Open set, the gauge receives nothing it can parse:
// no transaction is counted and the state query fails.
TEST_F(SimulatorTest, WrongLineSettingsGarbleTheRequest) {
  auto gauge = Install("{}");
  TCommEngine engine;
  ASSERT_EQ(engine.Open(), 0u);
  ASSERT_EQ(engine.Port().SetBaudRate(9600), FT_OK);
  EXPECT_EQ(QueryState(engine), -1);
  EXPECT_EQ(gauge->TotalTransactions(), 0);
}

// States traced here: 1 before any start, 2 for the two digitising polls after a start, then 3. A
// start in state 3 changes nothing. In state 3, selector 255 yields the two floats, and the reset
// sub-command 3 returns the state to 1.
TEST_F(SimulatorTest, SamplingTaskCycle) {
  auto gauge = Install(R"({"sampling": {"initial_state": 1, "digitise_polls": 2, "ku": 12.5, "un": 1234.5}})");
  TCommEngine engine;
  ASSERT_EQ(engine.Open(), 0u);
  EXPECT_EQ(QueryState(engine), 1);
  ASSERT_EQ(Sampling(engine, {2}, nullptr, 0), 0u);
  EXPECT_EQ(QueryState(engine), 2);
  EXPECT_EQ(QueryState(engine), 2);
  EXPECT_EQ(QueryState(engine), 3);
  EXPECT_EQ(QueryState(engine), 3);
  ASSERT_EQ(Sampling(engine, {2}, nullptr, 0), 0u);  // a start while not waiting changes nothing
  EXPECT_EQ(QueryState(engine), 3);
  uint8_t values[8] = {};
  ASSERT_EQ(Sampling(engine, {4, 255}, values, 8), 0u);
  float ku = 0, un = 0;
  std::memcpy(&ku, values, 4);
  std::memcpy(&un, values + 4, 4);
  EXPECT_FLOAT_EQ(ku, 12.5f);
  EXPECT_FLOAT_EQ(un, 1234.5f);
  ASSERT_EQ(Sampling(engine, {3}, nullptr, 0), 0u);
  EXPECT_EQ(QueryState(engine), 1);
  EXPECT_EQ(gauge->SamplingState(), 1);
}

// The scenario supplies 5120 little-endian 16-bit words, 10240 bytes, which block b serves as
// bytes 1024·b to 1024·b+1023; blocks 0 and 9 are checked. The initial state 7 is reported as
// given.
TEST_F(SimulatorTest, InitialStateAndSignalBlocksFromTheScenario) {
  QByteArray samples;
  for (int i = 0; i < 5120; ++i) {
    // The word wraps at 16 bits; i = 100 gives 700, stored as the bytes 0xBC and 0x02.
    const uint16_t word = static_cast<uint16_t>(i * 7);
    samples += QByteArray(1, static_cast<char>(word & 0xFF)) + QByteArray(1, static_cast<char>(word >> 8));
  }
  // The samples travel in the scenario as a hex string.
  Install(R"({"sampling": {"initial_state": 7, "digitise_polls": 0, "samples": ")" + samples.toHex() + "\"}}");
  TCommEngine engine;
  ASSERT_EQ(engine.Open(), 0u);
  EXPECT_EQ(QueryState(engine), 7);
  for (uint8_t b : {0, 9}) {
    QByteArray block(1024, '\0');
    ASSERT_EQ(Sampling(engine, {4, b}, reinterpret_cast<uint8_t*>(block.data()), 1024), 0u);
    EXPECT_EQ(block, samples.mid(1024 * b, 1024)) << int(b);
  }
  ASSERT_EQ(Sampling(engine, {3}, nullptr, 0), 0u);
  ASSERT_EQ(Sampling(engine, {2}, nullptr, 0), 0u);
  EXPECT_EQ(QueryState(engine), 3);  // no digitising polls: the signal is ready at once
}

// Each invalid scenario is refused with a null gauge and an error naming the key, index or limit
// at fault. Examples include a number above 16 bits, a negative count, zero times, a fractional
// archive_count, a material over 13 characters, or a character outside Windows-1251.
TEST_F(SimulatorTest, ScenarioErrorsNameTheProblem) {
  const struct {
    QByteArray json;
    const char* mentions;
  } cases[] = {
      {"{", "ошибка в JSON"},
      {"[1]", "объект JSON"},
      {R"({"archives": []})", "archives"},
      {R"({"archive": [{"hex": "00"}]})", "archive[0].hex"},
      {R"({"archive": [{"number": 1}]})", "archive[0]"},
      {R"({"archive": [{"time": "28.02.2013"}]})", "archive[0].time"},
      {R"({"archive": [{"time": "2009-12-31 23:59:59"}]})", "2010"},
      {R"({"archive": [{"time": "2013-02-28 14:45:30", "material": "Нержавеющая сталь"}]})", "13"},
      {R"({"archive": [{"time": "2013-02-28 14:45:30", "material": "鋼"}]})", "Windows-1251"},
      {R"({"archive": [{"time": "2013-02-28 14:45:30", "number": 70000}]})", "archive[0].number"},
      {R"({"generate": {"count": -1}})", "generate.count"},
      {R"({"screen": "00"})", "screen"},
      {R"({"sampling": {"samples": "zz"}})", "sampling.samples"},
      {R"({"faults": [{"kind": "explode"}]})", "faults[0].kind"},
      {R"({"faults": [{"kind": "crc", "times": 0}]})", "faults[0].times"},
      {R"({"timing": "fast"})", "timing"},
      {R"({"archive_count": 1.5})", "archive_count"},
      {R"({"other_devices": [1]})", "other_devices[0]"},
  };
  for (const auto& c : cases) {
    QString error;
    EXPECT_EQ(InstallSimulator(c.json, &error), nullptr) << c.json.toStdString();
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.mentions))) << error.toStdString();
  }
}

// The variable is cleared before the simulator is uninstalled, so no test leaves it set for the
// next.
class EnvironmentTest : public SimulatorTest {
 protected:
  void TearDown() override {
    qunsetenv("VELK_R7_SIMULATOR");
    SimulatorTest::TearDown();
  }
};

// "demo" selects the built-in demo scenario; any other value is taken as the path of a scenario
// file.
TEST_F(EnvironmentTest, DemoAndScenarioFile) {
  qputenv("VELK_R7_SIMULATOR", "demo");
  QString error;
  ASSERT_TRUE(sim::InstallBackendFromEnvironment(&error)) << error.toStdString();
  {
    TCommEngine engine;
    ASSERT_EQ(engine.Open(), 0u);
    TStatus status = 1;
    EXPECT_EQ(ArchiveSize(engine, &status), 250);
  }
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("gauge.json"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(ThreeRecords());
  file.close();
  qputenv("VELK_R7_SIMULATOR", path.toLocal8Bit());
  ASSERT_TRUE(sim::InstallBackendFromEnvironment(&error)) << error.toStdString();
  TCommEngine engine;
  ASSERT_EQ(engine.Open(), 0u);
  TStatus status = 1;
  EXPECT_EQ(ArchiveSize(engine, &status), 3);
}

// A missing file and an invalid scenario both fail with an error naming the path. The demo
// installed beforehand no longer answers, so a failed switch leaves no simulated gauge behind.
TEST_F(EnvironmentTest, UnreadableScenarioMeansNoDevice) {
  QTemporaryDir dir;
  const QString broken = dir.filePath(QStringLiteral("broken.json"));
  QFile file(broken);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"({"timing": "slow"})");
  file.close();
  for (const QString& path : {dir.filePath(QStringLiteral("missing.json")), broken}) {
    Install(sim::DemoScenarioJson());
    qputenv("VELK_R7_SIMULATOR", path.toLocal8Bit());
    QString error;
    EXPECT_FALSE(sim::InstallBackendFromEnvironment(&error));
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    TCommEngine engine;
    EXPECT_EQ(engine.Open(), FT_DEVICE_NOT_FOUND);
  }
}

// With the variable unset, the switch installs the USB backend. The Open result depends on the
// machine, so only the simulated gauge's open count is checked.
TEST_F(EnvironmentTest, UnsetMeansTheUsbBridge) {
  auto gauge = Install(sim::DemoScenarioJson());
  qunsetenv("VELK_R7_SIMULATOR");
  EXPECT_TRUE(sim::InstallBackendFromEnvironment());
  TCommEngine engine;
  engine.Open();  // whatever the machine has attached, it is not the simulation
  EXPECT_EQ(gauge->Opens(), 0);
}

TEST_F(SimulatorTest, WireTimingTakesTheTimeOfTheLine) {
  auto gauge = Install(R"({"timing": "wire", "faults": [{"command": 2, "kind": "silent"}]})");
  TCommEngine engine;
  ASSERT_EQ(engine.Open(), 0u);
  // Short time-outs keep the silent transaction from costing a full second.
  ASSERT_EQ(engine.Port().SetTimeouts(60, 60), FT_OK);
  Clock::time_point start = Clock::now();
  EXPECT_EQ(engine.Transact(2, nullptr, 0, nullptr, 12), CE_DEVICE_REPLY_ERROR);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(60));  // a silent gauge costs the read time-out
  // The long read time-out is restored so the 1024-byte screen reply can arrive in full at wire
  // speed.
  ASSERT_EQ(engine.Port().SetTimeouts(1000, 1000), FT_OK);
  start = Clock::now();
  std::array<uint8_t, 1024> screen{};
  EXPECT_EQ(engine.Transact(4, nullptr, 0, screen.data(), 1024), 0u);
  // 1040 bytes of 11 bits at 115200 baud, plus the latency timer.
  EXPECT_GE(Clock::now() - start, gauge->ByteTime() * 1040 + std::chrono::milliseconds(2));
}

// With no "timing" key, ten silent replies in a row use up the fault, and the eleventh request
// succeeds.
TEST_F(SimulatorTest, InstantTimingAnswersSilenceAtOnce) {
  Install(R"({"faults": [{"command": 2, "times": 10, "kind": "silent"}]})");
  TCommEngine engine;
  ASSERT_EQ(engine.Open(), 0u);
  uint8_t reply[12];
  for (int attempt = 0; attempt < 10; ++attempt) {
    EXPECT_EQ(engine.Transact(2, nullptr, 0, reply, 12), CE_DEVICE_REPLY_ERROR);
  }
  EXPECT_EQ(engine.Transact(2, nullptr, 0, reply, 12), 0u);
}

// A worker reads records in a loop while the main thread reads the counters, replaces the archive
// and unplugs the gauge. The worker must stop on its first failure, and that failure must be
// FT_IO_ERROR.
TEST_F(SimulatorTest, WorkerThreadWhileATestInspectsAndUnplugs) {
  auto gauge = Install(R"({"generate": {"count": 300}, "timing": "instant"})");
  // 0xFFFFFFFF marks that the worker has not finished opening yet.
  std::atomic<TStatus> openStatus{0xFFFFFFFF};
  std::atomic<TStatus> lastStatus{0};
  std::atomic<int> records{0};
  std::thread worker([&] {
    TCommEngine engine;
    openStatus = engine.Open();
    if (openStatus != 0) return;
    // Indices wrap at 300, so every read stays inside the generated archive.
    for (uint16_t i = 0;; i = static_cast<uint16_t>((i + 1) % 300)) {
      RawRecord record{};
      const TStatus status = ReadRecord(engine, i, &record);
      lastStatus = status;
      if (status != 0) break;
      ++records;
    }
  });
  while (openStatus == 0xFFFFFFFF || (openStatus == 0 && records < 50)) std::this_thread::yield();
  if (openStatus != 0) {
    worker.join();
    FAIL() << "the worker could not open the gauge: " << openStatus.load();
  }
  EXPECT_GE(gauge->Transactions(3), 50);
  // The archive is replaced with its own content while the worker keeps reading.
  gauge->SetArchive(gauge->Archive());
  gauge->Unplug();
  worker.join();
  EXPECT_EQ(lastStatus.load(), FT_IO_ERROR);
  // Every successful read was counted as a transaction, so the counter cannot fall below the
  // worker's tally.
  EXPECT_GE(gauge->Transactions(3), records.load());
}

// Every request the host sends, with the reply length the host reads: the simulated gauge answers each with
// exactly that many bytes, so a reply one byte longer or shorter than the host expects fails here.
struct CommandCase {
  // Case name, also used for the test name.
  const char* label;
  uint8_t command;
  std::vector<uint8_t> request;
  // Bytes the host reads in reply to this request.
  int32_t replyLength;
};

void PrintTo(const CommandCase& c, std::ostream* os) {
  *os << c.label;
}

class SimulatedGaugeReplies : public ::testing::TestWithParam<CommandCase> {
 protected:
  void TearDown() override { sim::UninstallSimulator(); }
};

// The exact reply length must succeed, and asking for one byte more must fail, because the gauge
// sends no more than that.
TEST_P(SimulatedGaugeReplies, HaveTheLengthTheHostReads) {
  const CommandCase& c = GetParam();
  auto gauge = Install(sim::DemoScenarioJson());
  TCommEngine engine;
  ASSERT_EQ(engine.Open(), 0u);
  // The sampling task answers its signal only once it has digitised one.
  if (c.command == kSamplingTaskCommand && c.request.front() == kSamplingReadSignal) {
    uint8_t none = 0;
    ASSERT_EQ(Sampling(engine, {kSamplingStart}, &none, 0), 0u);
    // Poll the state up to ten times until it reaches 3; the loop body is empty.
    for (int poll = 0; poll < 10 && QueryState(engine) != 3; ++poll) {
    }
  }
  // One spare byte, prefilled with 0xEE, gives the second transaction room for its longer read.
  std::vector<uint8_t> reply(static_cast<size_t>(c.replyLength) + 1, 0xEE);
  EXPECT_EQ(
      engine.Transact(c.command, c.request.data(), static_cast<int32_t>(c.request.size()), reply.data(), c.replyLength),
      0u);
  // One byte more is more than the gauge sends.
  EXPECT_NE(engine.Transact(c.command, c.request.data(), static_cast<int32_t>(c.request.size()), reply.data(),
                            c.replyLength + 1),
            0u);
  engine.Close();
}

// The reply lengths come from the host's command constants, so the simulator is checked against
// what the host expects. Test names are built from the labels.
INSTANTIATE_TEST_SUITE_P(
    Commands, SimulatedGaugeReplies,
    ::testing::Values(CommandCase{"archive size", kArchiveSizeCommand, {}, kArchiveSizeReplyLength},
                      CommandCase{"archive record", kArchiveRecordCommand, {0, 0}, kArchiveRecordReplyLength},
                      CommandCase{"screen", kScreenCommand, {}, kScreenDataSize},
                      CommandCase{
                          "sampling state", kSamplingTaskCommand, {kSamplingQueryState}, kSamplingStateReplyLength},
                      CommandCase{"sampling reset", kSamplingTaskCommand, {kSamplingReset}, 0},
                      CommandCase{"signal values",
                                  kSamplingTaskCommand,
                                  {kSamplingReadSignal, kSamplingValuesSelector},
                                  kSamplingValuesReplyLength},
                      CommandCase{"signal block",
                                  kSamplingTaskCommand,
                                  {kSamplingReadSignal, kSignalBlockCount - 1},
                                  kSignalBlockReplyLength}),
    testing::NameFromLabel<&CommandCase::label>());

}  // namespace
}  // namespace velk
