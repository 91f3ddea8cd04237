// TLG pictures: round trips over awkward sizes and depths, hand-made streams for each decoding
// path, TLG0 tags, the encoder's choices, damaged files, and saveImage.
#include "image/tlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "image/codec.h"
#include "image/image.h"
#include "image/tlg_internal.h"
#include "support/test_support.h"

namespace tsumugi::tlg {
namespace {

// Frees a record through freeImage, which takes the pointer's address and clears it; only the
// deleter's own copy is cleared, and unique_ptr never calls the deleter with null.
struct ImageDeleter {
  void operator()(ImageRecord* image) const { freeImage(&image); }
};
using Picture = std::unique_ptr<ImageRecord, ImageDeleter>;

// Picture contents: noise puts random words in every byte including alpha, flat repeats one
// colour, and smooth builds slow gradients with a little random jitter.
enum class Content { kNoise, kFlat, kSmooth };

// Fills a record of the given depth row by row from an mt19937 seeded with seed, so the same
// arguments always give the same pixels; most tests build 32-bit sources and let the encoder's
// bits argument decide what is kept.
Picture makePicture(int32_t width, int32_t height, int32_t bits, Content content,
                    uint32_t seed = 1) {
  Picture p(createImage(width, height, bits));
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint32_t v = 0;
      switch (content) {
        case Content::kNoise:
          v = rng();
          break;
        case Content::kFlat:
          v = 0x80C03A5Eu;
          break;
        case Content::kSmooth: {
          // A jitter of 0 to 2 is added to B and R so the gradients are not perfectly predictable.
          const uint32_t n = rng() % 3;
          // At x 2, y 1 with n 0 the bytes are B 14, G 7, R 2; alpha is 0xFF in the left half and
          // 0x40 plus the row in the right half, so alpha changes both across and down.
          v = ((x * 7 + n) & 0xFF) | ((y * 5 + x) & 0xFF) << 8 | ((x * y + n) & 0xFF) << 16 |
              (x < width / 2 ? 0xFFu : 0x40u + y) << 24;
          break;
        }
      }
      p->pixels[y * width + x] = v;
    }
  }
  return p;
}

// The pixels a decoder gives back for a depth: 8 bits keep B as grey, 24 bits force A = 255.
uint32_t expectedPixel(uint32_t v, int32_t bits) {
  // 0x12345678 comes back as 0xFF787878 at 8 bits, while at 24 bits only the alpha byte is
  // overwritten.
  if (bits == 8) return 0xFF000000u | (v & 0xFF) * 0x010101u;
  if (bits == 24) return v | 0xFF000000u;
  return v;
}

// A failed encode adds a non-fatal failure carrying the encoder's message and hands back whatever
// was written to out, often nothing, which the later decode then refuses.
std::string encodeOrFail(ImageRecord* image, int32_t bits, int32_t variant) {
  std::string out, message;
  EXPECT_TRUE(encodeImage(image, bits, variant, out, message)) << message;
  return out;
}

// Options are given as {threads, simd}; the default leaves both to DecodeOptions' own defaults.
Picture decode(const std::string& file, DecodeOptions options = {}) {
  return Picture(loadImage(reinterpret_cast<const uint8_t*>(file.data()), file.size(), options));
}

// Counts pixels that differ from the source as the depth keeps it; 0 = exact.
int mismatches(const ImageRecord& source, const ImageRecord& decoded, int32_t bits) {
  // Walks source.pixelCount pixels, so the decoded record must be at least that large; the
  // round-trip tests check its width and height first.
  int bad = 0;
  for (int32_t i = 0; i < source.pixelCount; ++i) {
    if (decoded.pixels[i] != expectedPixel(source.pixels[i], bits)) ++bad;
  }
  return bad;
}

// Scalar is always tested, and the vector levels are added only when the processor has them; the
// comparisons rely on Simd values being ordered from weakest to strongest.
std::vector<Simd> levels() {
  std::vector<Simd> result{Simd::kScalar};
  if (bestSimd() >= Simd::kSsse3) result.push_back(Simd::kSsse3);
  if (bestSimd() >= Simd::kAvx2) result.push_back(Simd::kAvx2);
  return result;
}

// Bits, least significant first, for hand-made Golomb streams.
struct BitSink {
  // A byte is added whenever the write position enters it, so bytes.size() is position rounded up
  // to whole bytes and the unused high bits of the last byte stay zero.
  std::vector<uint8_t> bytes;
  size_t position = 0;
  void bit(int b) {
    if (position / 8 >= bytes.size()) bytes.push_back(0);
    // Bit i of the stream is bit i % 8 of byte i / 8: bit 9, say, sets 0x02 in byte 1.
    if (b) bytes[position / 8] |= static_cast<uint8_t>(1 << (position % 8));
    ++position;
  }
  void zeros(int n) {
    for (int i = 0; i < n; ++i) bit(0);
  }
  // Writes the low n bits of value, lowest first, so bits(0b10, 2) puts 0 and then 1 into the
  // stream.
  void bits(uint32_t value, int n) {
    for (int i = 0; i < n; ++i) bit((value >> i) & 1);
  }
};

// Little-endian, as every 32-bit field these streams use is read back.
void put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// The layout fixes the offsets the tests below patch: colours at byte 11, three reserved zero
// bytes, width at 15, height at 19, the largest band bit count at 23, the filter data length at 27
// and the packed filter types from 31.
std::string tlg6Header(int colours, uint32_t width, uint32_t height, uint32_t maxBits,
                       const std::string& packedFilters) {
  std::string s(kTlg6Signature, kSignatureSize);
  s.push_back(static_cast<char>(colours));
  s.append(3, '\0');
  put32(s, width);
  put32(s, height);
  put32(s, maxBits);
  put32(s, static_cast<uint32_t>(packedFilters.size()));
  return s + packedFilters;
}

// The 32-bit length counts bits, not bytes; its upper bits are left zero, and
// OtherCodingMethodsLeaveTheirValuesZero sets bit 30 by hand to choose another coding method.
void appendChannel(std::string& s, const BitSink& bits) {
  put32(s, static_cast<uint32_t>(bits.position));
  s.append(reinterpret_cast<const char*>(bits.bytes.data()), bits.bytes.size());
}

// Filter types as LZSS literals: one flag byte 0 per eight.
std::string literalFilters(const std::vector<uint8_t>& types) {
  std::string s;
  for (size_t i = 0; i < types.size(); ++i) {
    if (i % 8 == 0) s.push_back('\0');
    s.push_back(static_cast<char>(types[i]));
  }
  return s;
}

// A 24-byte header (width at 12, height at 16, block height at 20), then one 32-bit block size per
// block of blockHeight rows, rounded up: height 3 with blocks of 1 gives three words. The words
// stay zero, and the hand-made streams decode with them that way.
std::string tlg5Header(int colours, uint32_t width, uint32_t height, uint32_t blockHeight) {
  std::string s(kTlg5Signature, kSignatureSize);
  s.push_back(static_cast<char>(colours));
  put32(s, width);
  put32(s, height);
  put32(s, blockHeight);
  for (uint32_t i = 0; i < (height + blockHeight - 1) / blockHeight; ++i) put32(s, 0);
  return s;
}

// One channel entry of a block: a mark byte (0 for LZSS-packed data, 1 for bytes stored as they
// are, as the tests use them), the data length, then the data.
void appendEntry(std::string& s, uint8_t mark, const std::vector<uint8_t>& bytes) {
  s.push_back(static_cast<char>(mark));
  put32(s, static_cast<uint32_t>(bytes.size()));
  s.append(bytes.begin(), bytes.end());
}

// Short hand-made files are padded with zeros because anything under 48 bytes is refused outright,
// as the damaged-file table checks.
std::string padTo48(std::string s) {
  if (s.size() < 48) s.append(48 - s.size(), '\0');
  return s;
}

// --- Round trips ---------------------------------------------------------------------------------

