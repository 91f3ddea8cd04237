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
          if (step.targets & (1 << d))
            m.step[t][s][lane * 4 + d] = static_cast<uint8_t>(lane * 4 + step.source);
        }
      }
    }
  }
  return m;
}

constexpr Masks kMasks = makeMasks();

// The residuals of one block's segment of a band row: the coded bytes gathered from the planes
// (reversed on odd rows), interleaved into pixels and put through the block's colour transform.
// Pixels 0-3 in `low`, 4-7 in `high`; pixels past the block's width are meaningless.
[[gnu::always_inline]] TLG_TARGET_SSSE3 inline void residuals(const Tlg6Band& band, int row,
                                                              int block, int32_t x0, int w,
                                                              __m128i& low, __m128i& high) {
  const int slot = (block & 1) ? band.height - 1 - row : row;
  const size_t base = static_cast<size_t>(band.height) * x0 + static_cast<size_t>(slot) * w;
  __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(band.planes[0] + base));
  __m128i g = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(band.planes[1] + base));
  __m128i r = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(band.planes[2] + base));
  __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(band.planes[3] + base));
  if (row & 1) {
    const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(kMasks.reverse[w]));
    b = _mm_shuffle_epi8(b, mask);
    g = _mm_shuffle_epi8(g, mask);
    r = _mm_shuffle_epi8(r, mask);
    a = _mm_shuffle_epi8(a, mask);
  }
  const __m128i bg = _mm_unpacklo_epi8(b, g);
  const __m128i ra = _mm_unpacklo_epi8(r, a);
  low = _mm_unpacklo_epi16(bg, ra);
  high = _mm_unpackhi_epi16(bg, ra);
  const int transform = band.filters[block] >> 1;
  for (int s = 0; s < kTransforms[transform].count; ++s) {
    const __m128i mask =
        _mm_load_si128(reinterpret_cast<const __m128i*>(kMasks.step[transform][s]));
    low = _mm_add_epi8(low, _mm_shuffle_epi8(low, mask));
    high = _mm_add_epi8(high, _mm_shuffle_epi8(high, mask));
  }
}

// The prediction for four pixels from their left, above and upper-left neighbours; `average`
// is all ones in the lanes of the average predictor, zeros in those of the median.
[[gnu::always_inline]] TLG_TARGET_SSSE3 inline __m128i predict(__m128i left, __m128i a, __m128i c,
                                                               __m128i average) {
  // med(l, a, c) = min(max(l, a), min(l, a) + (max(l, a) - c)) with saturating steps: c above
  // both gives min(l, a), c below both gives max(l, a), else l + a - c.
  const __m128i hi = _mm_max_epu8(left, a);
  const __m128i lo = _mm_min_epu8(left, a);
  const __m128i median = _mm_min_epu8(_mm_adds_epu8(lo, _mm_subs_epu8(hi, c)), hi);
  return _mm_or_si128(_mm_and_si128(average, _mm_avg_epu8(left, a)),
                      _mm_andnot_si128(average, median));
}

