// Compositing: the blend tables, blendImage, compositeImage, the cross-fade and the tints.
//
// Sections: the blend tables / framing and clipping / row kernels / blendImage / masks to alpha /
// compositeImage / cross-fade and tints.
#include "image/composite.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/convert/convert.h"
#include "image/area.h"
#include "platform/console.h"

namespace tsumugi {
namespace {

// --- The blend tables ----------------------------------------------------------------------------

int clampByte(int v) {
  return std::clamp(v, 0, 255);
}

// Vivid light uses two table formulas. A source value above 127 acts as colour dodge with twice
// its distance from 255; any other value acts as colour burn with twice its value. For j = 100, k
// = 191 the divisor is 2 × 64 = 128, and 25500 / 128 gives 199. For j = 100, k = 64 the burn term
// 255 + (−155 × 255) / 128 is negative and clamps to 0.
int vividLight(int j, int k) {
  if (k > 127) {
    if (k == 255) return 255;
    return std::min(255, 255 * j / (2 * (255 - k)));
  }
  if (k == 0) return 0;
  return std::max(0, 255 + (j - 255) * 255 / (2 * k));  // the quotient truncates toward zero
}

// T(j, k) of a separable mode: destination value j, source value k.
int separable(int mode, int j, int k) {
  // Each case is evaluated in plain int for j and k in 0-255, and the caller clamps the result to
  // a byte. A mode outside 2-21 returns the destination value unchanged.
  switch (mode) {
    case kBlendAdd:
    case kBlendAdd2:
      return std::min(255, j + k);
    case kBlendSubtract:
      return std::max(0, j - k);
    case kBlendMultiply:
      return j * k / 255;
    case kBlendDivide:
      // A zero source leaves the destination value as it is instead of dividing by zero.
      return k == 0 ? j : std::min(255, 255 * j / k);
    case kBlendScreen:
      return j + k - j * k / 255;
    case kBlendLighten:
      return std::max(j, k);
    case kBlendDarken:
      return std::min(j, k);
    case kBlendDifference:
      return std::abs(j - k);
    case kBlendExclusion:
      return j + k - 2 * j * k / 255;
    case kBlendColorDodge:
      if (k == 255) return 255;
      return std::min(255, 255 * j / (255 - k));
    case kBlendLinearBurn:
      return std::max(0, j + k - 255);
    case kBlendColorBurn:
      if (k == 0) return 0;
      return std::max(0, 255 + (j - 255) * 255 / k);
    case kBlendOverlay:
      // Overlay picks its branch by the destination value, and hard light (the next case) picks it
      // by the source value, using the same two formulas. For j = 200, k = 100 overlay gives 600 −
      // 156 − 255 = 189.
      return j > 127 ? 2 * (j + k) - 2 * j * k / 255 - 255 : 2 * j * k / 255;
    case kBlendHardLight:
      return k > 127 ? 2 * (j + k) - 2 * j * k / 255 - 255 : 2 * j * k / 255;
    case kBlendSoftLight: {
      // The exponent runs from 2 at k = 0 down to 0.5 at k = 255, so sources above 127 brighten (e
      // < 1) and darker ones darken. The power is truncated toward zero.
      const double e = k > 127 ? 127.5 / k : 2.0 - k / 127.5;
      return static_cast<int>(255.0 * std::pow(j / 255.0, e));
    }
    case kBlendVividLight:
      return vividLight(j, k);
    case kBlendLinearLight:
      return clampByte(j + 2 * k - 255);
    case kBlendPinLight:
      return k > 127 ? std::max(j, 2 * k - 255) : std::min(j, 2 * k);
    case kBlendHardMix:
      // Hard mix thresholds vivid light at 128, so every entry is 0 or 255.
      return vividLight(j, k) >= 128 ? 255 : 0;
    default:
      return j;
  }
}

std::unique_ptr<BlendTables> buildTables() {
  auto tables = std::make_unique<BlendTables>();
  // Fills one 64 KiB table per mode 2-21 at blend[mode − 2]; row j is the destination value and
  // column k the source value.
  for (int mode = kBlendAdd; mode <= kBlendHardMix; ++mode) {
    uint8_t* table = tables->blend[mode - kBlendAdd];
    for (int j = 0; j < 256; ++j) {
      for (int k = 0; k < 256; ++k) table[j * 256 + k] = clampByte(separable(mode, j, k));
    }
  }
  for (int j = 0; j < 256; ++j) {
    for (int k = 0; k < 256; ++k) {
      const int i = j * 256 + k;
      // In the kernels j is the source's effective alpha and k the destination's. For j = k = 128,
      // weight is 127 × 128 / 255 = 63 and over is 191.
      tables->weight[i] = static_cast<uint8_t>((255 - j) * k / 255);
      tables->over[i] = static_cast<uint8_t>(j + (255 - j) * k / 255);
      // round(256k / j), halves up
      tables->factor[i] = j == 0 ? 0 : static_cast<uint16_t>((512 * k + j) / (2 * j));
    }
  }
  tables->reciprocal[0] = 0;
  for (int n = 1; n < 256; ++n) {
    // For n = 255 this gives 257, so the kernels' ((c + 1) × 257) >> 16 divides a 255-weighted sum
    // by 255. The general case of separableRow uses R(a) the same way to divide by a.
    tables->reciprocal[n] = static_cast<uint16_t>((2 * 65535 + n) / (2 * n));
  }
  return tables;
}

// --- Framing and clipping ------------------------------------------------------------------------

struct Messages {
  const std::string& noOverlap;
  const std::string& noMemory;
};

bool hasPixels(const ImageRecord* image) {
  return image != nullptr && image->pixels != nullptr;
}

// Runs rowFn(destRow, sourceRow, count) over every row of the overlap of `source` placed at
// (x, y) on `dest`. A source sharing the destination's pixels is read from a copy.
template <class RowFn>
bool drawClipped(ImageRecord* dest, const ImageRecord* source, int64_t x, int64_t y,
                 const Messages& messages, RowFn rowFn) {
  Area area{};
  // overlap fills area with the clipped rectangle's size and its top-left corner in both records.
  // When no pixel is shared, the call fails with the caller's message and nothing is drawn.
  if (!overlap(dest, source->width, source->height, x, y, &area)) {
    console().write(messages.noOverlap);
    return false;
  }
  ImageRecord* copy = nullptr;
  // Only identical pixel pointers count as the same picture. Drawing a record into itself in place
  // could read back pixels already rewritten by earlier rows, so the whole source is copied first.
  if (source->pixels == dest->pixels) {
    copy = createImage(source->width, source->height, source->bits);
    if (copy == nullptr) {
      console().write(messages.noMemory);
      return false;
    }
    std::memcpy(copy->pixels, source->pixels, static_cast<size_t>(copy->pixelCount) * 4);
    source = copy;
  }
  // Each row call gets pointers already offset to the overlap's left column, so rowFn needs no
  // bounds checks of its own.
  for (int64_t row = 0; row < area.height; ++row) {
    rowFn(dest->pixels + (area.destY + row) * dest->width + area.destX,
          source->pixels + (area.sourceY + row) * source->width + area.sourceX,
          static_cast<int32_t>(area.width));
  }
  freeImage(&copy);
  return true;
}

// With `grow` and the source reaching outside the held picture, draws into a zero-filled record
// covering both (the old picture copied in, `bits` as given) at the shifted place, and stores it
// in the holder when draw(dest, x, y) succeeds; otherwise draws into the held record.
template <class Draw>
int drawFramed(ImageRecord** holder, const ImageRecord* source, int64_t x, int64_t y, bool grow,
               int32_t grownBits, const Messages& messages, Draw draw) {
  ImageRecord* dest = *holder;
  const int64_t w = source->width, h = source->height;
  // Without grow, or when the source lies wholly inside, nothing is reallocated and draw clips as
  // usual.
  if (!grow || (x >= 0 && y >= 0 && x + w <= dest->width && y + h <= dest->height)) {
    return draw(dest, x, y) ? 1 : 0;
  }
  // left and top are 0 or negative: the grown frame's origin in destination coordinates. Example:
  // dest 100 x 80, source 50 x 50 at (−20, 60) gives left −20, top 0, width max(30, 100) + 20 =
  // 120 and height 110. The old picture lands at (20, 0) and the source at (0, 60).
  const int64_t left = std::min<int64_t>(x, 0), top = std::min<int64_t>(y, 0);
  const int64_t width = std::max<int64_t>(x + w, dest->width) - left;
  const int64_t height = std::max<int64_t>(y + h, dest->height) - top;
  ImageRecord* grown = nullptr;
  // Sizes beyond int32 leave grown null and are reported as out of memory.
  if (width <= INT32_MAX && height <= INT32_MAX) {
    grown = createImage(static_cast<int32_t>(width), static_cast<int32_t>(height), grownBits);
  }
  if (grown == nullptr) {
    console().write(messages.noMemory);
    return 0;
  }
  // The zero fill makes every pixel outside both pictures transparent black.
  std::memset(grown->pixels, 0, static_cast<size_t>(grown->pixelCount) * 4);
  const size_t rowBytes = static_cast<size_t>(dest->width) * 4;
  for (int64_t row = 0; row < dest->height; ++row) {
    // Old row `row` goes to grown row row − top at column −left, matching the shifted draw
    // position.
    std::memcpy(grown->pixels + (row - top) * width - left, dest->pixels + row * dest->width,
                rowBytes);
  }
  // The source may be the held record, so that is freed only after drawing.
  if (!draw(grown, x - left, y - top)) {
    freeImage(&grown);
    return 0;
  }
  // The old record is released and replaced only after a successful draw, so a failure leaves the
  // holder unchanged.
  freeImage(holder);
  *holder = grown;
  return 1;
}

// --- Row kernels ---------------------------------------------------------------------------------
// `opacity` is 1-256 here (0 draws nothing and never reaches a kernel).

inline uint32_t alphaOf(uint32_t pixel) {
  return pixel >> 24;
}
inline uint32_t channel(uint32_t pixel, int shift) {
  return (pixel >> shift) & 0xFF;
}
// The source alpha as drawn: its own at full opacity, else scaled.
inline uint32_t effectiveAlpha(uint32_t pixel, int32_t opacity) {
  // At opacity 128 an alpha of 255 draws as 128 × 255 >> 8 = 127.
  return opacity >= 256 ? alphaOf(pixel) : (static_cast<uint32_t>(opacity) * alphaOf(pixel)) >> 8;
}
// B, G and R of `from` moved towards those of `to` by f / 256 (the step floored), alpha 0.
inline uint32_t mixColours(uint32_t from, uint32_t to, int32_t f) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const int32_t fc = static_cast<int32_t>(channel(from, shift));
    const int32_t tc = static_cast<int32_t>(channel(to, shift));
    // Each channel adds (to − from) × f >> 8. With f = 256 the result is exactly `to`; with 0 it
    // is exactly `from`.
    out |= static_cast<uint32_t>(fc + (((tc - fc) * f) >> 8)) << shift;
  }
  return out;
}

