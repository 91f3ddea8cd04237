// saveImage: round trips through every writer and depth, the grey formula, the metadata the PNG
// and JPEG writers carry (and the name's extension they rewrite), the JPEG options and alpha
// block, and the messages of failed saves.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "image/image.h"
#include "image_test_support.h"
#include "support/test_support.h"

namespace tsumugi {
namespace {

using test::bytesOf;
using test::corpus;
using test::expectedGrey;
using test::ImagePtr;
using test::load;
using test::sj;

// Each test gets its own temporary game directory and console capture. saveImage writes relative
// names into `dir`, and the tests read those files back from it or check that none were created.
// `io` holds the console text that failed saves print.
class ImageEncode : public ::testing::Test {
 protected:
  test::TempGameDir dir;
  test::CaptureIo io;

  // The corpus picture with alpha (37 x 23, bits 32).
  static ImagePtr source() {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void. Each caller asserts on the result itself before using it.
    ImagePtr image = load(corpus("png_rgba8.png"));
    EXPECT_NE(image, nullptr);
    return image;
  }
  // Reads the bytes saveImage wrote under `file` and decodes them, giving null if they do not
  // decode.
  ImagePtr reload(const std::string& file) const { return load(dir.read(file)); }
};

// The picture each output depth must give back: 32 as is, 24 opaque, 8 opaque grey.
uint32_t expectedAfter(uint32_t pixel, int32_t depth) {
  // Depth 8 keeps only the grey value, copied into all three channels by multiplying by 0x010101
  // (grey 0x4C gives 0x4C4C4C), and forces alpha opaque. The source alpha is lost.
  if (depth == 8) return 0xFF000000u | expectedGrey(pixel) * 0x010101u;
  // Depth 24 keeps the colour channels but drops the alpha, so every pixel comes back with alpha
  // 0xFF.
  if (depth == 24) return pixel | 0xFF000000u;
  // Depth 32, and any other value, expects the pixel unchanged, alpha included.
  return pixel;
}

::testing::AssertionResult pixelsAre(const ImageRecord* got, const ImageRecord* from,
                                     int32_t depth) {
  // Returns an AssertionResult, so the failure message names the first bad pixel. A reload that
  // gave nothing fails the check instead of being dereferenced.
  if (got == nullptr) return ::testing::AssertionFailure() << "not reloaded";
  if (got->width != from->width || got->height != from->height) {
    return ::testing::AssertionFailure() << "size " << got->width << "x" << got->height;
  }
  // Indexes both records with `from->pixelCount`, which relies on the size check above having
  // passed. It stops at the first mismatch.
  for (int32_t i = 0; i < from->pixelCount; ++i) {
    const uint32_t want = expectedAfter(from->pixels[i], depth);
    if (got->pixels[i] != want) {
      return ::testing::AssertionFailure()
             << "pixel " << i << " is " << std::hex << got->pixels[i] << ", expected " << want;
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_F(ImageEncode, LosslessWritersRoundTripEveryDepth) {
  // `a` is the output bits (0 takes the record's own bits). For PNG, `b` is the compression level
  // and `c` the interlace flag; for TGA, `b` 1 asks for run-length packets. The rows with `depth`
  // 8 reload as 24-bit records, because the grey file decodes to opaque colour.
  const struct {
    ImageKind kind;
    int32_t a, b, c;
    int32_t depth;  // what the output holds
    int32_t bits;   // the reloaded record's bits
  } cases[] = {
      {ImageKind::Bmp, 0, 0, 0, 32, 32},  // 0: the record's bits
      {ImageKind::Bmp, 32, 0, 0, 32, 32}, {ImageKind::Bmp, 24, 0, 0, 24, 24},
      {ImageKind::Bmp, 8, 0, 0, 8, 24},   {ImageKind::Png, 0, 6, 0, 32, 32},
      {ImageKind::Png, 32, 9, 1, 32, 32},  // Adam7
      {ImageKind::Png, 24, 0, 0, 24, 24},  // level 0: stored blocks, larger than the raw pixels
      {ImageKind::Png, 24, 9, 1, 24, 24}, {ImageKind::Png, 8, 9, 0, 8, 24},
      {ImageKind::Png, 8, 1, 1, 8, 24},   {ImageKind::Tga, 0, 0, 0, 32, 32},
      {ImageKind::Tga, 32, 1, 0, 32, 32},  // run-length
      {ImageKind::Tga, 24, 0, 0, 24, 24}, {ImageKind::Tga, 24, 1, 0, 24, 24},
  };
  // source() only EXPECTs, so the test stops here before dereferencing a null picture.
  ImagePtr image = source();
  ASSERT_NE(image, nullptr);
  for (const auto& c : cases) {
    // Every case overwrites the same file "out", so the trace is the only way to tell which case
    // failed.
    SCOPED_TRACE(testing::Message()
                 << "kind " << int(c.kind) << " a " << c.a << " b " << c.b << " c " << c.c);
    // saveImage gives 1 on success and 0 on failure.
    ASSERT_EQ(saveImage("out", image.get(), int32_t(c.kind), c.a, c.b, c.c), 1);
    ImagePtr back = reload("out");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->bits, c.bits);
    EXPECT_TRUE(pixelsAre(back.get(), image.get(), c.depth));
  }
  // None of the fourteen saves may print anything, not even a warning.
  EXPECT_EQ(io.console.output(), "");
}

TEST_F(ImageEncode, RunLengthTgaPacksRunsAndRawStretches) {
  // One row: 200 equal pixels (runs of 128 and 72), then 150 all different (raw packets of 128
  // and 22), then two equal ones.
  ImagePtr image(createImage(352, 1, 24));
  for (int x = 0; x < 352; ++x) {
    // The middle stretch uses x * 977, which stays below 2^24 for x < 350, so no two neighbours
    // are equal and no run forms there. The last two pixels are equal and make a run of 2.
    image->pixels[x] = x < 200 ? 0xFF102030u : x < 350 ? 0xFF000000u | x * 977u : 0xFFABCDEFu;
  }
  // `b` 1 asks for run-length packets; `a` 0 takes the record's 24 bits.
  ASSERT_EQ(saveImage("r.tga", image.get(), int32_t(ImageKind::Tga), 0, 1, 0), 1);
  const std::string file = dir.read("r.tga");
  // The first packet follows the 18-byte header. Its count byte 0xFF means a run of 128, followed
  // by one pixel stored blue, green, red.
  EXPECT_EQ(file.substr(18, 4), std::string("\xFF\x30\x20\x10", 4));  // 0x80 | 127, B, G, R
  // The second run, of the remaining 72 equal pixels, starts at 18 + 4 = 22.
  EXPECT_EQ(uint8_t(file[22]), 0x80 | 71);
  // At 22 + 4 = 26 is a raw packet: a count byte below 0x80, 127, means 128 literal pixels follow.
  EXPECT_EQ(uint8_t(file[26]), 127);                 // raw, 128 pixels
  // 26 + 1 + 128 * 3 = 411 holds the next raw header; 21 means 22 pixels, the rest of the 150.
  EXPECT_EQ(uint8_t(file[27 + 128 * 3]), 21);        // raw, 22 pixels
  // 411 + 1 + 22 * 3 = 478 holds the final run of the two equal pixels.
  EXPECT_EQ(uint8_t(file[28 + 150 * 3]), 0x80 | 1);  // a run of 2
  // 18 + 4 + 4 + 1 + 384 + 1 + 66 + 4 = 482. Nothing follows the last packet.
  EXPECT_EQ(file.size(), size_t(18 + 4 + 4 + 1 + 128 * 3 + 1 + 22 * 3 + 4));
  ImagePtr back = load(file);
  // Decoding the packets must give the row back exactly.
  EXPECT_TRUE(pixelsAre(back.get(), image.get(), 24));
}

TEST_F(ImageEncode, GreyFormulaRoundsTheWeightedSum) {
  // Pure red, green and blue give 76, 150 and 29, which add up to 255, so white gives 255. The
  // alpha does not count: the transparent white still gives 255. The last pixel, red 100, green
  // 150, blue 200, weighs to about 140.75 under 0.299, 0.587 and 0.114 and rounds to 141.
  const struct {
    uint32_t pixel;
    uint8_t grey;
  } cases[] = {{0xFFFF0000u, 76},  {0xFF00FF00u, 150}, {0xFF0000FFu, 29},
               {0x00FFFFFFu, 255}, {0xFF000000u, 0},   {0x806496C8u, 141}};
  // A single row with one pixel per case; 32 bits so the alpha of each case is kept in the record.
  ImagePtr image(createImage(int32_t(std::size(cases)), 1, 32));
  for (size_t i = 0; i < std::size(cases); ++i) image->pixels[i] = cases[i].pixel;
  // Only BMP and PNG accept 8-bit output; TGA refuses it (see TgaRefusesEightBitsOrLess).
  for (ImageKind kind : {ImageKind::Bmp, ImageKind::Png}) {
    ASSERT_EQ(saveImage("grey", image.get(), int32_t(kind), 8, 9, 0), 1);
    ImagePtr back = reload("grey");
    ASSERT_NE(back, nullptr);
    for (size_t i = 0; i < std::size(cases); ++i) {
      // Each grey comes back in all three channels with opaque alpha, even for the transparent
      // source pixel.
      EXPECT_EQ(back->pixels[i], 0xFF000000u | cases[i].grey * 0x010101u) << int(kind) << " " << i;
    }
  }
}

TEST_F(ImageEncode, BmpFileLayout) {
  ImagePtr image = source();
  ASSERT_EQ(saveImage("b.bmp", image.get(), int32_t(ImageKind::Bmp), 8, 0, 0), 1);
  const std::string file = dir.read("b.bmp");
  // Copies four bytes into a uint32_t in host order, which matches the file's little-endian fields
  // on a little-endian host.
  auto le32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, file.data() + at, 4);
    return v;
  };
  // 37 one-byte indexes round up to a multiple of four, giving 40.
  const uint32_t stride = 40;  // 37 bytes padded to four
  EXPECT_EQ(file.substr(0, 2), "BM");
  // The size field at offset 2 must equal the whole file's length.
  EXPECT_EQ(le32(2), file.size());
  // The pixels start after the 14-byte file header, the 40-byte info header, and a palette of 256
  // four-byte entries.
  EXPECT_EQ(le32(10), 54u + 1024u);
  EXPECT_EQ(le32(14), 40u);
  EXPECT_EQ(le32(18), 37u);
  // A positive height marks rows stored bottom-up.
  EXPECT_EQ(le32(22), 23u);  // bottom-up
  EXPECT_EQ(uint8_t(file[28]), 8);
  // Compression 0 means uncompressed indexes.
  EXPECT_EQ(le32(30), 0u);
  // The image size field is 40 * 23 = 920 bytes.
  EXPECT_EQ(le32(34), stride * 23);
  // Entry i sits at 54 + 4 * i, and entry 200 holds grey 200 (0xC8) in blue, green and red, with a
  // zero fourth byte.
  EXPECT_EQ(le32(54 + 4 * 200), 0x00C8C8C8u);  // the grey palette
  // 54 + 1024 + 920 = 1998: nothing follows the last row.
  EXPECT_EQ(file.size(), 54u + 1024u + stride * 23);
  // The first stored row is the bottom one.
  EXPECT_EQ(uint8_t(file[1078]), expectedGrey(image->pixels[22 * 37]));
}

TEST_F(ImageEncode, PngCarriesNameOffsetsAndModeAsText) {
  ImagePtr image = source();
  std::strcpy(image->name, "stand.bmp");
  // Offsets are written as the 32-bit two's complement in hex, so -3 gives "FFFFFFFD".
  image->offsetX = -3;
  // 0x1A gives "1A": hex with no leading zeros.
  image->offsetY = 0x1A;
  image->mode = 2;
  // `a` 32 keeps alpha; `b` 9 is the compression level.
  ASSERT_EQ(saveImage("t.png", image.get(), int32_t(ImageKind::Png), 32, 9, 0), 1);
  EXPECT_STREQ(image->name, "stand.png");  // the record's own name changes too
  const std::string file = dir.read("t.png");
  // Each key must directly follow a chunk type "tEXt", then a NUL and the value, so each entry is
  // its own text chunk.
  for (const auto& [key, value] : {std::pair{"Name", "stand.png"}, std::pair{"Left", "FFFFFFFD"},
                                   std::pair{"Top", "1A"}, std::pair{"Mode", "2"}}) {
    EXPECT_NE(file.find("tEXt" + std::string(key) + '\0' + value), std::string::npos) << key;
  }
  // The loader reads the same text chunks back into the record's fields.
  ImagePtr back = load(file);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->name, "stand.png");
  EXPECT_EQ(back->offsetX, -3);
  EXPECT_EQ(back->offsetY, 0x1A);
  EXPECT_EQ(back->mode, 2);
}

TEST_F(ImageEncode, NameExtensionIsReplacedOnlyAfterADotFourFromTheEnd) {
  // A name changes only when its dot is the fourth character from the end, so a three-letter
  // extension becomes png or jpg. "face.jpeg" (dot fifth from the end) and "face" stay as they
  // are, and "a.b.tga" loses only its last extension. The empty name with mode 5 checks that a
  // nonzero mode alone still writes the metadata.
  const struct {
    const char* name;
    int32_t mode;
    const char* png;
    const char* jpg;
  } cases[] = {
      {"face.tlg", 0, "face.png", "face.jpg"},
      {".bmp", 0, ".png", ".jpg"},
      {"face", 0, "face", "face"},
      {"a.b.tga", 0, "a.b.png", "a.b.jpg"},
      {"face.jpeg", 0, "face.jpeg", "face.jpeg"},
      {"", 5, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [kind, expected] :
         {std::pair{ImageKind::Png, c.png}, std::pair{ImageKind::Jpeg, c.jpg}}) {
      // A fresh record for each save, because saveImage rewrites the record's own name.
      ImagePtr image(createImage(4, 4, 24));
      // 64 bytes fill all 16 four-byte pixels with 0x80.
      std::memset(image->pixels, 0x80, 64);
      std::strcpy(image->name, c.name);
      image->mode = c.mode;
      ASSERT_EQ(saveImage("n", image.get(), int32_t(kind), 24, 90, 0), 1);
      EXPECT_STREQ(image->name, expected);
      ImagePtr back = reload("n");
      ASSERT_NE(back, nullptr);
      EXPECT_STREQ(back->name, expected);
      // The mode must survive in both formats, even when the name is empty.
      EXPECT_EQ(back->mode, c.mode);
    }
  }
  // No name and mode 0: no metadata at all.
  ImagePtr plain(createImage(4, 4, 24));
  std::memset(plain->pixels, 0x80, 64);
  // A nonzero offset alone does not cause any metadata to be written.
  plain->offsetX = 9;
  ASSERT_EQ(saveImage("p.png", plain.get(), int32_t(ImageKind::Png), 24, 9, 0), 1);
  // Without a name or a mode, the PNG has no text chunk at all.
  EXPECT_EQ(dir.read("p.png").find("tEXt"), std::string::npos);
  ASSERT_EQ(saveImage("p.jpg", plain.get(), int32_t(ImageKind::Jpeg), 24, 90, 0), 1);
  // Likewise, the JPEG has no "pos" tag.
  EXPECT_EQ(dir.read("p.jpg").find("pos"), std::string::npos);
}

// --- JPEG --------------------------------------------------------------------------------------

// The offset of the first segment with `marker` before the scan, or npos.
size_t findSegment(const std::string& file, uint8_t marker) {
  // Starts just past the two SOI bytes.
  size_t pos = 2;
  // Walks marker by marker while a 0xFF marker byte and its two-byte length fit. A byte that is
  // not 0xFF ends the walk with npos.
  while (pos + 4 <= file.size() && uint8_t(file[pos]) == 0xFF) {
    const uint8_t code = uint8_t(file[pos + 1]);
    if (code == marker) return pos;
    // The scan (SOS, 0xDA) is followed by entropy-coded data with no length to skip, so the search
    // ends there.
    if (code == 0xDA) break;
    // The big-endian length counts its own two bytes but not the two marker bytes.
    pos += 2 + (uint8_t(file[pos + 2]) << 8 | uint8_t(file[pos + 3]));
  }
  return std::string::npos;
}

size_t findFrame(const std::string& file) {
  // Tries the baseline, extended and progressive frame markers in that order and returns the first
  // one found, not the earliest in the file.
  for (uint8_t marker : {0xC0, 0xC1, 0xC2}) {
    if (size_t at = findSegment(file, marker); at != std::string::npos) return at;
  }
  return std::string::npos;
}

TEST_F(ImageEncode, JpegQualityOptionsAndSubsampling) {
  ImagePtr image = source();
  // Every call overwrites the same "j.jpg" and returns its bytes.
  auto save = [&](int32_t a, int32_t quality, int32_t options) {
    EXPECT_EQ(saveImage("j.jpg", image.get(), int32_t(ImageKind::Jpeg), a, quality, options), 1);
    return dir.read("j.jpg");
  };
  // Colour at quality 100 without subsampling is close to the source.
  {
    // Bits 2-3 of the options pick subsampling; 2 << 2 keeps every chroma sample.
    const std::string file = save(24, 100, 2 << 2);
    ImagePtr back = load(file);
    ASSERT_NE(back, nullptr);
    // An opaque 24-bit output reloads as a 24-bit record.
    EXPECT_EQ(back->bits, 24);
    int worst = 0;
    for (int32_t i = 0; i < image->pixelCount; ++i) {
      // Shifts 0, 8 and 16 take blue, green and red; alpha is checked on its own below.
      for (int shift : {0, 8, 16}) {
        const int d =
            int((back->pixels[i] >> shift) & 0xFF) - int((image->pixels[i] >> shift) & 0xFF);
        worst = std::max(worst, std::abs(d));
      }
      ASSERT_EQ(back->pixels[i] >> 24, 0xFFu);
    }
    // At quality 100 with full chroma, no channel may differ by more than 4.
    EXPECT_LE(worst, 4);
  }
  // Sampling factors of the first component: 0 2x2, 1 2x1, 2 1x1.
  for (const auto& [option, factors] :
       {std::pair{0, 0x22}, std::pair{1, 0x21}, std::pair{2, 0x11}}) {
    const std::string file = save(24, 90, option << 2);
    const size_t frame = findFrame(file);
    ASSERT_NE(frame, std::string::npos);
    // In the frame header, the marker (2 bytes), length (2), precision (1), height (2) and width
    // (2) put the component count at +9, the first component's id at +10 and its sampling byte
    // (horizontal high nibble, vertical low) at +11.
    EXPECT_EQ(uint8_t(file[frame + 9]), 3);  // components
    EXPECT_EQ(uint8_t(file[frame + 11]), factors) << option;
  }
  // Bits 0-1: 1 optimised Huffman tables (smaller, still baseline), 2 progressive.
  const std::string plain = save(24, 90, 0);
  const std::string optimised = save(24, 90, 1);
  const std::string progressive = save(24, 90, 2);
  // Optimised tables must make the file smaller than the default ones.
  EXPECT_LT(optimised.size(), plain.size());
  // Optimised output must still carry a baseline frame.
  EXPECT_NE(findSegment(optimised, 0xC0), std::string::npos);
  EXPECT_NE(findSegment(progressive, 0xC2), std::string::npos);
  EXPECT_EQ(findSegment(plain, 0xC2), std::string::npos);
  // Quality 20 must give a smaller file than quality 90.
  EXPECT_LT(save(24, 20, 0).size(), plain.size());
  // Output bits below 9: one grey component by the grey formula.
  const std::string grey = save(8, 100, 0);
  const size_t frame = findFrame(grey);
  ASSERT_NE(frame, std::string::npos);
  // Grey output has a single component.
  EXPECT_EQ(uint8_t(grey[frame + 9]), 1);
  ImagePtr back = load(grey);
  ASSERT_NE(back, nullptr);
  for (int32_t i = 0; i < image->pixelCount; ++i) {
    const uint32_t p = back->pixels[i];
    ASSERT_EQ(p & 0xFF, (p >> 8) & 0xFF);
    ASSERT_EQ(p & 0xFF, (p >> 16) & 0xFF);
    // Each reloaded grey may differ from the grey formula by at most 2.
    ASSERT_LE(std::abs(int(p & 0xFF) - int(expectedGrey(image->pixels[i]))), 2) << i;
  }
}

TEST_F(ImageEncode, JpegPositionSegmentComesFirstAndRoundTrips) {
  ImagePtr image = source();
  const std::string name = sj("立ち絵.tlg");
  std::strcpy(image->name, name.c_str());
  image->offsetX = 100;
  image->offsetY = -7;
  image->mode = 3;
  ASSERT_EQ(saveImage("p.jpg", image.get(), int32_t(ImageKind::Jpeg), 32, 90, 0), 1);
  EXPECT_EQ(std::string(image->name), sj("立ち絵.jpg"));
  const std::string file = dir.read("p.jpg");
  // The position data lives in APP1 and the alpha block in APP2.
  const size_t app1 = findSegment(file, 0xE1), app2 = findSegment(file, 0xE2);
  ASSERT_NE(app1, std::string::npos);
  ASSERT_NE(app2, std::string::npos);
  EXPECT_LT(app1, app2);  // "pos" must be the first kept marker
  // The big-endian length 258 includes its own two bytes, so the payload is 256 bytes.
  EXPECT_EQ(uint8_t(file[app1 + 2]) << 8 | uint8_t(file[app1 + 3]), 258);
  // The payload starts with the tag "pos" and a NUL.
  EXPECT_EQ(file.substr(app1 + 4, 4), std::string("pos\0", 4));
  // The rewritten name starts 16 bytes into the payload, after the 4-byte tag and 12 further
  // bytes.
  EXPECT_EQ(file.substr(app1 + 20, name.size()), sj("立ち絵.jpg"));
  ImagePtr back = load(file);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::string(back->name), sj("立ち絵.jpg"));
  EXPECT_EQ(back->offsetX, 100);
  EXPECT_EQ(back->offsetY, -7);
  EXPECT_EQ(back->mode, 3);
  EXPECT_EQ(back->bits, 32);
}

