// Geometry operations of the image library: cutting a rectangle out of a picture.
// Holder form: an operation takes a holder (a pointer to a record pointer) and a source, and
// leaves its result in the holder. When the held record already has the result's size its pixels
// are overwritten and its other fields stay; otherwise a new record (the source's `bits`, empty
// name, offsets and mode 0 unless the operation says otherwise) replaces it. The held record is
// freed only once the new one exists, so a failure leaves the holder as it was. The holder may
// hold the source itself. The in-place twin ending in "2" always makes a new record from the
// held one and frees the old; on failure the holder keeps its record.
#pragma once

#include <cstdint>

#include "image/image.h"

namespace tsumugi {

// Cuts the w x h rectangle at (x, y) out of `source` (w or h <= 0: the source's width or
// height). The result's offsetX and offsetY become x and y. Where the rectangle reaches outside
// the source (x and y may be negative) the result is transparent black (0).
// Messages: "-CUT: 画像データを読み込めませんでした" (null holder or source),
// "-CUT: メモリを確保出来ませんでした" (the result cannot be created).
int clippingImage(ImageRecord** holder, const ImageRecord* source, int32_t x, int32_t y, int32_t w,
                  int32_t h);

// clippingImage in place; the result keeps the old record's `mode` (its name is empty).
int clippingImage2(ImageRecord** holder, int32_t x, int32_t y, int32_t w, int32_t h);

}  // namespace tsumugi
