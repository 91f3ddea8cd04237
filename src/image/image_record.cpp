// The image record's allocation.
#include <cstdlib>
#include <cstring>
#include <new>

#include "image/image.h"

namespace tsumugi {

ImageRecord* createImage(int32_t width, int32_t height, int32_t bits) {
  if (width <= 0 || height <= 0) return nullptr;
  const int64_t pixelCount = int64_t{width} * height;
  if (pixelCount > kMaxImagePixels) return nullptr;
  // The pixels, one zeroed row for row-pair filters, then `height` spare bytes; rounded up to the
  // alignment, as aligned_alloc asks.
  const size_t pixelBytes = static_cast<size_t>(pixelCount) * 4;
  const size_t extraBytes = static_cast<size_t>(width) * 4 + static_cast<size_t>(height);
  const size_t total = (pixelBytes + extraBytes + 15) & ~size_t{15};
  auto* pixels = static_cast<uint32_t*>(std::aligned_alloc(16, total));
  if (pixels == nullptr) return nullptr;
  auto* image = new (std::nothrow) ImageRecord{};
  if (image == nullptr) {
    std::free(pixels);
    return nullptr;
  }
  std::memset(reinterpret_cast<char*>(pixels) + pixelBytes, 0, total - pixelBytes);
  image->width = width;
  image->height = height;
  image->bits = bits;
  image->pixelCount = static_cast<int32_t>(pixelCount);
  image->pixels = pixels;
  return image;
}

void freeImage(ImageRecord** image) {
  if (image == nullptr || *image == nullptr) return;
  std::free((*image)->pixels);
  delete *image;
  *image = nullptr;
}

}  // namespace tsumugi