// An alpha plane of each character the three encodings suit.
enum class AlphaShape { Flat, Stripes, Noise };

ImagePtr pictureWithAlpha(AlphaShape shape) {
  const int32_t w = 160, h = 120;
  ImagePtr image(createImage(w, h, 32));
  // A fixed seed gives the same picture every run, so the expected encoding kinds do not change.
  uint32_t seed = 12345;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      // A linear congruential step. Bits 16-23 of the state give the noise byte.
      seed = seed * 1103515245u + 12345u;
      const uint32_t noise = (seed >> 16) & 0xFF;
      uint32_t alpha = 0;
      switch (shape) {
        case AlphaShape::Flat:
          // Left half opaque, right half transparent: two long runs that zlib packs very well.
          alpha = x < w / 2 ? 255 : 0;
          break;
        case AlphaShape::Stripes:  // smooth along both axes, never repeating: filters win
          // Masking with 0xFF wraps the sum into a byte.
          alpha = (x * 3 + y * 5 + (x * y) / 13) & 0xFF;
          break;
        case AlphaShape::Noise:  // smooth with noise: only the lossy encoding is short
          // The wave stays between 38 and 218 and the noise adds 0 to 23, so the value stays
          // within a byte without wrapping.
          alpha = uint32_t(128 + 90 * std::sin(x / 9.0) * std::cos(y / 7.0)) + noise % 24;
          break;
      }
      // Red ramps along x, green along y, and blue is a constant 0x40.
      const uint32_t colour = (x * 255 / w) << 16 | (y * 255 / h) << 8 | 0x40;
      image->pixels[y * w + x] = (alpha & 0xFF) << 24 | colour;
    }
  }
  return image;
}

