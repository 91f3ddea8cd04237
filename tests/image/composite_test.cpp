// Compositing: the blend tables and every blendImage mode against formulas written out here with
// plain arithmetic, clipping and the grow framing at every edge, compositeImage's modes and the
// XOR round trip, the masks to alpha, the cross-fade rules, the tints, and cutting rectangles.
#include "image/composite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "image/geometry.h"
#include "image/image.h"
#include "support/test_support.h"

namespace tsumugi {
namespace {

using test::sj;

// A holder that frees what it holds.
struct Held {
  // The record held, or null. The destructor hands freeImage the address of this pointer rather
  // than its value.
  ImageRecord* image = nullptr;
  Held() = default;
  explicit Held(ImageRecord* held) : image(held) {}
  // Copying is deleted so that two holders can never free the same record.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { freeImage(&image); }
  // Lets tests read fields as held->width. Calls that may replace the record, such as a grown
  // blendImage, take &held.image instead, so the holder follows the new record.
  ImageRecord* operator->() const { return image; }
  // Copies pixelCount words out so that whole pictures compare with one EXPECT_EQ. It reads
  // through the current pointer, so it sees a record that a call has swapped in.
  std::vector<uint32_t> pixels() const {
    return std::vector<uint32_t>(image->pixels, image->pixels + image->pixelCount);
  }
};

// Creates a record of the given size and bits and fills it from a literal list. The size check
// catches a list whose length does not match width x height.
ImageRecord* picture(int32_t width, int32_t height, const std::vector<uint32_t>& pixels,
                     int32_t bits = 32) {
  ImageRecord* image = createImage(width, height, bits);
  EXPECT_NE(image, nullptr);
  EXPECT_EQ(pixels.size(), static_cast<size_t>(width) * height);
  // Copies four bytes a pixel whatever bits is. A 24-bit record therefore still holds the given
  // alpha bytes, which MaskToAlphaKinds relies on with its 0xC8 destination.
  std::memcpy(image->pixels, pixels.data(), pixels.size() * 4);
  return image;
}

ImageRecord* filled(int32_t width, int32_t height, uint32_t colour, int32_t bits = 32) {
  // One colour over the whole picture, built through picture so it gets the same size check.
  return picture(width, height, std::vector<uint32_t>(size_t(width) * height, colour), bits);
}

// Deterministic pixels that spread over all alphas and colours.
std::vector<uint32_t> noise(size_t count, uint32_t seed) {
  // The same count and seed always give the same vector. This lets ClipsAndGrowsAtEveryEdge
  // rebuild noise(20, 3) to check that a refused call left the pixels alone.
  std::vector<uint32_t> out(count);
  uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  for (auto& pixel : out) {
    // A 64-bit linear congruential step; the pixel is the top 32 bits of the new state.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    pixel = static_cast<uint32_t>(state >> 32);
    // A third of the alphas at the ends, where the fast paths are.
    const uint32_t pick = (state >> 20) % 6;
    // pick is taken from lower state bits than the pixel. Value 0 clears alpha and value 1 sets it
    // to 255, so about one pixel in three gets an end alpha.
    if (pick == 0) pixel &= 0x00FFFFFF;
    if (pick == 1) pixel |= 0xFF000000;
  }
  return out;
}

// --- Reference formulas, in plain arithmetic
// ------------------------------------------------------

int floorDiv(int64_t a, int64_t b) {
  return static_cast<int>(std::floor(static_cast<double>(a) / static_cast<double>(b)));
}

// j is the destination channel and k the source channel. Above 127 it divides j by 2(255 - k): for
// j = 100, k = 200 that is 25500 / 110 = 231.8, giving 231. At or below 127 it uses trunc, which
// rounds the negative (j - 255) term toward zero rather than down.
int vivid(int j, int k) {
  if (k > 127) {
    if (k == 255) return 255;
    return std::min(255, floorDiv(255 * j, 2 * (255 - k)));
  }
  if (k == 0) return 0;
  return std::max(0, 255 + static_cast<int>(std::trunc((j - 255) * 255.0 / (2 * k))));
}

// Per-channel result T(j, k) for modes 2-21, with j the destination channel and k the source's.
// The tables' blend[mode - 2] is checked against it entry by entry. Any other mode gives -1.
int referenceT(int mode, int j, int k) {
  switch (mode) {
    case 2:
    case 11:
      return std::min(255, j + k);
    case 3:
      return std::max(0, j - k);
    case 4:
      return floorDiv(j * k, 255);
    case 5:
      return k == 0 ? j : std::min(255, floorDiv(255 * j, k));
    case 6:
      return j + k - floorDiv(j * k, 255);
    case 7:
      return std::max(j, k);
    case 8:
      return std::min(j, k);
    case 9:
      return std::abs(j - k);
    case 10:
      return j + k - floorDiv(2 * j * k, 255);
    case 12:
      return k == 255 ? 255 : std::min(255, floorDiv(255 * j, 255 - k));
    case 13:
      return std::max(0, j + k - 255);
    case 14:
      return k == 0 ? 0 : std::max(0, 255 + static_cast<int>(std::trunc((j - 255) * 255.0 / k)));
    case 15:
    case 16: {
      // Modes 15 and 16 share one formula and differ only in which channel picks the upper branch.
      // For mode 15 with j = k = 200: 800 - floorDiv(80000, 255) - 255 = 800 - 313 - 255 = 232.
      const bool high = mode == 15 ? j > 127 : k > 127;
      return high ? 2 * (j + k) - floorDiv(2 * j * k, 255) - 255 : floorDiv(2 * j * k, 255);
    }
    case 17: {
      // The exponent falls below 1 for bright sources and rises toward 2 for dark ones. For k =
      // 255, e is 0.5, so j = 64 gives floor(255 x 0.501) = 127.
      const double e = k > 127 ? 127.5 / k : 2 - k / 127.5;
      return static_cast<int>(std::floor(255 * std::pow(j / 255.0, e)));
    }
    case 18:
      return vivid(j, k);
    case 19:
      return std::clamp(j + 2 * k - 255, 0, 255);
    case 20:
      return k > 127 ? std::max(j, 2 * k - 255) : std::min(j, 2 * k);
    case 21:
      return vivid(j, k) >= 128 ? 255 : 0;
  }
  return -1;
}

// Channel 0 is the lowest byte and 3 is alpha. rgba below packs c[0..2] back into the same byte
// positions.
int ch(uint32_t pixel, int c) {
  return static_cast<int>((pixel >> (8 * c)) & 0xFF);
}
uint32_t rgba(const int (&c)[3], int alpha) {
  return uint32_t(alpha) << 24 | uint32_t(c[2]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[0]);
}
// Rounds halves upward, so 65535 / 2 = 32767.5 becomes 32768.
int roundHalfUp(double v) {
  return static_cast<int>(std::floor(v + 0.5));
}
// ((v + 1) x 257) >> 16, the library's division by 255.
int by255(int v) {
  // For v = 255 x 255 = 65025: 65026 x 257 = 16711682, and shifted right by 16 that is 255. v = 0
  // gives 257 >> 16 = 0.
  return ((v + 1) * 257) >> 16;
}

// One pixel of blendImage mode 0-21, step by step as the modes are described.
uint32_t referenceBlend(int mode, uint32_t dst, uint32_t src, int opacity) {
  // A is the source alpha and d the destination alpha. The early returns below are ordered so that
  // each later formula can assume neither alpha is at an end it does not handle.
  const int A = ch(src, 3), d = ch(dst, 3);
  // Checked before the mode, so opacity 0 leaves even mode 0 drawing nothing.
  if (opacity <= 0) return dst;
  // m is the effective source alpha. For opacity 64 and A = 200 it is floor(12800 / 256) = 50, the
  // 0x32 alpha in the "replace below 256" case.
  const int m = opacity >= 256 ? A : floorDiv(opacity * A, 256);
  // Mode 0 writes the source colour with alpha m, whatever the destination held.
  if (mode == 0) return (src & 0xFFFFFF) | uint32_t(m) << 24;
  if (m == 0) return dst;
  int c[3];
  if (mode == 1) {
    // A fully opaque source or an empty destination just takes the source at alpha m. For example,
    // A = 200 at opacity 128 gives 0x64.
    if (m == 255 || d == 0) return (src & 0xFFFFFF) | uint32_t(m) << 24;
    if (d == 255) {
      for (int i = 0; i < 3; ++i) c[i] = by255(ch(src, i) * m + ch(dst, i) * (255 - m));
      return rgba(c, 255);
    }
    // General over: a is the combined alpha, and f is the source's share of it in 256ths. Each
    // channel moves from the destination toward the source by f / 256, floored even when the step
    // is negative.
    const int a = m + floorDiv((255 - m) * d, 255);
    const int f = roundHalfUp(256.0 * m / a);
    for (int i = 0; i < 3; ++i) c[i] = ch(dst, i) + floorDiv((ch(src, i) - ch(dst, i)) * f, 256);
    return rgba(c, a);
  }
  // For modes 2-21 an empty destination also takes the source unchanged, without computing T.
  if (d == 0) return (src & 0xFFFFFF) | uint32_t(m) << 24;
  int T[3];
  for (int i = 0; i < 3; ++i) T[i] = referenceT(mode, ch(dst, i), ch(src, i));
  if (d == 255 && m == 255) return rgba(T, 255);
  if (d == 255) {
    for (int i = 0; i < 3; ++i) c[i] = by255(T[i] * m + ch(dst, i) * (255 - m));
    return rgba(c, 255);
  }
  if (m == 255) {
    // An opaque source over a partly covered destination: T is weighted by d and the bare source
    // colour by 255 - d.
    for (int i = 0; i < 3; ++i) c[i] = by255(T[i] * d + ch(src, i) * (255 - d));
    return rgba(c, 255);
  }
  // w is the destination's part, b the blended part, and m - b the plain source part. Adding 1 and
  // multiplying by r, the rounded 65535 / a, then shifting by 16 stands in for dividing the
  // weighted sum by a.
  const int w = floorDiv((255 - m) * d, 255), b = floorDiv(m * d, 255), a = m + w;
  const int64_t r = roundHalfUp(65535.0 / a);
  for (int i = 0; i < 3; ++i) {
    c[i] = static_cast<int>(((ch(dst, i) * w + T[i] * b + ch(src, i) * (m - b) + 1) * r) >> 16);
  }
  return rgba(c, a);
}

// --- The tables
// ------------------------------------------------------------------------------------

TEST(BlendTables, EveryEntryOfEveryTableMatchesItsFormula) {
  const BlendTables& t = blendTables();
  // blendTables returns one shared object, so repeated calls give the same address.
  EXPECT_EQ(&t, &blendTables());  // built once
  for (int j = 0; j < 256; ++j) {
    for (int k = 0; k < 256; ++k) {
      // Tables are indexed with the first argument j in the high byte and the second argument k in
      // the low byte.
      const int i = j * 256 + k;
      ASSERT_EQ(t.multiply()[i], floorDiv(j * k, 255)) << j << "," << k;
      ASSERT_EQ(t.weight[i], floorDiv((255 - j) * k, 255)) << j << "," << k;
      ASSERT_EQ(t.over[i], j + floorDiv((255 - j) * k, 255)) << j << "," << k;
      ASSERT_EQ(t.factor[i], j == 0 ? 0 : roundHalfUp(256.0 * k / j)) << j << "," << k;
      for (int mode = 2; mode <= 21; ++mode) {
        ASSERT_EQ(t.blend[mode - 2][i], referenceT(mode, j, k))
            << "mode " << mode << " T(" << j << ", " << k << ")";
      }
    }
  }
  EXPECT_EQ(t.reciprocal[0], 0);
  for (int n = 1; n < 256; ++n) EXPECT_EQ(t.reciprocal[n], roundHalfUp(65535.0 / n)) << n;
}

// --- blendImage: the per-pixel rules ------------------------------------------------------------

TEST(BlendImage, TheDescribedCases) {
  // Each case is one 1x1 destination and source pair, with a hand-worked expected pixel.
  const struct {
    const char* what;
    int mode, opacity;
    uint32_t dst, src, expected;
  } cases[] = {
      {"multiply by opaque white", 4, 256, 0xFF123456, 0xFFFFFFFF, 0xFF123456},
      {"alpha at 128 over transparent", 1, 128, 0x00000000, 0xC8102030, 0x64102030},
      // T = min(255, dst + src); ((T x 128 + src x 127 + 1) x 257) >> 16 per channel.
      {"opaque add over half alpha", 2, 256, 0x80204060, 0xFF406080, 0xFF5080B0},
      {"replace at full opacity copies all four bytes", 0, 256, 0xFFFFFFFF, 0x00ABCDEF, 0x00ABCDEF},
      {"replace below 256 scales A", 0, 64, 0xFFFFFFFF, 0xC8ABCDEF, 0x32ABCDEF},
      {"opacity 0 draws nothing", 1, 0, 0x80112233, 0xFFFFFFFF, 0x80112233},
      {"a transparent source draws nothing", 9, 256, 0x80112233, 0x00FFFFFF, 0x80112233},
  };
  for (const auto& c : cases) {
    Held dst(filled(1, 1, c.dst));
    Held src(filled(1, 1, c.src));
    // Draws at (0, 0) with grow off; a result of 1 means the pixel was drawn.
    ASSERT_EQ(blendImage(&dst.image, src.image, c.mode, 0, 0, c.opacity, 0), 1) << c.what;
    EXPECT_EQ(dst->pixels[0], c.expected) << c.what << std::hex << " got " << dst->pixels[0];
    // The same expected value is checked against referenceBlend too, so the reference is pinned to
    // the worked numbers and not only to the library.
    EXPECT_EQ(referenceBlend(c.mode, c.dst, c.src, c.opacity), c.expected) << c.what;
  }
}

// Every mode at several opacities over pixel pairs that reach each step of the rules (both alphas
// 0, 255 and in between), against the step-by-step reference.
TEST(BlendImage, EveryModeAndOpacityAgreesWithTheReference) {
  const size_t count = 4096;
  const std::vector<uint32_t> dstPixels = noise(count, 1), srcPixels = noise(count, 2);
  for (int mode = 0; mode <= 21; ++mode) {
    // The opacities include values outside 0-256. They are compared with the reference at the
    // clamped value, so -3 acts as 0 and 1000 acts as 256.
    for (int opacity : {-3, 0, 1, 128, 255, 256, 1000}) {
      Held dst(picture(64, 64, dstPixels));
      // Both pictures are 64x64, so pixel i of each lines up with pixel i of the other at offset
      // (0, 0).
      Held src(picture(64, 64, srcPixels));
      ASSERT_EQ(blendImage(&dst.image, src.image, mode, 0, 0, opacity, 0), 1);
      const int clamped = std::clamp(opacity, 0, 256);
      for (size_t i = 0; i < count; ++i) {
        const uint32_t expected = referenceBlend(mode, dstPixels[i], srcPixels[i], clamped);
        ASSERT_EQ(dst->pixels[i], expected) << "mode " << mode << " opacity " << opacity << std::hex
                                            << " dst " << dstPixels[i] << " src " << srcPixels[i];
      }
    }
  }
}

// Modes 22 and 23 are the mask modes, so these values fall outside every handled mode. The call
// returns 0, prints nothing and leaves the pixels as they were.
TEST(BlendImage, ModesOutsideTheTableAreRefusedSilently) {
  test::CaptureIo io;
  Held dst(filled(2, 2, 0xFF000000));
  Held src(filled(2, 2, 0xFFFFFFFF));
  for (int mode : {-1, 24, 100}) {
    EXPECT_EQ(blendImage(&dst.image, src.image, mode, 0, 0, 256, 0), 0) << mode;
  }
  EXPECT_EQ(io.console.output(), "");
  EXPECT_EQ(dst->pixels[0], 0xFF000000u);
}

// --- Clipping and framing ----------------------------------------------------------------------

// The held picture after drawing `src` at (x, y) in mode 0 with `grow`, placed pixel by pixel.
std::vector<uint32_t> referencePlace(const ImageRecord* dst, const ImageRecord* src, int64_t x,
                                     int64_t y, bool grow, int32_t* width, int32_t* height) {
  // The frame is the destination's rectangle, or with grow the union of both rectangles in
  // destination coordinates. left and top go negative when the source lies left of or above the
  // destination. Pixels covered by neither picture stay 0, and source pixels win over destination
  // pixels, as mode 0 at opacity 256 copies them.
  int64_t left = 0, top = 0, right = dst->width, bottom = dst->height;
  if (grow) {
    left = std::min<int64_t>(x, 0);
    top = std::min<int64_t>(y, 0);
    right = std::max<int64_t>(x + src->width, dst->width);
    bottom = std::max<int64_t>(y + src->height, dst->height);
  }
  *width = static_cast<int32_t>(right - left);
  *height = static_cast<int32_t>(bottom - top);
  // Zero-filled so that gaps in a grown frame come out as 0.
  std::vector<uint32_t> out(size_t(*width) * *height, 0);
  for (int64_t py = top; py < bottom; ++py) {
    for (int64_t px = left; px < right; ++px) {
      uint32_t v = 0;
      if (px >= 0 && py >= 0 && px < dst->width && py < dst->height) {
        v = dst->pixels[py * dst->width + px];
      }
      if (px >= x && py >= y && px < x + src->width && py < y + src->height) {
        v = src->pixels[(py - y) * src->width + (px - x)];
      }
      out[(py - top) * *width + (px - left)] = v;
    }
  }
  return out;
}

// Slides 1x1 through 7x6 sources across a 5x4 24-bit destination, from fully left of or above it
// to fully right of or below it, with and without grow.
TEST(BlendImage, ClipsAndGrowsAtEveryEdge) {
  test::CaptureIo io;
  int checked = 0;
  for (int grow = 0; grow <= 1; ++grow) {
    for (int sw : {1, 3, 7}) {
      for (int sh : {1, 2, 6}) {
        for (int x = -8; x <= 6; ++x) {
          for (int y = -7; y <= 5; ++y) {
            Held dst(picture(5, 4, noise(20, 3), 24));
            Held src(picture(sw, sh, noise(size_t(sw) * sh, 4)));
            int32_t width, height;
            const auto expected = referencePlace(dst.image, src.image, x, y, grow, &width, &height);
            // overlaps means the source rectangle meets the destination at all. inside means it
            // lies wholly within, so even a grown frame keeps the destination's size.
            const bool overlaps = x < 5 && y < 4 && x + sw > 0 && y + sh > 0;
            const bool inside = x >= 0 && y >= 0 && x + sw <= 5 && y + sh <= 4;
            ImageRecord* before = dst.image;
            const int result = blendImage(&dst.image, src.image, 0, x, y, 256, grow);
            // Without grow, a source that misses the destination returns 0, prints the -BLD line
            // once, and leaves the pixels alone.
            if (!grow && !overlaps) {
              EXPECT_EQ(result, 0);
              EXPECT_EQ(io.console.output(), sj("-BLD: 座標の指定が不正です\n"));
              io.console.clear();
              EXPECT_EQ(dst.pixels(), noise(20, 3));
              continue;
            }
            ASSERT_EQ(result, 1) << x << "," << y;
            // The record is only guaranteed to stay the same when no growing is needed.
            if (!grow || inside) {
              EXPECT_EQ(dst.image, before) << "the record is kept";
            }
            ASSERT_EQ(dst->width, width);
            ASSERT_EQ(dst->height, height);
            // A grown frame keeps the destination's 24 bits here. compositeImage instead makes a
            // 32-bit record, as GrowingMakesA32BitRecord checks.
            EXPECT_EQ(dst->bits, 24);  // a grown record takes the destination's bits
            ASSERT_EQ(dst.pixels(), expected)
                << "x " << x << " y " << y << " " << sw << "x" << sh << " grow " << grow;
            ++checked;
          }
        }
      }
    }
  }
  // Guards against loops that skip the drawing path entirely and pass without checking anything.
  EXPECT_GT(checked, 500);
}

TEST(BlendImage, GrowingFiveColumnsToTheLeft) {
  Held dst(filled(4, 2, 0xFF808080));
  std::strcpy(dst->name, "base");
  dst->mode = 2;
  Held src(filled(2, 2, 0xFF0000FF));
  // At x = -5 with grow, the frame spans -5 to max(-3, 4) = 4, so it is 9 wide. Columns 0-1 are
  // the source, 2-4 are a zero gap, and 5-8 are the old picture.
  ASSERT_EQ(blendImage(&dst.image, src.image, 1, -5, 0, 256, 1), 1);
  ASSERT_EQ(dst->width, 9);
  ASSERT_EQ(dst->height, 2);
  // The grown record is new, so the name and mode set above are not carried over.
  EXPECT_STREQ(dst->name, "");  // a new record
  EXPECT_EQ(dst->mode, 0);
  const uint32_t S = 0xFF0000FF, O = 0xFF808080;
  const std::vector<uint32_t> expected = {S, S, 0, 0, 0, O, O, O, O,  //
                                          S, S, 0, 0, 0, O, O, O, O};
  EXPECT_EQ(dst.pixels(), expected);
}

TEST(BlendImage, ExtremePositionsNeitherOverflowNorTouchMemory) {
  test::CaptureIo io;
  Held dst(filled(3, 3, 0xFF112233));
  Held src(filled(2, 2, 0xFFFFFFFF));
  const struct {
    int32_t x, y;
  } far[] = {{INT32_MAX, 0},
             {INT32_MIN, 0},
             {0, INT32_MAX},
             {INT32_MIN, INT32_MIN},
             {INT32_MAX - 1, INT32_MAX - 1}};
  for (const auto& p : far) {
    EXPECT_EQ(blendImage(&dst.image, src.image, 1, p.x, p.y, 256, 0), 0);
    EXPECT_EQ(io.console.output(), sj("-BLD: 座標の指定が不正です\n"));
    io.console.clear();
    // Grown, the frame would be larger than any picture.
    ImageRecord* before = dst.image;
    // With grow, a frame from INT32_MIN to 3 cannot be allocated. The call returns 0 with the -BLD
    // memory line and keeps the old record.
    EXPECT_EQ(blendImage(&dst.image, src.image, 1, p.x, p.y, 256, 1), 0);
    EXPECT_EQ(io.console.output(), sj("-BLD: メモリを確保出来ませんでした\n"));
    io.console.clear();
    EXPECT_EQ(dst.image, before);
  }
  EXPECT_EQ(dst.pixels(), std::vector<uint32_t>(9, 0xFF112233));
}

TEST(BlendImage, APictureDrawnOntoItselfReadsTheOldPixels) {
  Held image(picture(4, 1, {1, 2, 3, 4}));
  ASSERT_EQ(blendImage(&image.image, image.image, 0, 1, 0, 256, 0), 1);
  // Every source pixel is its value before the draw: a forward pixel-by-pixel copy would give {1,
  // 1, 1, 1}.
  EXPECT_EQ(image.pixels(), (std::vector<uint32_t>{1, 1, 2, 3}));
  ASSERT_EQ(blendImage(&image.image, image.image, 0, -1, 0, 256, 1), 1);
  // The frame spans -1 to 4, so it is 5 wide. The source {1, 1, 2, 3} fills columns 0-3 and column
  // 4 keeps old pixel 3.
  EXPECT_EQ(image.pixels(), (std::vector<uint32_t>{1, 1, 2, 3, 3}));
}

TEST(BlendImage, NullPicturesPrintTheirMessage) {
  test::CaptureIo io;
  Held dst(filled(2, 2, 0xFF000000));
  Held src(filled(2, 2, 0xFFFFFFFF));
  ImageRecord* none = nullptr;
  // A null holder pointer, a holder that holds null, and a null source each print the -BLD line
  // once.
  EXPECT_EQ(blendImage(nullptr, src.image, 1, 0, 0, 256, 0), 0);
  EXPECT_EQ(blendImage(&none, src.image, 1, 0, 0, 256, 0), 0);
  EXPECT_EQ(blendImage(&dst.image, nullptr, 1, 0, 0, 256, 0), 0);
  const std::string line = sj("-BLD: 画像データが読み込まれてません\n");
  EXPECT_EQ(io.console.output(), line + line + line);
}

// --- Masks to alpha ------------------------------------------------------------------------------

TEST(BlendImage, MaskToAlphaKinds) {
  // Destination alpha 200; mask B = 100, mask A = 50.
  const int expected[8] = {100, 155, 50, 205, 20000 / 255, 31000 / 255, 10000 / 255, 41000 / 255};
  for (int kind = 0; kind < 8; ++kind) {
    Held dst(filled(3, 1, 0xC8123456, 24));
    Held mask(filled(1, 1, 0x32AABB64));
    // Mode 22 puts the 1x1 mask at x = 1, and the opacity argument carries the kind. Only pixel 1
    // changes, and the record becomes 32-bit.
    ASSERT_EQ(blendImage(&dst.image, mask.image, 22, 1, 0, kind, 0), 1);
    EXPECT_EQ(dst->bits, 32);
    EXPECT_EQ(dst->pixels[0], 0xC8123456u) << "outside the mask";
    EXPECT_EQ(dst->pixels[1], uint32_t(expected[kind]) << 24 | 0x123456) << kind;
    EXPECT_EQ(dst->pixels[2], 0xC8123456u) << "outside the mask";

    Held halves(picture(5, 1, {0xC8123456, 0xC8654321, 0x32AABB64, 0x32AABB64, 0xFFFFFFFF}));
    // Mode 23 takes no source: the picture's left half takes its alpha from its right half. Width
    // 5 halves to 2, so the masks are columns 2-3 and the white column 4 is dropped.
    ASSERT_EQ(blendImage(&halves.image, nullptr, 23, 0, 0, kind, 0), 1);
    ASSERT_EQ(halves->width, 2);
    EXPECT_EQ(halves->bits, 32);
    EXPECT_EQ(halves.pixels(), (std::vector<uint32_t>{uint32_t(expected[kind]) << 24 | 0x123456,
                                                      uint32_t(expected[kind]) << 24 | 0x654321}));
  }
}

TEST(BlendImage, MaskToAlphaFailures) {
  test::CaptureIo io;
  Held dst(filled(2, 2, 0xFF000000));
  Held mask(filled(1, 1, 0xFFFFFFFF));
  ImageRecord* none = nullptr;
  // Failures print with the -M2A prefix: a holder holding null, a null mask, a mask at x = 2 off a
  // 2-wide picture, and a 1-wide picture whose half is 0.
  EXPECT_EQ(blendImage(&none, mask.image, 22, 0, 0, 0, 0), 0);
  EXPECT_EQ(blendImage(&dst.image, nullptr, 22, 0, 0, 0, 0), 0);
  EXPECT_EQ(blendImage(&dst.image, mask.image, 22, 2, 0, 0, 0), 0);
  Held narrow(filled(1, 3, 0xFF000000));
  EXPECT_EQ(blendImage(&narrow.image, nullptr, 23, 0, 0, 0, 0), 0);
  EXPECT_EQ(io.console.output(), sj("-M2A: 画像データが読み込まれてません\n"
                                    "-M2A: 画像データを読み込めませんでした\n"
                                    "-M2A: 座標の指定が不正です\n"
                                    "-M2A: 座標の指定が不正です\n"));
  EXPECT_EQ(dst.pixels(), std::vector<uint32_t>(4, 0xFF000000));
  // The refused mode 23 call kept the narrow record's width.
  EXPECT_EQ(narrow->width, 1);
}

// --- compositeImage ------------------------------------------------------------------------------

TEST(CompositeImage, CopyStencilAndXor) {
  const std::vector<uint32_t> base = {0xFF111111, 0xFF222222, 0xFF333333, 0xFF444444};
  // Placed at x = 1, the two source pixels land on base pixels 1 and 2.
  const std::vector<uint32_t> over = {0x00ABCDEF, 0x80FFFFFF};
  const struct {
    int mode;
    std::vector<uint32_t> expected;
  } cases[] = {
      {0, {0xFF111111, 0x00ABCDEF, 0x80FFFFFF, 0xFF444444}},
      {1, {0xFF111111, 0xFF222222, 0x80FFFFFF, 0xFF444444}},  // A = 0 is not copied
      {2, {0xFF111111, 0xFF222222 ^ 0x00ABCDEF, 0xFF333333 ^ 0x80FFFFFF, 0xFF444444}},
      {3, base},
      {6, base},
  };
  for (const auto& c : cases) {
    Held dst(picture(4, 1, base, 24));
    Held src(picture(2, 1, over));
    // compositeImage takes the holder, the source, the mode, x, y and grow.
    ASSERT_EQ(compositeImage(&dst.image, src.image, c.mode, 1, 0, 0), 1) << c.mode;
    EXPECT_EQ(dst.pixels(), c.expected) << c.mode;
    EXPECT_EQ(dst->bits, 24) << c.mode;
  }
}

// A difference picture made by XOR reassembles the new picture; XORed twice, a picture is itself.
TEST(CompositeImage, XorRoundTrip) {
  const std::vector<uint32_t> base = noise(48, 5), wanted = noise(48, 6);
  std::vector<uint32_t> difference(48);
  // Since b ^ (b ^ w) = w, XORing the difference into base rebuilds wanted exactly.
  for (size_t i = 0; i < 48; ++i) difference[i] = base[i] ^ wanted[i];
  Held image(picture(8, 6, base));
  Held diff(picture(8, 6, difference));
  ASSERT_EQ(compositeImage(&image.image, diff.image, 2, 0, 0, 0), 1);
  EXPECT_EQ(image.pixels(), wanted);

  Held other(picture(5, 4, noise(20, 7)));
  for (int pass = 0; pass < 2; ++pass) {
    // Placed at (5, -2), the 5x4 source hangs off the right and top of the 8x6 picture, so only
    // the clipped overlap is XORed. Two passes cancel.
    ASSERT_EQ(compositeImage(&image.image, other.image, 2, 5, -2, 0), 1);
  }
  EXPECT_EQ(image.pixels(), wanted);
}

TEST(CompositeImage, BlendModesUseOpacity255) {
  const auto dstPixels = noise(64, 8);
  // compositeImage modes 4 and 5 match blendImage modes 1 and 4 at opacity 255, clipping at (3,
  // -1) included.
  for (const auto& [mode, blendMode] : {std::pair{4, 1}, std::pair{5, 4}}) {
    Held composed(picture(8, 8, dstPixels));
    Held blended(picture(8, 8, dstPixels));
    Held src(picture(6, 6, noise(36, 9)));
    ASSERT_EQ(compositeImage(&composed.image, src.image, mode, 3, -1, 0), 1);
    ASSERT_EQ(blendImage(&blended.image, src.image, blendMode, 3, -1, 255, 0), 1);
    EXPECT_EQ(composed.pixels(), blended.pixels()) << mode;
  }
  // An opaque source over an opaque destination is drawn at alpha 254.
  Held dst(filled(1, 1, 0xFF000000));
  Held src(filled(1, 1, 0xFFFFFFFF));
  ASSERT_EQ(compositeImage(&dst.image, src.image, 4, 0, 0, 0), 1);
  // Opacity 255 makes m = floor(255 x 255 / 256) = 254. An opaque destination then takes by255(255
  // x 254) = 254 in each channel, with alpha 255.
  EXPECT_EQ(dst->pixels[0], 0xFFFEFEFEu);
}

TEST(CompositeImage, GrowingMakesA32BitRecord) {
  for (int mode : {0, 1, 2, 4, 5}) {
    Held dst(filled(2, 2, 0xFF102030, 24));
    Held src(filled(1, 1, 0xFF405060));
    // A 1x1 source at (2, 2) sits just past the 2x2 destination's corner, so the grown frame is
    // 3x3. Index 2 is the gap at (2, 0) and index 8 is the source.
    ASSERT_EQ(compositeImage(&dst.image, src.image, mode, 2, 2, 1), 1) << mode;
    ASSERT_EQ(dst->width, 3);
    ASSERT_EQ(dst->height, 3);
    EXPECT_EQ(dst->bits, 32);
    EXPECT_EQ(dst->pixels[0], 0xFF102030u);
    EXPECT_EQ(dst->pixels[2], 0u);
    EXPECT_NE(dst->pixels[8], 0u) << mode;  // the source's corner
  }
}

TEST(CompositeImage, Failures) {
  test::CaptureIo io;
  Held dst(filled(2, 2, 0xFF000000));
  Held src(filled(2, 2, 0xFFFFFFFF));
  ImageRecord* none = nullptr;
  // A holder that holds null and a null source each print the -CMP line.
  EXPECT_EQ(compositeImage(&none, src.image, 0, 0, 0, 0), 0);
  EXPECT_EQ(compositeImage(&dst.image, nullptr, 3, 0, 0, 0), 0);
  EXPECT_EQ(io.console.output(), sj("-CMP: 画像データが読み込まれてません\n"
                                    "-CMP: 画像データが読み込まれてません\n"));
  io.console.clear();
  // At x = -2 a 2-wide source ends at column 0 and misses the picture.
  for (int mode : {0, 1, 2}) EXPECT_EQ(compositeImage(&dst.image, src.image, mode, -2, 0, 0), 0);
  EXPECT_EQ(io.console.output(), sj("-CMP: 座標の指定が不正です\n"
                                    "-CMP: 座標の指定が不正です\n"
                                    "-CMP: 座標の指定が不正です\n"));
  io.console.clear();
  // Modes 4 and 5 are blendImage's, with its message.
  EXPECT_EQ(compositeImage(&dst.image, src.image, 4, 0, 9, 0), 0);
  EXPECT_EQ(io.console.output(), sj("-BLD: 座標の指定が不正です\n"));
  io.console.clear();
  // Growing to INT32_MIN cannot be allocated, and compositeImage reports it under its own prefix.
  EXPECT_EQ(compositeImage(&dst.image, src.image, 1, INT32_MIN, 0, 1), 0);
  EXPECT_EQ(io.console.output(), sj("-CMP: メモリを確保出来ませんでした\n"));
  EXPECT_EQ(dst.pixels(), std::vector<uint32_t>(4, 0xFF000000));
}

// --- Cross-fade ----------------------------------------------------------------------------------

TEST(CrossFade, TheRules) {
  // Each case fades one old pixel into one new pixel. The old pixel's alpha is scaled by (256 -
  // amount) / 256 when the new pixel is transparent: 255 at amount 64 gives 191.25, so 0xBF.
  const struct {
    const char* rule;
    uint32_t oldPixel, newPixel;
    int amount;
    uint32_t expected;
  } cases[] = {
      {"equal pixels", 0x80112233, 0x80112233, 100, 0x80112233},
      {"new transparent: old fades", 0xFF204060, 0x00FFFFFF, 64, 0xBF204060},
      {"both transparent", 0x00123456, 0x00654321, 128, 0},
      {"old transparent: new fades in", 0x00000000, 0xC0102030, 128, 0x60102030},
      {"both opaque", 0xFF000000, 0xFFFFFFFF, 128, 0xFF7E7E7E},
      {"both above 253, falling", 0xFEFFFFFF, 0xFF000000, 64, 0xFFC0C0C0},
      {"both opaque at 0", 0xFF102030, 0xFFF0E0D0, 0, 0xFF102030},
      // e = 32, q = 64, a = O(32, 64) = 87, f = F(87, 32) = 94; A = 128 + (-96 x 128 >> 8).
      {"general", 0x80FF0000, 0x400000FF, 128, 0x50A1005D},
      {"amount above 256 is 256", 0x00000000, 0xC0102030, 999, 0xC0102030},
      {"amount below 0 is 0", 0xFF204060, 0x00FFFFFF, -5, 0xFF204060},
  };
  for (const auto& c : cases) {
    // The filler is overwritten, so the output shows only what the fade wrote.
    Held out(filled(1, 1, 0xDEADBEEF));
    ASSERT_EQ(crossFadeImage(out.image, &c.oldPixel, &c.newPixel, c.amount), 1);
    EXPECT_EQ(out->pixels[0], c.expected) << c.rule << std::hex << " got " << out->pixels[0];
  }
}

TEST(CrossFade, WritesOverItsOwnInputAndRefusesNulls) {
  const auto oldPixels = noise(32, 10), newPixels = noise(32, 11);
  Held separate(filled(8, 4, 0));
  ASSERT_EQ(crossFadeImage(separate.image, oldPixels.data(), newPixels.data(), 77), 1);
  Held inPlace(picture(8, 4, oldPixels));
  // The old pixels are the output's own pixels. Matching the separate run shows that each pixel's
  // inputs are read before it is written.
  ASSERT_EQ(crossFadeImage(inPlace.image, inPlace->pixels, newPixels.data(), 77), 1);
  EXPECT_EQ(inPlace.pixels(), separate.pixels());
  // A null output record or a null old-pixel pointer returns 0.
  EXPECT_EQ(crossFadeImage(nullptr, oldPixels.data(), newPixels.data(), 1), 0);
  EXPECT_EQ(crossFadeImage(separate.image, nullptr, newPixels.data(), 1), 0);
}

// --- Tints ---------------------------------------------------------------------------------------

TEST(Tints, AddAndMultiplyPerChannelWithClampedArguments) {
  Held image(picture(2, 1, {0x80F0F0F0, 0x40C86432}));
  // The arguments act on the low, middle and high colour bytes, clamped to 0-255: 300 saturates
  // the middle byte and -5 adds nothing. Alpha is untouched.
  ASSERT_EQ(addColorImage(image.image, 10, 300, -5), 1);
  EXPECT_EQ(image.pixels(), (std::vector<uint32_t>{0x80F0FFFA, 0x40C8FF3C}));
  Held other(picture(2, 1, {0x80F0F0F0, 0x40C86432}));
  // 255 keeps the low byte, 128 takes the middle byte from F0 to 78 and 64 to 32, and -1 acts as 0
  // and clears the high colour byte.
  ASSERT_EQ(multiplyColorImage(other.image, 255, 128, -1), 1);
  EXPECT_EQ(other.pixels(), (std::vector<uint32_t>{0x800078F0, 0x40003232}));

  test::CaptureIo io;
  EXPECT_EQ(addColorImage(nullptr, 1, 1, 1), 0);
  EXPECT_EQ(multiplyColorImage(nullptr, 1, 1, 1), 0);
  // Both tint functions print the same line, with a bare "-" prefix.
  const std::string line = sj("-: 画像データが読み込まれてません\n");
  EXPECT_EQ(io.console.output(), line + line);
}

// --- Cutting -------------------------------------------------------------------------------------

TEST(Clipping, TenColumnsLeftOfA100PixelPicture) {
  Held source(filled(100, 100, 0xFF336699));
  Held cut;
  // clippingImage takes the holder, the source, x, y, w and h. An h of 0 takes the source's height
  // of 100, and offsetX records the cut's x.
  ASSERT_EQ(clippingImage(&cut.image, source.image, -10, 0, 50, 0), 1);
  ASSERT_EQ(cut->width, 50);
  ASSERT_EQ(cut->height, 100);
  EXPECT_EQ(cut->offsetX, -10);
  EXPECT_EQ(cut->offsetY, 0);
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 50; ++x) {
      // Columns left of x = 0 lie outside the source and come out as 0.
      ASSERT_EQ(cut->pixels[y * 50 + x], x < 10 ? 0u : 0xFF336699u) << x << "," << y;
    }
  }
}

