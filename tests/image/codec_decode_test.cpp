// Decoding the corpus (files written by ImageMagick, cjpeg and pngcrush; see corpus/README.md),
// compared pixel for pixel with what ImageMagick or djpeg decode; the header reads, decoding into
// an existing record, and the metadata the formats carry.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "core/convert/convert.h"
#include "image/image.h"
#include "image_test_support.h"
#include "support/test_support.h"

namespace tsumugi {
namespace {

using test::bytesOf;
using test::corpus;
using test::ImagePtr;
using test::load;
using test::readPam;
using test::samePixels;

struct CorpusCase {
  const char* file;
  const char* reference;
  int32_t bits;
};

// Every file is 37 x 23. The reference is the picture as ImageMagick (djpeg for JPEG) decodes it,
// or for TGA the picture it was written from; identical references are kept once.
const CorpusCase kCorpus[] = {
    // PNG: every colour type and bit depth, tRNS in all three forms, Adam7, pngcrush's output.
    {"png_rgb8.png", "bmp_24.pam", 24},
    {"png_rgba8.png", "bmp_32.pam", 32},
    {"png_rgb16.png", "png_rgb16.pam", 24},
    {"png_rgba16.png", "png_rgba16.pam", 32},
    {"png_grey1.png", "png_grey1.pam", 24},
    {"png_grey2.png", "png_grey2.pam", 24},
    {"png_grey4.png", "png_grey4.pam", 24},
    {"png_grey8.png", "png_grey16.pam", 24},
    {"png_grey16.png", "png_grey16.pam", 24},
    {"png_greyalpha8.png", "png_greyalpha8.pam", 32},
    {"png_palette4.png", "png_palette4.pam", 24},
    {"png_palette8.png", "png_palette8.pam", 24},
    {"png_palette_trns.png", "png_palette_trns.pam", 32},
    {"png_rgb_trns.png", "png_rgb_trns.pam", 32},
    {"png_grey_trns.png", "png_grey_trns.pam", 32},
    {"png_interlaced.png", "bmp_32.pam", 32},
    {"png_crushed.png", "bmp_32.pam", 32},
    {"png_text.png", "bmp_24.pam", 24},
    // JPEG: libjpeg-turbo decodes both sides, so the pixels match exactly.
    {"jpeg_420.jpg", "jpeg_420.pam", 24},
    {"jpeg_422.jpg", "jpeg_422.pam", 24},
    {"jpeg_444_optimised.jpg", "jpeg_444_optimised.pam", 24},
    {"jpeg_progressive.jpg", "jpeg_progressive.pam", 24},
    {"jpeg_restart.jpg", "jpeg_420.pam", 24},
    {"jpeg_grey.jpg", "jpeg_grey.pam", 24},
    // The alpha block in every kind: inside APP2 segments (0-3) and appended (0x11-0x13).
    {"jpeg_alpha_raw.jpg", "jpeg_alpha_lossless.pam", 32},
    {"jpeg_alpha_jpeg.jpg", "jpeg_alpha_jpeg.pam", 32},
    {"jpeg_alpha_zlib.jpg", "jpeg_alpha_lossless.pam", 32},
    {"jpeg_alpha_png.jpg", "jpeg_alpha_lossless.pam", 32},
    {"jpeg_alpha_jpeg_appended.jpg", "jpeg_alpha_jpeg.pam", 32},
    {"jpeg_alpha_zlib_appended.jpg", "jpeg_alpha_lossless.pam", 32},
    {"jpeg_alpha_png_appended.jpg", "jpeg_alpha_lossless.pam", 32},
    // BMP: the 40-byte header at every depth, OS/2, V4 and V5 headers.
    {"bmp_1.bmp", "bmp_1.pam", 24},
    {"bmp_4.bmp", "bmp_4.pam", 24},
    {"bmp_8.bmp", "bmp_8.pam", 24},
    {"bmp_24.bmp", "bmp_24.pam", 24},
    {"bmp_32.bmp", "bmp_32.pam", 32},
    {"bmp_os2_8.bmp", "bmp_os2_8.pam", 24},
    {"bmp_os2_24.bmp", "bmp_24.pam", 24},
    {"bmp_v4_24.bmp", "bmp_24.pam", 24},
    {"bmp_v5_24.bmp", "bmp_24.pam", 24},
    // TGA: types 1, 2, 3 and their run-length forms, both origins and directions, 15-bit colour.
    {"tga_24.tga", "bmp_24.pam", 24},
    {"tga_32.tga", "bmp_32.pam", 32},
    {"tga_rle24.tga", "bmp_24.pam", 24},
    {"tga_rle32.tga", "bmp_32.pam", 32},
    {"tga_grey.tga", "png_grey16.pam", 24},
    {"tga_rle_grey.tga", "png_grey16.pam", 24},
    {"tga_palette.tga", "tga_palette.pam", 24},
    {"tga_rle_palette.tga", "tga_palette.pam", 24},
    {"tga_topleft.tga", "bmp_24.pam", 24},
    {"tga_rightleft.tga", "bmp_24.pam", 24},
    {"tga_16.tga", "tga_16.pam", 24},
};

TEST(ImageDecode, CorpusMatchesTheReferenceDecoders) {
  for (const CorpusCase& c : kCorpus) {
    SCOPED_TRACE(c.file);
    const std::string bytes = corpus(c.file);
    ImagePtr image = load(bytes);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->bits, c.bits);
    EXPECT_EQ(image->pixelCount, 37 * 23);
    EXPECT_TRUE(samePixels(image.get(), readPam(c.reference)));
  }
}

TEST(ImageDecode, HeaderGivesSizeAndDepthWithoutDecoding) {
  for (const CorpusCase& c : kCorpus) {
    SCOPED_TRACE(c.file);
    const std::string bytes = corpus(c.file);
    int32_t width = -1, height = -1, bits = -1;
    ASSERT_TRUE(loadHeader(bytesOf(bytes), bytes.size(), &width, &height, &bits));
    EXPECT_EQ(width, 37);
    EXPECT_EQ(height, 23);
    EXPECT_EQ(bits, c.bits);
  }
}

TEST(ImageDecode, IntoAnExistingRecordOfThePicturesSize) {
  for (const CorpusCase& c : kCorpus) {
    SCOPED_TRACE(c.file);
    const std::string bytes = corpus(c.file);
    ImagePtr image(createImage(37, 23, 0));
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(loadImageData(image.get(), bytesOf(bytes), bytes.size(), nullptr, 0), kImageOk);
    EXPECT_EQ(image->bits, c.bits);
    EXPECT_TRUE(samePixels(image.get(), readPam(c.reference)));
    // Any other size is refused before a pixel is written.
    ImagePtr other(createImage(23, 37, 0));
    EXPECT_EQ(loadImageData(other.get(), bytesOf(bytes), bytes.size(), nullptr, 0),
              kImageWrongRecord);
  }
  const std::string png = corpus("png_rgb8.png");
  EXPECT_EQ(loadImageData(nullptr, bytesOf(png), png.size(), nullptr, 0), kImageWrongRecord);
}

TEST(ImageDecode, PngTextChunksGiveNameOffsetsAndMode) {
  ImagePtr image = load(corpus("png_text.png"));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(std::string(image->name), test::sj("立ち絵.bmp"));
  EXPECT_EQ(image->offsetX, 0x1A);  // "1A"
  EXPECT_EQ(image->offsetY, -10);   // " \tFFFFFFF6"
  EXPECT_EQ(image->mode, 12);       // "12", in a compressed chunk
  // Files without the chunks leave the fields empty.
  ImagePtr plain = load(corpus("png_rgb8.png"));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->name[0], '\0');
  EXPECT_EQ(plain->offsetX | plain->offsetY | plain->mode, 0);
}