TEST(TlgRoundTrip, EverySizeUpTo17InEveryDepthBothFormatsAndEveryLevel) {
  // Variant 0 writes TLG5 and variant 1 writes TLG6, as the failure messages name them.
  for (int32_t variant : {0, 1}) {
    for (int32_t bits : {8, 24, 32}) {
      for (Content content : {Content::kNoise, Content::kFlat}) {
        for (int32_t w = 1; w <= 17; ++w) {
          for (int32_t h = 1; h <= 17; ++h) {
            // Every source is 32-bit and seeded by its size, so each of the 289 sizes gets
            // different noise.
            Picture source = makePicture(w, h, 32, content, w * 31 + h);
            const std::string file = encodeOrFail(source.get(), bits, variant);
            // One thread at the scalar level is the reference that every other level must match
            // byte for byte.
            Picture back = decode(file, {1, Simd::kScalar});
            ASSERT_NE(back, nullptr) << "TLG" << (variant ? 6 : 5) << " " << w << "x" << h;
            ASSERT_EQ(back->width, w);
            ASSERT_EQ(back->height, h);
            EXPECT_EQ(back->bits, bits);
            ASSERT_EQ(mismatches(*source, *back, bits), 0)
                << "TLG" << (variant ? 6 : 5) << " bits " << bits << " " << w << "x" << h
                << (content == Content::kNoise ? " noise" : " flat");
            for (Simd simd : levels()) {  // every processor level gives the generic pixels
              Picture fast = decode(file, {1, simd});
              ASSERT_NE(fast, nullptr);
              ASSERT_EQ(std::memcmp(fast->pixels, back->pixels, size_t{4} * w * h), 0)
                  << "simd " << static_cast<int>(simd) << " " << w << "x" << h;
            }
          }
        }
      }
    }
  }
}

// The widths straddle the 8-pixel block edge and the vector widths, and the heights straddle block
// rows; the one-column picture and the short wide one exercise the edges.
TEST(TlgRoundTrip, LargerAwkwardSizesEveryLevelAndThreadCount) {
  const struct {
    int32_t w, h;
  } sizes[] = {{23, 41}, {64, 33}, {130, 71}, {1, 200}, {257, 9}, {333, 64}};
  for (const auto& size : sizes) {
    for (int32_t bits : {8, 24, 32}) {
      for (int32_t variant : {0, 1}) {
        for (Content content : {Content::kNoise, Content::kSmooth}) {
          // Seeding with the width plus the depth gives each size and depth its own picture.
          Picture source = makePicture(size.w, size.h, 32, content, size.w + bits);
          const std::string file = encodeOrFail(source.get(), bits, variant);
          for (Simd simd : levels()) {
            for (int threads : {1, 2}) {
              Picture back = decode(file, {threads, simd});
              ASSERT_NE(back, nullptr);
              EXPECT_EQ(mismatches(*source, *back, bits), 0)
                  << "TLG" << (variant ? 6 : 5) << " bits " << bits << " " << size.w << "x"
                  << size.h << " simd " << static_cast<int>(simd) << " threads " << threads;
            }
          }
        }
      }
    }
  }
}

// Two encodings of one source must agree with each other and, at 32 bits, with the source itself.
TEST(TlgRoundTrip, BothFormatsDecodeToTheSamePixels) {
  Picture source = makePicture(45, 29, 32, Content::kSmooth, 7);
  Picture a = decode(encodeOrFail(source.get(), 32, 0));
  Picture b = decode(encodeOrFail(source.get(), 32, 1));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::memcmp(a->pixels, b->pixels, 45 * 29 * 4), 0);
  EXPECT_EQ(mismatches(*source, *a, 32), 0);
}

// Re-encoding a decoded picture with the same arguments must give identical bytes, so decoding
// keeps everything the encoder bases its choices on.
TEST(TlgRoundTrip, DecodedPictureSavesToTheSameBytes) {
  for (int32_t variant : {0, 1}) {
    Picture source = makePicture(19, 13, 32, Content::kSmooth, 3);
    const std::string first = encodeOrFail(source.get(), 0, variant);
    Picture back = decode(first);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(encodeOrFail(back.get(), 0, variant), first);
  }
}

// --- Hand-made TLG5 streams
// ------------------------------------------------------------------------

TEST(Tlg5Decode, StoredChannelsOfTwoPixels) {
  // Pixels (B, G, R) = (10, 20, 30), (15, 18, 40): e = (10, 20, 30), (5, -2, 10); channels
  // e_B - e_G, e_G, e_R - e_G.
  std::string s = tlg5Header(3, 2, 1, 4);
  // Mark 1 stores the bytes as they are; 246 is -10 and 254 is -2 read as signed bytes.
  appendEntry(s, 1, {246, 7});
  appendEntry(s, 1, {20, 254});
  appendEntry(s, 1, {10, 12});
  Picture p = decode(s);
  ASSERT_NE(p, nullptr);
  // Three colours give a 24-bit record whose alpha is forced to 255.
  EXPECT_EQ(p->bits, 24);
  // First pixel: G is 20, B is -10 + 20 = 10 and R is 10 + 20 = 30; the second pixel adds (5, -2,
  // 10) to these for 15, 18 and 40.
  EXPECT_EQ(p->pixels[0], 0xFF1E140Au);
  EXPECT_EQ(p->pixels[1], 0xFF28120Fu);
}

TEST(Tlg5Decode, LzssLiteralsOverlappingCopiesAndTheZeroWindow) {
  // Channel 0: literal 5, copy 3 from position 0 (one byte back: repeats 5), copy 4 from position
  // 4000 of the zero-filled window. B sums: 5 10 15 20 20 20 20 20.
  std::string s = tlg5Header(3, 8, 1, 4);
  // Flag byte 0x06 reads, lowest bit first, as literal, copy, copy. Each copy takes two bytes:
  // position is the first byte plus the second byte's low nibble times 256, and length is the high
  // nibble plus 3. So 0x00 0x00 copies 3 bytes from 0, and 0xA0 0x1F copies 4 bytes from 4000.
  appendEntry(s, 0, {0x06, 5, 0x00, 0x00, 0xA0, 0x1F});
  // The other two channels are all zero, so G and R stay 0 and only B accumulates.
  appendEntry(s, 1, std::vector<uint8_t>(8, 0));
  appendEntry(s, 1, std::vector<uint8_t>(8, 0));
  Picture p = decode(s);
  ASSERT_NE(p, nullptr);
  const uint32_t b[8] = {5, 10, 15, 20, 20, 20, 20, 20};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(p->pixels[x], 0xFF000000u | b[x]) << x;
}

TEST(Tlg5Decode, ThreeByteCopiesAndOneWindowAcrossChannels) {
  // Channel 0: literal 7 then a copy of 19 (three-byte form) repeating it. Channel 1: one copy of
  // 20 from position 0, which channel 0 filled. So g = 7 and b + g = 14 per pixel.
  std::string s = tlg5Header(4, 20, 1, 4);
  // A high nibble of 0xF means a length of 18 plus a third byte, 1 here, so the copy is 19 bytes;
  // with the literal the channel has its 20.
  appendEntry(s, 0, {0x02, 7, 0x00, 0xF0, 19 - 18});
  // The window position has moved on to 20 by now, yet reading from 0 finds channel 0's sevens, so
  // one window is shared by all the channels.
  appendEntry(s, 0, {0x01, 0x00, 0xF0, 20 - 18});
  appendEntry(s, 1, std::vector<uint8_t>(20, 0));
  // The fourth channel is alpha, stored as ones, so alpha counts 1, 2, 3 along the row.
  appendEntry(s, 1, std::vector<uint8_t>(20, 1));
  Picture p = decode(s);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->bits, 32);
  for (uint32_t x = 0; x < 20; ++x) {
    const uint32_t b = (14 * (x + 1)) & 0xFF, g = (7 * (x + 1)) & 0xFF, r = g, a = x + 1;
    EXPECT_EQ(p->pixels[x], b | g << 8 | r << 16 | a << 24) << x;
  }
}

TEST(Tlg5Decode, RowsAddToTheRowAboveAcrossBlocks) {
  // Block height 1: three blocks of one row; each row's sums add to the row above.
  std::string s = tlg5Header(3, 1, 3, 1);
  // Each block has its own three entries, yet row y still adds to row y - 1, so the row above
  // carries across block edges.
  for (int y = 0; y < 3; ++y) {
    appendEntry(s, 1, {1});
    appendEntry(s, 1, {2});
    appendEntry(s, 1, {3});
  }
  Picture p = decode(s);
  ASSERT_NE(p, nullptr);
  for (uint32_t y = 0; y < 3; ++y) {
    const uint32_t n = y + 1;
    // Row 0 decodes to B 3, G 2, R 5, and each later row adds the same again.
    EXPECT_EQ(p->pixels[y], 0xFF000000u | (3 * n) | (2 * n) << 8 | (5 * n) << 16) << y;
  }
}

TEST(Tlg5Decode, OneColourIsReadAsGrey) {
  std::string s = tlg5Header(1, 3, 2, 4);
  // Row 0 sums to 10, 11, 12; row 1's own sums of 5, 5, 5 are added to the row above for 15, 16,
  // 17.
  appendEntry(s, 1, {10, 1, 1, 5, 0, 0});
  Picture p = decode(padTo48(s));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->bits, 8);
  const uint32_t grey[6] = {10, 11, 12, 15, 16, 17};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(p->pixels[i], 0xFF000000u | grey[i] * 0x010101u) << i;
}