TEST(Clipping, RectanglesAtEveryEdge) {
  const auto sourcePixels = noise(30, 12);
  Held source(picture(6, 5, sourcePixels, 24));
  for (int x = -8; x <= 7; ++x) {
    for (int y = -7; y <= 6; ++y) {
      for (int w : {1, 3, 9}) {
        for (int h : {2, 7}) {
          // A 1x1 record of the wrong size is replaced by one of w x h, with the source's 24 bits.
          Held cut(filled(1, 1, 0xDEADBEEF));  // replaced: not the result's size
          ASSERT_EQ(clippingImage(&cut.image, source.image, x, y, w, h), 1);
          ASSERT_EQ(cut->width, w);
          ASSERT_EQ(cut->height, h);
          EXPECT_EQ(cut->bits, 24);
          for (int cy = 0; cy < h; ++cy) {
            for (int cx = 0; cx < w; ++cx) {
              const int sx = x + cx, sy = y + cy;
              const bool in = sx >= 0 && sy >= 0 && sx < 6 && sy < 5;
              // Any cut pixel outside the 6x5 source reads 0.
              ASSERT_EQ(cut->pixels[cy * w + cx], in ? sourcePixels[sy * 6 + sx] : 0u)
                  << x << "," << y << " " << w << "x" << h << " at " << cx << "," << cy;
            }
          }
        }
      }
    }
  }
}

