// Picture files for tests that load pictures: a w x h picture of one colour written as BMP, or as
// PNG (which keeps the record's name, offsets and mode), and pictures built pixel by pixel.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "image/image.h"

namespace tsumugi::test {

// Writes `image` to `path` (PNG when the name ends in ".png", else BMP).
inline void writePictureFile(const std::string& path, ImageRecord* image) {
  const bool png = path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0;
  ASSERT_EQ(saveImage(path, image, png ? 1 : 0, 32, 6, 0), 1) << path;
}

// A w x h picture filled with `colour` (and the record's mode, name and offsets).
inline void writePicture(const std::string& path, int32_t w, int32_t h, uint32_t colour,
                         int32_t mode = 0, const char* name = "", int32_t offsetX = 0,
                         int32_t offsetY = 0) {
  ImageRecord* image = createImage(w, h, 32);
  ASSERT_NE(image, nullptr);
  for (int32_t i = 0; i < image->pixelCount; ++i) image->pixels[i] = colour;
  image->mode = mode;
  image->offsetX = offsetX;
  image->offsetY = offsetY;
  std::snprintf(image->name, sizeof image->name, "%s", name);
  writePictureFile(path, image);
  freeImage(&image);
}

// A w x h picture whose pixel (x, y) is pixel(x, y).
inline void writePicture(const std::string& path, int32_t w, int32_t h,
                         const std::function<uint32_t(int32_t x, int32_t y)>& pixel) {
  ImageRecord* image = createImage(w, h, 32);
  ASSERT_NE(image, nullptr);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) image->pixels[y * w + x] = pixel(x, y);
  }
  writePictureFile(path, image);
  freeImage(&image);
}

}  // namespace tsumugi::test