// --- Hand-made TLG6 streams
// ------------------------------------------------------------------------

TEST(Tlg6Decode, OnePixelThroughTransformOneAndTheMedian) {
  // B 1, G 2, R -1 with a = 0, n = 3 (k = 0): codes 01, 0001, 1 after the run bits 1, 1.
  BitSink b, g, r;
  // Each channel opens with bit 1, saying the first run holds non-zero values, and another bit 1,
  // the shortest run code, a length of 1.
  for (BitSink* s : {&b, &g, &r}) s->bits(0b11, 2);
  b.bits(0b10, 2);
  g.bits(0b1000, 4);
  r.bits(0b1, 1);
  // A filter type is the transform times 2 plus the predictor bit, here transform 1 with predictor
  // 0; the largest band is G's 6 bits.
  std::string s = tlg6Header(3, 1, 1, 6, literalFilters({1 * 2 + 0}));
  appendChannel(s, b);
  appendChannel(s, g);
  appendChannel(s, r);
  // 31 header bytes, two bytes of filter types and three channels of 4 + 1 bytes make exactly 48,
  // so no padding is needed.
  ASSERT_EQ(s.size(), 48u);
  Picture p = decode(s);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->bits, 24);
  // Transform 1: B = IB + IG = 3, R = IR + IG = 1; prediction = the initial pixel (A 255).
  EXPECT_EQ(p->pixels[0], 0xFF010203u);
}

TEST(Tlg6Decode, EscapedValue) {
  // -128 (m = 254, k = 0): the unary prefix would not end inside the first 32-bit word, so the
  // word is skipped and the byte after it holds q.
  BitSink bits;
  // The flag and run-length bits leave the write position at bit 2, so 30 zeros reach the end of
  // the first 32-bit word.
  bits.bits(0b11, 2);
  bits.zeros(30);
  // m = -2 * -128 - 2 = 254 is written as an 8-bit q with k = 0 extra bits, 40 bits in all, which
  // is also the maximum given in the header.
  bits.bits(254, 8);
  std::string s = tlg6Header(1, 1, 1, 40, literalFilters({1}));
  appendChannel(s, bits);
  Picture p = decode(padTo48(s));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->bits, 8);
  // -128 is byte 0x80, copied as grey into all three colours.
  EXPECT_EQ(p->pixels[0], 0xFF808080u);
}

// Two by two, one colour: band order is row 0 left to right, then row 1 right to left.
struct TwoByTwo {
  // A label for the failure messages.
  const char* what;
  // The filter type of the single block: 1 is the average predictor and 0 the median, both with no
  // transform.
  uint8_t filter;
  std::function<void(BitSink&)> bits;
  // Grey values in record order: (0,0), (1,0), (0,1), (1,1).
  uint8_t expected[4];
};

TEST(Tlg6Decode, PredictorsAndSlotOrderOnTwoByTwo) {
  // Average case: (0,0) has nothing around it and stays 10; (1,0) averages left 10 and up 0 to 5,
  // plus 3 gives 8; (0,1) averages 0 and up 10 to 5, plus 1 gives 6; (1,1) averages 6 and 8 to 7,
  // plus 4 gives 11. Median case: (1,0) with left 10, up 0 and corner 0 predicts 10 and gives 4;
  // (0,1) predicts 10 and gives 20; (1,1) with left 20, up 4 and corner 10 between them predicts
  // 20 + 4 - 10 = 14 and gives 15.
  const TwoByTwo cases[] = {
      {"average, values 10 3 4 1",
       1,
       [](BitSink& s) {
         s.bit(1);                // non-zero run first
         s.zeros(2), s.bit(1);    // run of 4: z = 2
         s.bits(0, 2);            //   r = 0
         s.zeros(19), s.bit(1);   // 10: m 19, k 0
         s.zeros(1), s.bit(1);    // 3: m 5, a 9 n 2 -> k 2, q 1
         s.bits(1, 2);            //   r 1
         s.zeros(1), s.bit(1);    // 4: m 7, a 11 n 1 -> k 2, q 1
         s.bits(3, 2);            //   r 3
         s.bit(1), s.bits(1, 2);  // 1: m 1, a 14 n 0 -> k 2, q 0, r 1
       },
       {10, 8, 6, 11}},
      {"median through all three cases, values 10 -6 1 10",
       0,
       [](BitSink& s) {
         s.bit(1);
         s.zeros(2), s.bit(1), s.bits(0, 2);
         s.zeros(19), s.bit(1);               // 10
         s.zeros(2), s.bit(1), s.bits(2, 2);  // -6: m 10, k 2: q 2, r 2
         s.bit(1), s.bits(1, 2);              // 1: m 1, a 14 n 1 -> k 2
         s.zeros(4), s.bit(1), s.bits(3, 2);  // 10: m 19, a 14 n 0 -> k 2: q 4, r 3
       },
       {10, 4, 20, 15}},
  };
  for (const TwoByTwo& c : cases) {
    BitSink bits;
    c.bits(bits);
    // The maximum band bit count is set to the stream's exact length, the tightest value the
    // decoder accepts.
    std::string s =
        tlg6Header(1, 2, 2, static_cast<uint32_t>(bits.position), literalFilters({c.filter}));
    appendChannel(s, bits);
    for (Simd simd : levels()) {
      Picture p = decode(padTo48(s), {1, simd});
      ASSERT_NE(p, nullptr) << c.what;
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p->pixels[i], 0xFF000000u | c.expected[i] * 0x010101u)
            << c.what << " pixel " << i << " simd " << static_cast<int>(simd);
      }
    }
  }
}

TEST(Tlg6Decode, OddBlocksTakeTheirSlotsBottomUp) {
  // 9 x 2, one colour, average: block 0 is 8 x 2 (band positions 0-15), block 1 is 1 x 2 and odd,
  // so its position 16 is row 1 and 17 is row 0. Position 8 is row 1 (odd: right to left) x 7.
  BitSink s;
  s.bit(0);                            // a zero run first
  s.zeros(3), s.bit(1), s.bits(0, 3);  // 8 zeros
  s.bit(1);                            // one value
  s.zeros(3), s.bit(1);                //   2: m 3, k 0
  s.zeros(2), s.bit(1), s.bits(3, 2);  // 7 zeros
  s.bit(1);                            // one value
  s.zeros(9), s.bit(1);                //   5: m 9, a 1 n 2 -> k 0
  s.bit(1);                            // 1 zero
  // Width 9 needs two 8-pixel blocks, so there are two filter types, both the average predictor.
  std::string file = tlg6Header(1, 9, 2, static_cast<uint32_t>(s.position), literalFilters({1, 1}));
  appendChannel(file, s);
  for (Simd simd : levels()) {
    Picture p = decode(padTo48(file), {1, simd});
    ASSERT_NE(p, nullptr);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 9; ++x) {
        // (7,1) averages two zero neighbours and keeps its 2; (8,1) averages left 2 and up 0 to 1
        // and adds its 5 for 6; every other pixel stays 0.
        const uint32_t grey = (x == 7 && y == 1) ? 2 : (x == 8 && y == 1) ? 6 : 0;
        EXPECT_EQ(p->pixels[y * 9 + x], 0xFF000000u | grey * 0x010101u)
            << x << "," << y << " simd " << static_cast<int>(simd);
      }
    }
  }
}

TEST(Tlg6Decode, OtherCodingMethodsLeaveTheirValuesZero) {
  // Channel G is coded with method 1: its bytes are skipped and its values are 0.
  BitSink b, g, r;
  // B holds one value of 1; R holds a single zero.
  b.bits(0b11, 2), b.bits(0b10, 2);  // 1
  g.bits(0xFF, 8);
  r.bit(0), r.bit(1);  // one zero
  // Filter 0 is the median with no transform, so B's value passes through unchanged; the header's
  // maximum band bit count is 8.
  std::string s = tlg6Header(3, 1, 1, 8, literalFilters({0}));
  appendChannel(s, b);
  // A bit count of 8 with method 1 in bit 30; the single 0xFF byte after it is skipped rather than
  // decoded, leaving G at 0.
  put32(s, 8 | 1u << 30);
  s.push_back(static_cast<char>(0xFF));
  appendChannel(s, r);
  Picture p = decode(padTo48(s));
  ASSERT_NE(p, nullptr);
  // Only B is 1: R decodes its zero and G was skipped.
  EXPECT_EQ(p->pixels[0], 0xFF000001u);
}

// --- Transforms, LZSS and kernels against their definitions
// ---------------------------------------

