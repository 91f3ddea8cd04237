// Cutting a rectangle out of a picture, in holder form and in place.
#include "image/geometry.h"

#include <cstring>

#include "core/convert/convert.h"
#include "image/area.h"
#include "platform/console.h"

namespace tsumugi {
namespace {

// Copies the w x h rectangle of `source` at (x, y) into `out` (exactly w x h), clearing it first
// when the rectangle reaches outside the source. `out` must not share pixels with `source`.
void cutInto(ImageRecord* out, const ImageRecord* source, int32_t x, int32_t y) {
  const int64_t w = out->width, h = out->height;
  // `out` is the picture placed on `source`: the area's dest fields are positions in `source`,
  // its source fields positions in `out`.
  Area area{};
  const bool meets = overlap(source, w, h, x, y, &area);
  const bool inside =
      meets && area.sourceX == 0 && area.sourceY == 0 && area.width == w && area.height == h;
  if (!inside) std::memset(out->pixels, 0, static_cast<size_t>(w * h) * 4);
  if (!meets) return;
  const size_t rowBytes = static_cast<size_t>(area.width) * 4;
  for (int64_t row = 0; row < area.height; ++row) {
    std::memcpy(out->pixels + (area.sourceY + row) * w + area.sourceX,
                source->pixels + (area.destY + row) * source->width + area.destX, rowBytes);
  }
}

}  // namespace

int clippingImage(ImageRecord** holder, const ImageRecord* source, int32_t x, int32_t y, int32_t w,
                  int32_t h) {
  if (holder == nullptr || source == nullptr || source->pixels == nullptr) {
    console().write(TSU_SJIS("-CUT: 画像データを読み込めませんでした\n"));
    return 0;
  }
  if (w <= 0) w = source->width;
  if (h <= 0) h = source->height;
  ImageRecord* held = *holder;
  const bool reuse =
      held != nullptr && held->pixels != nullptr && held->width == w && held->height == h;
  // A held record that is the source itself is cut into a fresh record first.
  const bool sameBuffer = held != nullptr && held->pixels == source->pixels;
  ImageRecord* out = held;
  if (!reuse || sameBuffer) {
    out = createImage(w, h, source->bits);
    if (out == nullptr) {
      console().write(TSU_SJIS("-CUT: メモリを確保出来ませんでした\n"));
      return 0;
    }
  }
  cutInto(out, source, x, y);
  if (reuse && sameBuffer) {
    std::memcpy(held->pixels, out->pixels, static_cast<size_t>(out->pixelCount) * 4);
    freeImage(&out);
    out = held;
  } else if (out != held) {
    freeImage(holder);
    *holder = out;
  }
  out->offsetX = x;
  out->offsetY = y;
  return 1;
}

int clippingImage2(ImageRecord** holder, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (holder == nullptr || *holder == nullptr) {
    console().write(TSU_SJIS("-CUT: 画像データを読み込めませんでした\n"));
    return 0;
  }
  ImageRecord* cut = nullptr;
  if (clippingImage(&cut, *holder, x, y, w, h) == 0) return 0;
  cut->mode = (*holder)->mode;
  freeImage(holder);
  *holder = cut;
  return 1;
}

}  // namespace tsumugi
