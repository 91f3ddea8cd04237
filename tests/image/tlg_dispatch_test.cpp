// TLG through the library's entry points: saveImage kind 3 and loadHeader / loadImage by format
// detection give back the record that was saved.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "image/image.h"
#include "support/test_support.h"

namespace tsumugi {
namespace {

TEST(TlgDispatch, SavedFilesLoadBackThroughDetection) {
  test::TempGameDir dir;
  for (int variant : {0, 1}) {
    SCOPED_TRACE(variant);
    ImageRecord* image = createImage(19, 7, 32);
    ASSERT_NE(image, nullptr);
    for (int32_t i = 0; i < image->pixelCount; ++i) image->pixels[i] = 0x80000000u + i * 977u;
    std::strcpy(image->name, "face.png");
    image->offsetX = -5;
    image->mode = 3;
    ASSERT_EQ(saveImage("out.tlg", image, 3, 32, variant, 0), 1);
    EXPECT_STREQ(image->name, "face.tlg");  // the wrapper renames the record's own name

    const std::string bytes = dir.read("out.tlg");
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    int32_t w = 0, h = 0, bits = 0;
    ASSERT_TRUE(loadHeader(data, bytes.size(), &w, &h, &bits));
    EXPECT_EQ(w, 19);
    EXPECT_EQ(h, 7);
    EXPECT_EQ(bits, 32);
    ImageRecord* back = loadImage(data, bytes.size());
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->pixelCount, image->pixelCount);
    EXPECT_EQ(std::memcmp(back->pixels, image->pixels, 4 * size_t(image->pixelCount)), 0);
    EXPECT_STREQ(back->name, "face.tlg");
    EXPECT_EQ(back->offsetX, -5);
    EXPECT_EQ(back->mode, 3);
    freeImage(&back);
    freeImage(&image);
  }
}

}  // namespace
}  // namespace tsumugi
