// TLG: the generic row kernels and the choice of processor-specific ones.
#include <algorithm>

#include "image/tlg_internal.h"

namespace tsumugi::tlg {

namespace {

// Byte-wise arithmetic on four packed bytes (addBytes is in tlg_internal.h).
inline uint32_t averageBytes(uint32_t a, uint32_t b) {  // (a + b + 1) / 2 per byte
  // Rounds up without a per-byte sum: (a | b) minus half of (a ^ b), masked so no bit shifts in
  // from the next byte. Example: bytes 1 and 2 give 3 - 1 = 2. No byte borrows, since each byte of
  // a | b is at least half its byte of a ^ b.
  return (a | b) - (((a ^ b) >> 1) & 0x7F7F7F7F);
}
// The median predictor per byte: the upper-left byte c at or above both neighbours gives the lower
// one, at or below both gives the higher one, otherwise l + a - c. That always lies between them,
// so it fits the byte. Example: l 10, a 20, c 15 gives 15.
inline uint32_t medianBytes(uint32_t left, uint32_t above, uint32_t upperLeft) {
  uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t l = (left >> shift) & 0xFF;
    const uint32_t a = (above >> shift) & 0xFF;
    const uint32_t c = (upperLeft >> shift) & 0xFF;
    const uint32_t hi = std::max(l, a);
    const uint32_t lo = std::min(l, a);
    const uint32_t p = c >= hi ? lo : c <= lo ? hi : l + a - c;
    result |= p << shift;
  }
  return result;
}

}  // namespace

void tlg6RowScalar(uint32_t* out, const uint32_t* above, const Tlg6Band& band, int row,
                   uint32_t initial) {
  const int32_t width = band.width;
  const int height = band.height;
  const bool reversed = (row & 1) != 0;
  uint32_t left = initial;
  uint32_t upperLeft = initial;
  for (int32_t x0 = 0, block = 0; x0 < width; x0 += kBlockWidth, ++block) {
    const int w = std::min<int32_t>(kBlockWidth, width - x0);
    // Values sit block after block, each holding height × w values. Example: height 8, row 3,
    // block 1 (x0 8, w 8) is stored upside down, so slot 4 and base 64 + 32 = 96.
    const int slot = (block & 1) ? height - 1 - row : row;
    const size_t base = static_cast<size_t>(height) * x0 + static_cast<size_t>(slot) * w;
    const int filter = band.filters[block];
    const int transform = filter >> 1;
    // The filter's low bit picks the average predictor; the rest picks the colour transform.
    const bool average = (filter & 1) != 0;
    for (int j = 0; j < w; ++j) {
      const size_t at = base + (reversed ? w - 1 - j : j);
      const uint32_t coded = band.planes[0][at] | band.planes[1][at] << 8 |
                             band.planes[2][at] << 16 |
                             static_cast<uint32_t>(band.planes[3][at]) << 24;
      const uint32_t residual = applyTransform(transform, coded);
      const uint32_t a = above[x0 + j];
      const uint32_t prediction = average ? averageBytes(left, a) : medianBytes(left, a, upperLeft);
      // The pixel just rebuilt is the next pixel's left neighbour, across block boundaries too.
      left = addBytes(prediction, residual);
      upperLeft = a;
      out[x0 + j] = left;
    }
  }
}

void tlg6BandScalar(uint32_t* out, const uint32_t* above, const Tlg6Band& band, uint32_t initial,
                    void* scratch) {
  for (int row = 0; row < band.height; ++row) {
    uint32_t* rowOut = out + static_cast<size_t>(row) * band.width;
    // Only the band's first row predicts from `above`; later rows use the row just written. Every
    // row starts from `initial`.
    tlg6RowScalar(rowOut, row == 0 ? above : rowOut - band.width, band, row, initial);
  }
}

void tlg5RowScalar(uint32_t* out, const uint32_t* above, const uint8_t* const* channels,
                   int32_t width, int colours) {
  if (colours == 1) {
    uint8_t sum = 0;
    for (int32_t x = 0; x < width; ++x) {
      sum = static_cast<uint8_t>(sum + channels[0][x]);
      // The casts keep only the low byte of the pixel above, then copy the grey into B, G and R
      // with A = 255.
      const uint8_t grey = static_cast<uint8_t>((above ? above[x] : 0) + sum);
      out[x] = 0xFF000000u | grey * 0x010101u;
    }
    return;
  }
  tlg5RowFrom(out, above, channels, 0, width, colours, 0);
}

Simd bestSimd() {
#if defined(__x86_64__)
  // Decided once and cached. AVX2 also needs BMI and BMI2, since that level's Golomb decoder and
  // band kernel are built for them.
  static const Simd best = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
        __builtin_cpu_supports("bmi2")) {
      return Simd::kAvx2;
    }
    if (__builtin_cpu_supports("ssse3")) return Simd::kSsse3;
    return Simd::kScalar;
  }();
  return best;
#else
  return Simd::kScalar;
#endif
}

const Kernels& kernelsFor(Simd simd) {
  static const Kernels scalar{tlg6BandScalar, tlg5RowScalar, golombDecodeScalar};
#if defined(__x86_64__)
  static const Kernels ssse3{tlg6BandSsse3, tlg5RowSsse3, golombDecodeScalar};
  static const Kernels avx2{tlg6BandAvx2, tlg5RowSsse3, golombDecodeBmi2};
  // A level the processor lacks falls back to the best one it has.
  const Simd level = std::min(simd, bestSimd());
  if (level == Simd::kAvx2) return avx2;
  if (level == Simd::kSsse3) return ssse3;
#endif
  return scalar;
}

}  // namespace tsumugi::tlg