TEST_F(ImageEncode, JpegAlphaPlaneIsAppendedInTheShortestEncoding) {
  // The kinds checked here are 0x12 (a zlib stream, as the comparison below shows), 0x13 (chosen
  // for the smooth stripes) and 0x11 (a JPEG stream, decoded below). The noisy plane uses quality
  // 40, so its lossy encoding comes out shortest.
  const struct {
    AlphaShape shape;
    int32_t quality;
    uint8_t kind;
  } cases[] = {
      {AlphaShape::Flat, 90, 0x12}, {AlphaShape::Stripes, 90, 0x13}, {AlphaShape::Noise, 40, 0x11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.shape));
    ImagePtr image = pictureWithAlpha(c.shape);
    // The 0x20 bit of `a` asks for the alpha block; the low bits ask for 32.
    ASSERT_EQ(saveImage("a.jpg", image.get(), int32_t(ImageKind::Jpeg), 0x20 | 32, c.quality, 0),
              1);
    const std::string file = dir.read("a.jpg");
    // The alpha block is announced in an APP2 segment.
    const size_t alp = findSegment(file, 0xE2);
    ASSERT_NE(alp, std::string::npos);
    // A length of 10 (its own two bytes plus eight) starts the 8-byte payload: "ALP", the kind
    // byte, then a four-byte offset.
    EXPECT_EQ(file.substr(alp + 2, 5), std::string("\x00\x0A"
                                                   "ALP",
                                                   5));
    const uint8_t kind = uint8_t(file[alp + 7]);
    uint32_t offset;
    // The offset sits after the kind byte and is read in host order.
    std::memcpy(&offset, file.data() + alp + 8, 4);
    EXPECT_EQ(kind, c.kind);
    // The offset is the JPEG stream's length: its EOI ends right before the block.
    ASSERT_LE(offset, file.size());
    // The offset points just past the stream's EOI, where the appended block begins.
    EXPECT_EQ(file.substr(offset - 2, 2), "\xFF\xD9");
    const std::string block = file.substr(offset);
    // Never longer than zlib at level 9 on the plane.
    std::vector<uint8_t> plane(size_t(image->pixelCount));
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = uint8_t(image->pixels[i] >> 24);
    // compressBound gives a buffer large enough for any input; compress2 then sets zlibSize to the
    // bytes it actually wrote.
    uLongf zlibSize = compressBound(uLong(plane.size()));
    std::vector<uint8_t> zlibBlock(zlibSize);
    ASSERT_EQ(compress2(zlibBlock.data(), &zlibSize, plane.data(), uLong(plane.size()), 9), Z_OK);
    EXPECT_LE(block.size(), zlibSize);
    if (kind == 0x12) {
      // For kind 0x12, the block must be byte for byte what zlib level 9 makes of the plane.
      EXPECT_EQ(block, std::string(zlibBlock.begin(), zlibBlock.begin() + zlibSize));
    }

    ImagePtr back = load(file);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->bits, 32);
    // The lossless encodings give the plane back exactly; the JPEG one what its stream decodes to.
    std::vector<uint8_t> expected = plane;
    if (kind == 0x11) {
      // The block is a standalone JPEG. Its decoded picture's low byte (blue) is the alpha each
      // pixel should get.
      ImagePtr alpha = load(block);
      ASSERT_NE(alpha, nullptr);
      for (size_t i = 0; i < expected.size(); ++i) expected[i] = uint8_t(alpha->pixels[i]);
    }
    for (size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(back->pixels[i] >> 24, expected[i]) << i;
    }
  }
}

