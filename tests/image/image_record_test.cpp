// The image record's allocation: refused sizes, the zeroed fields and the extra row.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "image/image.h"

namespace tsumugi {
namespace {

TEST(ImageRecord, RefusesSidesThatAreNotPositiveOrTooLarge) {
  const struct {
    int32_t width, height;
  } cases[] = {{0, 10}, {10, 0}, {-1, 10}, {10, -5}, {65536, 65536}, {INT32_MAX, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(createImage(c.width, c.height, 32), nullptr) << c.width << "x" << c.height;
  }
}

TEST(ImageRecord, FieldsAlignmentAndTheZeroedExtraRow) {
  ImageRecord* image = createImage(7, 3, 24);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 7);
  EXPECT_EQ(image->height, 3);
  EXPECT_EQ(image->bits, 24);
  EXPECT_EQ(image->pixelCount, 21);
  EXPECT_EQ(image->name[0], '\0');
  EXPECT_EQ(image->offsetX | image->offsetY | image->mode, 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(image->pixels) % 16, 0u);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(image->pixels[21 + i], 0u) << i;
  const auto* spare = reinterpret_cast<const unsigned char*>(image->pixels + 28);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(spare[i], 0) << i;
  std::memset(image->pixels, 0xAB, 21 * 4);  // the whole picture is writable
  freeImage(&image);
  EXPECT_EQ(image, nullptr);
  freeImage(&image);  // a second free of the cleared pointer does nothing
  freeImage(nullptr);
}

}  // namespace
}  // namespace tsumugi
