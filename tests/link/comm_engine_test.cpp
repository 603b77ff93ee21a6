// Frames, reply checks, the open sequence, status texts and the CRC of the link.
#include <gtest/gtest.h>

#include <boost/crc.hpp>
#include <random>

#include "FakeBackend.h"
#include "link/CommEngine.h"

namespace velk {
namespace {

using testing::FakeBackendScope;
using namespace velk::d2xx;

// Turns hex text written with spaces, such as "A4 A4 04 00", into bytes by stripping the spaces
// before decoding.
QByteArray Hex(const char* text) {
  return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// A well-formed reply to command 2: two B8 start bytes, then length 0x10 = 16, which counts
// everything from offset 4 (the command, 12 data bytes, the A3 end marker and 2 CRC bytes), 20
// bytes in all.
const QByteArray kSizeReply = Hex("B8 B8 10 00 02 00 00 00 00 03 00 00 00 00 00 00 00 A3 57 4B");

class EngineTest : public ::testing::Test {
 protected:
  // The single attached device is opened once per test and the call log is then cleared, so each
  // test sees only the calls its own steps make; the fake hands out handle 77.
  void SetUp() override {
    scope_.fake->descriptions = {"VELK-R7"};
    ASSERT_EQ(engine_.Open(), 0u);
    fake().calls.clear();
  }
  testing::FakeBackend& fake() { return *scope_.fake; }

  // Sends one request and serves `reply` as what arrives within the read time-out.
  TStatus Exchange(uint8_t command, const QByteArray& reply, int32_t replyLength, uint8_t* buffer) {
    // Stale output and input are cleared first, and the reply is loaded only after SendFrame, so
    // ReceiveFrame reads exactly these bytes; a failed send returns its status without reading.
    fake().written.clear();
    scope_.fake->toRead.clear();
    const TStatus sent = engine_.SendFrame(command, nullptr, 0);
    if (sent != 0) return sent;
    fake().toRead = reply;
    return engine_.ReceiveFrame(command, buffer, replyLength);
  }

  FakeBackendScope scope_;
  TCommEngine engine_;
};

TEST(Crc16Test, CheckValueAndTableEntries) {
  const QByteArray check("123456789");
  // 0xBB3D is the standard CRC-16/ARC check value over "123456789"; an empty input returns the
  // zero initial value.
  EXPECT_EQ(Crc16(reinterpret_cast<const uint8_t*>(check.constData()), 9), 0xBB3D);
  EXPECT_EQ(Crc16(nullptr, 0), 0);
  const uint8_t one = 1, high = 0x80, all = 0xFF;
  // A one-byte input returns the table entry for that byte, here the entries for 1, 0x80 and 0xFF.
  EXPECT_EQ(Crc16(&one, 1), 0xC0C1);
  EXPECT_EQ(Crc16(&high, 1), 0xA001);
  EXPECT_EQ(Crc16(&all, 1), 0x4040);
  const uint8_t command2[] = {0x02, 0x9A};
  // Command 2 followed by the 9A end marker gives 0x0B81, which the request frame carries low byte
  // first as 81 0B.
  EXPECT_EQ(Crc16(command2, 2), 0x0B81);
}

TEST(Crc16Test, AgreesWithBoostCrc16OverRandomData) {
  // A fixed seed keeps the 200 random buffers, each 0 to 5000 bytes long, the same on every run.
  std::mt19937 random(20130228);
  std::uniform_int_distribution<int> byte(0, 255), length(0, 5000);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> data(static_cast<size_t>(length(random)));
    for (uint8_t& b : data) b = static_cast<uint8_t>(byte(random));
    boost::crc_16_type reference;
    reference.process_bytes(data.data(), data.size());
    ASSERT_EQ(Crc16(data.data(), static_cast<int>(data.size())), reference.checksum()) << "length " << data.size();
  }
}

TEST_F(EngineTest, RequestFrames) {
  // Request frames are A4 A4, a two-byte little-endian length, the command, its data, the 9A end
  // marker and the CRC of command through marker; with no data the length is 4, with two data
  // bytes it is 6.
  const struct {
    uint8_t command;
    QByteArray data;
    QByteArray frame;
  } cases[] = {
      {2, {}, Hex("A4 A4 04 00 02 9A 81 0B")},
      {3, Hex("00 00"), Hex("A4 A4 06 00 03 00 00 9A 80 2F")},
      {3, Hex("01 00"), Hex("A4 A4 06 00 03 01 00 9A D1 EF")},
      {5, Hex("01"), Hex("A4 A4 05 00 05 01 9A 91 FA")},
  };
  for (const auto& c : cases) {
    fake().written.clear();
    EXPECT_EQ(engine_.SendFrame(c.command, reinterpret_cast<const uint8_t*>(c.data.constData()),
                                static_cast<int32_t>(c.data.size())),
              0u);
    EXPECT_EQ(fake().written.toHex(' '), c.frame.toHex(' '));
  }
}

TEST_F(EngineTest, LargestRequestFillsTheFrameBuffer) {
  // 4088 data bytes is the most a frame holds: 4 header bytes plus a length of 4092 (command,
  // data, marker and CRC) fill 4096 bytes, and 4092 is 0x0FFC, sent as FC 0F.
  const QByteArray data(4088, '\x5A');
  ASSERT_EQ(engine_.SendFrame(9, reinterpret_cast<const uint8_t*>(data.constData()), 4088), 0u);
  const QByteArray& frame = fake().written;
  ASSERT_EQ(frame.size(), 4096);
  EXPECT_EQ(static_cast<uint8_t>(frame[2]), 0xFC);
  EXPECT_EQ(static_cast<uint8_t>(frame[3]), 0x0F);
  // Running the CRC over the covered bytes together with the appended CRC, low byte first, yields
  // 0, which checks everything from offset 4 in one pass.
  EXPECT_EQ(Crc16(reinterpret_cast<const uint8_t*>(frame.constData()) + 4, 4092), 0);
}

TEST_F(EngineTest, IntactReplyDeliversItsData) {
  uint8_t buffer[12] = {};
  EXPECT_EQ(Exchange(2, kSizeReply, 12, buffer), 0u);
  // Only the 12 data bytes that follow the command byte at offset 4 are copied out.
  EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buffer), 12), kSizeReply.mid(5, 12));
  // The engine asks for the reply length plus 8 framing bytes, 12 + 8 = 20.
  EXPECT_EQ(fake().calls.back(), "Read(77,20)");
  EXPECT_EQ(engine_.LastError(), 0u);
}