void replaceRow(uint32_t* dest, const uint32_t* source, int32_t count, int32_t opacity) {
  if (opacity >= 256) {
    // At full opacity the source's pixels are copied raw, alpha included.
    std::memcpy(dest, source, static_cast<size_t>(count) * 4);
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    dest[i] = (source[i] & 0xFFFFFF) | effectiveAlpha(source[i], opacity) << 24;
  }
}

void alphaRow(uint32_t* dest, const uint32_t* source, int32_t count, int32_t opacity,
              const BlendTables& t) {
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t s = source[i];
    const uint32_t m = effectiveAlpha(s, opacity);
    // A source pixel with effective alpha 0 leaves the destination untouched.
    if (m == 0) continue;
    const uint32_t p = dest[i];
    const uint32_t d = alphaOf(p);
    // When the effective source is opaque or the destination is transparent, the source colour
    // wins outright, with alpha m.
    if (m == 255 || d == 0) {
      dest[i] = (s & 0xFFFFFF) | m << 24;
    } else if (d == 255) {
      uint32_t out = 0xFF000000;
      for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t c = channel(s, shift) * m + channel(p, shift) * (255 - m);
        out |= (((c + 1) * 257) >> 16) << shift;
      }
      dest[i] = out;
    } else {
      // In the general case, a is the alpha of m over d and f = round(256m / a) is the source's
      // share of the colour. For m = d = 128, a = 191 and f = 172, moving each channel about two
      // thirds of the way to the source.
      const uint32_t a = t.over[m * 256 + d];
      const int32_t f = t.factor[a * 256 + m];
      dest[i] = a << 24 | mixColours(p, s, f);
    }
  }
}

