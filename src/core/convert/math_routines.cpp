/*
 * Builds the sine and arctangent tables once, on first use, and holds the routine pointers that
 * callers go through. selectMathRoutines first resets every pointer to its plain version, then
 * lets the SSE and SSE2 settings override pointers in turn and records the outcome in g_choice for
 * routineChoice to return. The sine routines turn an angle into a 16-bit table index, and cosine
 * adds a quarter turn to that same index. The plain and SSE index functions differ only in whether
 * the product is rounded to single precision before it is truncated.
 */
#include "core/convert/math_routines.h"

#include <cmath>
#include <cstring>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#include <xmmintrin.h>
#define TSUMUGI_X86 1
#endif

namespace tsumugi {

namespace {

// 2 pi, pi and pi / 2 as the single-precision values the routines use.
constexpr float kTwoPi = 6.2831854820251465f;
constexpr float kPi = 3.1415927410125732f;
constexpr float kHalfPi = 1.5707963705062866f;

// Both tables share one heap allocation.
struct Tables {
  float sine[kSineTableSize];
  float arctangent[kArctangentTableSize];
};

const Tables& tables() {
  // A function-local static is initialised once, even if several threads make the first call
  // together.
  static const Tables* built = [] {
    auto* t = new Tables;
    for (size_t i = 0; i < kSineTableSize; ++i) {
      // The angle is rounded to single precision before its sine is taken.
      const float angle = static_cast<float>(static_cast<double>(i) * kTwoPi / 65536.0);
      t->sine[i] = static_cast<float>(std::sin(static_cast<double>(angle)));
    }
    for (size_t i = 0; i < kArctangentTableSize; ++i) {
      // Entry i is atan(i / 256), so entry 256 is atan(1), pi / 4, and the table covers every
      // ratio from 0 to 1 inclusive.
      t->arctangent[i] = static_cast<float>(std::atan(static_cast<double>(i) / 256.0));
    }
    return t;
  }();
  return *built;
}

float bitsToFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
uint32_t floatToBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// A conversion to a 32-bit integer as the processor does it: truncation toward zero, and the
// "integer indefinite" 0x80000000 for anything out of range (NaN included).
template <typename T>
int32_t truncateLikeX86(T value) {
  // The comparison is negated so that NaN, for which every comparison is false, also takes the
  // out-of-range branch.
  if (!(value > static_cast<T>(-2147483649.0) && value < static_cast<T>(2147483648.0))) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(value);
}

RoutineChoice g_choice;

void usePlain() {
  sin_simd = math_routines::sinPlain;
  cos_simd = math_routines::cosPlain;
  sincos_simd = math_routines::sincosPlain;
  sqrt_simd = math_routines::sqrtPlain;
  rsqrt_simd = math_routines::rsqrtPlain;
  memcpy_simd = math_routines::copyPlain;
}

}  // namespace

AngleRoutine sin_simd = math_routines::sinPlain;
AngleRoutine cos_simd = math_routines::cosPlain;
SinCosRoutine sincos_simd = math_routines::sincosPlain;
RootRoutine sqrt_simd = math_routines::sqrtPlain;
RootRoutine rsqrt_simd = math_routines::rsqrtPlain;
CopyRoutine memcpy_simd = math_routines::copyPlain;

const float* sineTable() {
  return tables().sine;
}
const float* arctangentTable() {
  return tables().arctangent;
}

namespace math_routines {

uint32_t plainIndex(float angle) {
  // The product in extended precision, truncated toward zero.
  const long double product =
      static_cast<long double>(angle) * 65536.0L / static_cast<long double>(kTwoPi);
  // The mask wraps the index into one turn. For angle -0.0001 the product is about -1.04, which
  // truncates to -1, and -1 masked gives 65535. An out-of-range product gives index 0.
  return static_cast<uint32_t>(truncateLikeX86(product)) & 65535u;
}

uint32_t sseIndex(float angle) {
  // The same product rounded to single precision first.
  const float product = static_cast<float>(static_cast<double>(angle) * 65536.0 / kTwoPi);
  return static_cast<uint32_t>(truncateLikeX86(product)) & 65535u;
}

float sinPlain(const float* angle) {
  return tables().sine[plainIndex(*angle)];
}
float cosPlain(const float* angle) {
  // Adding 16384, a quarter of the table, reads sin(a + pi / 2), which is cos(a).
  return tables().sine[(plainIndex(*angle) + 16384u) & 65535u];
}
void sincosPlain(float* sine, float* cosine, const float* angle) {
  const uint32_t i = plainIndex(*angle);
  *sine = tables().sine[i];
  *cosine = tables().sine[(i + 16384u) & 65535u];
}
float sinSse(const float* angle) {
  return tables().sine[sseIndex(*angle)];
}
float cosSse(const float* angle) {
  return tables().sine[(sseIndex(*angle) + 16384u) & 65535u];
}
void sincosSse(float* sine, float* cosine, const float* angle) {
  const uint32_t i = sseIndex(*angle);
  *sine = tables().sine[i];
  *cosine = tables().sine[(i + 16384u) & 65535u];
}

float rsqrtPlain(const float* x) {
  const uint32_t bits = floatToBits(*x);
  // Any value with the sign bit set, -0 included, returns negative infinity.
  if (bits & 0x80000000u) return -std::numeric_limits<float>::infinity();
  // The starting guess comes from the bit pattern, and three Newton steps refine it, with h
  // standing for x / 2. For x = 4 the guess is about 0.48, and the steps approach 0.5.
  float r = bitsToFloat(0x5F3759DFu - (bits >> 1));
  const float h = bitsToFloat(bits - 0x800000u);  // x with its exponent lowered by one
  for (int step = 0; step < 3; ++step) r = r * (1.5f - r * r * h);
  return r;
}

float sqrtPlain(const float* x) {
  const uint32_t bits = floatToBits(*x);
  // Zeros are returned unchanged, keeping their sign; without this, -0 would take the negative
  // branch.
  if ((bits & 0x7FFFFFFFu) == 0) return *x;                 // +0 or -0
  if (bits & 0x80000000u) return bitsToFloat(0xFFC00000u);  // the negative quiet NaN
  // sqrt(x) is computed as x times 1 / sqrt(x).
  return *x * rsqrtPlain(x);
}

float rsqrtSse(const float* x) {
#ifdef TSUMUGI_X86
  const float e = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(*x)));
#else
  const float e = rsqrtPlain(x);  // no estimate instruction: the plain estimate stands in
#endif
  // This is one Newton step, e * (1.5 - 0.5 * x * e * e), written out in expanded form.
  return e * 1.5f + (*x * e * e * e) * -0.5f;
}