TEST_F(ImageEncode, JpegWithoutTheAlphaBitWritesNoBlock) {
  ImagePtr image = pictureWithAlpha(AlphaShape::Flat);
  // Without the 0x20 bit in `a`, no alpha block is written.
  ASSERT_EQ(saveImage("a.jpg", image.get(), int32_t(ImageKind::Jpeg), 24, 90, 0), 1);
  const std::string file = dir.read("a.jpg");
  EXPECT_EQ(findSegment(file, 0xE2), std::string::npos);
  // The file ends at EOI, with nothing appended.
  EXPECT_EQ(file.substr(file.size() - 2), "\xFF\xD9");
  ImagePtr back = load(file);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->bits, 24);
  // The record reloads opaque, although the source had a transparent half.
  EXPECT_EQ(back->pixels[0] >> 24, 0xFFu);
}

TEST_F(ImageEncode, LargeAlphaBlockContinuesAcrossApp2Segments) {
  // A 300 x 300 raw plane (90000 bytes) in kinds 0 and 2 split over APP2 segments of at most
  // 0xFFF5 and 0xFFFD bytes, as files from other writers carry it.
  ImagePtr colour(createImage(300, 300, 24));
  for (int32_t i = 0; i < colour->pixelCount; ++i)
    colour->pixels[i] = 0xFF000000u | i * 2654435761u;
  ASSERT_EQ(saveImage("c.jpg", colour.get(), int32_t(ImageKind::Jpeg), 24, 80, 0), 1);
  const std::string base = dir.read("c.jpg");
  std::string plane(90000, '\0');
  // A repeating byte pattern, so the raw and zlib forms differ in size.
  for (size_t i = 0; i < plane.size(); ++i) plane[i] = char((i * 7) ^ (i >> 9));
  uLongf packedSize = compressBound(90000);
  std::string packed(packedSize, '\0');
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                      reinterpret_cast<const Bytef*>(plane.data()), 90000, 1),
            Z_OK);
  // compress2 shrank packedSize to the real length; the string is cut to match.
  packed.resize(packedSize);
  for (const auto& [kind, data] : {std::pair{0, plane}, std::pair{2, packed}}) {
    SCOPED_TRACE(kind);
    // Builds an APP2 segment whose big-endian length is the payload plus the two length bytes.
    auto segment = [](const std::string& payload) {
      return std::string{'\xFF', '\xE2', char((payload.size() + 2) >> 8),
                         char((payload.size() + 2) & 0xFF)} +
             payload;
    };
    std::string head = "ALP";
    head += char(kind);
    const uint32_t d = uint32_t(data.size());
    // The 8-byte head: "ALP", the kind, then the data size, appended in host order.
    head.append(reinterpret_cast<const char*>(&d), 4);
    // 8 head bytes + 0xFFF5 data bytes = 0xFFFD payload, and + 2 gives the largest length, 0xFFFF.
    // Continuation segments carry no head, so they hold 0xFFFD data bytes. For 90000 bytes that is
    // 65525 in the first segment and 24475 in one more.
    std::string segments = segment(head + data.substr(0, 0xFFF5));
    for (size_t at = 0xFFF5; at < data.size(); at += 0xFFFD)
      segments += segment(data.substr(at, 0xFFFD));
    // The segments go right after SOI, ahead of the encoder's own segments.
    const std::string file = base.substr(0, 2) + segments + base.substr(2);
    ImagePtr back = load(file);
    ASSERT_NE(back, nullptr);
    // The inserted plane makes the record 32 bits, although the colour was saved as 24.
    EXPECT_EQ(back->bits, 32);
    for (size_t i = 0; i < plane.size(); ++i)
      ASSERT_EQ(back->pixels[i] >> 24, uint8_t(plane[i])) << i;
  }
}

