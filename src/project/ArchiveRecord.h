#pragma once
// The 36-byte record in which the gauge sends one measurement (archive command 3).
#include <QtEndian>
#include <cstdint>

namespace velk {

#pragma pack(push, 1)
struct TArchiveRecord {
  uint8_t Second;
  uint8_t Minute;
  uint8_t Hour;
  uint8_t Day;
  uint8_t Month;
  uint8_t Year;  // year - 2010
  uint16_t Number;
  uint16_t PECType;
  uint16_t Accuracy;
  uint8_t StuffNameLength;  // 0..13
  char StuffName[13];       // Windows-1251
  uint16_t StuffVelocity;
  double H;  // metres
};
#pragma pack(pop)
static_assert(sizeof(TArchiveRecord) == 36, "the gauge sends 36-byte records");

// The record's multi-byte values come low byte first whatever the host's byte order: read them through this.
template <typename T>
T ArchiveValue(T field) {
  return qFromLittleEndian(field);
}

}  // namespace velk