TEST(TlgTransforms, MatchTheTableAndInvert) {
  using F = std::function<uint32_t(int, int, int)>;  // IB, IG, IR -> packed B G R
  // Each result is masked to a byte, so sums wrap modulo 256 as byte arithmetic does.
  auto pack = [](int b, int g, int r) {
    return static_cast<uint32_t>((b & 0xFF) | (g & 0xFF) << 8 | (r & 0xFF) << 16);
  };
  // Transform t rebuilds B, G and R from the decoded IB, IG and IR: transform 1 with (1, 2, -1)
  // gives B 3, G 2, R 1, as in OnePixelThroughTransformOneAndTheMedian.
  const F table[16] = {
      [&](int b, int g, int r) { return pack(b, g, r); },
      [&](int b, int g, int r) { return pack(b + g, g, r + g); },
      [&](int b, int g, int r) { return pack(b, g + b, r + b + g); },
      [&](int b, int g, int r) { return pack(b + r + g, g + r, r); },
      [&](int b, int g, int r) { return pack(b + r, g + b + r, 2 * r + b + g); },
      [&](int b, int g, int r) { return pack(b + r, g + b + r, r); },
      [&](int b, int g, int r) { return pack(b + g, g, r); },
      [&](int b, int g, int r) { return pack(b, g + b, r); },
      [&](int b, int g, int r) { return pack(b, g, r + g); },
      [&](int b, int g, int r) { return pack(2 * b + g + r, g + r + b, r + b); },
      [&](int b, int g, int r) { return pack(b + r, g + r, r); },
      [&](int b, int g, int r) { return pack(b, g + b, r + b); },
      [&](int b, int g, int r) { return pack(b, g + r + b, r + b); },
      [&](int b, int g, int r) { return pack(b + g, 2 * g + r + b, r + b + g); },
      [&](int b, int g, int r) { return pack(b + g + r, g + r, 2 * r + b + g); },
      [&](int b, int g, int r) { return pack(b, g + 2 * b, r + 2 * b); },
  };
  std::mt19937 rng(5);
  for (int t = 0; t < 16; ++t) {
    for (int i = 0; i < 2000; ++i) {
      const uint32_t v = rng();
      // applyTransform works in the decoding direction and must leave the alpha byte as it was.
      const uint32_t forward = applyTransform(t, v);
      EXPECT_EQ(forward, table[t](v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF) | (v & 0xFF000000u))
          << "transform " << t;
      // invertTransform works in the encoder's direction: applying one after the other must give
      // back every 32-bit word.
      EXPECT_EQ(applyTransform(t, invertTransform(t, v)), v) << "transform " << t;
    }
  }
}

TEST(TlgLzss, CompressorOutputUnpacksAcrossCallsStoreAndRestore) {
  // One window across several inputs, as the TLG5 writer uses it: some inputs are thrown away
  // with restore, the rest must unpack in order through one decoder window.
  std::mt19937 rng(9);
  SlideCompressor compressor;
  // Decoded output is appended here after kWindowSize zero bytes, keeping all of it in one
  // straight buffer the decoder can look back into.
  std::vector<uint8_t> history(kWindowSize, 0);  // the decoder's straight window
  uint32_t windowPosition = 0;
  for (int round = 0; round < 40; ++round) {
    const size_t size = 1 + rng() % 3000;
    std::vector<uint8_t> input(size);
    // Four kinds of input rotate: random bytes, zeros, a pattern with period 7 and bytes from 0 to
    // 2.
    const int kind = round % 4;
    for (size_t i = 0; i < size; ++i) {
      input[i] = kind == 0   ? static_cast<uint8_t>(rng())
                 : kind == 1 ? 0
                 : kind == 2 ? static_cast<uint8_t>(i % 7)
                             : static_cast<uint8_t>(rng() % 3);
    }
    // With no matches at all, every byte is a literal and needs one flag byte per eight, so size +
    // size / 8 plus a margin always holds the output.
    std::vector<uint8_t> packed(size + size / 8 + 16);
    // store saves the compressor's window state before each input so that restore can undo the
    // encoding.
    compressor.store();
    const size_t length = compressor.encode(input.data(), size, packed.data());
    // Rounds 4, 9, 14 and so on are encoded and then undone; if restore left their bytes in the
    // window, later copies would refer to data the decoder never received.
    if (round % 5 == 4) {
      compressor.restore();
      continue;
    }
    const size_t start = history.size();
    // The decoder is given kLzssSlack spare bytes past its output, which are trimmed again once it
    // has finished.
    history.resize(start + size + kLzssSlack);
    const int64_t produced =
        lzssDecode(packed.data(), length, history.data() + start, size, windowPosition);
    ASSERT_EQ(produced, static_cast<int64_t>(size)) << round;
    history.resize(start + size);
    EXPECT_TRUE(std::equal(input.begin(), input.end(), history.begin() + start)) << round;
    // A zero run longer than 300 bytes must pack to less than a twentieth of its size.
    if (kind == 1 && size > 300) {
      EXPECT_LT(length, size / 20) << "a zero run packs";
    }
  }
}

TEST(TlgLzss, DamagedStreamsAreRefused) {
  // The output area starts after kWindowSize bytes of history, as it does in a real decode.
  std::vector<uint8_t> out(kWindowSize + 64 + kLzssSlack, 0);
  // In order: a copy flag with only one of its two bytes, a 0xF length nibble with no extra byte,
  // a copy of 18 + 255 = 273 bytes into room for 64, and three literals into room for two; each
  // must return -1 rather than a short count.
  const struct {
    const char* what;
    std::vector<uint8_t> in;
    size_t capacity;
  } cases[] = {
      {"copy cut after one byte", {0x01, 0x00}, 64},
      {"long copy without its length byte", {0x01, 0x00, 0xF0}, 64},
      {"more output than room", {0x01, 0x00, 0xF0, 0xFF}, 64},
      {"a literal past the room", {0x00, 1, 2, 3}, 2},
  };
  for (const auto& c : cases) {
    uint32_t position = 0;
    EXPECT_EQ(lzssDecode(c.in.data(), c.in.size(), out.data() + kWindowSize, c.capacity, position),
              -1)
        << c.what;
  }
}

// Random planes, filter types from 0 to 31, a random row above and a random starting pixel; every
// SIMD level must write exactly the pixels the scalar kernel writes.
TEST(TlgKernels, EveryLevelRebuildsTlg6BandsLikeTheGenericOne) {
  std::mt19937 rng(11);
  for (int32_t width = 1; width <= 40; ++width) {
    for (int height = 1; height <= 8; ++height) {
      std::vector<uint8_t> planes[4];
      for (auto& p : planes) {
        // The planes carry 16 spare bytes past the band so that vector loads may read beyond it.
        p.resize(width * height + 16);
        for (auto& v : p) v = static_cast<uint8_t>(rng());
      }
      // One filter type per 8-pixel-wide block.
      std::vector<uint8_t> filters((width + 7) / 8);
      for (auto& f : filters) f = static_cast<uint8_t>(rng() % 32);
      Tlg6Band band{{planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data()},
                    filters.data(),
                    width,
                    height};
      std::vector<uint32_t> above(width + 8);
      for (auto& v : above) v = rng();
      const uint32_t initial = rng();
      // The band's rows, then a row of sentinels that no kernel may touch.
      const size_t size = static_cast<size_t>(width) * height;
      // Both outputs start filled with the sentinel word, so comparing the whole vectors also
      // checks that the row after the band is left untouched.
      std::vector<uint32_t> expected(size + width, 0x5A5A5A5A), actual(size + width);
      // The scratch size is given in bytes; whole 64-bit words plus one cover it.
      std::vector<uint64_t> scratch(tlg6BandScratchSize(width) / 8 + 1);
      tlg6BandScalar(expected.data(), above.data(), band, initial, scratch.data());
      for (Simd simd : levels()) {
        std::fill(actual.begin(), actual.end(), 0x5A5A5A5A);
        kernelsFor(simd).tlg6Band(actual.data(), above.data(), band, initial, scratch.data());
        ASSERT_EQ(expected, actual)
            << "width " << width << " height " << height << " simd " << static_cast<int>(simd);
      }
    }
  }
}

// TLG5 row sums for one, three and four colours, both for a block's first row with no row above
// and for later rows with one, compared between every level and the scalar kernel.
TEST(TlgKernels, EveryLevelComposesTlg5RowsLikeTheGenericOne) {
  std::mt19937 rng(12);
  for (int32_t width = 1; width <= 70; ++width) {
    for (int colours : {1, 3, 4}) {
      std::vector<uint8_t> ch[4];
      for (auto& c : ch) {
        c.resize(width);
        for (auto& v : c) v = static_cast<uint8_t>(rng());
      }
      const uint8_t* channels[4] = {ch[0].data(), ch[1].data(), ch[2].data(), ch[3].data()};
      std::vector<uint32_t> above(width);
      for (auto& v : above) v = rng();
      for (bool first : {true, false}) {
        // A null row above stands for the first row.
        const uint32_t* up = first ? nullptr : above.data();
        std::vector<uint32_t> expected(width), actual(width);
        tlg5RowScalar(expected.data(), up, channels, width, colours);
        for (Simd simd : levels()) {
          kernelsFor(simd).tlg5Row(actual.data(), up, channels, width, colours);
          ASSERT_EQ(expected, actual)
              << "width " << width << " colours " << colours << " simd " << static_cast<int>(simd);
        }
      }
    }
  }
}

