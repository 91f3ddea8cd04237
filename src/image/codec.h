// The codecs behind loadImage and saveImage: one header, one decoder and one encoder per format,
// and the helpers they share. Internal to src/image/; the public calls are in image.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "image/image.h"

namespace tsumugi::codec {

// --- Per format --------------------------------------------------------------------------------
// header: the picture's size and depth (24 or 32) from the first bytes; false when they cannot be
//   read. It never decodes; the decoder checks the size again.
// decode: decodes into `image`, whose width and height the caller has checked against the
//   header; 0 or the format's ImageResult. Sets `bits` and the embedded name, offsets and mode.
// save: writes the file; 1 on success, else prints the format's message and returns 0.

bool pngHeader(const uint8_t* data, size_t size, int32_t* width, int32_t* height, int32_t* bits);
int pngDecode(ImageRecord* image, const uint8_t* data, size_t size);
int pngSave(std::string_view fileName, ImageRecord* image, int32_t bits, int32_t level,
            int32_t interlace);

bool jpegHeader(const uint8_t* data, size_t size, int32_t* width, int32_t* height, int32_t* bits);
int jpegDecode(ImageRecord* image, const uint8_t* data, size_t size);
int jpegSave(std::string_view fileName, ImageRecord* image, int32_t bits, int32_t quality,
             int32_t options);

bool bmpHeader(const uint8_t* data, size_t size, int32_t* width, int32_t* height, int32_t* bits);
int bmpDecode(ImageRecord* image, const uint8_t* data, size_t size);
int bmpSave(std::string_view fileName, ImageRecord* image, int32_t bits);

bool tgaHeader(const uint8_t* data, size_t size, int32_t* width, int32_t* height, int32_t* bits);
int tgaDecode(ImageRecord* image, const uint8_t* data, size_t size, uint8_t* work, size_t workSize);
int tgaSave(std::string_view fileName, ImageRecord* image, int32_t bits, int32_t compress);

// --- In-memory pieces the JPEG alpha block reuses ----------------------------------------------
// Decodes a PNG into `plane` (width × height bytes, one per pixel) from its first channel after
// grey expansion: the grey of a grey PNG. 0 or a PNG ImageResult; the PNG must be that size.
int pngDecodeGreyPlane(const uint8_t* data, size_t size, int32_t width, int32_t height,
                       uint8_t* plane);
// Encodes a width × height plane of grey bytes as an 8-bit grey PNG at `level`; false when memory
// runs out or libpng fails. `out` receives the file's bytes.
bool pngEncodeGreyPlane(const uint8_t* plane, int32_t width, int32_t height, int32_t level,
                        std::string& out);

// --- Shared helpers ----------------------------------------------------------------------------
// The grey of a pixel for 8-bit output: round(0.298912 R + 0.586611 G + 0.114477 B).
uint8_t greyOf(uint32_t pixel);
// Converts a row of pixels to grey bytes.
void greyRow(const uint32_t* pixels, int32_t count, uint8_t* out);

// A record carries metadata worth writing when it has a name or a nonzero mode.
bool hasMetadata(const ImageRecord* image);
// When the name has a dot four bytes from its end, its last three bytes become `extension`.
void replaceNameExtension(ImageRecord* image, const char (&extension)[4]);
// Copies a name of at most 255 bytes (cut at a character boundary) into the record.
void setName(ImageRecord* image, std::string_view name);

// Prints `tag` ("PNG"), the quoted file name and `message` (UTF-8, converted to Shift-JIS once per
// call site by the caller's TSU_SJIS) as "PNG: \"name\" message\n"; printTagged without a name.
void printNamed(std::string_view tag, std::string_view fileName, const std::string& sjisMessage);
void printTagged(std::string_view tag, const std::string& sjisMessage);

// What writeWholeFile does with a file it created but could not fill.
enum class FailedFile { Keep, Remove };
// Writes the bytes, then the `tail` bytes when there are any, to the file through the platform's
// file layer; false when it cannot be created or written.
bool writeWholeFile(std::string_view fileName, const void* bytes, size_t size,
                    const void* tail = nullptr, size_t tailSize = 0,
                    FailedFile failed = FailedFile::Keep);

// Little- and big-endian reads from a buffer the caller has bounds-checked.
inline uint16_t le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t le32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint16_t be16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
inline uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}
inline void putLe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void putLe32(uint8_t* p, uint32_t v) {
  putLe16(p, v);
  putLe16(p + 2, v >> 16);
}

// True when a picture of these sides may be allocated (both positive, at most kMaxImagePixels).
inline bool sizeAllowed(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxImagePixels && height <= kMaxImagePixels &&
         width * height <= kMaxImagePixels;
}

}  // namespace tsumugi::codec
