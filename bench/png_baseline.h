// Bare libpng, the baseline the image benchmarks measure against in the same run: PNG files made
// in memory from 4-byte pixels, and decoded from memory into the engine's B, G, R, A layout.
// Errors abort: the benchmarks only feed it files it wrote.
#pragma once

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tsumugi::bench {

namespace png_detail {

struct Source {
  const std::string* file;
  size_t position;
};

inline void write(png_structp png, png_bytep data, size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))
      ->append(reinterpret_cast<const char*>(data), length);
}
inline void flush(png_structp) {}
inline void read(png_structp png, png_bytep out, size_t length) {
  auto* in = static_cast<Source*>(png_get_io_ptr(png));
  if (length > in->file->size() - in->position) png_error(png, "short");
  std::memcpy(out, in->file->data() + in->position, length);
  in->position += length;
}

}  // namespace png_detail

// Encodes width x height pixels of 4 bytes each (rows following each other), R, G, B, A or with
// `bgr` B, G, R, A, as an 8-bit RGBA PNG or, without `alpha`, RGB (the fourth byte dropped), at
// libpng's default settings.
inline std::string encodePng(const uint8_t* pixels, int width, int height, bool alpha, bool bgr) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_set_write_fn(png, &out, png_detail::write, png_detail::flush);
  png_set_IHDR(png, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  if (bgr) png_set_bgr(png);
  if (!alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
  for (int y = 0; y < height; ++y) {
    png_write_row(png, const_cast<png_bytep>(pixels + size_t(y) * width * 4));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Decodes a PNG written by encodePng as B, G, R, A pixels (A 255 for RGB) into
// allocate(width, height), which returns room for width x height pixels; returns that room.
template <class Allocate>
uint32_t* decodePng(const std::string& file, Allocate allocate) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_detail::Source source{&file, 0};
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_set_read_fn(png, &source, png_detail::read);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  png_set_bgr(png);
  if (!(png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA)) {
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  png_read_update_info(png, info);
  uint32_t* pixels = allocate(width, height);
  for (png_uint_32 y = 0; y < height; ++y) {
    png_read_row(png, reinterpret_cast<png_bytep>(pixels + size_t(y) * width), nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return pixels;
}

}  // namespace tsumugi::bench
