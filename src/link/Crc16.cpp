/*
 * Computes the CRC-16/ARC checksum from a 256-entry table that is built and spot-checked at
 * compile time.
 */
#include <array>

#include "link/CommEngine.h"

namespace velk {

namespace {

// CRC-16/ARC: polynomial 0x8005 processed bit-reversed (0xA001), initial value 0, no final XOR.
constexpr std::array<uint16_t, 256> MakeTable() {
  std::array<uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t value = static_cast<uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? static_cast<uint16_t>((value >> 1) ^ 0xA001) : value >> 1;
    table[i] = value;
  }
  return table;
}

constexpr std::array<uint16_t, 256> kTable = MakeTable();
static_assert(kTable[1] == 0xC0C1 && kTable[0x80] == 0xA001 && kTable[255] == 0x4040);

}  // namespace

uint16_t Crc16(const uint8_t* data, int count) {
  uint16_t crc = 0;
  // The low byte of the running value XOR the data byte picks a table entry, which is XORed into
  // the value shifted right by eight. A count of zero or less returns 0.
  for (int i = 0; i < count; ++i) crc = static_cast<uint16_t>((crc >> 8) ^ kTable[(crc ^ data[i]) & 0xFF]);
  return crc;
}

}  // namespace velk
