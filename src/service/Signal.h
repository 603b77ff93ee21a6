#pragma once
// The gauge's digitised echo signal: 5120 raw 16-bit words, bits 0..14 a 15-bit two's-complement value.
#include <array>
#include <cstdint>
#include <span>

namespace velk {

constexpr int kSignalLength = 5120;
constexpr int kSignalBlockLength = 512;  // samples per read block
constexpr int kSignalBlocks = kSignalLength / kSignalBlockLength;
constexpr int kSignalMeanFirst = 400;  // the first samples ring with the transmit pulse: kept out of the mean

using SignalSamples = std::array<int16_t, kSignalLength>;

// One raw word to its value halved (rounded toward zero): -8192..8191. Bit 15 is ignored.
int16_t NormalizeSample(uint16_t raw);

// In place, integer arithmetic only: every raw word to NormalizeSample, then the mean of samples 400..5119
// (rounded toward zero) is subtracted from all of them. Results lie within -16383..16383.
void NormalizeSignal(std::span<int16_t, kSignalLength> signal);

}  // namespace velk
