// Malformed pictures of every format: each case expects its decoder's result code (and loadImage
// a null), never a crash or a read past the data. Every corpus file cut at every length, too.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "image/image.h"
#include "image_test_support.h"
#include "support/test_support.h"

namespace tsumugi {
namespace {

using test::bytesOf;
using test::corpus;
using test::ImagePtr;
using test::load;

// Little-endian writes over existing bytes; the string must already reach `at` + 1.
void put16(std::string& s, size_t at, uint32_t v) {
  s[at] = char(v);
  s[at + 1] = char(v >> 8);
}
// Low half first, so the whole value is little-endian.
void put32(std::string& s, size_t at, uint32_t v) {
  put16(s, at, v);
  put16(s, at + 2, v >> 16);
}
void putBe16(std::string& s, size_t at, uint32_t v) {
  s[at] = char(v >> 8);
  s[at + 1] = char(v);
}
// High half first, as PNG and JPEG store numbers.
void putBe32(std::string& s, size_t at, uint32_t v) {
  putBe16(s, at, v >> 16);
  putBe16(s, at + 2, v);
}

// --- PNG helpers -------------------------------------------------------------------------------
// Rewrites a chunk's CRC after its body was changed; `at` is the chunk's length field.
void fixCrc(std::string& png, size_t at) {
  // The chunk's big-endian length field.
  const uint32_t length = uint8_t(png[at]) << 24 | uint8_t(png[at + 1]) << 16 |
                          uint8_t(png[at + 2]) << 8 | uint8_t(png[at + 3]);
  // The CRC covers the 4-byte type and the body, `length` + 4 bytes from just past the length
  // field.
  const uint32_t crc = uint32_t(::crc32(0, bytesOf(png) + at + 4, length + 4));
  // The CRC follows the length, the type and the body.
  putBe32(png, at + 8 + length, crc);
}
size_t findChunk(const std::string& png, const char* type) {
  // Takes the first place the four letters occur and steps back to the length field in front of
  // them.
  return png.find(type) - 4;
}

// --- JPEG helpers ------------------------------------------------------------------------------
// A file with an "ALP" APP2 segment of `kind` and `d`, the segment's own data, after SOI, and
// `appended` after the stream.
std::string withAlphaSegment(uint8_t kind, uint32_t d, const std::string& inside,
                             const std::string& appended = "") {
  const std::string base = corpus("jpeg_420.jpg");
  // The 8-byte head: "ALP", the kind, then `d` little-endian.
  std::string payload = "ALP";
  payload += char(kind);
  payload.append(4, '\0');
  put32(payload, 4, d);
  payload += inside;
  std::string segment = {'\xFF', '\xE2', '\0', '\0'};
  // The big-endian segment length counts the payload plus its own two bytes.
  putBe16(segment, 2, uint32_t(payload.size() + 2));
  // The segment goes right after SOI; `appended` goes after the stream's EOI.
  return base.substr(0, 2) + segment + payload + base.substr(2) + appended;
}
// The offset `withAlphaSegment` files need for an appended block.
uint32_t streamSize(const std::string& inside) {
  // Marker and length (4) + head (8) + `inside`, added to the base file: the offset just past EOI
  // where `appended` starts.
  return uint32_t(corpus("jpeg_420.jpg").size() + 4 + 8 + inside.size());
}

std::string rawPlane(size_t size) {
  std::string plane(size, '\0');
  // Bytes wrap modulo 256, so the plane repeats every 256 bytes.
  for (size_t i = 0; i < size; ++i) plane[i] = char(i * 5);
  return plane;
}

// --- TGA helpers -------------------------------------------------------------------------------
std::string tgaHeader(uint8_t mapType, uint8_t type, uint16_t mapLength, uint8_t mapDepth,
                      uint16_t width, uint16_t height, uint8_t depth) {
  // Fields not set here stay zero: no ID field, the colour map starts at 0, and the descriptor
  // bits are 0.
  std::string h(18, '\0');
  h[1] = char(mapType);
  h[2] = char(type);
  put16(h, 5, mapLength);
  h[7] = char(mapDepth);
  put16(h, 12, width);
  put16(h, 14, height);
  h[16] = char(depth);
  return h;
}

struct MalformedCase {
  const char* name;
  // Bytes are built only when a case runs, so corpus files are read inside the test.
  std::function<std::string()> bytes;
  int result;  // of loadImageData into a 37 x 23 record
};

const MalformedCase kCases[] = {
    // Not a picture at all.
    {"empty", [] { return std::string(); }, kImageUnknownFormat},
    {"one byte", [] { return std::string("B"); }, kImageUnknownFormat},
    {"text", [] { return std::string("hello, this is not a picture at all"); },
     kImageUnknownFormat},

    // BMP.
    {"BM alone", [] { return std::string("BM"); }, kBmpTruncated},
    {"BMP header of 20 bytes",
     [] {
       std::string s = corpus("bmp_24.bmp");
       // The info header size at offset 14 is set to 20, which the decoder refuses.
       put32(s, 14, 20);
       return s;
     },
     kBmpUnsupported},
    {"BMP run-length", [] { return corpus("bmp_rle8.bmp"); }, kBmpCompressed},
    {"BMP bit fields",
     [] {
       std::string s = corpus("bmp_32.bmp");
       // Compression field 3 (bit fields) gives the same result as run-length.
       put32(s, 30, 3);
       return s;
     },
     kBmpCompressed},
    {"BMP 16 bits",
     [] {
       std::string s = corpus("bmp_32.bmp");
       // 16 bits per pixel at offset 28 is refused.
       put16(s, 28, 16);
       return s;
     },
     kBmpUnsupported},
    {"BMP rows cut short",
     [] {
       std::string s = corpus("bmp_24.bmp");
       return s.substr(0, s.size() - 200);
     },
     kBmpTruncated},
    {"BMP pixel offset past the end",
     [] {
       std::string s = corpus("bmp_24.bmp");
       // The pixel data offset at 10 points far beyond the file.
       put32(s, 10, 0xFFFFFF00u);
       return s;
     },
     kBmpTruncated},
    {"BMP negative width",
     [] {
       std::string s = corpus("bmp_24.bmp");
       put32(s, 18, uint32_t(-37));
       return s;
     },
     kBmpUnsupported},
    {"BMP sides whose product overflows",
     [] {
       std::string s = corpus("bmp_24.bmp");
       // Two sides of 0x7FFFFFFF must be refused before any size is multiplied out.
       put32(s, 18, 0x7FFFFFFF);
       put32(s, 22, 0x7FFFFFFF);
       return s;
     },
     kBmpUnsupported},
    {"BMP last row without its padding",
     [] {
       std::string s = corpus("bmp_24.bmp");
       // A 37-pixel 24-bit row is 111 bytes padded to 112, so the only byte lost is the last row's
       // padding. That is accepted.
       return s.substr(0, s.size() - 1);
     },
     kImageOk},

    // PNG.
    {"PNG signature alone", [] { return corpus("png_rgb8.png").substr(0, 8); }, kPngDecodeError},
    {"PNG header CRC",
     [] {
       std::string s = corpus("png_rgb8.png");
       // Offset 29 is inside IHDR's CRC (8 signature bytes, 4 length, 4 type, 13 data); flipping a
       // bit there breaks the CRC check.
       s[29] ^= 1;
       return s;
     },
     kPngDecodeError},
    {"PNG data CRC",
     [] {
       std::string s = corpus("png_rgb8.png");
       // 20 bytes from the length field is the 13th data byte. The CRC is left stale, so the chunk
       // fails its check.
       s[findChunk(s, "IDAT") + 20] ^= 0x40;
       return s;
     },
     kPngDecodeError},
    {"PNG data not zlib",
     [] {
       std::string s = corpus("png_rgb8.png");
       const size_t idat = findChunk(s, "IDAT");
       // The first zlib byte is replaced and the CRC recomputed, so only the zlib header is at
       // fault.
       s[idat + 8] = 0x12;
       fixCrc(s, idat);
       return s;
     },
     kPngDecodeError},
    {"PNG cut inside the data", [] { return corpus("png_rgb8.png").substr(0, 900); },
     kPngDecodeError},
    {"PNG 20000 x 20000",
     [] {
       std::string s = corpus("png_rgb8.png");
       putBe32(s, 16, 20000);
       putBe32(s, 20, 20000);
       // The header decodes with a valid CRC, but the decoder refuses this size with
       // kImageWrongRecord.
       fixCrc(s, 8);
       return s;
     },
     kImageWrongRecord},
    {"PNG sides whose product overflows 64 bits",
     [] {
       std::string s = corpus("png_rgb8.png");
       putBe32(s, 16, 4244570194u);
       putBe32(s, 20, 2371640950u);
       // The CRC is recomputed, so only the sizes are at fault.
       fixCrc(s, 8);
       return s;
     },
     kPngDecodeError},
    {"PNG text chunk claiming 788 MB (found by fuzzing: libpng cleared that much first)",
     [] {
       const std::string s = corpus("png_rgb8.png");
       std::string chunk = std::string("\x2F\0\0\x0E", 4) + "tEXtTop" + '\0' + "1";
       // Keeps the signature and IHDR (33 bytes), then a tEXt chunk whose length field claims far
       // more than the few bytes that follow.
       return s.substr(0, 33) + chunk;
     },
     kPngDecodeError},
    {"PNG bad colour type",
     [] {
       std::string s = corpus("png_rgb8.png");
       // IHDR's colour type byte; 5 is not a PNG colour type.
       s[25] = 5;
       fixCrc(s, 8);
       return s;
     },
     kPngDecodeError},

    // JPEG.
    {"JPEG SOI alone", [] { return std::string("\xFF\xD8", 2); }, kJpegDecodeError},
    {"JPEG cut in its tables", [] { return corpus("jpeg_420.jpg").substr(0, 100); },
     kJpegDecodeError},
    {"JPEG with stray bytes before a marker (passed over, as libjpeg does)",
     [] {
       const std::string s = corpus("jpeg_420.jpg");
       const size_t app0End = 4 + (uint8_t(s[4]) << 8 | uint8_t(s[5]));
       // APP0 follows SOI, so its end is 4 + its length. "junk" is placed before the next marker
       // and is skipped.
       return s.substr(0, app0End) + "junk" + s.substr(app0End);
     },
     kImageOk},
    {"JPEG CMYK", [] { return corpus("jpeg_cmyk.jpg"); }, kJpegDecodeError},
    {"JPEG 12-bit samples",
     [] {
       std::string s = corpus("jpeg_420.jpg");
       // The precision byte of the baseline frame.
       s[s.find("\xFF\xC0") + 4] = 12;
       return s;
     },
     kJpegDecodeError},
    {"JPEG 65535 x 65535 (past the library's limit)",
     [] {
       std::string s = corpus("jpeg_420.jpg");
       const size_t sof = s.find("\xFF\xC0");
       putBe16(s, sof + 5, 0xFFFF);
       // Height at +5 and width at +7 of the frame header.
       putBe16(s, sof + 7, 0xFFFF);
       return s;
     },
     kJpegDecodeError},
    {"JPEG 20000 x 20000 (past ours)",
     [] {
       std::string s = corpus("jpeg_420.jpg");
       const size_t sof = s.find("\xFF\xC0");
       putBe16(s, sof + 5, 20000);
       putBe16(s, sof + 7, 20000);
       return s;
     },
     kImageWrongRecord},
    {"JPEG cut inside the scan (the rest is filled)",
     [] {
       std::string s = corpus("jpeg_420.jpg");
       // Keeps 60 bytes past the scan marker; the decoder fills the rest and still succeeds.
       return s.substr(0, s.find("\xFF\xDA") + 60);
     },
     kImageOk},
    // The alpha block.
    {"alpha: raw longer than its segments", [] { return withAlphaSegment(0, 5000, rawPlane(851)); },
     kJpegDecodeError},
    {"alpha: raw shorter than the picture", [] { return withAlphaSegment(0, 100, rawPlane(100)); },
     kJpegDecodeError},
    {"alpha: appended past the end", [] { return withAlphaSegment(0x12, 0xFFFFFFF0u, ""); },
     kJpegDecodeError},
    {"alpha: appended block empty", [] { return withAlphaSegment(0x10, streamSize(""), ""); },
     kJpegDecodeError},
    {"alpha: zlib garbage",
     [] { return withAlphaSegment(0x12, streamSize(""), "", "\x78\x9C garbage"); },
     kJpegDecodeError},
    {"alpha: zlib of too few bytes",
     [] {
       std::string packed(64, '\0');
       uLongf size = 64;
       compress2(reinterpret_cast<Bytef*>(packed.data()), &size, bytesOf(std::string(100, 'a')),
                 100, 9);
       packed.resize(size);
       // Offset streamSize("") makes the block start right at the appended bytes.
       return withAlphaSegment(0x12, streamSize(""), "", packed);
     },
     kJpegDecodeError},
    {"alpha: PNG of another size",
     [] {
       std::string grey = corpus("png_grey8.png");
       putBe32(grey, 16, 16);
       putBe32(grey, 20, 16);
       // The grey PNG claims 16 x 16 with a valid CRC, so the mismatch with the 37 x 23 picture is
       // the only fault.
       fixCrc(grey, 8);
       return withAlphaSegment(0x13, streamSize(""), "", grey);
     },
     kJpegDecodeError},
    {"alpha: JPEG of another size",
     [] {
       std::string grey = corpus("jpeg_grey.jpg");
       const size_t sof = grey.find("\xFF\xC0");
       putBe16(grey, sof + 5, 16);
       putBe16(grey, sof + 7, 16);
       // The alpha JPEG's frame claims 16 x 16.
       return withAlphaSegment(0x11, streamSize(""), "", grey);
     },
     kJpegDecodeError},
    {"alpha: unknown kind 5", [] { return withAlphaSegment(5, 851, rawPlane(851)); },
     kJpegDecodeError},
    {"alpha: unknown kind 0x21", [] { return withAlphaSegment(0x21, 851, rawPlane(851)); },
     kJpegDecodeError},
    {"alpha: continuation interrupted",
     [] {
       // d asks for more than the first segment holds; the next segment is the JFIF APP0.
       return withAlphaSegment(0, 900, rawPlane(851));
     },
     kJpegDecodeError},

    // TGA.
    {"TGA of 17 bytes", [] { return tgaHeader(0, 2, 0, 0, 37, 23, 24).substr(0, 17); }, kTgaHeader},
    {"TGA width 0", [] { return tgaHeader(0, 2, 0, 0, 0, 23, 24) + std::string(99, 'x'); },
     kTgaHeader},
    {"TGA colour-mapped 16-bit indexes",
     [] { return tgaHeader(1, 1, 2, 24, 37, 23, 16) + std::string(3000, '\0'); },
     kTgaColourMapDepth},
    {"TGA grey of 24 bits",
     [] { return tgaHeader(0, 3, 0, 0, 37, 23, 24) + std::string(3000, '\0'); }, kTgaDepth},
    {"TGA no image data",
     [] { return tgaHeader(0, 0, 0, 0, 37, 23, 24) + std::string(3000, '\0'); }, kTgaDepth},
    {"TGA colour map of 8-bit entries",
     [] { return tgaHeader(1, 1, 4, 8, 37, 23, 8) + std::string(3000, '\0'); }, kTgaDepth},
    {"TGA colour map past the end",
     [] { return tgaHeader(1, 1, 60000, 24, 37, 23, 8) + std::string(3000, '\0'); }, kTgaRows},
    {"TGA rows cut short",
     [] { return tgaHeader(0, 2, 0, 0, 37, 23, 24) + std::string(2000, 'x'); }, kTgaRows},
    {"TGA runs cut short",
     [] {
       std::string s = corpus("tga_rle24.tga");
       // Cutting the last 10 bytes leaves the final packets short.
       return s.substr(0, s.size() - 10);
     },
     kTgaRows},
    {"TGA run past the last pixel",
     [] {
       // 37 x 23 = 851 pixels: six runs of 128 (768), then one of 128 where 83 remain.
       std::string s = tgaHeader(0, 10, 0, 0, 37, 23, 24);
       // Each packet is a run of 128 (header 0xFF) of one BGR pixel; seven runs cover 896 pixels,
       // and the last is clipped to the 83 left.
       for (int i = 0; i < 7; ++i) s += "\xFF\x01\x02\x03";
       return s;
     },
     kImageOk},
};

TEST(ImageMalformed, EachCaseGivesItsDecodersResult) {
  for (const MalformedCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = c.bytes();
    // An exact-size copy, so a read past the data is a sanitizer error.
    const std::vector<uint8_t> data(bytes.begin(), bytes.end());
    // A 37 x 23 record with 0 bits for loadImageData to fill.
    ImagePtr record(createImage(37, 23, 0));
    EXPECT_EQ(loadImageData(record.get(), data.data(), data.size(), nullptr, 0), c.result);
    // loadImage must give a picture exactly when loadImageData succeeds.
    ImagePtr image(loadImage(data.data(), data.size()));
    EXPECT_EQ(image != nullptr, c.result == kImageOk);
    int32_t w = -1, h = -1, bits = -1;
    if (!loadHeader(data.data(), data.size(), &w, &h, &bits)) {
      // -1 & -1 & -1 stays -1; almost any other value written into one of them changes the result.
      EXPECT_EQ(w & h & bits, -1);  // untouched
    }
  }
}

// "TL" goes to the TLG decoder whatever follows (never to the TGA test); loadImageData does not
// decode TLG, and loadImage gives the empty record for a stream it does not know.
TEST(ImageMalformed, TlgBuffersAreNeverTakenForAnotherFormat) {
  // The second buffer is a valid TGA header with its first two bytes replaced by "TL".
  const std::string cases[] = {
      std::string("TLG5.0\0raw\x1a", 11) + std::string(64, '\0'),  // colours 0
      "TL" + tgaHeader(0, 2, 0, 0, 37, 23, 24).substr(2) + std::string(3000, 'x'),
  };
  for (const std::string& bytes : cases) {
    const std::vector<uint8_t> data(bytes.begin(), bytes.end());
    ImagePtr record(createImage(37, 23, 0));
    // Neither buffer may reach another decoder.
    EXPECT_EQ(loadImageData(record.get(), data.data(), data.size(), nullptr, 0),
              kImageUnknownFormat);
    ImagePtr image(loadImage(data.data(), data.size()));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 0);
    // loadImage gives an empty record: width 0 and no pixels.
    EXPECT_EQ(image->pixels, nullptr);
  }
  const std::string shortTlg("TLG5.0\0raw\x1a\x03", 12);  // below 48 bytes: nothing
  EXPECT_EQ(loadImage(reinterpret_cast<const uint8_t*>(shortTlg.data()), shortTlg.size()), nullptr);
}

TEST(ImageMalformed, NullAndEmptyInputs) {
  int32_t w = 7, h = 8, bits = 9;
  EXPECT_FALSE(loadHeader(nullptr, 100, &w, &h, &bits));
  // 7 + 8 + 9 = 24: a null buffer writes none of the outputs.
  EXPECT_EQ(w + h + bits, 24);
  EXPECT_EQ(loadImage(nullptr, 100), nullptr);
  ImagePtr record(createImage(4, 4, 24));
  EXPECT_EQ(loadImageData(record.get(), nullptr, 0, nullptr, 0), kImageUnknownFormat);
  const std::string png = corpus("png_rgb8.png");
  // A valid PNG into a null record gives kImageWrongRecord.
  EXPECT_EQ(loadImageData(nullptr, bytesOf(png), png.size(), nullptr, 0), kImageWrongRecord);
}

TEST(ImageMalformed, IndexesPastThePaletteAreOpaqueBlack) {
  // BMP: bmp_8 naming only two colours.
  {
    std::string s = corpus("bmp_8.bmp");
    // The colours-used field at 46 cuts the palette to two entries.
    put32(s, 46, 2);
    ImagePtr image = load(s);
    ASSERT_NE(image, nullptr);
    uint32_t colours[2];
    std::memcpy(colours, s.data() + 54, 8);
    // Palette entries are stored with a zero fourth byte; the decoder gives them opaque alpha.
    for (uint32_t& colour : colours) colour |= 0xFF000000u;
    // Pixels follow 54 header bytes and the 1024-byte palette, in rows padded from 37 to 40 bytes.
    const size_t pixelsAt = 1078, stride = 40;
    for (int y = 0; y < 23; ++y) {
      for (int x = 0; x < 37; ++x) {
        // Rows are stored bottom-up, so picture row y is stored row 22 - y.
        const uint8_t index = uint8_t(s[pixelsAt + (22 - y) * stride + x]);
        // Any index past the two named colours must give opaque black.
        const uint32_t want = index < 2 ? colours[index] : 0xFF000000u;
        ASSERT_EQ(image->pixels[y * 37 + x], want) << x << "," << y;
      }
    }
  }
  // PNG: png_palette4 with its palette cut to two entries (libpng pads the palette with black).
  {
    std::string s = corpus("png_palette4.png");
    const size_t plte = findChunk(s, "PLTE");
    // Reads only the low 16 bits of the length, enough for any PLTE.
    const uint32_t length = uint8_t(s[plte + 2]) << 8 | uint8_t(s[plte + 3]);
    // Keeps the first six body bytes (two RGB entries) and removes the rest.
    s.erase(plte + 8 + 6, length - 6);
    putBe32(s, plte, 6);
    // The CRC must match the shortened body, so only the palette size changes.
    fixCrc(s, plte);
    ImagePtr image = load(s);
    ImagePtr full = load(corpus("png_palette4.png"));
    ASSERT_NE(image, nullptr);
    ASSERT_NE(full, nullptr);
    int black = 0;
    for (int32_t i = 0; i < image->pixelCount; ++i) {
      // Every pixel that changed must have turned opaque black.
      if (image->pixels[i] != full->pixels[i]) {
        ASSERT_EQ(image->pixels[i], 0xFF000000u) << i;
        ++black;
      }
    }
    // At least one pixel must use a lost entry, or the cut tested nothing.
    EXPECT_GT(black, 0);
  }
  // TGA: a colour map of two entries starting at index 1.
  {
    // A 3 x 1 colour-mapped picture: two 24-bit map entries and 8-bit indexes.
    std::string s = tgaHeader(1, 1, 2, 24, 3, 1, 8);
    // The map's first entry index at offset 3 is 1, so the entries serve indexes 1 and 2.
    put16(s, 3, 1);  // first entry index
    s += std::string("\x10\x20\x30\x40\x50\x60", 6);
    // The indexes are 0, 1, 2; index 0 lies before the map.
    s += std::string("\x00\x01\x02", 3);
    ImagePtr image = load(s);
    ASSERT_NE(image, nullptr);
    // Index 0 lies below the map start, so it gives opaque black.
    EXPECT_EQ(image->pixels[0], 0xFF000000u);
    // Index 1 takes the first entry, stored blue, green, red, as 0xFF302010.
    EXPECT_EQ(image->pixels[1], 0xFF302010u);
    EXPECT_EQ(image->pixels[2], 0xFF605040u);
  }
}

TEST(ImageMalformed, AlphaSegmentTooShortToBeABlockIsIgnored) {
  const std::string base = corpus("jpeg_420.jpg");
  // An APP2 length of 6 leaves four payload bytes, "ALP" and the kind, with no size field.
  const std::string file = base.substr(0, 2) +
                           std::string(
                               "\xFF\xE2\x00\x06"
                               "ALP\x00",
                               8) +
                           base.substr(2);
  ImagePtr image = load(file);
  ASSERT_NE(image, nullptr);
  // Such a segment is not taken as an alpha block, so the picture stays 24 bits.
  EXPECT_EQ(image->bits, 24);
}

// Every corpus file cut at every length (every 13th past the first 400 bytes): a decoder either
// refuses it or gives a picture of the header's size; nothing reads past the cut.
TEST(ImageMalformed, EveryCorpusFileCutShort) {
  const char* files[] = {"png_rgb8.png",
                         "png_rgba16.png",
                         "png_palette_trns.png",
                         "png_interlaced.png",
                         "png_grey1.png",
                         "png_text.png",
                         "jpeg_420.jpg",
                         "jpeg_progressive.jpg",
                         "jpeg_grey.jpg",
                         "jpeg_alpha_raw.jpg",
                         "jpeg_alpha_png.jpg",
                         "jpeg_alpha_jpeg_appended.jpg",
                         "jpeg_alpha_zlib_appended.jpg",
                         "bmp_1.bmp",
                         "bmp_4.bmp",
                         "bmp_os2_8.bmp",
                         "bmp_32.bmp",
                         "tga_rle32.tga",
                         "tga_rle_palette.tga",
                         "tga_16.tga",
                         "tga_grey.tga"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    const std::string bytes = corpus(file);
    // Every length up to 400, then every 13th, starting from the empty buffer; the whole file is
    // never reached.
    for (size_t n = 0; n < bytes.size(); n += n < 400 ? 1 : 13) {
      // An exact-size copy, so bytes past the cut cannot be read without a sanitizer error.
      const std::vector<uint8_t> data(bytes.begin(), bytes.begin() + n);
      ImagePtr image(loadImage(data.data(), n));
      if (image != nullptr) {
        // Any picture given back from a cut file keeps its header's size.
        ASSERT_EQ(image->width, 37) << n;
        ASSERT_EQ(image->height, 23) << n;
      }
      ImagePtr record(createImage(37, 23, 0));
      // The result is not checked; this call must only end without a crash or a read past the
      // data.
      loadImageData(record.get(), data.data(), n, nullptr, 0);
    }
  }
}

}  // namespace
}  // namespace tsumugi
