// The math routines: table entries and indexes of both sine versions, the square roots' special
// inputs and accuracy, the streaming copy, atan2_fast by octant, and the start-up selection.
#include "core/convert/math_routines.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <vector>

namespace tsumugi {
namespace {

using namespace math_routines;

TEST(MathRoutines, SineTableAndIndexes) {
  // The table covers a full turn in 65536 entries: 16384 is a quarter turn (1.0), 8192 an eighth
  // (the square root of 0.5) and 49152 three quarters (-1).
  const float* table = sineTable();
  EXPECT_EQ(table[0], 0.0f);
  EXPECT_EQ(table[16384], 1.0f);
  EXPECT_NEAR(table[8192], std::sqrt(0.5), 1e-6);
  EXPECT_NEAR(table[49152], -1.0f, 1e-6);
  const std::pair<AngleRoutine, AngleRoutine> versions[] = {{sinPlain, cosPlain}, {sinSse, cosSse}};
  for (const auto& [sine, cosine] : versions) {
    const float small = -0.0001f;  // index -1 before wrapping
    // Only the low 16 bits of the index count, so -1 reads entry 65535, the last one.
    EXPECT_EQ(sine(&small), table[65535]);
    const float zero = 0.0f;
    EXPECT_EQ(cosine(&zero), 1.0f);  // entry 16384
    const float quarter = static_cast<float>(std::numbers::pi / 2);
    EXPECT_NEAR(sine(&quarter), 1.0f, 1e-4);
    // 1000.5 turns is an odd multiple of pi, whose sine is 0; the float product carries rounding
    // error, hence the looser tolerance.
    const float turns = 1000.5f * 6.2831854820251465f;  // many turns wrap
    EXPECT_NEAR(sine(&turns), 0.0f, 2e-3);
  }
  float s = 0, c = 0;
  const float angle = 1.0f;
  // Each sincos form must give exactly what its separate sine and cosine forms give for the same
  // angle.
  sincosPlain(&s, &c, &angle);
  EXPECT_EQ(s, sinPlain(&angle));
  EXPECT_EQ(c, cosPlain(&angle));
  sincosSse(&s, &c, &angle);
  EXPECT_EQ(s, sinSse(&angle));
  // Out of the integer range: the processor's 0x80000000, entry 0.
  const float huge = 1e30f;
  // 0x80000000 has all of its low 16 bits zero, so both out-of-range and NaN inputs land on entry
  // 0.
  EXPECT_EQ(plainIndex(huge), 0u);
  EXPECT_EQ(sseIndex(std::nanf("")), 0u);
  // The two versions differ only by rounding the product to single precision first.
  EXPECT_EQ(plainIndex(1.0f), 10430u);
  // 1.0 times 65536/(2*pi) is about 10430.38, and both versions give 10430.
  EXPECT_EQ(sseIndex(1.0f), 10430u);
}

TEST(MathRoutines, SquareRoots) {
  const float negativeZero = -0.0f, minusOne = -1.0f;
  // -0 keeps its sign through the root, yet it still compares equal to 0.
  EXPECT_TRUE(std::signbit(sqrtPlain(&negativeZero)));
  EXPECT_EQ(sqrtPlain(&negativeZero), 0.0f);
  // The root of -1 must be this one exact NaN bit pattern, not just any NaN, and its reciprocal
  // root negative infinity.
  EXPECT_EQ(std::bit_cast<uint32_t>(sqrtPlain(&minusOne)), 0xFFC00000u);
  EXPECT_TRUE(std::isinf(rsqrtPlain(&minusOne)) && rsqrtPlain(&minusOne) < 0);
  for (float x : {0.25f, 1.0f, 2.0f, 3.0f, 100.0f, 12345.678f, 1e-10f, 1e30f}) {
    SCOPED_TRACE(x);
    const double exact = std::sqrt(static_cast<double>(x));
    // Relative error: the plain forms stay within a millionth, the SSE forms within 1e-5, and the
    // SSE2 forms must match the correctly rounded float root exactly.
    EXPECT_NEAR(sqrtPlain(&x) / exact, 1.0, 1e-6);
    EXPECT_NEAR(rsqrtPlain(&x) * exact, 1.0, 1e-6);
    EXPECT_NEAR(sqrtSse(&x) / exact, 1.0, 1e-5);
    EXPECT_NEAR(rsqrtSse(&x) * exact, 1.0, 1e-5);
    EXPECT_EQ(sqrtSse2(&x), static_cast<float>(exact));
    // The SSE2 reciprocal root is 1 divided by the already rounded root, so it is rounded twice.
    EXPECT_EQ(rsqrtSse2(&x), 1.0f / static_cast<float>(exact));
  }
}

TEST(MathRoutines, StreamingCopyOfEverySizeAndAlignment) {
  std::vector<uint8_t> source(100), target(100);
  // 7 is odd, so i*7+1 is different for each of the 100 bytes modulo 256, and a copy shifted by
  // any amount shows up.
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7 + 1);
  // Offsets 1 and 3 misalign the target; the sizes fall on and around 8 and 64.
  for (size_t offset : {0u, 1u, 3u}) {
    for (size_t size : {0u, 1u, 7u, 8u, 9u, 63u, 90u}) {
      std::fill(target.begin(), target.end(), 0);
      copyStreaming(target.data() + offset, source.data(), size);
      for (size_t i = 0; i < target.size(); ++i) {
        // Bytes outside the copied range must still be 0, so a write past either end fails the
        // check.
        const uint8_t expected = i >= offset && i < offset + size ? source[i - offset] : 0;
        ASSERT_EQ(target[i], expected) << offset << " " << size << " " << i;
      }
    }
  }
}

TEST(MathRoutines, Atan2ByOctant) {
  // The table runs from 0 at entry 0 to pi/4 at entry 256, one octant.
  const float* a = arctangentTable();
  EXPECT_EQ(a[0], 0.0f);
  EXPECT_FLOAT_EQ(a[256], static_cast<float>(std::numbers::pi / 4));
  EXPECT_EQ(atan2_fast(1, 1), a[256]);
  EXPECT_EQ(atan2_fast(0, -5), 3.1415927410125732f);
  EXPECT_EQ(atan2_fast(0, 0), 0.0f);  // no angle: 0, not a division by zero
  // The first eight points cover each octant, by the signs and by which of |y| and |x| is larger;
  // the last three are extremes, where INT32_MIN has no positive int32 counterpart.
  const std::pair<int32_t, int32_t> points[] = {{3, 10},
                                                {10, 3},
                                                {-3, 10},
                                                {-10, 3},
                                                {3, -10},
                                                {10, -3},
                                                {-3, -10},
                                                {-10, -3},
                                                {INT32_MIN, 1},
                                                {1, INT32_MIN},
                                                {INT32_MAX, INT32_MIN}};
  for (const auto& [y, x] : points) {
    SCOPED_TRACE(std::to_string(y) + ", " + std::to_string(x));
    EXPECT_NEAR(atan2_fast(y, x), std::atan2(static_cast<double>(y), static_cast<double>(x)),
                0.004);
  }
}

TEST(MathRoutines, TheStartUpSelection) {
  struct Case {
    bool mmx, sse, sse2;        // the processor
    bool mmxOn, sseOn, sse2On;  // the settings
    RootRoutine sqrt;
    AngleRoutine sine;
    CopyRoutine copy;
  };
  // Row 4 shows the square root following SSE2 alone while sine and copy follow SSE: with SSE
  // turned off they fall back to plain, but sqrtSse2 stays.
  const Case cases[] = {
      {true, true, true, true, true, true, sqrtSse2, sinSse, copyStreaming},
      {true, true, false, true, true, true, sqrtSse, sinSse, copyStreaming},
      {true, true, true, true, true, false, sqrtSse, sinSse, copyStreaming},
      {true, true, true, true, false, true, sqrtSse2, sinPlain, copyPlain},
      {false, false, false, true, true, true, sqrtPlain, sinPlain, copyPlain},
  };
  for (const Case& c : cases) {
    // Selection writes the global routine pointers as a side effect, and they are checked right
    // after each call.
    const RoutineChoice choice =
        selectMathRoutines(c.mmx, c.sse, c.sse2, 4, c.mmxOn, c.sseOn, c.sse2On, true);
    EXPECT_EQ(sqrt_simd, c.sqrt);
    EXPECT_EQ(sin_simd, c.sine);
    EXPECT_EQ(memcpy_simd, c.copy);
    EXPECT_EQ(choice.mmx, c.mmx && c.mmxOn);
    EXPECT_EQ(choice.sse2, c.sse2 && c.sse2On);
    // routineChoice() returns the last selection, here holding the 4 workers asked for.
    EXPECT_EQ(routineChoice().workers, 4);
  }
  // Asked for 64 workers, 16 come back; with the last flag false, only 1.
  EXPECT_EQ(selectMathRoutines(true, true, true, 64, true, true, true, true).workers, 16);
  EXPECT_EQ(selectMathRoutines(true, true, true, 64, true, true, true, false).workers, 1);
  // Puts each global pointer back on its plain version, undoing the SSE choices the selections
  // above left in place.
  resetMathRoutines();
  EXPECT_EQ(sqrt_simd, sqrtPlain);
  EXPECT_EQ(rsqrt_simd, rsqrtPlain);
  EXPECT_EQ(cos_simd, cosPlain);
  EXPECT_EQ(sincos_simd, sincosPlain);
}

}  // namespace
}  // namespace tsumugi