TEST_F(EngineTest, IntactReplyWithoutBufferIsCheckedAndDropped) {
  EXPECT_EQ(Exchange(2, kSizeReply, 12, nullptr), 0u);
  QByteArray damaged = kSizeReply;
  // Byte 9 is a data byte; even with no buffer to fill, the CRC is still checked and the altered
  // reply is refused.
  damaged[9] = '\x04';
  EXPECT_EQ(Exchange(2, damaged, 12, nullptr), CE_DEVICE_REPLY_ERROR);
}

TEST_F(EngineTest, ReplyChecks) {
  QByteArray secondByte = kSizeReply;
  secondByte[1] = '\xB9';
  QByteArray firstByte = kSizeReply;
  firstByte[0] = '\xB9';
  QByteArray lengthBelowFour = kSizeReply;
  lengthBelowFour[2] = '\x03';
  QByteArray lengthTooLong = kSizeReply;
  lengthTooLong[2] = '\x11';
  QByteArray wrongEnd = kSizeReply;
  wrongEnd[17] = '\xA2';
  // The intact kSizeReply counts as an unexpected reply when the command or length asked for
  // differs; damage or a short read counts as a reply error. Asking for 11 bytes reads only 19,
  // fewer than its length field claims, while asking for 13 finds a whole but shorter frame.
  const struct {
    const char* name;
    uint8_t command;
    QByteArray reply;
    int32_t replyLength;
    TStatus expected;
  } cases[] = {
      {"other command", 3, kSizeReply, 12, CE_NOT_EXPECTED_REPLY},
      {"one byte fewer asked", 2, kSizeReply, 11, CE_DEVICE_REPLY_ERROR},
      {"one byte more asked", 2, kSizeReply, 13, CE_NOT_EXPECTED_REPLY},
      {"nothing arrives", 2, {}, 12, CE_DEVICE_REPLY_ERROR},
      {"seven bytes", 2, kSizeReply.left(7), 12, CE_DEVICE_REPLY_ERROR},
      {"first byte", 2, firstByte, 12, CE_DEVICE_REPLY_ERROR},
      {"second byte", 2, secondByte, 12, CE_DEVICE_REPLY_ERROR},
      {"length below 4", 2, lengthBelowFour, 12, CE_DEVICE_REPLY_ERROR},
      {"length beyond received", 2, lengthTooLong, 12, CE_DEVICE_REPLY_ERROR},
      {"end marker", 2, wrongEnd, 12, CE_DEVICE_REPLY_ERROR},
  };
  for (const auto& c : cases) {
    uint8_t buffer[16];
    // Filling the buffer with 0xEE shows that no failing case writes into it, so data is copied
    // out only after every check passes.
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(Exchange(c.command, c.reply, c.replyLength, buffer), c.expected) << c.name;
    // Each returned status is also kept as LastError.
    EXPECT_EQ(engine_.LastError(), c.expected) << c.name;
    EXPECT_TRUE(std::all_of(buffer, buffer + 16, [](uint8_t b) { return b == 0xEE; })) << c.name << ": buffer touched";
  }
}