// --- Failures ----------------------------------------------------------------------------------

TEST_F(ImageEncode, NullRecordAndUnwritableFileMessages) {
  ImagePtr image = source();
  const struct {
    ImageKind kind;
    const char* tag;
  } kinds[] = {{ImageKind::Bmp, "BMP"},
               {ImageKind::Png, "PNG"},
               {ImageKind::Jpeg, "JPEG"},
               {ImageKind::Tga, "TGA"}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.tag);
    io.console.clear();
    // A null record fails with the format's tag, the quoted file name and a message.
    EXPECT_EQ(saveImage("x.img", nullptr, int32_t(k.kind), 0, 9, 0), 0);
    EXPECT_EQ(io.console.output(),
              std::string(k.tag) + ": \"x.img\" " + sj("画像データが空です") + "\n");
    io.console.clear();
    // A folder that does not exist makes the save fail with another message.
    EXPECT_EQ(saveImage("no/such/folder/x.img", image.get(), int32_t(k.kind), 0, 9, 0), 0);
    EXPECT_EQ(io.console.output(), std::string(k.tag) + ": \"no/such/folder/x.img\" " +
                                       sj("画像を保存出来ませんでした") + "\n");
    // The failed save creates no folder.
    EXPECT_FALSE(dir.exists("no"));
  }
}

