#include "service/Signal.h"

namespace velk {

int16_t NormalizeSample(uint16_t raw) {
  // Shifting bit 14 (the sign of the 15-bit value) into bit 15 makes an ordinary 16-bit value of twice the size.
  const auto doubled = static_cast<int16_t>(static_cast<uint16_t>(raw << 1));
  return static_cast<int16_t>(int32_t{doubled} / 4);
}

void NormalizeSignal(std::span<int16_t, kSignalLength> signal) {
  for (int16_t& sample : signal) sample = NormalizeSample(static_cast<uint16_t>(sample));
  int32_t total = 0;
  for (int i = kSignalMeanFirst; i < kSignalLength; ++i) total += signal[i];
  const int32_t mean = total / (kSignalLength - kSignalMeanFirst);
  for (int16_t& sample : signal) sample = static_cast<int16_t>(sample - mean);
}

}  // namespace velk