// --- Golomb decoding ----------------------------------------------------------------------------

// Golomb-codes band values as the format lays them out: the first bit, alternating run lengths,
// values with the adaptive bit count, escapes where a unary part would leave its 32-bit word.
BitSink golombCode(const std::vector<int8_t>& values) {
  BitSink s;
  // The first bit says whether the first run holds non-zero values; an empty list writes 0.
  s.bit(!values.empty() && values[0] != 0);
  // A run length L is written as z zeros, a 1, then the low z bits of L, where z is the index of
  // its top bit: 4 is 0 0 1 0 0 and 7 is 0 0 1 1 1.
  auto runLength = [&](uint32_t length) {
    const int z = 31 - __builtin_clz(length);
    s.zeros(z);
    s.bit(1);
    s.bits(length, z);
  };
  // The bit count k comes from kGolombK by a countdown n and a running sum a of m / 2; after every
  // fourth value a is halved and n starts again at 3.
  uint32_t a = 0, n = 3;
  for (size_t i = 0; i < values.size();) {
    const bool zero = values[i] == 0;
    size_t end = i;
    while (end < values.size() && (values[end] == 0) == zero) ++end;
    runLength(static_cast<uint32_t>(end - i));
    for (; !zero && i < end; ++i) {
      const int v = values[i];
      // Non-zero values map to m: a positive v to 2v - 1 (3 gives 5), a negative v to -2v - 2 (-6
      // gives 10).
      const uint32_t m = v > 0 ? 2 * v - 1 : -2 * v - 2;
      const uint32_t k = kGolombK[n][a];
      const uint32_t q = m >> k;
      // The unary part starts at bit position % 8 of a 32-bit word read from byte position / 8.
      // When q zeros and their closing 1 would not fit in it, the rest of that word is filled with
      // zeros and q follows as a byte, as in EscapedValue (position 2 and q 254: 30 zeros, then
      // 254).
      if (q >= 32 - s.position % 8) {
        s.zeros(static_cast<int>((s.position / 8 + 4) * 8 - s.position));
        s.bits(q, 8);
      } else {
        s.zeros(q);
        s.bit(1);
      }
      // Then come the low k bits of m.
      s.bits(m, k);
      a += m >> 1;
      if (n-- == 0) a >>= 1, n = 3;
    }
    i = end;
  }
  return s;
}

// Reads a Golomb stream one code at a time, as the format describes it: false when it is
// damaged (a code that starts past its bytes, a run longer than the values left, a value code
// above 255). `data` has 16 readable bytes past `bytes`.
bool readGolomb(const uint8_t* data, size_t bytes, std::vector<uint8_t>& out) {
  // Bits beyond this count do not belong to the stream, even though the buffer goes on.
  const uint64_t limit = uint64_t{bytes} * 8;
  // Bit 0 is the first-run flag, so codes start at bit 1.
  uint64_t position = 1;
  std::fill(out.begin(), out.end(), 0);
  // With no values, the stream is accepted as long as it holds at least one byte, where the flag
  // lives.
  if (out.empty()) return position <= limit;
  if (bytes == 0) return false;
  // Reads 64 bits little-endian from byte at / 8 and drops the bits before at, so bit 0 of the
  // result is stream bit at; this is why 16 readable bytes must follow the stream.
  auto word = [&](uint64_t at) { return load64(data + at / 8) >> (at % 8); };
  bool zero = (data[0] & 1) == 0;
  uint32_t a = 0, n = 3;
  for (size_t i = 0; i < out.size(); zero = !zero) {
    if (position > limit) return false;
    uint64_t w = word(position);
    // Counts the run code's leading zeros; the bit-40 guard stops the count when no 1 is in reach,
    // and more than 27 zeros is refused.
    const int z = __builtin_ctzll(w | uint64_t{1} << 40);
    if (z > 27) return false;
    // The length is 2^z plus the z bits after the 1: z of 2 followed by bits 1 1 gives 4 + 3 = 7.
    const uint64_t length = (uint64_t{1} << z) + ((w >> (z + 1)) & ((uint64_t{1} << z) - 1));
    position += 2 * z + 1;
    // A run reaching past the last value is damage, as in the run-too-long case of the
    // damaged-file table.
    if (length > out.size() - i) return false;
    // Zero runs only move ahead and rely on the fill above for their values.
    for (uint64_t j = 0; j < length && !zero; ++j) {
      if (position > limit) return false;
      w = word(position);
      // The bit-32 guard caps q, so a word with no 1 in reach always takes the escape branch.
      uint32_t q = __builtin_ctzll(w | uint64_t{1} << 32);
      if (q + position % 8 >= 32) {  // an escape
        // An escaped q is the byte 4 bytes after the code's first byte, and the next code starts
        // at the byte after that.
        q = data[position / 8 + 4];
        position = (position / 8 + 5) * 8;
      } else {
        position += q + 1;
      }
      const uint32_t k = kGolombK[n][a];
      const uint32_t m = (q << k) + (word(position) & ((1u << k) - 1));
      position += k;
      // A byte-wide value never needs m above 255, so a larger m marks damage.
      if (m > 255) return false;
      // An odd m is positive (5 gives 3) and an even m is negative (10 gives ~5 = -6, and 254
      // gives -128).
      out[i + j] = static_cast<uint8_t>((m & 1) ? (m + 1) / 2 : ~(m / 2));
      a += m >> 1;
      if (n-- == 0) a >>= 1, n = 3;
    }
    i += length;
  }
  // The last code must also have ended inside the stream's bits.
  return position <= limit;
}

// Band values of a kind: short runs of small values (natural pictures), long zero runs, long
// non-zero runs, any byte (escapes, the widest codes), and slow swings (the bit count sweeping).
std::vector<int8_t> bandValues(uint32_t count, int kind, std::mt19937& rng) {
  // Kind 1 places a stretch of 16 values from 1 to 9 every 1552 values, plus scattered single
  // values; kind 4 is a triangle wave from -64 to 63 that repeats every 512 values.
  std::vector<int8_t> v(count);
  for (uint32_t i = 0; i < count; ++i) {
    switch (kind) {
      case 0:
        // Roughly half the values are 0 and the rest run from -2 to 2.
        v[i] = rng() % 2 ? 0 : static_cast<int8_t>(rng() % 5) - 2;
        break;
      case 1:
        v[i] = (i / 16) % 97 == 3 || (i * 7) % 1031 == 5 ? static_cast<int8_t>(1 + rng() % 9) : 0;
        break;
      case 2:
        v[i] = rng() % 500 ? static_cast<int8_t>(1 + rng() % 3) : 0;
        break;
      case 3:
        v[i] = static_cast<int8_t>(rng());
        break;
      default:
        v[i] = static_cast<int8_t>((i % 512 < 256 ? i % 256 : 255 - i % 256) / 2 - 64);
        break;
    }
  }
  return v;
}

// Streams of awkward lengths and every kind, coded, with 16 bytes of junk after each (the
// decoders read past a stream's last byte, never use what they find there).
struct CodedStream {
  // The values the stream codes.
  std::vector<int8_t> values;
  // The coded bytes followed by 16 junk bytes.
  std::vector<uint8_t> bits;
  // The coded length without the junk.
  size_t bytes;
};
std::vector<CodedStream> codedStreams(std::mt19937& rng) {
  std::vector<CodedStream> streams;
  // With five kinds per length, the first 30 streams are those of up to 300 values, which the
  // damage test draws from.
  for (uint32_t count : {1u, 2u, 7u, 64u, 65u, 300u, 1000u, 4099u, 15360u}) {
    for (int kind = 0; kind < 5; ++kind) {
      CodedStream c{bandValues(count, kind, rng), {}, 0};
      BitSink bits = golombCode(c.values);
      c.bits = bits.bytes;
      c.bytes = c.bits.size();
      for (int i = 0; i < 16; ++i) c.bits.push_back(static_cast<uint8_t>(rng()));
      streams.push_back(std::move(c));
    }
  }
  return streams;
}

