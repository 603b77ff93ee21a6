/*
 * Frames commands to the device and checks its replies over a TCommPort. Open brings up the port
 * with fixed line settings and leaves it closed on any failure. Transact is the usual entry point:
 * it validates sizes, purges pending input, sends a frame through SendFrame, and has ReceiveFrame
 * read and check the reply through CheckReply, logging failures with LogFailedReply. Both frames
 * are built in fixed 4096-byte heap buffers, and every step stores its status in lastError_, which
 * Transact returns. The free functions at the end turn a status into the user-facing error text.
 */
#include "link/CommEngine.h"

#include <cstring>

#include "link/LinkLog.h"

namespace velk {

namespace {

constexpr uint8_t kRequestMark = 0xA4;
constexpr uint8_t kRequestEnd = 0x9A;
constexpr uint8_t kReplyMark = 0xB8;
constexpr uint8_t kReplyEnd = 0xA3;
constexpr int32_t kFrameOverhead = 8;
// Eight framing bytes leave 4088 data bytes for one 4096-byte frame.
constexpr int32_t kMaxData = 4096 - kFrameOverhead;
constexpr char kDeviceDescription[] = "VELK-R7";
constexpr uint32_t kBaudRate = 115200;

// DataCountFits accepts data counts from 0 to 4088 inclusive.
bool DataCountFits(int32_t count) {
  return count >= 0 && count <= kMaxData;
}

}  // namespace

TCommEngine::TCommEngine()
    : port_(std::make_unique<TCommPort>()),
      SendBuffer(std::make_unique<std::array<uint8_t, 4096>>()),
      ReceiveBuffer(std::make_unique<std::array<uint8_t, 4096>>()) {}

TCommEngine::~TCommEngine() = default;

// Each setup step runs only if every earlier one returned 0.
TStatus TCommEngine::Open() {
  TStatus status = port_->Open(QByteArray(kDeviceDescription));
  if (status == 0) status = port_->SetBaudRate(kBaudRate);
  if (status == 0) status = port_->SetDataCharacteristics(d2xx::FT_BITS_8, d2xx::FT_STOP_BITS_2, d2xx::FT_PARITY_NONE);
  if (status == 0) status = port_->PurgeAll();
  // A handle exists here only if the open itself succeeded, so the warning names a failure in the
  // later line setup.
  if (status != 0 && port_->Handle() != d2xx::kNoHandle) {
    qCWarning(lcLink).noquote() << "the line of the opened port was not set up:" << GetErrorText(status);
  }
  if (status != 0) {
    if (port_->IsOpen()) port_->Close();
    // An unplugged device still holds its handle: a failed open must leave the port closed.
    if (port_->Handle() != d2xx::kNoHandle) port_->Close();
  }
  lastError_ = status;
  return status;
}

void TCommEngine::Close() {
  lastError_ = port_->Close();
}

bool TCommEngine::IsOpen() {
  return port_->IsOpen();
}

TStatus TCommEngine::SendFrame(uint8_t command, const uint8_t* data, int32_t count) {
  // The buffers hold one frame of at most 4096 bytes; a larger request would write past them.
  if (!DataCountFits(count) || (count > 0 && data == nullptr)) return lastError_ = d2xx::FT_INVALID_PARAMETER;
  uint8_t* frame = SendBuffer->data();
  // The length field counts the command byte, the data, the end mark and the two CRC bytes. For
  // count = 10 it holds 14, and the whole frame is 18 bytes.
  const uint16_t length = static_cast<uint16_t>(count + 4);
  frame[0] = kRequestMark;
  frame[1] = kRequestMark;
  // The length is stored low byte first, like the CRC below.
  frame[2] = static_cast<uint8_t>(length & 0xFF);
  frame[3] = static_cast<uint8_t>(length >> 8);
  frame[4] = command;
  if (count > 0) std::memcpy(frame + 5, data, static_cast<size_t>(count));
  frame[5 + count] = kRequestEnd;
  // The CRC covers the command byte, the data and the end mark, which is count + 2 bytes.
  const uint16_t crc = Crc16(frame + 4, count + 2);
  frame[6 + count] = static_cast<uint8_t>(crc & 0xFF);
  frame[7 + count] = static_cast<uint8_t>(crc >> 8);
  uint32_t written = 0;  // a short write shows as a missing reply, so the count is not examined
  lastError_ = port_->Write(frame, static_cast<uint32_t>(count + kFrameOverhead), &written);
  return lastError_;
}

TStatus TCommEngine::ReceiveFrame(uint8_t command, uint8_t* replyBuffer, int32_t replyLength) {
  if (!DataCountFits(replyLength)) return lastError_ = d2xx::FT_INVALID_PARAMETER;
  uint8_t* frame = ReceiveBuffer->data();
  uint32_t received = 0;
  // Worked example: replyLength 2 asks for 10 bytes, whose declared length must then be 6.
  const auto wanted = static_cast<uint32_t>(replyLength + kFrameOverhead);
  TStatus status = port_->Read(frame, wanted, &received);
  const char* fault = nullptr;
  if (status == 0) status = CheckReply(command, frame, static_cast<int32_t>(received), replyLength, &fault);
  // A short read is logged together with whatever status the read or the check produced.
  if (status != 0 || received < wanted) LogFailedReply(command, status, fault, received, wanted);
  // Data is copied out only on success; a null replyBuffer discards the reply data.
  if (status == 0 && replyBuffer != nullptr && replyLength > 0) {
    std::memcpy(replyBuffer, frame + 5, static_cast<size_t>(replyLength));
  }
  lastError_ = status;
  return status;
}

TStatus TCommEngine::CheckReply(uint8_t command, const uint8_t* frame, int32_t received, int32_t replyLength,
                                const char** fault) {
  const auto failed = [fault](TStatus status, const char* check) {
    *fault = check;
    return status;
  };
  // The checks run in this order because later ones index the frame: received ≥ 8 must hold before
  // frame[received − 3] is read.
  if (received < kFrameOverhead) return failed(CE_DEVICE_REPLY_ERROR, "shorter than a frame");
  if (frame[0] != kReplyMark || frame[1] != frame[0]) return failed(CE_DEVICE_REPLY_ERROR, "no reply mark");
  const int32_t declared = frame[2] | (frame[3] << 8);
  if (declared < 4) return failed(CE_DEVICE_REPLY_ERROR, "length field below 4");
  // The end marker is looked for where the received bytes put it, not where the length field says.
  if (frame[received - 3] != kReplyEnd) return failed(CE_DEVICE_REPLY_ERROR, "no end mark");
  if (declared + 4 > received) return failed(CE_DEVICE_REPLY_ERROR, "length field beyond the bytes received");
  // The CRC is run over the command byte through the received CRC bytes, and a valid frame must
  // come to zero.
  if (Crc16(frame + 4, declared) != 0) return failed(CE_DEVICE_REPLY_ERROR, "CRC");
  // A well-formed reply to another command, or of another size, gets CE_NOT_EXPECTED_REPLY, not
  // CE_DEVICE_REPLY_ERROR.
  if (frame[4] != command) return failed(CE_NOT_EXPECTED_REPLY, "answers another command");
  if (declared - 4 != replyLength) return failed(CE_NOT_EXPECTED_REPLY, "another amount of data");
  return 0;
}

void TCommEngine::LogFailedReply(uint8_t command, TStatus status, const char* fault, uint32_t received,
                                 uint32_t wanted) const {
  const QString what = QStringLiteral("command %1 - ").arg(int{command});
  // With no failed check and a non-zero status, the read itself failed; otherwise a short read is
  // reported as a time-out, and a full one by the check it failed.
  if (fault == nullptr && status != 0) {
    qCWarning(lcLink).noquote() << what + QStringLiteral("reading the reply failed: ") + GetErrorText(status);
  } else if (received < wanted) {
    const QString check =
        fault ? QStringLiteral("; the reply fails its check (%1)").arg(QLatin1String(fault)) : QString();
    qCWarning(lcLink).noquote() << what + QStringLiteral("time-out after %1 ms: %2 of %3 bytes arrived%4")
                                              .arg(port_->ReadTimeout())
                                              .arg(received)
                                              .arg(wanted)
                                              .arg(check);
  } else {
    qCWarning(lcLink).noquote()
        << what + QStringLiteral("the reply fails its check: %1 (%2 bytes)").arg(QLatin1String(fault)).arg(received);
  }
}

TStatus TCommEngine::Transact(uint8_t command, const uint8_t* requestData, int32_t requestCount, uint8_t* replyBuffer,
                              int32_t replyLength) {
  if (!DataCountFits(requestCount) || !DataCountFits(replyLength) || (requestCount > 0 && requestData == nullptr)) {
    return lastError_ = d2xx::FT_INVALID_PARAMETER;
  }
  // Purging first keeps bytes left in the receive queue from an earlier exchange out of this
  // reply.
  lastError_ = port_->PurgeReceive();
  if (lastError_ != 0) {
    qCWarning(lcLink).noquote() << "command" << int{command}
                                << "- purging the receive queue failed:" << GetErrorText(lastError_);
    return lastError_;
  }
  if (SendFrame(command, requestData, requestCount) != 0) {
    qCWarning(lcLink).noquote() << "command" << int{command} << "- sending failed:" << GetErrorText(lastError_);
    return lastError_;
  }
  // Its status lands in lastError_, which is what the logging and the return use.
  ReceiveFrame(command, replyBuffer, replyLength);
  qCDebug(lcLink) << "command" << int{command} << "sent with" << requestCount << "data bytes, status" << lastError_;
  return lastError_;
}

QString TCommEngine::GetErrorText(TStatus code) {
  // Codes below this bound are port statuses and get TCommPort's text; higher codes are the
  // engine's own.
  if (code < 0x20000000) return QStringLiteral("CommPort error: ") + TCommPort::GetErrorText(code);
  QString text = QStringLiteral("CommEngine error: ");
  if (code == CE_DEVICE_REPLY_ERROR) text += QStringLiteral("device reply error");
  if (code == CE_NOT_EXPECTED_REPLY) text += QStringLiteral("not expected reply");
  return text;
}

QString LinkErrorMessage(const QString& detail) {
  // A carriage return (character 13) separates the heading from the detail.
  return QStringLiteral("Ошибка связи:") + QChar(13) + detail;
}

QString LinkErrorText(TStatus status) {
  return LinkErrorMessage(TCommEngine::GetErrorText(status));
}

QString ScreenFetchErrorText(TStatus status) {
  // Unlike LinkErrorText, this builds its own heading instead of calling LinkErrorMessage.
  return QStringLiteral("Обшибка связи:") + QChar(13) + TCommEngine::GetErrorText(status);
}

}  // namespace velk