TEST_F(EngineTest, EveryFlippedBitFromOffsetFourIsAReplyError) {
  // Offsets 4 to 19 lie under the CRC. A flipped command bit gives a reply error, not an
  // unexpected reply, so the CRC is checked before the command is compared.
  for (int offset = 4; offset < kSizeReply.size(); ++offset) {
    for (int bit = 0; bit < 8; ++bit) {
      QByteArray damaged = kSizeReply;
      damaged[offset] = static_cast<char>(damaged[offset] ^ (1 << bit));
      EXPECT_EQ(Exchange(2, damaged, 12, nullptr), CE_DEVICE_REPLY_ERROR) << offset << "/" << bit;
    }
  }
}

TEST_F(EngineTest, TransactDiscardsStaleBytesThenSendsAndReads) {
  // Without the purge, these three stale bytes would sit ahead of the reply; the purge with mask 1
  // drops them before the 8-byte request is written.
  fake().toRead = Hex("B8 B8 A3");  // left over from an earlier exchange
  fake().replyOnWrite = kSizeReply;
  fake().written.clear();
  uint8_t buffer[12] = {};
  EXPECT_EQ(engine_.Transact(2, nullptr, 0, buffer, 12), 0u);
  const std::vector<std::string> expected = {"Purge(77,1)", "Write(77,8)", "Read(77,20)"};
  EXPECT_EQ(fake().calls, expected);
  EXPECT_EQ(fake().written, Hex("A4 A4 04 00 02 9A 81 0B"));
  // Data byte 4 is the 03 at reply offset 9.
  EXPECT_EQ(buffer[4], 3);
}

TEST_F(EngineTest, TrailingBytesAreDiscardedByTheNextTransaction) {
  // Three extra bytes follow the reply. They stay queued after the first transaction and are
  // removed by the second one's purge, so its reply still parses.
  fake().replyOnWrite = kSizeReply + Hex("00 B8 B8");
  uint8_t buffer[12] = {};
  EXPECT_EQ(engine_.Transact(2, nullptr, 0, buffer, 12), 0u);
  EXPECT_EQ(engine_.Transact(2, nullptr, 0, buffer, 12), 0u);
}

TEST_F(EngineTest, TransactStopsAtTheFirstFailingStep) {
  // The failing step's own status is returned as it is, and nothing after that step is called.
  fake().failing["Purge"] = FT_IO_ERROR;
  EXPECT_EQ(engine_.Transact(2, nullptr, 0, nullptr, 12), FT_IO_ERROR);
  EXPECT_FALSE(fake().Called("Write"));
  fake().failing.clear();
  fake().failing["Write"] = FT_FAILED_TO_WRITE_DEVICE;
  fake().calls.clear();
  EXPECT_EQ(engine_.Transact(2, nullptr, 0, nullptr, 12), FT_FAILED_TO_WRITE_DEVICE);
  EXPECT_EQ(engine_.LastError(), FT_FAILED_TO_WRITE_DEVICE);
  EXPECT_FALSE(fake().Called("Read"));
  EXPECT_FALSE(fake().Called("Close"));  // a failed transaction leaves the link open
}

// Request and reply counts must lie within 0 to 4088, the data a 4096-byte frame can carry. Any
// other count, or a positive request count with no data, is refused with FT_INVALID_PARAMETER, and
// in the loop no backend call is made.
TEST_F(EngineTest, CountsBeyondTheFrameBufferAreRefusedUntouched) {
  uint8_t reply[8] = {};
  const uint8_t data[1] = {0};
  const struct {
    int32_t requestCount;
    int32_t replyLength;
  } cases[] = {{4089, 0}, {-1, 0}, {0, 4089}, {0, -9}};
  for (const auto& c : cases) {
    fake().calls.clear();
    EXPECT_EQ(engine_.Transact(2, data, c.requestCount, reply, c.replyLength), FT_INVALID_PARAMETER);
    EXPECT_TRUE(fake().calls.empty());
  }
  EXPECT_EQ(engine_.Transact(2, nullptr, 3, reply, 0), FT_INVALID_PARAMETER);
}

