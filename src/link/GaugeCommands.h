#pragma once
// The gauge's commands and the lengths of their replies, as one list for the archive download, the service tools
// and the simulated gauge. The link answers a request with a reply of the length its sender names, so the sender
// and the gauge must agree on every length here.
#include <cstdint>

namespace velk {

// Command 2, no data: the number of archive records, as a little-endian int32 in bytes 4..7 of the reply.
constexpr uint8_t kArchiveSizeCommand = 2;
constexpr int32_t kArchiveSizeReplyLength = 12;
constexpr int32_t kArchiveSizeCountOffset = 4;

// Command 3, data: the record's index (uint16, little-endian): one 36-byte archive record.
constexpr uint8_t kArchiveRecordCommand = 3;
constexpr int32_t kArchiveRecordRequestLength = 2;
constexpr int32_t kArchiveRecordReplyLength = 36;

// Command 4, no data: the gauge's display, 128 x 64 pixels, one bit each.
constexpr uint8_t kScreenCommand = 4;
constexpr int kScreenDataSize = 1024;

// Command 5: one step of the sampling task, named by the first data byte.
constexpr uint8_t kSamplingTaskCommand = 5;
// The task's state in a 1-byte reply.
constexpr uint8_t kSamplingQueryState = 1;
constexpr int32_t kSamplingStateReplyLength = 1;
// Starts digitising, and puts the task back to waiting for a start; neither has a reply.
constexpr uint8_t kSamplingStart = 2;
constexpr uint8_t kSamplingReset = 3;
// With a second byte: a block of the signal (0..kSignalBlockCount-1), or kSamplingValuesSelector for the
// measured values Ku and Un (two little-endian floats).
constexpr uint8_t kSamplingReadSignal = 4;
constexpr uint8_t kSamplingValuesSelector = 255;
constexpr int32_t kSamplingValuesReplyLength = 8;
constexpr int kSignalBlockSamples = 512;  // 16-bit little-endian words per block
constexpr int kSignalBlockCount = 10;
constexpr int32_t kSignalBlockReplyLength = kSignalBlockSamples * 2;

}  // namespace velk
