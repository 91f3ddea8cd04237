// Compositing in the image library: the blend tables, blendImage with its 24 modes,
// compositeImage (the operation that reassembles difference pictures), the cross-fade of two
// pictures and the colour tints.
// Every operation clips to both pictures: whatever the position and sizes, nothing is read or
// written outside either record. Arithmetic is integer and table-driven; colours are not
// premultiplied. Failures print their message on the console and return 0.
#pragma once

#include <cstdint>

#include "image/image.h"

namespace tsumugi {

// --- The blend tables ----------------------------------------------------------------------------
// Built on first use (safe from any thread) and read-only afterwards. Two-argument tables are
// indexed j * 256 + k.
struct BlendTables {
  // T(j, k) of the separable modes 2-21, destination value j and source value k: [mode - 2].
  uint8_t blend[20][65536];
  // M(j, k) = floor(jk / 255): the row of the multiply mode (4) in `blend`.
  const uint8_t* multiply() const;
  uint8_t weight[65536];     // W(j, k) = floor((255 - j)k / 255), the destination's share
  uint8_t over[65536];       // O(j, k) = j + W(j, k), the alpha of j over k
  uint16_t factor[65536];    // F(j, k) = round(256k / j), 0 for j = 0
  uint16_t reciprocal[256];  // R(n) = round(65535 / n), 0 for n = 0
};
const BlendTables& blendTables();

// The separable blend modes of blendImage (2-21); modes 2 and 11 are both add.
enum BlendMode : int32_t {
  kBlendReplace = 0,
  kBlendAlpha = 1,
  kBlendAdd = 2,
  kBlendSubtract = 3,
  kBlendMultiply = 4,
  kBlendDivide = 5,
  kBlendScreen = 6,
  kBlendLighten = 7,
  kBlendDarken = 8,
  kBlendDifference = 9,
  kBlendExclusion = 10,
  kBlendAdd2 = 11,
  kBlendColorDodge = 12,
  kBlendLinearBurn = 13,
  kBlendColorBurn = 14,
  kBlendOverlay = 15,
  kBlendHardLight = 16,
  kBlendSoftLight = 17,
  kBlendVividLight = 18,
  kBlendLinearLight = 19,
  kBlendPinLight = 20,
  kBlendHardMix = 21,
  kBlendMaskToAlpha = 22,          // the mask is the source picture
  kBlendMaskToAlphaRightHalf = 23  // the mask is the right half of the destination
};

inline const uint8_t* BlendTables::multiply() const {
  return blend[kBlendMultiply - kBlendAdd];
}

// --- blendImage ----------------------------------------------------------------------------------
// Draws `source` onto the record in `*holder` with its top-left corner at (x, y).
// `opacity` is on a 0-256 scale: 256 or more draws the source's own alpha A, 1-255 draws
// (opacity x A) >> 8 (pass an 8-bit alpha plus 1), 0 or less draws nothing.
//   0     replace: the source's pixels, their alpha scaled by the opacity below 256
//   1     source over destination
//   2-21  separable blend with the mode's table; the result alpha is the "over" alpha
// With `grow` nonzero and the source reaching outside the destination, the holder's record is
// replaced by a zero-filled one covering both rectangles (origin at (min(x, 0), min(y, 0)), the
// destination's `bits`, empty name, offsets and mode) holding the old picture, and the source is
// drawn into it at the shifted place.
// Masks to alpha (grow is ignored; the opacity's low three bits are the kind 0-7):
//   22    over the area the source covers at (x, y), A becomes, by kind: mask B, 255 - mask B,
//         mask A, 255 - mask A, M(mask B, A), M(255 - mask B, A), M(mask A, A), M(255 - mask A,
//         A), with the source as the mask; `bits` becomes 32
//   23    the same over the whole picture with the mask in its right half (the pixel width / 2 to
//         the right); the holder's record is replaced by the left half (width / 2, 32 bits,
//         empty name, offsets and mode). The source, x and y are not used and may be null / 0.
// Drawing a record onto itself reads a copy of the source. Other modes give 0 without a message.
// Messages: "-BLD: 画像データが読み込まれてません" (null holder, record or source),
// "-BLD: 座標の指定が不正です" (no overlap and no grow), "-BLD: メモリを確保出来ませんでした";
// modes 22-23: "-M2A: 画像データが読み込まれてません" (no destination), "-M2A: 画像データを
// 読み込めませんでした" (no mask), "-M2A: 座標の指定が不正です" (no overlap; a picture narrower
// than 2 for mode 23), "-M2A: メモリを確保出来ませんでした".
int blendImage(ImageRecord** holder, const ImageRecord* source, int32_t mode, int32_t x, int32_t y,
               int32_t opacity, int32_t grow);

// --- compositeImage ------------------------------------------------------------------------------
// The modes a difference picture carries in its `mode` field and the loader passes here.
enum CompositeMode : int32_t {
  kCompositeCopy = 0,      // the source rectangle, all four bytes
  kCompositeStencil = 1,   // only the source pixels whose A is not 0
  kCompositeXor = 2,       // destination ^= source, all 32 bits
  kCompositeNothing = 3,   // no operation
  kCompositeAlpha = 4,     // blendImage mode 1 with opacity 255
  kCompositeMultiply = 5,  // blendImage mode 4 with opacity 255
};

// Draws `source` onto `*holder` at (x, y) by `mode`, with blendImage's framing when `grow` is
// nonzero (a grown record is 32-bit). Mode 3 and modes outside 0-5 do nothing (no framing) and
// return nonzero once the pictures are there. Modes 4 and 5 run blendImage after the framing, so
// their failures print blendImage's messages.
// Messages: "-CMP: 画像データが読み込まれてません", "-CMP: 座標の指定が不正です" (modes 0-2),
// "-CMP: メモリを確保出来ませんでした".
int compositeImage(ImageRecord** holder, const ImageRecord* source, int32_t mode, int32_t x,
                   int32_t y, int32_t grow);

// --- Cross-fade and tints (internal) -------------------------------------------------------------
// Writes the cross-fade of `oldPixels` and `newPixels` at `amount` (0 all old, 256 all new;
// clamped to 0-256) into out->pixels; all three hold out->pixelCount pixels. `out` may share its
// pixels with either input. 0 without a message when a pointer is null.
int crossFadeImage(ImageRecord* out, const uint32_t* oldPixels, const uint32_t* newPixels,
                   int32_t amount);

// Tints: every B, G, R of the picture becomes min(255, c + k) (add) or floor(c x k / 255)
// (multiply), k being the channel's argument clamped to 0-255; A is unchanged.
// Message: "-: 画像データが読み込まれてません" for a null picture.
int addColorImage(ImageRecord* image, int32_t b, int32_t g, int32_t r);
int multiplyColorImage(ImageRecord* image, int32_t b, int32_t g, int32_t r);

}  // namespace tsumugi