void separableRow(uint32_t* dest, const uint32_t* source, int32_t count, int32_t opacity,
                  const uint8_t* blend, const BlendTables& t) {
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t s = source[i];
    const uint32_t m = effectiveAlpha(s, opacity);
    if (m == 0) continue;
    const uint32_t p = dest[i];
    const uint32_t d = alphaOf(p);
    // Over a transparent destination the blend table is skipped and the source colour is kept with
    // alpha m.
    if (d == 0) {
      dest[i] = (s & 0xFFFFFF) | m << 24;
      continue;
    }
    uint32_t out;
    // When both pixels are opaque, the table value is the result, indexed by the destination
    // channel first.
    if (d == 255 && m == 255) {
      out = 0xFF000000;
      for (int shift = 0; shift < 24; shift += 8) {
        out |= uint32_t{blend[channel(p, shift) * 256 + channel(s, shift)]} << shift;
      }
    } else if (d == 255) {
      out = 0xFF000000;
      for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t pc = channel(p, shift);
        const uint32_t c = blend[pc * 256 + channel(s, shift)] * m + pc * (255 - m);
        out |= (((c + 1) * 257) >> 16) << shift;
      }
    } else if (m == 255) {
      out = 0xFF000000;
      for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t sc = channel(s, shift);
        const uint32_t c = blend[channel(p, shift) * 256 + sc] * d + sc * (255 - d);
        out |= (((c + 1) * 257) >> 16) << shift;
      }
    } else {
      // Three shares add up to the result alpha a = m + w. w is where only the destination shows;
      // b = floor(md / 255) is where both overlap and the blend applies; m − b is where only the
      // source shows. r divides by a, which is nonzero because m ≥ 1 here. For m = d = 128: w =
      // 63, b = 64, a = 191, r = 343.
      const uint32_t w = t.weight[m * 256 + d];
      const uint32_t b = t.multiply()[m * 256 + d];
      const uint32_t a = m + w;
      const uint32_t r = t.reciprocal[a];
      out = a << 24;
      for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t pc = channel(p, shift), sc = channel(s, shift);
        const uint32_t c = pc * w + blend[pc * 256 + sc] * b + sc * (m - b);
        out |= (((c + 1) * r) >> 16) << shift;
      }
    }
    dest[i] = out;
  }
}