// --- Files made here from corpus files ---------------------------------------------------------

std::string pngChunk(const char* type, const std::string& body) {
  std::string out(4, '\0');
  const uint32_t length = static_cast<uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(length >> (24 - 8 * i));
  out += std::string(type, 4) + body;
  uint32_t crc = static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(out.data() + 4),
                                               static_cast<uInt>(out.size() - 4)));
  for (int i = 0; i < 4; ++i) out += static_cast<char>(crc >> (24 - 8 * i));
  return out;
}

// png_rgb8.png with text chunks inserted after IHDR.
std::string withTexts(const std::vector<std::pair<std::string, std::string>>& texts) {
  const std::string base = corpus("png_rgb8.png");
  std::string extra;
  for (const auto& [key, value] : texts) extra += pngChunk("tEXt", key + '\0' + value);
  return base.substr(0, 33) + extra + base.substr(33);
}

TEST(ImageDecode, PngOffsetTextsAreHexadecimalAfterBlanksAndModeIsDecimal) {
  const struct {
    const char* left;
    const char* mode;
    int32_t offsetX;
    int32_t modeValue;
  } cases[] = {
      {"1A", "3", 26, 3},          {"  \t7f", " -4", 0x7F, -4},
      {"ff zz", "12abc", 255, 12}, {"zz", "", 0, 0},
      {"FFFFFFFF", "+9", -1, 9},   {"123456789", "2147483648", 0x23456789, INT32_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left);
    ImagePtr image = load(withTexts({{"Left", c.left}, {"Mode", c.mode}, {"Name", "a.tlg"}}));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->offsetX, c.offsetX);
    EXPECT_EQ(image->mode, c.modeValue);
    EXPECT_STREQ(image->name, "a.tlg");
  }
}