TEST(Clipping, TheHolderConvention) {
  Held source(picture(3, 2, {1, 2, 3, 4, 5, 6}, 24));
  // A held record of the result's size keeps its fields; offsets are the cut's.
  Held same(filled(2, 2, 0, 32));
  std::strcpy(same->name, "kept");
  same->mode = 5;
  ImageRecord* kept = same.image;
  ASSERT_EQ(clippingImage(&same.image, source.image, 1, 0, 2, 0), 1);
  EXPECT_EQ(same.image, kept);
  EXPECT_STREQ(same->name, "kept");
  EXPECT_EQ(same->mode, 5);
  EXPECT_EQ(same->bits, 32);
  EXPECT_EQ(same->offsetX, 1);
  EXPECT_EQ(same.pixels(), (std::vector<uint32_t>{2, 3, 5, 6}));

  // w, h <= 0 take the source's size; an empty holder gets a new record.
  Held whole;
  // A w of 0 and an h of -1 both fall back to the source's 3x2.
  ASSERT_EQ(clippingImage(&whole.image, source.image, 0, 0, 0, -1), 1);
  EXPECT_EQ(whole.pixels(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));

  // The holder may hold the source, at its own size and at another.
  Held self(picture(3, 2, {1, 2, 3, 4, 5, 6}));
  // Same size, so the record is kept. The cut reads row 1, columns 1-2 of the old pixels, giving 5
  // and 6, and the rest is outside the source.
  ASSERT_EQ(clippingImage(&self.image, self.image, 1, 1, 3, 2), 1);
  EXPECT_EQ(self.pixels(), (std::vector<uint32_t>{5, 6, 0, 0, 0, 0}));
  // A different size, cut from the current {5, 6, 0, 0, 0, 0}: column -1 is outside and gives 0,
  // and column 0 gives 5.
  ASSERT_EQ(clippingImage(&self.image, self.image, -1, 0, 2, 1), 1);
  EXPECT_EQ(self.pixels(), (std::vector<uint32_t>{0, 5}));
}