// --- Masks to alpha ------------------------------------------------------------------------------

uint32_t maskedAlpha(int32_t kind, uint32_t mask, uint32_t alpha, const uint8_t* multiply) {
  // blue is the low byte of the mask pixel and maskAlpha its top byte.
  const uint32_t blue = mask & 0xFF, maskAlpha = alphaOf(mask);
  switch (kind) {
    // Kinds 0-3 replace the alpha outright; kinds 4-7 scale the existing alpha through the
    // multiply table.
    case 0:
      return blue;
    case 1:
      return 255 - blue;
    case 2:
      return maskAlpha;
    case 3:
      return 255 - maskAlpha;
    case 4:
      return multiply[blue * 256 + alpha];
    case 5:
      return multiply[(255 - blue) * 256 + alpha];
    case 6:
      return multiply[maskAlpha * 256 + alpha];
    // Covers kind 7 and any other value.
    default:
      return multiply[(255 - maskAlpha) * 256 + alpha];
  }
}

void maskRow(uint32_t* dest, const uint32_t* mask, int32_t count, int32_t kind,
             const uint8_t* multiply) {
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t p = dest[i];
    // Colour bytes are kept; only the alpha byte is rewritten.
    dest[i] = (p & 0xFFFFFF) | maskedAlpha(kind, mask[i], alphaOf(p), multiply) << 24;
  }
}

