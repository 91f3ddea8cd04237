// The rectangle the platform layers share: window and client coordinates (`WindowRect`) and the
// graphics device's rectangles (`gfx::Rect`) are one record, so the shell hands one to the other
// as it is.
#pragma once

#include <cstdint>

namespace tsumugi {

// Left and top inside, right and bottom outside, as the Windows RECT.
struct PixelRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool operator==(const PixelRect&) const = default;
};

}  // namespace tsumugi
