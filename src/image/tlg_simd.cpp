// TLG: the x86-64 row kernels (SSSE3, and the same TLG6 kernel built for AVX2). They give the
// generic kernels' pixels exactly; the tests compare them on awkward sizes.
#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>

#include "image/tlg_internal.h"

namespace tsumugi::tlg {

namespace {

#define TLG_TARGET_SSSE3 __attribute__((target("ssse3")))
#define TLG_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2")))

// pshufb masks. kReverse[w] reverses the first w bytes of an 8-byte row segment. kStep[t][s] adds,
// within each pixel, the step's source byte to its target bytes (0x80 = add nothing).
struct Masks {
  alignas(16) uint8_t reverse[9][16];
  alignas(16) uint8_t step[16][4][16];
};

constexpr Masks makeMasks() {
  Masks m{};
  for (int w = 0; w <= 8; ++w) {
    for (int j = 0; j < 16; ++j) m.reverse[w][j] = j < w ? static_cast<uint8_t>(w - 1 - j) : 0x80;
  }
  for (int t = 0; t < 16; ++t) {
    for (int s = 0; s < 4; ++s) {
      for (int j = 0; j < 16; ++j) m.step[t][s][j] = 0x80;
      if (s >= kTransforms[t].count) continue;
      const TransformStep& step = kTransforms[t].steps[s];
      for (int lane = 0; lane < 4; ++lane) {
        for (int d = 0; d < 3; ++d) {
          if (step.targets & (1 << d)) m.step[t][s][lane * 4 + d] = static_cast<uint8_t>(lane * 4 + step.source);
        }
      }
    }
  }
  return m;
}

constexpr Masks kMasks = makeMasks();

// Median (`kAverage` false) or average prediction of up to four pixels in sequence; the lanes of
// `above`, `upperLeft` and `residual` are the pixels in order. Returns the last pixel in lane 0.
template <bool kAverage>
[[gnu::always_inline]] TLG_TARGET_SSSE3 inline __m128i predict(__m128i left, __m128i above, __m128i upperLeft,
                                              __m128i residual, int count, uint32_t* out) {
  for (int j = 0; j < count; ++j) {
    __m128i prediction;
    if constexpr (kAverage) {
      prediction = _mm_avg_epu8(left, above);
    } else {
      // med(l, a, c) = min(max(l, a), min(l, a) + (max(l, a) - c)) with saturating steps: c above
      // both gives min(l, a), c below both gives max(l, a), else l + a - c.
      const __m128i hi = _mm_max_epu8(left, above);
      const __m128i lo = _mm_min_epu8(left, above);
      prediction = _mm_min_epu8(_mm_adds_epu8(lo, _mm_subs_epu8(hi, upperLeft)), hi);
    }
    left = _mm_add_epi8(prediction, residual);
    out[j] = static_cast<uint32_t>(_mm_cvtsi128_si32(left));
    above = _mm_srli_si128(above, 4);
    upperLeft = _mm_srli_si128(upperLeft, 4);
    residual = _mm_srli_si128(residual, 4);
  }
  return left;
}

[[gnu::always_inline]] TLG_TARGET_SSSE3 inline void tlg6Row(uint32_t* out, const uint32_t* above,
                                           const Tlg6Band& band, int row, uint32_t initial) {
  const int32_t width = band.width;
  const int height = band.height;
  const bool reversed = (row & 1) != 0;
  const __m128i initialVector = _mm_cvtsi32_si128(static_cast<int>(initial));
  __m128i left = initialVector;
  for (int32_t x0 = 0, block = 0; x0 < width; x0 += kBlockWidth, ++block) {
    const int w = std::min<int32_t>(kBlockWidth, width - x0);
    const int slot = (block & 1) ? height - 1 - row : row;
    const size_t base = static_cast<size_t>(height) * x0 + static_cast<size_t>(slot) * w;
    __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(band.planes[0] + base));
    __m128i g = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(band.planes[1] + base));
    __m128i r = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(band.planes[2] + base));
    __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(band.planes[3] + base));
    if (reversed) {
      const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(kMasks.reverse[w]));
      b = _mm_shuffle_epi8(b, mask);
      g = _mm_shuffle_epi8(g, mask);
      r = _mm_shuffle_epi8(r, mask);
      a = _mm_shuffle_epi8(a, mask);
    }
    const __m128i bg = _mm_unpacklo_epi8(b, g);
    const __m128i ra = _mm_unpacklo_epi8(r, a);
    __m128i low = _mm_unpacklo_epi16(bg, ra);   // pixels 0-3
    __m128i high = _mm_unpackhi_epi16(bg, ra);  // pixels 4-7
    const int filter = band.filters[block];
    const int transform = filter >> 1;
    for (int s = 0; s < kTransforms[transform].count; ++s) {
      const __m128i mask =
          _mm_load_si128(reinterpret_cast<const __m128i*>(kMasks.step[transform][s]));
      low = _mm_add_epi8(low, _mm_shuffle_epi8(low, mask));
      high = _mm_add_epi8(high, _mm_shuffle_epi8(high, mask));
    }
    // The row above may be read 8 pixels on: the caller's rows are followed by more pixels.
    const __m128i above0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x0));
    const __m128i above1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x0 + 4));
    const __m128i upperLeft0 =
        x0 == 0 ? _mm_or_si128(_mm_slli_si128(above0, 4), initialVector)
                : _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x0 - 1));
    const __m128i upperLeft1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x0 + 3));
    const int first = std::min(w, 4);
    if (filter & 1) {
      left = predict<true>(left, above0, upperLeft0, low, first, out + x0);
      if (w > 4) left = predict<true>(left, above1, upperLeft1, high, w - 4, out + x0 + 4);
    } else {
      left = predict<false>(left, above0, upperLeft0, low, first, out + x0);
      if (w > 4) left = predict<false>(left, above1, upperLeft1, high, w - 4, out + x0 + 4);
    }
  }
}

}  // namespace