int maskToAlpha(ImageRecord** holder, const ImageRecord* mask, int32_t mode, int32_t x, int32_t y,
                int32_t kind) {
  if (holder == nullptr || !hasPixels(*holder)) {
    console().write(TSU_SJIS("-M2A: 画像データが読み込まれてません\n"));
    return 0;
  }
  const uint8_t* multiply = blendTables().multiply();
  ImageRecord* dest = *holder;
  const Messages messages{TSU_SJIS("-M2A: 座標の指定が不正です\n"),
                          TSU_SJIS("-M2A: メモリを確保出来ませんでした\n")};
  // Mode 22 reads the mask through drawClipped, so the mask is clipped to the destination and
  // copied first when it shares the destination's pixels.
  if (mode == kBlendMaskToAlpha) {
    if (!hasPixels(mask)) {
      console().write(TSU_SJIS("-M2A: 画像データを読み込めませんでした\n"));
      return 0;
    }
    const bool drawn = drawClipped(dest, mask, x, y, messages,
                                   [&](uint32_t* row, const uint32_t* maskRowPixels, int32_t n) {
                                     maskRow(row, maskRowPixels, n, kind, multiply);
                                   });
    if (!drawn) return 0;
    // bits becomes 32 only after the overlap exists and every covered row was rewritten.
    dest->bits = 32;
    return 1;
  }
  // The right half is the mask of the left half.
  const int32_t half = dest->width / 2;
  if (half == 0) {
    console().write(messages.noOverlap);
    return 0;
  }
  // The result is a fresh record, so the left half is copied row by row before the mask rewrites
  // its alpha.
  ImageRecord* left = createImage(half, dest->height, 32);
  if (left == nullptr) {
    console().write(messages.noMemory);
    return 0;
  }
  for (int64_t row = 0; row < dest->height; ++row) {
    const uint32_t* in = dest->pixels + row * dest->width;
    uint32_t* out = left->pixels + row * half;
    std::memcpy(out, in, static_cast<size_t>(half) * 4);
    maskRow(out, in + half, half, kind, multiply);
  }
  // The old record is freed only after the new one is complete.
  freeImage(holder);
  *holder = left;
  return 1;
}

}  // namespace

const BlendTables& blendTables() {
  static const std::unique_ptr<BlendTables> tables = buildTables();
  return *tables;
}

// --- blendImage ----------------------------------------------------------------------------------

int blendImage(ImageRecord** holder, const ImageRecord* source, int32_t mode, int32_t x, int32_t y,
               int32_t opacity, int32_t grow) {
  // Masks are routed before the range check, and for them the opacity argument carries only the
  // mask kind in its low three bits.
  if (mode == kBlendMaskToAlpha || mode == kBlendMaskToAlphaRightHalf) {
    return maskToAlpha(holder, source, mode, x, y, opacity & 7);
  }
  // Any mode other than 0-23 returns 0 without a message.
  if (mode < kBlendReplace || mode > kBlendHardMix) return 0;
  if (holder == nullptr || !hasPixels(*holder) || !hasPixels(source)) {
    console().write(TSU_SJIS("-BLD: 画像データが読み込まれてません\n"));
    return 0;
  }
  const Messages messages{TSU_SJIS("-BLD: 座標の指定が不正です\n"),
                          TSU_SJIS("-BLD: メモリを確保出来ませんでした\n")};
  // Values above 256 act as full opacity and negative ones as 0.
  opacity = std::clamp(opacity, 0, 256);
  const BlendTables& t = blendTables();
  const auto draw = [&](ImageRecord* dest, int64_t atX, int64_t atY) {
    return drawClipped(dest, source, atX, atY, messages,
                       [&](uint32_t* d, const uint32_t* s, int32_t n) {
                         // Opacity 0 still clips, copies an aliased source and, with grow,
                         // enlarges the frame. Only the per-row drawing is skipped, and the call
                         // reports success.
                         if (opacity == 0) return;
                         if (mode == kBlendReplace) {
                           replaceRow(d, s, n, opacity);
                         } else if (mode == kBlendAlpha) {
                           alphaRow(d, s, n, opacity, t);
                         } else {
                           // Mode n uses table blend[n − 2], so mode 11 selects a second copy of
                           // the add table.
                           separableRow(d, s, n, opacity, t.blend[mode - kBlendAdd], t);
                         }
                       });
  };
  // The grown record inherits the destination's bits.
  return drawFramed(holder, source, x, y, grow != 0, (*holder)->bits, messages, draw);
}

