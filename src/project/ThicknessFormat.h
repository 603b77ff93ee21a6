#pragma once
// Rounding of the thickness text: |value| × 10^places, halves away from zero, after first taking
// |value| to 18 significant decimal digits. Two ways to the same digits: the exact one through the
// decimal digits, and a quick one for values that lie clearly away from a half.
#include <cstdint>
#include <optional>
#include <string>

namespace velk::detail {

// Decimal digits without leading zeros ("0" for zero). magnitude >= 0, finite, below 10^18.
std::string ScaledDigitsExact(long double magnitude, int places);
// The same number, or nothing when the quick way cannot be sure of it.
std::optional<uint64_t> ScaledDigitsQuick(long double magnitude, int places);

}  // namespace velk::detail
