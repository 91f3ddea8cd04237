// The part of a picture a rectangle placed on it covers: the clipping that compositing and cutting
// share. Internal to src/image/.
#pragma once

#include <algorithm>
#include <cstdint>

#include "image/image.h"

namespace tsumugi {

// The part of `dest` covered by a w x h picture placed at (x, y), with the matching origin in
// that picture. Positions are 64-bit so that no sum overflows.
struct Area {
  int64_t destX, destY, sourceX, sourceY, width, height;
};

// Fills `area` and returns true when the rectangle covers part of `dest`; false when they do not
// meet. x and y may be negative and the rectangle may lie anywhere.
inline bool overlap(const ImageRecord* dest, int64_t w, int64_t h, int64_t x, int64_t y,
                    Area* area) {
  const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
  const int64_t right = std::min<int64_t>(x + w, dest->width);
  const int64_t bottom = std::min<int64_t>(y + h, dest->height);
  if (left >= right || top >= bottom) return false;
  *area = {left, top, left - x, top - y, right - left, bottom - top};
  return true;
}

}  // namespace tsumugi