// --- compositeImage ------------------------------------------------------------------------------

int compositeImage(ImageRecord** holder, const ImageRecord* source, int32_t mode, int32_t x,
                   int32_t y, int32_t grow) {
  if (holder == nullptr || !hasPixels(*holder) || !hasPixels(source)) {
    console().write(TSU_SJIS("-CMP: 画像データが読み込まれてません\n"));
    return 0;
  }
  const Messages messages{TSU_SJIS("-CMP: 座標の指定が不正です\n"),
                          TSU_SJIS("-CMP: メモリを確保出来ませんでした\n")};
  // rows turns a row function into the draw callback that drawFramed expects, clipping source onto
  // whichever record drawFramed passes in.
  const auto rows = [&](auto rowFn) {
    return [&, rowFn](ImageRecord* dest, int64_t atX, int64_t atY) {
      return drawClipped(dest, source, atX, atY, messages, rowFn);
    };
  };
  const bool grows = grow != 0;
  switch (mode) {
    case kCompositeCopy:
      return drawFramed(holder, source, x, y, grows, 32, messages,
                        rows([](uint32_t* d, const uint32_t* s, int32_t n) {
                          // Copy writes every byte of the overlap, alpha included, even where the
                          // source is transparent.
                          std::memcpy(d, s, static_cast<size_t>(n) * 4);
                        }));
    case kCompositeStencil:
      return drawFramed(holder, source, x, y, grows, 32, messages,
                        rows([](uint32_t* d, const uint32_t* s, int32_t n) {
                          for (int32_t i = 0; i < n; ++i) {
                            if (alphaOf(s[i]) != 0) d[i] = s[i];
                          }
                        }));
    case kCompositeXor:
      return drawFramed(holder, source, x, y, grows, 32, messages,
                        rows([](uint32_t* d, const uint32_t* s, int32_t n) {
                          // XOR-ing twice with the same source restores the destination.
                          for (int32_t i = 0; i < n; ++i) d[i] ^= s[i];
                        }));
    case kCompositeAlpha:
    case kCompositeMultiply: {
      const int32_t blendMode = mode == kCompositeAlpha ? kBlendAlpha : kBlendMultiply;
      // The framed position always fits: a grown frame starts at min(x, 0), min(y, 0).
      const auto draw = [&](ImageRecord* dest, int64_t atX, int64_t atY) {
        // blendImage gets a local pointer to the framed record with grow 0, so it only clips and
        // cannot swap the holder's record itself; drawFramed alone decides what the holder keeps.
        return blendImage(&dest, source, blendMode, static_cast<int32_t>(atX),
                          static_cast<int32_t>(atY), 255, 0) != 0;
      };
      return drawFramed(holder, source, x, y, grows, 32, messages, draw);
    }
    default:  // mode 3 and unknown modes: no operation
      return 1;
  }
}

// --- Cross-fade and tints ------------------------------------------------------------------------