TEST(TlgGolomb, EveryLevelDecodesCodedValuesManyStreamsAtATime) {
  // Decoders take several streams side by side and give a finished stream's place to the next,
  // so the streams go in different orders and numbers.
  std::mt19937 rng(21);
  std::vector<CodedStream> streams = codedStreams(rng);
  for (int round = 0; round < 6; ++round) {
    std::shuffle(streams.begin(), streams.end(), rng);
    // Round 0 decodes all 45 streams in one call; later rounds take 1 to 7.
    const size_t take = round == 0 ? streams.size() : 1 + rng() % 7;
    for (Simd simd : levels()) {
      std::vector<std::vector<uint8_t>> out(take);
      std::vector<GolombStream> calls;
      for (size_t i = 0; i < take; ++i) {
        // The 0xCC fill shows any value a decoder never writes.
        out[i].assign(streams[i].values.size(), 0xCC);
        calls.push_back({streams[i].bits.data(), streams[i].bytes, out[i].data(),
                         static_cast<uint32_t>(out[i].size())});
      }
      ASSERT_TRUE(kernelsFor(simd).golomb(calls.data(), static_cast<int>(take)))
          << "round " << round << " simd " << static_cast<int>(simd);
      for (size_t i = 0; i < take; ++i) {
        // The int8 values as the bytes a decoder writes.
        const std::vector<uint8_t> expected(streams[i].values.begin(), streams[i].values.end());
        ASSERT_EQ(out[i], expected) << "round " << round << " simd " << static_cast<int>(simd)
                                    << " length " << expected.size();
      }
    }
  }
}

TEST(TlgGolomb, EveryLevelReadsDamagedStreamsAsTheFormatSays) {
  // A flipped bit, a cut, a changed length, junk in place of the bits: each level refuses what
  // the one-code-at-a-time reader refuses and gives its values otherwise.
  std::mt19937 rng(22);
  const std::vector<CodedStream> streams = codedStreams(rng);
  int refused = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const int count = 1 + static_cast<int>(rng() % 4);
    std::vector<std::vector<uint8_t>> bits(count), expected(count);
    std::vector<size_t> bytes(count);
    bool valid = true;
    for (int i = 0; i < count; ++i) {
      const CodedStream& c = streams[rng() % 30];  // the shorter ones
      bits[i] = c.bits;
      bytes[i] = c.bytes;
      uint32_t values = static_cast<uint32_t>(c.values.size());
      // The damage is one of four: flip one bit, cut the byte count (possibly to 0), change the
      // number of values by -2 to 2 while keeping at least 1, or overwrite every byte with junk
      // biased towards ones.
      switch (rng() % 4) {
        case 0:
          bits[i][rng() % bytes[i]] ^= static_cast<uint8_t>(1 << rng() % 8);
          break;
        case 1:
          bytes[i] = rng() % bytes[i];
          break;
        case 2:
          values = std::max<int64_t>(1, int64_t{values} + static_cast<int64_t>(rng() % 5) - 2);
          break;
        default:
          for (size_t j = 0; j < bytes[i]; ++j) bits[i][j] = static_cast<uint8_t>(rng() | rng());
          break;
      }
      expected[i].resize(values);
      // The one-code-at-a-time reader decides validity and gives the expected values; a batch is
      // valid only if every stream in it is.
      valid = readGolomb(bits[i].data(), bytes[i], expected[i]) && valid;
    }
    refused += !valid;
    for (Simd simd : levels()) {
      std::vector<std::vector<uint8_t>> out(count);
      std::vector<GolombStream> calls;
      for (int i = 0; i < count; ++i) {
        out[i].assign(expected[i].size(), 0xCC);
        calls.push_back(
            {bits[i].data(), bytes[i], out[i].data(), static_cast<uint32_t>(out[i].size())});
      }
      // A level must refuse exactly the batches the reference refuses, and values are compared
      // only for the batches it accepts.
      ASSERT_EQ(kernelsFor(simd).golomb(calls.data(), count), valid)
          << "trial " << trial << " simd " << static_cast<int>(simd);
      if (valid) {
        ASSERT_EQ(out, expected) << "trial " << trial << " simd " << static_cast<int>(simd);
      }
    }
  }
  EXPECT_GT(refused, 1000);  // damage mostly shows
}

// --- The encoder's choices
// ------------------------------------------------------------------------

// The filter types of a TLG6 stream, unpacked from their window.
std::vector<uint8_t> filterTypes(const std::string& file) {
  // Width at 15, height at 19, filter data length at 27 and packed types from 31, as tlg6Header
  // lays them out.
  const auto* data = reinterpret_cast<const uint8_t*>(file.data());
  const uint32_t width = codec::le32(data + 15), height = codec::le32(data + 19);
  // One filter type per 8 x 8 block: 24 x 16 gives 3 x 2 = 6.
  const size_t count = ((width + 7) / 8) * ((height + 7) / 8);
  std::vector<uint8_t> buffer(kWindowSize + count + kLzssSlack);
  // fillFilterTypeWindow sets up the window's first kWindowSize bytes before the types are
  // unpacked against them.
  fillFilterTypeWindow(buffer.data());
  uint32_t position = 0;
  EXPECT_EQ(
      lzssDecode(data + 31, codec::le32(data + 27), buffer.data() + kWindowSize, count, position),
      static_cast<int64_t>(count));
  return std::vector<uint8_t>(buffer.begin() + kWindowSize, buffer.begin() + kWindowSize + count);
}

TEST(Tlg6Encode, GreyNoiseChoosesTransformOneAndOneColourTheAveragePredictor) {
  // Grey noise: B = G = R in every pixel, with alpha 255.
  Picture grey = makePicture(24, 16, 32, Content::kNoise);
  for (int i = 0; i < grey->pixelCount; ++i) {
    grey->pixels[i] = 0xFF000000u | (grey->pixels[i] & 0xFF) * 0x010101u;
  }
  // B - G and R - G vanish: transform 1 is the first with the lowest cost.
  for (uint8_t f : filterTypes(encodeOrFail(grey.get(), 24, 1))) EXPECT_EQ(f >> 1, 1) << int{f};
  // One colour: no transform, and the average predictor whenever costs tie (always).
  for (uint8_t f : filterTypes(encodeOrFail(grey.get(), 8, 1))) EXPECT_EQ(f, 1) << int{f};
}

TEST(Tlg6Encode, LargeResidualsUseTheEscapeAndComeBack) {
  // Alternating 0x00 and 0x80 columns: residuals of -128 code as m = 254, past any word.
  Picture p = makePicture(16, 16, 32, Content::kFlat);
  // The row width of 16 is even, so the alternation lines up in columns.
  for (int i = 0; i < p->pixelCount; ++i) p->pixels[i] = (i % 2) ? 0x80808080u : 0x00000000u;
  Picture back = decode(encodeOrFail(p.get(), 32, 1));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(mismatches(*p, *back, 32), 0);
}

TEST(Tlg5Encode, AStoredEntryLeavesTheWindowForTheNextPackedOne) {
  // Noise in B (stored, mark 1) and flat G (packed, mark 0) in every block.
  Picture p = makePicture(64, 8, 32, Content::kNoise);
  // B keeps its noise while G and R are 0x40 and alpha is 255, so the B - G channel is noise and
  // the other two channels are flat.
  for (int i = 0; i < p->pixelCount; ++i) p->pixels[i] = (p->pixels[i] & 0xFFu) | 0xFF404000u;
  const std::string file = encodeOrFail(p.get(), 24, 0);
  const auto* data = reinterpret_cast<const uint8_t*>(file.data());
  // Skips the 24-byte header and two block-size words: the encoder split the 8 rows into two
  // blocks.
  size_t at = 24 + 4 * 2;
  std::vector<int> marks;
  for (int entry = 0; entry < 6; ++entry) {
    marks.push_back(data[at]);
    // Each entry is a mark byte and a 32-bit length, followed by that many bytes.
    at += 5 + codec::le32(data + at + 1);
  }
  EXPECT_EQ(at, file.size());
  // Per block, the noise channel is stored and the flat channels are packed; the second block's
  // packed entries must still unpack through the window left by the first block's.
  EXPECT_EQ(marks, (std::vector<int>{1, 0, 0, 1, 0, 0}));
  Picture back = decode(file);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(mismatches(*p, *back, 24), 0);
}

// --- TLG0
// -----------------------------------------------------------------------------------------