float sqrtSse(const float* x) {
  return 1.0f / rsqrtSse(x);
}

float sqrtSse2(const float* x) {
  // The root is taken in double precision and rounded to float only once.
  return static_cast<float>(std::sqrt(static_cast<double>(*x)));
}

float rsqrtSse2(const float* x) {
  return 1.0f / sqrtSse2(x);
}

void copyPlain(void* destination, const void* source, size_t bytes) {
  if (bytes != 0) std::memcpy(destination, source, bytes);
}

void copyStreaming(void* destination, const void* source, size_t bytes) {
  auto* d = static_cast<uint8_t*>(destination);
  const auto* s = static_cast<const uint8_t*>(source);
  // Whole 8-byte blocks are copied first. For 21 bytes, two blocks (16 bytes) go in bulk and bytes
  // 16 to 20 are copied one at a time by the loop at the end.
  const size_t blocks = bytes / 8;
#if defined(__x86_64__)
  for (size_t i = 0; i < blocks; ++i) {
    long long value;
    std::memcpy(&value, s + i * 8, 8);
    _mm_stream_si64(reinterpret_cast<long long*>(d + i * 8), value);
  }
  // The fence orders the streaming stores before any later store.
  _mm_sfence();
#else
  if (blocks != 0) std::memcpy(d, s, blocks * 8);
#endif
  for (size_t i = blocks * 8; i < bytes; ++i) d[i] = s[i];
}

}  // namespace math_routines

float atan2_fast(int32_t y32, int32_t x32) {
  // 64-bit so that 256 * y and -INT_MIN cannot overflow; the quotients stay within 0 to 256.
  const int64_t x = x32;
  const int64_t y = y32;
  const float* a = tables().arctangent;
  auto at = [a](int64_t numerator, int64_t denominator) -> double {
    // The numerator never exceeds the denominator, so the truncated index lies between 0 and 256.
    return a[static_cast<size_t>(256 * numerator / denominator)];
  };
  double result;
  if (x >= 0 && y >= 0) {
    if (x == 0 && y == 0) return 0.0f;  // no angle; the table would divide by zero
    // Past the diagonal, the angle is pi / 2 minus the angle measured from the y axis. (1, 1)
    // reads entry 256, pi / 4.
    result = x >= y ? at(y, x) : kHalfPi - at(x, y);
  } else if (x >= 0) {
    // Below the x axis the result mirrors the first quadrant. For y = -5 and x = 10 it is
    // -atan(0.5).
    result = x >= -y ? -at(-y, x) : at(x, -y) - kHalfPi;
  } else if (y >= 0) {
    result = -x >= y ? kPi - at(y, -x) : at(-x, y) + kHalfPi;
  } else {
    result = x >= y ? -kHalfPi - at(x, y) : at(y, x) - kPi;
  }
  return static_cast<float>(result);
}

RoutineChoice selectMathRoutines(bool hasMmx, bool hasSse, bool hasSse2, int32_t processors,
                                 bool mmxOn, bool sseOn, bool sse2On, bool threadOn) {
  // Resetting first means a setting turned off since an earlier selection leaves no SSE pointer
  // behind.
  usePlain();
  RoutineChoice choice;
  // MMX is only recorded here; no routine pointer changes for it.
  if (mmxOn && hasMmx) choice.mmx = true;
  if (sseOn && hasSse) {
    choice.sse = true;
    sin_simd = math_routines::sinSse;
    cos_simd = math_routines::cosSse;
    sincos_simd = math_routines::sincosSse;
    sqrt_simd = math_routines::sqrtSse;
    rsqrt_simd = math_routines::rsqrtSse;
    memcpy_simd = math_routines::copyStreaming;
  }
  if (sse2On && hasSse2) {
    choice.sse2 = true;
    // SSE2 replaces only the two root routines. With SSE off and SSE2 on, sine and copy stay plain
    // while the roots use SSE2.
    sqrt_simd = math_routines::sqrtSse2;
    rsqrt_simd = math_routines::rsqrtSse2;
  }
  // With threading on, the worker count is clamped to 1 to 16, so 32 processors give 16 and 0
  // gives 1.
  choice.workers = threadOn ? (processors < 1 ? 1 : processors > 16 ? 16 : processors) : 1;
  g_choice = choice;
  return choice;
}

const RoutineChoice& routineChoice() {
  return g_choice;
}

void resetMathRoutines() {
  usePlain();
  g_choice = RoutineChoice{};
}

}  // namespace tsumugi