TEST(CommEngineTest, OpenSequence) {
  FakeBackendScope scope;
  // The first device's description does not match, so after reading both descriptions Open picks
  // index 1, the one listed as VELK-R7.
  scope.fake->descriptions = {"FT232R USB UART", "VELK-R7"};
  TCommEngine engine;
  ASSERT_EQ(engine.Open(), 0u);
  // After the open, the port is set to 2 ms latency, 1000 ms read and write time-outs, 115200 baud
  // and the data characteristics 8, 2, 0, and it ends with a purge using mask 3.
  const std::vector<std::string> expected = {"ListDeviceCount",
                                             "ListDeviceDescription(0)",
                                             "ListDeviceDescription(1)",
                                             "Open(1)",
                                             "SetLatencyTimer(77,2)",
                                             "SetFlowControl(77,256,0,0)",
                                             "SetTimeouts(77,1000,1000)",
                                             "SetBaudRate(77,115200)",
                                             "SetDataCharacteristics(77,8,2,0)",
                                             "Purge(77,3)"};
  EXPECT_EQ(scope.fake->calls, expected);
  EXPECT_TRUE(engine.IsOpen());
}

TEST(CommEngineTest, FailedOpenStepClosesThePortAndIsTheLastError) {
  // FT_INVALID_BAUD_RATE only marks the failing step. Whichever step fails, Open returns its
  // status, stores it as LastError and closes the handle it had opened.
  for (const char* step : {"SetBaudRate", "SetDataCharacteristics", "Purge"}) {
    FakeBackendScope scope;
    scope.fake->descriptions = {"VELK-R7"};
    scope.fake->failing[step] = FT_INVALID_BAUD_RATE;
    TCommEngine engine;
    EXPECT_EQ(engine.Open(), FT_INVALID_BAUD_RATE) << step;
    EXPECT_EQ(engine.LastError(), FT_INVALID_BAUD_RATE) << step;
    EXPECT_EQ(scope.fake->calls.back(), "Close(77)") << step;
    EXPECT_FALSE(engine.IsOpen()) << step;
  }
}

TEST(CommEngineTest, MissingGaugeIsDeviceNotFound) {
  FakeBackendScope scope;
  TCommEngine engine;
  // With no device listed the engine reports FT_DEVICE_NOT_FOUND, and LinkErrorText puts a Russian
  // heading and a carriage return before the engine's error text.
  EXPECT_EQ(engine.Open(), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(engine.LastError(), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(LinkErrorText(engine.LastError()), QString::fromUtf8("Ошибка связи:\rCommPort error: Device not found"));
}

TEST(CommEngineTest, CloseStoresThePortStatus) {
  FakeBackendScope scope;
  scope.fake->descriptions = {"VELK-R7"};
  TCommEngine engine;
  // Closing an engine that was never opened makes no backend call and leaves LastError at 0.
  engine.Close();
  EXPECT_EQ(engine.LastError(), 0u);
  EXPECT_TRUE(scope.fake->calls.empty());
  ASSERT_EQ(engine.Open(), 0u);
  scope.fake->failing["Close"] = FT_IO_ERROR;
  // A failing close still leaves the engine closed and keeps the port status as LastError.
  engine.Close();
  EXPECT_EQ(engine.LastError(), FT_IO_ERROR);
  EXPECT_FALSE(engine.IsOpen());
}

TEST(CommEngineTest, FreeingAnOpenEngineClosesTheDevice) {
  FakeBackendScope scope;
  scope.fake->descriptions = {"VELK-R7"};
  {
    TCommEngine engine;
    ASSERT_EQ(engine.Open(), 0u);
  }
  // The destructor closes the handle that is still open.
  EXPECT_EQ(scope.fake->calls.back(), "Close(77)");
}

TEST(CommEngineTest, ErrorTexts) {
  // Codes below 0x20000000 are port statuses, named after "CommPort error: " when known (2 and 17
  // here) and blank otherwise, including 0 and 18. Codes from 0x20000000 up are engine errors, and
  // only the two reply errors have a text.
  const std::pair<TStatus, const char*> cases[] = {{0, "CommPort error: "},
                                                   {2, "CommPort error: Device not found"},
                                                   {17, "CommPort error: Other error"},
                                                   {18, "CommPort error: "},
                                                   {0x1FFFFFFF, "CommPort error: "},
                                                   {0x20000000, "CommEngine error: "},
                                                   {CE_DEVICE_REPLY_ERROR, "CommEngine error: device reply error"},
                                                   {CE_NOT_EXPECTED_REPLY, "CommEngine error: not expected reply"},
                                                   {0x20000003, "CommEngine error: "},
                                                   {0xFFFFFFFF, "CommEngine error: "}};
  for (const auto& [code, text] : cases) EXPECT_EQ(TCommEngine::GetErrorText(code), QString::fromLatin1(text)) << code;
}

}  // namespace
}  // namespace velk