TEST(Tlg0, TagsGiveNameOffsetsAndModeAndTheNameBecomesTlg) {
  Picture p = makePicture(5, 4, 32, Content::kSmooth);
  // The record's name ends in .png, and encoding rewrites it to .tlg in place.
  std::strcpy(p->name, "chara/face01.png");
  p->offsetX = -5;
  p->offsetY = 12;
  p->mode = 3;
  for (int32_t variant : {0, 1}) {
    // Reset on every pass because the previous encode renamed it.
    std::strcpy(p->name, "chara/face01.png");
    const std::string file = encodeOrFail(p.get(), 32, variant);
    EXPECT_STREQ(p->name, "chara/face01.tlg");
    // A TLG0 file begins with its own 11-byte signature in place of the TLG5 or TLG6 one.
    EXPECT_EQ(file.compare(0, 11, std::string(kTlg0Signature, 11)), 0);
    Picture back = decode(file);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->name, "chara/face01.tlg");
    EXPECT_EQ(back->offsetX, -5);
    EXPECT_EQ(back->offsetY, 12);
    EXPECT_EQ(back->mode, 3);
    EXPECT_EQ(mismatches(*p, *back, 32), 0);
    int32_t w = 0, h = 0, bits = 0;
    // loadHeader sees through the wrapper to the inner stream's size and depth.
    EXPECT_TRUE(
        loadHeader(reinterpret_cast<const uint8_t*>(file.data()), file.size(), &w, &h, &bits));
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 4);
    EXPECT_EQ(bits, 32);
  }
}

TEST(Tlg0, WrittenOnlyForANameOrAMode) {
  Picture p = makePicture(3, 3, 24, Content::kFlat);
  p->offsetX = 9;  // offsets alone do not wrap
  EXPECT_EQ(encodeOrFail(p.get(), 0, 0).compare(0, 11, std::string(kTlg5Signature, 11)), 0);
  p->mode = 1;  // a mode without a name does; the empty name stays empty
  const std::string file = encodeOrFail(p.get(), 0, 0);
  EXPECT_EQ(file.compare(0, 11, std::string(kTlg0Signature, 11)), 0);
  Picture back = decode(file);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->mode, 1);
  // Once the wrapper is written, it carries the offsets as well.
  EXPECT_EQ(back->offsetX, 9);
  EXPECT_STREQ(back->name, "");
}

TEST(Tlg0, HandWrittenChunksUnknownKeysAndShortValues) {
  Picture p = makePicture(4, 2, 24, Content::kFlat);
  const std::string stream = encodeOrFail(p.get(), 24, 1);
  // A TLG0 file by hand: the signature, the inner stream's length, the stream, then chunks of a
  // four-letter name, a 32-bit length and the data.
  std::string file(kTlg0Signature, kSignatureSize);
  put32(file, static_cast<uint32_t>(stream.size()));
  file += stream;
  file += "abcd";  // an unknown chunk, skipped
  put32(file, 3);
  file += "xyz";
  // Tags are written as key length:key=value length:value and separated by commas; as this test
  // uses them, the one-byte keys 1 to 4 are the name, offsetX, offsetY and the mode.
  std::string tags = "1:\x05=3:abc,";                      // an unknown key
  tags += std::string("1:\x02=4:") + "\xFB\xFF\xFF\xFF,";  // offsetX -5
  tags += std::string("1:\x03=2:") + "\x01\x02,";          // too short for a number: ignored
  tags += std::string("1:\x04=4:") + std::string("\x03\0\0\0", 4) + ",";
  tags += "2:ab=1:z,";  // a two-byte key: not the engine's
  // The last tag needs no trailing comma, and the decoded name is kept exactly as written, .png
  // included.
  tags += "1:\x01=6:bg.png";
  file += "tags";
  put32(file, static_cast<uint32_t>(tags.size()));
  file += tags;
  Picture back = decode(file);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->offsetX, -5);
  // offsetY's two-byte value was ignored, leaving it at 0.
  EXPECT_EQ(back->offsetY, 0);
  EXPECT_EQ(back->mode, 3);
  EXPECT_STREQ(back->name, "bg.png");
}

TEST(Tlg0, OverlongNamesAreCutToTheField) {
  Picture p = makePicture(4, 2, 24, Content::kFlat);
  const std::string stream = encodeOrFail(p.get(), 24, 0);
  std::string file(kTlg0Signature, kSignatureSize);
  put32(file, static_cast<uint32_t>(stream.size()));
  file += stream;
  const std::string name(400, 'n');
  const std::string tags = "1:\x01=400:" + name;
  file += "tags";
  put32(file, static_cast<uint32_t>(tags.size()));
  file += tags;
  Picture back = decode(file);
  ASSERT_NE(back, nullptr);
  // The record keeps the first 255 characters of the 400-character name.
  EXPECT_EQ(std::string(back->name), name.substr(0, 255));
}

// --- loadHeader
// -----------------------------------------------------------------------------------

TEST(TlgHeader, ReportsSizeAndDepthAndLeavesOthersUntouched) {
  Picture p = makePicture(13, 6, 32, Content::kFlat);
  for (int32_t variant : {0, 1}) {
    for (int32_t bits : {8, 24, 32}) {
      const std::string file = encodeOrFail(p.get(), bits, variant);
      int32_t w = 0, h = 0, b = 0;
      ASSERT_TRUE(
          loadHeader(reinterpret_cast<const uint8_t*>(file.data()), file.size(), &w, &h, &b));
      EXPECT_EQ(w, 13);
      EXPECT_EQ(h, 6);
      EXPECT_EQ(b, bits);
    }
  }
  // A TLG7 signature, a TLG6 header cut to 12 bytes and a 2-byte file must all be refused.
  const std::string others[] = {std::string("TLG7.0\0raw\x1a", 11) + std::string(40, '\0'),
                                std::string("TLG6.0\0raw\x1a\x03", 12), "TL"};
  for (const std::string& other : others) {
    int32_t w = -1, h = -1, b = -1;
    EXPECT_FALSE(
        loadHeader(reinterpret_cast<const uint8_t*>(other.data()), other.size(), &w, &h, &b));
    // A refused header leaves the outputs as they were.
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(b, -1);
  }
}

// --- Damaged files
// --------------------------------------------------------------------------------

TEST(TlgDamaged, EveryTruncationIsRefused) {
  for (int32_t variant : {0, 1}) {
    Picture p = makePicture(21, 19, 32, Content::kSmooth);
    const std::string file = encodeOrFail(p.get(), 32, variant);
    // Every prefix, from 0 bytes up to one byte short of the whole file, must decode to null with
    // one thread and with two.
    for (size_t size = 0; size < file.size(); ++size) {
      for (int threads : {1, 2}) {
        Picture back = decode(file.substr(0, size), {threads, bestSimd()});
        EXPECT_EQ(back, nullptr) << "TLG" << (variant ? 6 : 5) << " cut to " << size;
      }
    }
  }
}

// Outcome of a damaged file: null, or the empty record.
enum class Expect { kNull, kEmpty };

