// The image library: the image record every decoded picture lives in, its allocation, format
// detection, and the decoders and encoders behind loadImage and saveImage.
// Owns: the record's layout (plug-ins share it), the pixel buffer's shape and the codecs.
// May include: core/convert, platform, core/runtime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tsumugi {

// A decoded picture. The field order and types are what plug-ins see; keep them.
// Pixels are 32 bits whatever `bits` says, stored as the bytes B, G, R, A (a little-endian
// 0xAARRGGBB word), rows top to bottom with no padding. A decoder that finds no alpha stores 255.
// The buffer is 16-byte aligned and holds `pixelCount` pixels, then one zeroed row of `width`
// pixels and `height` spare bytes, so row-pair filters may read one row past the last.
struct ImageRecord {
  char name[256];   // embedded picture name from the file's metadata; empty if none
  int32_t offsetX;  // embedded offsets and mode; 0 if none
  int32_t offsetY;
  int32_t mode;
  int32_t width;
  int32_t height;
  int32_t bits;        // 24 when the source had no alpha channel, 32 when it had
  int32_t pixelCount;  // width x height
  uint32_t* pixels;    // owned by the record
};

// The largest picture the library allocates (16384 x 16384). Sizes are computed in 64 bits and
// checked against it before any allocation, so a header that lies cannot overflow a size.
constexpr int64_t kMaxImagePixels = int64_t{1} << 28;

// A zero-filled record with `width`, `height`, `bits` and `pixelCount` set and a buffer whose
// pixels are undefined except the zeroed extra row. Null when a side is not positive, the picture
// is larger than kMaxImagePixels or memory runs out.
ImageRecord* createImage(int32_t width, int32_t height, int32_t bits);

// Frees the buffer and the record and sets *image to null; nothing for null.
void freeImage(ImageRecord** image);

// --- Loading -----------------------------------------------------------------------------------
// The format is told by the first bytes, in this order: "TL" TLG, "BM" BMP, 0x89 "P" PNG,
// 0xFF 0xD8 JPEG, else TGA when more than 16 bytes are given, byte 1 (colour-map type) is 0 or 1,
// byte 2 (image type) is 0-3 or 9-11 and byte 16 (pixel depth) is 8, 15, 16, 24 or 32. Anything
// else is not an image. Every function here reads only the `size` bytes at `data` and is safe on
// any bytes; decoding touches no process-wide state, so any thread may call it.

// What loadImageData returns. 0 is success; the decoders' own codes keep their numbers.
enum ImageResult : int {
  kImageOk = 0,
  kImageUnknownFormat = 1,  // no format matched, or TLG (which loadImageData does not decode)
  kImageWrongRecord = 2,    // the record is null or its size is not the picture's
  kPngNoReadStruct = 10,
  kPngNoInfoStruct = 11,
  kPngDecodeError = 12,  // malformed, truncated or unsupported data
  kJpegNoMemory = 20,
  kJpegDecodeError = 21,  // malformed data, an unsupported colour space or a broken alpha block
  kBmpNotBmp = 30,
  kBmpCompressed = 31,
  kBmpUnsupported = 32,  // a header size of 13-39 bytes, a side out of range, a depth not
                         // 1/4/8/24/32
  kBmpTruncated = 33,    // the headers or the rows run past the end of the data
  kTgaSizeQuery = 50,    // 50 and 51 are kept for their numbers: decoding from memory has no
                         // size query or seek to fail
  kTgaSeek = 51,
  kTgaHeader = 52,          // fewer than 18 bytes, or a side of 0
  kTgaColourMapDepth = 53,  // colour-mapped and not 8 bits per pixel
  kTgaDepth = 54,           // a depth or image type the decoder does not handle
  kTgaWorkTooSmall = 55,
  kTgaNoMemory = 56,
  kTgaRows = 57,  // the rows (or the colour map, or a run) run past the end of the data
};

// Width, height and depth from the header alone: `bits` is 32 when the picture carries alpha (an
// alpha channel, a PNG tRNS chunk, a JPEG alpha block, a 32-bit BMP or TGA), else 24; a TLG gives
// its colour count × 8. True when the outputs were set; false leaves them untouched (not an
// image, or a header that cannot be read).
bool loadHeader(const uint8_t* data, size_t size, int32_t* width, int32_t* height, int32_t* bits);

// Decodes a whole file into a new record (free it with freeImage); null when the bytes are not a
// picture, do not decode, or the picture is larger than kMaxImagePixels. `bits` of the result is
// 32 when the picture carried alpha, else 24 (TLG: its colour count × 8).
ImageRecord* loadImage(const uint8_t* data, size_t size);

// Decodes into an existing record whose width and height are the picture's; an ImageResult.
// `work`, when not null and `workSize` not 0, holds the TGA decoder's raw rows (too small: 55).
// The decoder sets the pixels, `bits`, and the name, offsets and mode the file carries; other
// fields stay. On an error the pixels may be partly written.
int loadImageData(ImageRecord* image, const uint8_t* data, size_t size, uint8_t* work,
                  size_t workSize);

// --- Saving ------------------------------------------------------------------------------------
enum class ImageKind : int32_t { Bmp = 0, Png = 1, Jpeg = 2, Tlg = 3, Tga = 4 };

// Writes `image` to the Shift-JIS path `fileName` as `kind`; nonzero on success. Failures print
// their message (format tag first) on the console and return 0. The arguments per kind:
//   BMP  a = output bits (0: the record's; 8 grey with a grey palette, 24, 32)
//   PNG  a = output bits (8 grey, 24, 32), b = zlib level, c != 0: Adam7 interlace
//   JPEG a = output bits (below 9: one-component grey) with 0x20 set: the alpha plane appended;
//        b = quality; c bits 0-1: 1 optimised Huffman tables, 2 progressive; bits 2-3: chroma
//        subsampling 0 2x2, 1 2x1, 2 1x1
//   TLG  a = output bits, b != 0: TLG6 else TLG5
//   TGA  a = output bits (24 or 32; 8 or less refused), b != 0: run-length compression
// PNG and JPEG carry the record's name, offsets and mode when it has a name or a nonzero mode; a
// name ending in a dot and three characters gets "png" / "jpg" as those characters, in the record
// too.
int saveImage(std::string_view fileName, ImageRecord* image, int32_t kind, int32_t a, int32_t b,
              int32_t c);

}  // namespace tsumugi
