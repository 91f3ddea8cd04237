// The image library: the image record every decoded picture lives in, its allocation, format
// detection, and the decoders and encoders behind loadImage and saveImage.
// Owns: the record's layout (plug-ins share it), the pixel buffer's shape and the codecs.
// May include: core/convert, platform, core/runtime.
#pragma once

#include <cstddef>
#include <cstdint>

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

}  // namespace tsumugi
