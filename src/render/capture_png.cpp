// The capture's PNG writer on libpng. The image library's saveImage replaces it when it lands
// (writeCapturePng then calls it); until then this is the engine's one PNG writer.
#include <png.h>

#include <csetjmp>
#include <vector>

#include "platform/fs.h"
#include "render/frame_capture.h"

namespace tsumugi {

namespace {

// libpng's write callback. It appends each encoded chunk to the vector given as the io pointer, so
// the whole file is built in memory before one write.
void appendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Nothing reaches a file until encoding ends, so there is nothing to flush.
void noFlush(png_structp) {}

}  // namespace

// Encodes an 8-bit RGB picture without alpha into memory, then writes the file. Returns false for
// a zero size, null pixels, a libpng error or a failed write.
bool writeCapturePng(const std::string& sjisPath, const ImageRecord& image) {
  if (image.width <= 0 || image.height <= 0 || image.pixels == nullptr) return false;
  std::vector<uint8_t> encoded;
  std::vector<uint8_t> row(static_cast<size_t>(image.width) * 3);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by longjmp back to this setjmp. Both failure paths free the write
  // struct, and the info struct when it was made.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, &encoded, appendBytes, noFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 6);
  png_write_info(png, info);
  for (int32_t y = 0; y < image.height; ++y) {
    const uint32_t* in = image.pixels + static_cast<size_t>(y) * static_cast<size_t>(image.width);
    for (int32_t x = 0; x < image.width; ++x) {
      // Each pixel word gives red from bits 16–23, green from 8–15 and blue from 0–7; the top byte
      // is dropped. Example: 0xFF336699 becomes bytes 33 66 99.
      row[static_cast<size_t>(x) * 3] = static_cast<uint8_t>(in[x] >> 16);
      row[static_cast<size_t>(x) * 3 + 1] = static_cast<uint8_t>(in[x] >> 8);
      row[static_cast<size_t>(x) * 3 + 2] = static_cast<uint8_t>(in[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // The result is writeFileAtomic's result for the whole encoded buffer.
  return fs::writeFileAtomic(
      sjisPath, std::string_view(reinterpret_cast<const char*>(encoded.data()), encoded.size()));
}

}  // namespace tsumugi