TLG_TARGET_SSSE3 void tlg6RowSsse3(uint32_t* out, const uint32_t* above, const Tlg6Band& band,
                                   int row, uint32_t initial) {
  tlg6Row(out, above, band, row, initial);
}

TLG_TARGET_AVX2 void tlg6RowAvx2(uint32_t* out, const uint32_t* above, const Tlg6Band& band,
                                 int row, uint32_t initial) {
  tlg6Row(out, above, band, row, initial);
}

// TLG5: sixteen pixels per step. The channel bytes are made into pixel differences (B + G, G,
// R + G, A), the differences summed along the row inside each vector by two shifted additions,
// the running sum of the pixels before carried in from the last lane, and the row above added.
TLG_TARGET_SSSE3 void tlg5RowSsse3(uint32_t* out, const uint32_t* above,
                                   const uint8_t* const* channels, int32_t width, int colours) {
  if (colours == 1) {
    tlg5RowScalar(out, above, channels, width, colours);
    return;
  }
  const __m128i zero = _mm_setzero_si128();
  const __m128i opaque = colours == 3 ? _mm_set1_epi32(static_cast<int>(0xFF000000u)) : zero;
  __m128i carry = zero;
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(channels[1] + x));
    __m128i b = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(channels[0] + x)), g);
    __m128i r = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(channels[2] + x)), g);
    __m128i a =
        colours == 4 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(channels[3] + x)) : zero;
    const __m128i bgLow = _mm_unpacklo_epi8(b, g);
    const __m128i bgHigh = _mm_unpackhi_epi8(b, g);
    const __m128i raLow = _mm_unpacklo_epi8(r, a);
    const __m128i raHigh = _mm_unpackhi_epi8(r, a);
    __m128i v[4] = {_mm_unpacklo_epi16(bgLow, raLow), _mm_unpackhi_epi16(bgLow, raLow),
                    _mm_unpacklo_epi16(bgHigh, raHigh), _mm_unpackhi_epi16(bgHigh, raHigh)};
    for (int i = 0; i < 4; ++i) {
      __m128i s = _mm_add_epi8(v[i], _mm_slli_si128(v[i], 4));
      s = _mm_add_epi8(s, _mm_slli_si128(s, 8));
      s = _mm_add_epi8(s, carry);
      carry = _mm_shuffle_epi32(s, 0xFF);
      __m128i pixel = s;
      if (above) {
        pixel = _mm_add_epi8(
            pixel, _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x + 4 * i)));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4 * i), _mm_or_si128(pixel, opaque));
    }
  }
  // The rest one pixel at a time, going on from the carried sums.
  const uint32_t sums = static_cast<uint32_t>(_mm_cvtsi128_si32(carry));
  uint32_t sb = sums & 0xFF, sg = (sums >> 8) & 0xFF, sr = (sums >> 16) & 0xFF, sa = sums >> 24;
  for (; x < width; ++x) {
    const uint32_t g = channels[1][x];
    sb += channels[0][x] + g;
    sg += g;
    sr += channels[2][x] + g;
    if (colours == 4) sa += channels[3][x];
    const uint32_t d = (sb & 0xFF) | (sg & 0xFF) << 8 | (sr & 0xFF) << 16 | (sa & 0xFF) << 24;
    const uint32_t up = above ? above[x] : 0;
    uint32_t pixel = ((up & 0x7F7F7F7F) + (d & 0x7F7F7F7F)) ^ ((up ^ d) & 0x80808080);
    if (colours == 3) pixel |= 0xFF000000u;
    out[x] = pixel;
  }
}

}  // namespace tsumugi::tlg

#endif  // __x86_64__