TEST(TlgDamaged, Table) {
  Picture p = makePicture(20, 20, 32, Content::kSmooth);
  const std::string tlg5 = encodeOrFail(p.get(), 32, 0);
  const std::string tlg6 = encodeOrFail(p.get(), 32, 1);
  // Both helpers take the file by value and return a patched copy; set32 writes little-endian.
  auto set32 = [](std::string s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
    return s;
  };
  auto setByte = [](std::string s, size_t at, uint8_t v) {
    s[at] = static_cast<char>(v);
    return s;
  };
  // Band data begins after the 31-byte header and the filter data.
  const size_t tlg6Bands = 31 + codec::le32(reinterpret_cast<const uint8_t*>(tlg6.data()) + 27);
  const uint32_t maxBits = codec::le32(reinterpret_cast<const uint8_t*>(tlg6.data()) + 23);
  // A 1 x 1 one-colour TLG6 with one value whose run says 2 values.
  BitSink longRun;
  // Bits 1 (non-zero first), then 0 1 0 (a run length of 2 + 0 = 2), then a value code, for a
  // picture that has only one value.
  longRun.bit(1), longRun.zeros(1), longRun.bit(1), longRun.bit(0), longRun.bit(1), longRun.bit(1);
  std::string runTooLong = tlg6Header(1, 1, 1, 6, literalFilters({1}));
  appendChannel(runTooLong, longRun);
  // A unary prefix that runs on past the stream's one byte.
  BitSink pastEnd;
  // The flag and a run of 1, then six zeros with no closing 1 anywhere in the stream's one byte.
  pastEnd.bit(1), pastEnd.bit(1), pastEnd.zeros(6);
  std::string readsPastEnd = tlg6Header(1, 1, 1, 8, literalFilters({1}));
  appendChannel(readsPastEnd, pastEnd);
  // Type 32 lies beyond the 0 to 31 used elsewhere; the bits 1 1 0 1 code one value of 1.
  std::string filter32 = tlg6Header(1, 1, 1, 4, literalFilters({32}));
  BitSink one;
  one.bits(0b1011, 4);
  appendChannel(filter32, one);
  // Width 9 needs two filter types, but only one is given.
  std::string fewFilters = tlg6Header(1, 9, 1, 4, literalFilters({1}));
  appendChannel(fewFilters, one);
  std::string stored5 = tlg5Header(3, 2, 1, 4);
  // Channel 0 has only one byte for a two-pixel row.
  appendEntry(stored5, 1, {246});
  appendEntry(stored5, 1, {20, 254});
  appendEntry(stored5, 1, {10, 12});
  std::string lzssShort = tlg5Header(3, 8, 1, 4);
  // Three literals for a row of eight pixels.
  appendEntry(lzssShort, 0, {0x00, 1, 2, 3});
  appendEntry(lzssShort, 1, std::vector<uint8_t>(8, 0));
  appendEntry(lzssShort, 1, std::vector<uint8_t>(8, 0));
  // A colour count of 2 is none of the 1, 3 or 4 the decoder reads.
  std::string twoColours = tlg5Header(2, 2, 1, 4) + std::string(30, '\0');

  // An unrecognised signature, colour count or reserved byte gives the empty record, while damage
  // inside a recognised stream gives null. In the TLG5 cases, 24 + 4 * 5 + 1 is the first entry's
  // length field after five block-size words; the last TLG6 band case raises the maximum as well,
  // so that only reading past the end can fail.
  const struct {
    const char* what;
    std::string file;
    Expect expect;
  } cases[] = {
      {"fewer than 48 bytes", tlg6.substr(0, 47), Expect::kNull},
      {"unknown signature", setByte(tlg6, 3, '7'), Expect::kEmpty},
      {"TLG5 with two colours", padTo48(twoColours), Expect::kEmpty},
      {"TLG6 with two colours", setByte(tlg6, 11, 2), Expect::kEmpty},
      {"TLG6 reserved byte set", setByte(tlg6, 13, 1), Expect::kEmpty},
      {"TLG5 zero width", set32(tlg5, 12, 0), Expect::kNull},
      {"TLG5 negative height", set32(tlg5, 16, 0x80000000u), Expect::kNull},
      {"TLG5 block height 0", set32(tlg5, 20, 0), Expect::kNull},
      {"TLG5 block height huge", set32(tlg5, 20, 0xFFFFFFFFu), Expect::kNull},
      {"TLG5 too many pixels", set32(set32(tlg5, 12, 65536), 16, 65536), Expect::kNull},
      {"TLG5 stored entry shorter than its rows", padTo48(stored5), Expect::kNull},
      {"TLG5 packed entry unpacks short", padTo48(lzssShort), Expect::kNull},
      {"TLG5 entry length past the end", set32(tlg5, 24 + 4 * 5 + 1, 0x7FFFFFFF), Expect::kNull},
      {"TLG6 zero height", set32(tlg6, 19, 0), Expect::kNull},
      {"TLG6 too many pixels", set32(set32(tlg6, 15, 0x10000), 19, 0x10000), Expect::kNull},
      {"TLG6 filter length past the end", set32(tlg6, 27, 0xFFFFFFF0u), Expect::kNull},
      {"TLG6 filter types short", padTo48(fewFilters), Expect::kNull},
      {"TLG6 filter type 32", padTo48(filter32), Expect::kNull},
      {"TLG6 band bits above the maximum", set32(tlg6, 23, maxBits - 1), Expect::kNull},
      {"TLG6 band bits past the end", set32(set32(tlg6, tlg6Bands, 0x3FFFFFFF), 23, 0x3FFFFFFF),
       Expect::kNull},
      {"TLG6 run longer than the values", padTo48(runTooLong), Expect::kNull},
      {"TLG6 code reads past its bytes", padTo48(readsPastEnd), Expect::kNull},
  };
  for (const auto& c : cases) {
    for (int threads : {1, 2}) {
      Picture back = decode(c.file, {threads, bestSimd()});
      if (c.expect == Expect::kNull) {
        EXPECT_EQ(back, nullptr) << c.what;
      } else {
        ASSERT_NE(back, nullptr) << c.what;
        // The empty record has zero size and no pixels, as loadImage gives for an unknown stream.
        EXPECT_EQ(back->width, 0) << c.what;
        EXPECT_EQ(back->height, 0) << c.what;
        EXPECT_EQ(back->pixels, nullptr) << c.what;
      }
    }
  }
}

TEST(TlgDamaged, FlippedBytesNeverCrash) {
  // Every byte of small files flipped in turn: whatever comes out, nothing reads or writes out of
  // bounds (the sanitizers watch) and a decoded record has the header's size.
  for (int32_t variant : {0, 1}) {
    for (int32_t bits : {8, 24, 32}) {
      Picture p = makePicture(11, 10, 32, Content::kSmooth);
      const std::string file = encodeOrFail(p.get(), bits, variant);
      // Starts at byte 11, past the signature, so each damaged file still names a known format.
      for (size_t at = 11; at < file.size(); ++at) {
        std::string damaged = file;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
        Picture back = decode(damaged, {1, bestSimd()});
        // The empty record has no pixels; any record that has them must also have a positive
        // width.
        if (back && back->pixels) {
          EXPECT_GT(back->width, 0);
        }
      }
    }
  }
}

TEST(TlgDamaged, ALateBadBandFailsWithTwoThreadsToo) {
  // 200 rows make many bands, so the damage lies far from the start of the band data.
  Picture p = makePicture(40, 200, 32, Content::kNoise);
  std::string file = encodeOrFail(p.get(), 32, 1);
  // Make the last band's last channel claim more values than it holds: cut its bits to 1.
  const auto* data = reinterpret_cast<const uint8_t*>(file.data());
  // Band data starts after the header and the filter data.
  size_t at = 31 + codec::le32(data + 27);
  size_t last = at;
  while (at < file.size()) {
    last = at;
    // Each channel entry is a 32-bit bit count followed by that many bits rounded up to bytes; the
    // loop ends with last at the final entry.
    at += 4 + (codec::le32(data + at) + 7) / 8;
  }
  // The last channel becomes a count of 1 bit and the byte 0x01: the non-zero flag with no room
  // for any run code.
  file = file.substr(0, last) + std::string("\x01\0\0\0\x01", 5);
  // With one thread or two, the failure of a late band must make the whole decode null.
  for (int threads : {1, 2}) EXPECT_EQ(decode(file, {threads, bestSimd()}), nullptr) << threads;
}

// --- saveImage
// ------------------------------------------------------------------------------------

TEST(TlgSave, WritesTheEncodedBytes) {
  // Paths are relative to the temporary game folder, and CaptureIo collects the console output.
  test::TempGameDir dir;
  test::CaptureIo io;
  Picture p = makePicture(9, 7, 32, Content::kSmooth);
  for (int32_t variant : {0, 1}) {
    ASSERT_EQ(saveImage("out.tlg", p.get(), 0, variant), 1);
    // saveImage writes exactly the bytes encodeImage gives for the same depth and variant.
    EXPECT_EQ(dir.read("out.tlg"), encodeOrFail(p.get(), 0, variant));
  }
  // A successful save prints nothing.
  EXPECT_EQ(io.console.output(), "");
}

TEST(TlgSave, FailuresPrintTheirMessageAndWriteNothing) {
  test::TempGameDir dir;
  test::CaptureIo io;
  // A null record and an empty one both print the same message and return 0.
  EXPECT_EQ(saveImage("a.tlg", nullptr, 0, 1), 0);
  EXPECT_EQ(io.console.output(), test::sj("TLG: \"a.tlg\" 画像データが空です\n"));
  io.console.clear();
  ImageRecord empty{};  // as loadImage gives for an unknown stream
  EXPECT_EQ(saveImage("a.tlg", &empty, 0, 0), 0);
  EXPECT_EQ(io.console.output(), test::sj("TLG: \"a.tlg\" 画像データが空です\n"));
  EXPECT_FALSE(dir.exists("a.tlg"));
  io.console.clear();
  // A 16-bit record asked for depth 0 cannot be encoded; the TLG6 writer reports it and no file
  // appears.
  Picture p = makePicture(4, 4, 16, Content::kFlat);
  EXPECT_EQ(saveImage("b.tlg", p.get(), 0, 1), 0);
  EXPECT_EQ(io.console.output(), "SaveTLG6: Unsupported Color Type\n");
  EXPECT_FALSE(dir.exists("b.tlg"));
  io.console.clear();
  // Asking for 32 bits lets the 16-bit record encode, so the failure here comes from writing into
  // a folder that does not exist.
  EXPECT_EQ(saveImage("no/such/folder/c.tlg", p.get(), 32, 0), 0);
  EXPECT_EQ(io.console.output(),
            test::sj("TLG: \"no/such/folder/c.tlg\" 画像を保存出来ませんでした\n"));
}

}  // namespace
}  // namespace tsumugi::tlg