// The band's eight rows along a diagonal wavefront, in two vectors of four lanes: lane j (0-7)
// of a step holds row 7 - j at column s - 7 + j, so the pixel above a lane's is the next lane's
// result of the step before and the upper-left one that of two steps before; the chain from one
// step to the next is a lane shift and the predictor, for eight pixels. Both predictors are
// computed and the block's filter type picks one per lane. Lanes left of column 0 hold the
// initial pixel; lanes right of the last column or below the band's last row are computed but
// not stored, and no stored pixel depends on them.
[[gnu::always_inline]] TLG_TARGET_SSSE3 inline void tlg6Band(uint32_t* out, const uint32_t* above,
                                                             const Tlg6Band& band, uint32_t initial,
                                                             void* scratch) {
  const int32_t width = band.width;
  const int rows = band.height;
  auto* steps = static_cast<uint32_t*>(scratch);                   // (width + 7) x 8 residuals
  uint32_t* masks = steps + (static_cast<size_t>(width) + 8) * 8;  // width + 16 lane masks
  // masks[i] is all ones when column i - 7 uses the average predictor.
  for (int32_t i = 0; i < width + 16; ++i) {
    const int32_t x = i - 7;
    masks[i] = (x >= 0 && x < width && (band.filters[x >> 3] & 1)) ? 0xFFFFFFFFu : 0;
  }
  // The residuals, skewed: steps[(x + r) * 8 + 7 - r] is row r at column x.
  const __m128i zero = _mm_setzero_si128();
  for (int32_t s = 0; s < 7; ++s) {
    _mm_store_si128(reinterpret_cast<__m128i*>(steps + 8 * s), zero);
    _mm_store_si128(reinterpret_cast<__m128i*>(steps + 8 * s + 4), zero);
    _mm_store_si128(reinterpret_cast<__m128i*>(steps + 8 * (width + s)), zero);
    _mm_store_si128(reinterpret_cast<__m128i*>(steps + 8 * (width + s) + 4), zero);
  }
  for (int r = rows; r < 8; ++r) {
    uint32_t* lane = steps + 8 * r + 7 - r;
    for (int32_t x = 0; x < width; ++x) lane[8 * x] = 0;
  }
  // Block by block, so that the transform's steps repeat for the block's rows.
  alignas(16) uint32_t segment[8];
  for (int32_t x0 = 0, block = 0; x0 < width; x0 += kBlockWidth, ++block) {
    const int w = std::min<int32_t>(kBlockWidth, width - x0);
    for (int r = 0; r < rows; ++r) {
      uint32_t* lane = steps + 8 * r + 7 - r + 8 * static_cast<size_t>(x0);
      __m128i low, high;
      residuals(band, r, block, x0, w, low, high);
      _mm_store_si128(reinterpret_cast<__m128i*>(segment), low);
      _mm_store_si128(reinterpret_cast<__m128i*>(segment + 4), high);
      for (int j = 0; j < w; ++j) lane[8 * j] = segment[j];
    }
  }
  const __m128i init = _mm_set1_epi32(static_cast<int>(initial));
  const __m128i first = _mm_setr_epi32(0, 1, 2, 3);
  const __m128i fourth = _mm_setr_epi32(4, 5, 6, 7);
  // Lanes 0-3 (rows 7-4) in `low`, 4-7 (rows 3-0) in `high`; the results of the last two steps.
  __m128i low = init, high = init, lowBefore = init, highBefore = init;
  for (int32_t s = 0; s < width + 7; ++s) {
    // Lane 7 is row 0, whose row above is in memory; past the last column it is not read.
    const uint32_t upHere = s < width ? above[s] : 0;
    const uint32_t upLeft = s == 0 ? initial : s <= width ? above[s - 1] : 0;
    const __m128i aLow = _mm_alignr_epi8(high, low, 4);
    const __m128i aHigh = _mm_alignr_epi8(_mm_cvtsi32_si128(static_cast<int>(upHere)), high, 4);
    const __m128i cLow = _mm_alignr_epi8(highBefore, lowBefore, 4);
    const __m128i cHigh =
        _mm_alignr_epi8(_mm_cvtsi32_si128(static_cast<int>(upLeft)), highBefore, 4);
    const uint32_t* step = steps + 8 * s;
    __m128i vLow = _mm_add_epi8(
        predict(low, aLow, cLow, _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks + s))),
        _mm_load_si128(reinterpret_cast<const __m128i*>(step)));
    __m128i vHigh =
        _mm_add_epi8(predict(high, aHigh, cHigh,
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks + s + 4))),
                     _mm_load_si128(reinterpret_cast<const __m128i*>(step + 4)));
    if (s < 7) {  // lanes j < 7 - s are left of column 0
      const __m128i edge = _mm_set1_epi32(7 - s);
      const __m128i beforeLow = _mm_cmplt_epi32(first, edge);
      const __m128i beforeHigh = _mm_cmplt_epi32(fourth, edge);
      vLow = _mm_or_si128(_mm_and_si128(beforeLow, init), _mm_andnot_si128(beforeLow, vLow));
      vHigh = _mm_or_si128(_mm_and_si128(beforeHigh, init), _mm_andnot_si128(beforeHigh, vHigh));
    }
    lowBefore = low;
    highBefore = high;
    low = vLow;
    high = vHigh;
    // Lane j goes to row 7 - j, column s - 7 + j.
    if (s >= 7 && s < width && rows == 8) {
      uint32_t* at = out + (s - 7);
      at[7 * static_cast<size_t>(width)] = static_cast<uint32_t>(_mm_cvtsi128_si32(vLow));
      at[6 * static_cast<size_t>(width) + 1] =
          static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(vLow, 1)));
      at[5 * static_cast<size_t>(width) + 2] =
          static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(vLow, 2)));
      at[4 * static_cast<size_t>(width) + 3] =
          static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(vLow, 3)));
      at[3 * static_cast<size_t>(width) + 4] = static_cast<uint32_t>(_mm_cvtsi128_si32(vHigh));
      at[2 * static_cast<size_t>(width) + 5] =
          static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(vHigh, 1)));
      at[static_cast<size_t>(width) + 6] =
          static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(vHigh, 2)));
      at[7] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(vHigh, 3)));
    } else {
      alignas(16) uint32_t lanes[8];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), vLow);
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 4), vHigh);
      for (int j = 0; j < 8; ++j) {
        const int32_t x = s - 7 + j;
        if (x >= 0 && x < width && 7 - j < rows)
          out[(7 - j) * static_cast<size_t>(width) + x] = lanes[j];
      }
    }
  }
}

}  // namespace

TLG_TARGET_SSSE3 void tlg6BandSsse3(uint32_t* out, const uint32_t* above, const Tlg6Band& band,
                                    uint32_t initial, void* scratch) {
  tlg6Band(out, above, band, initial, scratch);
}

TLG_TARGET_AVX2 void tlg6BandAvx2(uint32_t* out, const uint32_t* above, const Tlg6Band& band,
                                  uint32_t initial, void* scratch) {
  tlg6Band(out, above, band, initial, scratch);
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
        pixel = _mm_add_epi8(pixel,
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x + 4 * i)));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4 * i), _mm_or_si128(pixel, opaque));
    }
  }
  // The rest one pixel at a time, going on from the carried sums.
  tlg5RowFrom(out, above, channels, x, width, colours,
              static_cast<uint32_t>(_mm_cvtsi128_si32(carry)));
}

}  // namespace tsumugi::tlg

#endif  // __x86_64__