int crossFadeImage(ImageRecord* out, const uint32_t* oldPixels, const uint32_t* newPixels,
                   int32_t amount) {
  if (out == nullptr || out->pixels == nullptr || oldPixels == nullptr || newPixels == nullptr) {
    return 0;
  }
  const BlendTables& tables = blendTables();
  // t = 0 keeps the old picture and t = 256 the new one.
  const int32_t t = std::clamp(amount, 0, 256);
  // Each pixel is read before its own index is written, which is what lets out share pixels with
  // either input.
  for (int32_t i = 0; i < out->pixelCount; ++i) {
    const uint32_t p = oldPixels[i], n = newPixels[i];
    const int32_t pa = static_cast<int32_t>(alphaOf(p)), na = static_cast<int32_t>(alphaOf(n));
    uint32_t result;
    // Identical pixels are copied unchanged, whatever t is.
    if (p == n) {
      result = p;
    } else if (na == 0) {
      // Only the old pixel shows: its colour with alpha faded to (256 − t) × pa >> 8, so t = 64,
      // pa = 200 gives 150. When both are transparent the result is 0.
      result = pa == 0 ? 0 : (p & 0xFFFFFF) | static_cast<uint32_t>(((256 - t) * pa) >> 8) << 24;
    } else if (pa == 0) {
      // Only the new pixel shows, with its alpha scaled up by t.
      result = (n & 0xFFFFFF) | static_cast<uint32_t>((t * na) >> 8) << 24;
    } else {
      const int32_t e = (t * na) >> 8;
      int32_t f, alpha;
      // When both are nearly opaque, the result is opaque and the colour moves e / 256 of the way
      // to the new colour; at t = 128, na = 255 that is 127 / 256.
      if (pa > 253 && na > 253) {
        f = e;
        alpha = 255;
      } else {
        // q is the old alpha faded by 256 − t. a is the alpha of e over q, and f = round(256e / a)
        // is the new colour's share, as in alphaRow.
        const int32_t q = ((256 - t) * pa) >> 8;
        const int32_t a = tables.over[e * 256 + q];
        f = tables.factor[a * 256 + e];
        // The alpha moves from pa towards e by t / 256. For pa = 200, na = 100, t = 128, e = 50
        // and the alpha is 200 − 75 = 125.
        alpha = pa + (((e - pa) * t) >> 8);
      }
      result = static_cast<uint32_t>(alpha) << 24 | mixColours(p, n, f);
    }
    out->pixels[i] = result;
  }
  return 1;
}

namespace {

// Applies table[c * 256 + k] to each colour channel c, k being that channel's argument.
int tint(ImageRecord* image, const uint8_t* table, int32_t b, int32_t g, int32_t r) {
  if (!hasPixels(image)) {
    console().write(TSU_SJIS("-: 画像データが読み込まれてません\n"));
    return 0;
  }
  // Clamping keeps each argument a valid column of the table.
  const uint32_t k[3] = {static_cast<uint32_t>(std::clamp(b, 0, 255)),
                         static_cast<uint32_t>(std::clamp(g, 0, 255)),
                         static_cast<uint32_t>(std::clamp(r, 0, 255))};
  for (int32_t i = 0; i < image->pixelCount; ++i) {
    const uint32_t p = image->pixels[i];
    uint32_t out = p & 0xFF000000;
    for (int c = 0; c < 3; ++c) {
      // Channel c sits at bit 8c, so c = 0, 1, 2 are B, G, R, matching the order of k.
      out |= uint32_t{table[channel(p, 8 * c) * 256 + k[c]]} << (8 * c);
    }
    image->pixels[i] = out;
  }
  return 1;
}

}  // namespace

int addColorImage(ImageRecord* image, int32_t b, int32_t g, int32_t r) {
  // blend[0] is the add table, so each channel becomes min(255, c + k).
  return tint(image, blendTables().blend[kBlendAdd - kBlendAdd], b, g, r);
}

int multiplyColorImage(ImageRecord* image, int32_t b, int32_t g, int32_t r) {
  // The multiply row makes each channel floor(c × k / 255).
  return tint(image, blendTables().multiply(), b, g, r);
}

}  // namespace tsumugi