TEST_F(ImageEncode, TgaRefusesEightBitsOrLess) {
  ImagePtr image = source();
  // Both 8 and 1 bits are refused with the same message.
  for (int32_t bits : {8, 1}) {
    io.console.clear();
    EXPECT_EQ(saveImage("g.tga", image.get(), int32_t(ImageKind::Tga), bits, 0, 0), 0);
    EXPECT_EQ(io.console.output(), "TGA: \"g.tga\" " + sj("8bit以下には対応していません") + "\n");
  }
  image->bits = 8;  // a = 0 takes the record's bits
  EXPECT_EQ(saveImage("g.tga", image.get(), int32_t(ImageKind::Tga), 0, 0, 0), 0);
  // None of the refused saves leaves a file behind.
  EXPECT_FALSE(dir.exists("g.tga"));
}

TEST_F(ImageEncode, UnknownKindsWriteNothing) {
  ImagePtr image = source();
  // Kinds outside the known values fail quietly: no file and no message.
  for (int32_t kind : {-1, 5, 100}) EXPECT_EQ(saveImage("k", image.get(), kind, 0, 0, 0), 0);
  EXPECT_FALSE(dir.exists("k"));
  EXPECT_EQ(io.console.output(), "");
}

}  // namespace
}  // namespace tsumugi
