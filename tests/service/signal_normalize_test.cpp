// Normalising the gauge's raw echo signal.
#include <gtest/gtest.h>

#include "service/Signal.h"

namespace velk {
namespace {

struct SampleCase {
  uint16_t raw;
  int16_t value;
};

// Bit 15 is ignored, the low 15 bits are read as a signed value, and that value is halved toward
// zero. For example, 0x7FFB is -5 in 15 bits and gives -2, and 0x7FFF is -1 and gives 0.
TEST(SignalNormalizeTest, SingleWordsTakeTheHalvedFifteenBitValue) {
  const SampleCase cases[] = {{0x0000, 0},  {0x0001, 0}, {0x0002, 1}, {0x0005, 2},     {0x3FFF, 8191}, {0x4000, -8192},
                              {0x7FFB, -2}, {0x7FFF, 0}, {0x8001, 0}, {0xC000, -8192}, {0xBFFF, 8191}};
  for (const SampleCase& c : cases) EXPECT_EQ(NormalizeSample(c.raw), c.value) << std::hex << c.raw;
}

// Each sample holds the raw word as it came from the gauge; NormalizeSignal later turns it into a
// value.
SignalSamples RawSignal(uint16_t fill) {
  SignalSamples signal;
  signal.fill(static_cast<int16_t>(fill));
  return signal;
}

// Raw 0x00C8 normalises to 100, so the mean from sample 400 on is 100. The zeroed earlier samples
// play no part in it and end up at 0 - 100.
TEST(SignalNormalizeTest, MeanIsTakenOverSamples400OnwardsOnly) {
  SignalSamples signal = RawSignal(0x00C8);
  for (int i = 0; i < kSignalMeanFirst; ++i) signal[i] = 0;
  NormalizeSignal(signal);
  for (int i = 0; i < kSignalLength; ++i) ASSERT_EQ(signal[i], i < kSignalMeanFirst ? -100 : 0) << i;
}

// 0x7FFE normalises to -1 and 0x7FFC to -2; everything else is 0.
TEST(SignalNormalizeTest, MeanIsRoundedTowardZero) {
  struct Case {
    int minusOnes;  // samples from 400 on that hold -1
    int minusTwos;  // samples after those that hold -2
    int16_t mean;
  };
  // A sum just past a whole mean, such as 4719 minus-ones plus one minus-two, checks that the
  // fraction is dropped toward zero rather than floored. A single -1 among zeros gives a mean of
  // 0.
  const Case cases[] = {{1, 0, 0}, {4719, 1, -1}, {4720, 0, -1}, {0, 0, 0}};
  for (const Case& c : cases) {
    SignalSamples signal = RawSignal(0);
    for (int i = 0; i < c.minusOnes; ++i) signal[kSignalMeanFirst + i] = 0x7FFE;
    for (int i = 0; i < c.minusTwos; ++i) signal[kSignalMeanFirst + c.minusOnes + i] = 0x7FFC;
    NormalizeSignal(signal);
    EXPECT_EQ(signal[0], -c.mean) << c.minusOnes;
    if (c.minusOnes > 0) EXPECT_EQ(signal[kSignalMeanFirst], -1 - c.mean) << c.minusOnes;
    if (c.minusTwos > 0) EXPECT_EQ(signal[kSignalMeanFirst + c.minusOnes], -2 - c.mean);
  }
}

// -8192 minus a mean of 8191 gives -16383, the most negative result possible, and it still fits in
// int16_t.
TEST(SignalNormalizeTest, ExtremesStayWithinSixteenBits) {
  SignalSamples signal = RawSignal(0x3FFF);                       // 8191 everywhere from 400 on: the mean is 8191
  for (int i = 0; i < kSignalMeanFirst; ++i) signal[i] = 0x4000;  // -8192
  NormalizeSignal(signal);
  EXPECT_EQ(signal[0], -16383);
  EXPECT_EQ(signal[kSignalLength - 1], 0);
}

}  // namespace
}  // namespace velk