TEST(Clipping, InPlaceKeepsTheModeAndFailuresKeepTheRecord) {
  Held image(picture(3, 2, {1, 2, 3, 4, 5, 6}));
  std::strcpy(image->name, "named");
  image->mode = 2;
  // clippingImage2 cuts a held record in place. The mode survives, the name is cleared, and the
  // offsets are the cut's x and y.
  ASSERT_EQ(clippingImage2(&image.image, 1, 1, 2, 1), 1);
  EXPECT_EQ(image.pixels(), (std::vector<uint32_t>{5, 6}));
  EXPECT_EQ(image->mode, 2);
  EXPECT_STREQ(image->name, "");
  EXPECT_EQ(image->offsetX, 1);
  EXPECT_EQ(image->offsetY, 1);

  test::CaptureIo io;
  ImageRecord* before = image.image;
  // A 2^20 x 2^20 cut cannot be allocated. It prints the -CUT memory line and keeps both the
  // record and its pixels.
  EXPECT_EQ(clippingImage2(&image.image, 0, 0, 1 << 20, 1 << 20), 0);
  EXPECT_EQ(image.image, before);
  EXPECT_EQ(image.pixels(), (std::vector<uint32_t>{5, 6}));
  ImageRecord* none = nullptr;
  // A holder holding null, a null source and a null holder pointer each print the -CUT line.
  EXPECT_EQ(clippingImage2(&none, 0, 0, 1, 1), 0);
  EXPECT_EQ(clippingImage(&image.image, nullptr, 0, 0, 1, 1), 0);
  EXPECT_EQ(clippingImage(nullptr, image.image, 0, 0, 1, 1), 0);
  const std::string unread = sj("-CUT: 画像データを読み込めませんでした\n");
  EXPECT_EQ(io.console.output(),
            sj("-CUT: メモリを確保出来ませんでした\n") + unread + unread + unread);
  EXPECT_EQ(image.pixels(), (std::vector<uint32_t>{5, 6}));
}

}  // namespace
}  // namespace tsumugi