TEST(ImageDecode, PngNameIsCutToTheFieldAtACharacterBoundary) {
  // 254 ASCII bytes, then a double-byte character that would end at byte 256.
  const std::string name = std::string(254, 'n') + test::sj("絵") + "xyz";
  ImagePtr image = load(withTexts({{"Name", name}}));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(std::string(image->name), std::string(254, 'n'));
}

TEST(ImageDecode, JpegPositionSegmentGivesOffsetsModeAndName) {
  // jpeg_420.jpg with a "pos" APP1 segment as the first kept marker.
  const std::string base = corpus("jpeg_420.jpg");
  const size_t app0End = 4 + (uint8_t(base[4]) << 8 | uint8_t(base[5]));
  auto withSegment = [&](const std::string& payload, uint8_t marker) {
    std::string segment = {'\xFF', static_cast<char>(marker),
                           static_cast<char>((payload.size() + 2) >> 8),
                           static_cast<char>(payload.size() + 2)};
    return base.substr(0, app0End) + segment + payload + base.substr(app0End);
  };
  auto le = [](int32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
    return s;
  };
  const std::string pos = std::string("pos", 4) + le(-12) + le(340) + le(7) + test::sj("顔.png");
  ImagePtr image = load(withSegment(pos + std::string(8, '\0'), 0xE1));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->offsetX, -12);
  EXPECT_EQ(image->offsetY, 340);
  EXPECT_EQ(image->mode, 7);
  EXPECT_EQ(std::string(image->name), test::sj("顔.png"));
  // A name that runs to the end of the segment without its zero stops there.
  ImagePtr unterminated = load(withSegment(pos, 0xE1));
  ASSERT_NE(unterminated, nullptr);
  EXPECT_EQ(std::string(unterminated->name), test::sj("顔.png"));
  // Only APP1, only "pos\0", and only a segment long enough for the three numbers count.
  for (const auto& [payload, marker] :
       {std::pair{pos, uint8_t{0xE3}}, std::pair{"posX" + pos.substr(4), uint8_t{0xE1}},
        std::pair{pos.substr(0, 15), uint8_t{0xE1}}}) {
    ImagePtr other = load(withSegment(payload, marker));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->offsetX | other->offsetY | other->mode, 0);
    EXPECT_EQ(other->name[0], '\0');
  }
}

TEST(ImageDecode, TgaWorkBufferHoldsTheRawRows) {
  for (const char* file : {"tga_24.tga", "tga_rle32.tga", "tga_rle_palette.tga"}) {
    SCOPED_TRACE(file);
    const std::string bytes = corpus(file);
    int32_t width = 0, height = 0, bits = 0;
    ASSERT_TRUE(loadHeader(bytesOf(bytes), bytes.size(), &width, &height, &bits));
    const size_t bytesPerPixel = static_cast<uint8_t>(bytes[16]) / 8;
    const size_t rawSize = size_t(width) * height * bytesPerPixel;
    ImagePtr image(createImage(width, height, bits));
    std::vector<uint8_t> work(rawSize + 1, 0xEE);
    EXPECT_EQ(loadImageData(image.get(), bytesOf(bytes), bytes.size(), work.data(), rawSize - 1),
              kTgaWorkTooSmall);
    ASSERT_EQ(loadImageData(image.get(), bytesOf(bytes), bytes.size(), work.data(), rawSize),
              kImageOk);
    EXPECT_EQ(work[rawSize], 0xEE);  // nothing written past the size given
    ImagePtr plain = load(bytes);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(std::memcmp(image->pixels, plain->pixels, size_t(width) * height * 4), 0);
  }
}

TEST(ImageDecode, BmpRowsAreTakenBottomUpWhateverTheSignOfTheHeight) {
  // bmp_24.bmp with its height negated (a top-down bitmap by the format's rule) decodes the same:
  // the stored rows are taken bottom-up regardless.
  std::string bytes = corpus("bmp_24.bmp");
  const int32_t height = -23;
  std::memcpy(bytes.data() + 22, &height, 4);
  ImagePtr image = load(bytes);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->height, 23);
  EXPECT_TRUE(samePixels(image.get(), readPam("bmp_24.pam")));
}

}  // namespace
}  // namespace tsumugi
