#include "project/ThicknessFormat.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace velk::detail {

namespace {

// Adds one to a string of decimal digits.
void IncrementDigits(std::string& digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return;
    }
    *it = '0';
  }
  digits.insert(digits.begin(), '1');
}

}  // namespace

std::string ScaledDigitsExact(long double magnitude, int places) {
  // d.ddddddddddddddddde±XX with a full stop whatever the locale: printf's "%Le" would write the
  // locale's decimal separator, which is not one byte everywhere.
  char buffer[64];
  const std::to_chars_result end =
      std::to_chars(buffer, buffer + sizeof buffer - 1, magnitude, std::chars_format::scientific, 17);
  *end.ptr = '\0';
  std::string significant(1, buffer[0]);
  significant.append(buffer + 2, 17);
  const int exponent = std::atoi(std::strchr(buffer, 'e') + 1);
  const int keep = exponent + 1 + places;  // digits of the significant part before the cut
  std::string scaled;
  if (keep >= 0) {
    scaled = significant.substr(0, static_cast<size_t>(std::min(keep, 18)));
    if (keep > 18) scaled.append(static_cast<size_t>(keep - 18), '0');
    if (keep < 18 && significant[static_cast<size_t>(keep)] >= '5') IncrementDigits(scaled);
  }
  const size_t nonZero = scaled.find_first_not_of('0');
  return nonZero == std::string::npos ? std::string("0") : scaled.substr(nonZero);
}

std::optional<uint64_t> ScaledDigitsQuick(long double magnitude, int places) {
  // Powers of ten up to 10^18 are exact in long double's 64-bit mantissa.
  static const long double kPowers[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L, 1e9L,
                                        1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L};
  if (places < 0 || places > 18) return std::nullopt;
  const long double x = magnitude * kPowers[places];  // relative error below 2^-64
  if (!(x < 1e17L)) return std::nullopt;
  const long double whole = std::floor(x);
  const long double fraction = x - whole;  // exact
  // Taking 18 significant digits moves x by at most 5e-18 of itself: only a value that close to a
  // half can round the other way, and those go the exact way.
  if (std::fabs(fraction - 0.5L) <= 1e-17L * x + 1e-30L) return std::nullopt;
  return static_cast<uint64_t>(whole) + (fraction > 0.5L ? 1 : 0);
}

}  // namespace velk::detail
