// PNG through libpng 1.6: the header read by hand, decoding to B, G, R, A with every colour type
// expanded, encoding from memory with the text chunks that carry the record's name and offsets.
//
// libpng reports errors by longjmp. Each setjmp sits in a small function whose frame holds only
// plain values and pointers (no object with a destructor), and nothing it changes after setjmp is
// read after the jump; buffers are owned by the caller, outside the jump's reach.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/convert/convert.h"
#include "image/codec.h"
#include "platform/console.h"

namespace tsumugi::codec {
namespace {

// --- Memory source and sink, errors ------------------------------------------------------------
struct PngSource {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

void readFromMemory(png_structp png, png_bytep out, size_t count) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (count > source->size - source->pos) png_error(png, "read past the end of the data");
  std::memcpy(out, source->data + source->pos, count);
  source->pos += count;
}

// A growing malloc'd block; `outOfMemory` tells a failed growth from libpng's own errors.
struct PngSink {
  uint8_t* data;
  size_t size;
  size_t capacity;
  bool outOfMemory;
};

void writeToMemory(png_structp png, png_bytep bytes, size_t count) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  if (count > sink->capacity - sink->size) {
    size_t capacity = sink->capacity < 4096 ? 4096 : sink->capacity;
    while (capacity - sink->size < count) {
      if (capacity > SIZE_MAX / 2) {
        sink->outOfMemory = true;
        png_error(png, "output too large");
      }
      capacity *= 2;
    }
    auto* grown = static_cast<uint8_t*>(std::realloc(sink->data, capacity));
    if (grown == nullptr) {
      sink->outOfMemory = true;
      png_error(png, "out of memory");
    }
    sink->data = grown;
    sink->capacity = capacity;
  }
  std::memcpy(sink->data + sink->size, bytes, count);
  sink->size += count;
}

void flushNothing(png_structp) {}

// libpng's default handlers print to the process's standard error; ours are silent.
[[noreturn]] void onError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void onWarning(png_structp, png_const_charp) {}

// --- Text chunks -------------------------------------------------------------------------------
// "Left" and "Top": hexadecimal after blanks and tabs, up to the first other character, kept to
// 32 bits as the field holds them ("FFFFFFFF" is -1).
int32_t parseHex(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  uint32_t value = 0;
  for (;; ++text) {
    const char c = *text;
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      break;
    }
    value = value << 4 | digit;
  }
  return static_cast<int32_t>(value);
}

// "Mode": decimal after blanks and tabs, with an optional sign, kept to 32 bits.
int32_t parseDecimal(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  if (*text == '-' || *text == '+') negative = *text++ == '-';
  uint32_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text)
    value = value * 10 + static_cast<uint32_t>(*text - '0');
  return static_cast<int32_t>(negative ? 0u - value : value);
}

void readTexts(png_structp png, png_infop info, ImageRecord* image) {
  png_textp texts = nullptr;
  const int count = png_get_text(png, info, &texts, nullptr);
  for (int i = 0; i < count; ++i) {
    const char* key = texts[i].key;
    const char* text = texts[i].text != nullptr ? texts[i].text : "";
    if (std::strcmp(key, "Name") == 0) {
      setName(image, std::string_view(text, std::strlen(text)));
    } else if (std::strcmp(key, "Left") == 0) {
      image->offsetX = parseHex(text);
    } else if (std::strcmp(key, "Top") == 0) {
      image->offsetY = parseHex(text);
    } else if (std::strcmp(key, "Mode") == 0) {
      image->mode = parseDecimal(text);
    }
  }
}

// --- Decoding ----------------------------------------------------------------------------------
// The chunks png_read_info reads (all before the first IDAT) must lie inside the data: libpng
// allocates and clears a text chunk's buffer from its declared length before reading it, so a
// header claiming hundreds of megabytes would cost that much before the data is found missing.
bool chunksBeforeDataFit(const uint8_t* data, size_t size) {
  for (size_t pos = 8; size - pos >= 8;) {
    const uint64_t length = be32(data + pos);
    if (std::memcmp(data + pos + 4, "IDAT", 4) == 0) return true;
    if (length + 12 > size - pos) return false;
    pos += static_cast<size_t>(length) + 12;
  }
  return true;  // cut short between chunks: libpng reports it
}

enum class PngOutput { Bgra, Grey };

// Reads the picture into `out` (rows `stride` bytes apart): four bytes B, G, R, A per pixel, or
// one grey byte. `expectWidth` × `expectHeight` must be the picture's size. `image`, when not
// null, receives the text chunks; `hasAlpha` whether the file had an alpha channel or tRNS.
int readPng(png_structp png, png_infop info, PngOutput output, int32_t expectWidth,
            int32_t expectHeight, uint8_t* out, size_t stride, ImageRecord* image, bool* hasAlpha) {
  if (setjmp(png_jmpbuf(png))) return kPngDecodeError;
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colourType = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
  if (width != static_cast<png_uint_32>(expectWidth) ||
      height != static_cast<png_uint_32>(expectHeight)) {
    return kImageWrongRecord;
  }
  const bool alpha =
      (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (depth == 16) png_set_strip_16(png);
  size_t rowBytes = 0;
  if (output == PngOutput::Bgra) {
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if ((colourType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    png_set_bgr(png);
    if (!alpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    rowBytes = size_t{width} * 4;
  } else {
    if (colourType & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
    if (colourType & PNG_COLOR_MASK_COLOR) {
      png_set_rgb_to_gray_fixed(png, 1, -1, -1);
    }
    rowBytes = width;
  }
  if (image != nullptr) readTexts(png, info, image);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != rowBytes) return kPngDecodeError;
  // Each pass writes its pixels into the rows the earlier passes filled.
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, out + y * stride, nullptr);
  }
  if (hasAlpha != nullptr) *hasAlpha = alpha;
  return kImageOk;
}

int decodeWith(const uint8_t* data, size_t size, PngOutput output, int32_t width, int32_t height,
               uint8_t* out, size_t stride, ImageRecord* image, bool* hasAlpha) {
  if (size < 8 || !chunksBeforeDataFit(data, size)) return kPngDecodeError;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
  if (png == nullptr) return kPngNoReadStruct;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return kPngNoInfoStruct;
  }
  PngSource source{data, size, 0};
  png_set_read_fn(png, &source, readFromMemory);
  const int result = readPng(png, info, output, width, height, out, stride, image, hasAlpha);
  png_destroy_read_struct(&png, &info, nullptr);
  return result;
}

// --- Encoding ----------------------------------------------------------------------------------
struct PngWriteJob {
  int32_t width, height;
  int colourType;          // PNG_COLOR_TYPE_GRAY, _RGB or _RGB_ALPHA
  int level;               // zlib level
  bool interlace;          // Adam7
  const uint32_t* pixels;  // B, G, R, A source, or null
  const uint8_t* plane;    // grey bytes source, or null
  uint8_t* row;            // a row of grey bytes for pixels written as grey
  png_text* texts;
  int textCount;
};

bool writePng(png_structp png, png_infop info, const PngWriteJob* job) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(job->width),
               static_cast<png_uint_32>(job->height), 8, job->colourType,
               job->interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, job->level);
  if (job->textCount > 0) png_set_text(png, info, job->texts, job->textCount);
  png_write_info(png, info);
  const bool fromPixels = job->plane == nullptr;
  const bool greyFromPixels = fromPixels && job->colourType == PNG_COLOR_TYPE_GRAY;
  if (fromPixels && !greyFromPixels) {
    png_set_bgr(png);
    // The memory order is B, G, R, X: the fourth byte is dropped for RGB.
    if (job->colourType == PNG_COLOR_TYPE_RGB) png_set_filler(png, 0, PNG_FILLER_AFTER);
  }
  const int passes = job->interlace ? png_set_interlace_handling(png) : 1;
  const size_t width = static_cast<size_t>(job->width);
  for (int pass = 0; pass < passes; ++pass) {
    for (int32_t y = 0; y < job->height; ++y) {
      png_bytep row;
      if (!fromPixels) {
        row = const_cast<png_bytep>(job->plane + y * width);
      } else if (greyFromPixels) {
        greyRow(job->pixels + y * width, job->width, job->row);
        row = job->row;
      } else {
        row = reinterpret_cast<png_bytep>(const_cast<uint32_t*>(job->pixels + y * width));
      }
      png_write_row(png, row);
    }
  }
  png_write_end(png, info);
  return true;
}

enum class PngWriteResult { Ok, NoWriteStruct, NoInfoStruct, NoMemory, Failed };

PngWriteResult encodeWith(const PngWriteJob& job, PngSink* sink) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
  if (png == nullptr) return PngWriteResult::NoWriteStruct;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return PngWriteResult::NoInfoStruct;
  }
  png_set_write_fn(png, sink, writeToMemory, flushNothing);
  const bool written = writePng(png, info, &job);
  png_destroy_write_struct(&png, &info);
  if (written) return PngWriteResult::Ok;
  return sink->outOfMemory ? PngWriteResult::NoMemory : PngWriteResult::Failed;
}

int clampLevel(int32_t level) {
  return level < -1 ? -1 : level > 9 ? 9 : level;  // -1 is zlib's default
}

}  // namespace

bool pngHeader(const uint8_t* data, size_t size, int32_t* width, int32_t* height, int32_t* bits) {
  // Signature (8), then the IHDR chunk: length 13, "IHDR", width, height, depth, colour type, ...
  if (size < 33 || png_sig_cmp(data, 0, 8) != 0 || be32(data + 8) != 13 ||
      std::memcmp(data + 12, "IHDR", 4) != 0) {
    return false;
  }
  const uint32_t w = be32(data + 16), h = be32(data + 20);
  if (!sizeAllowed(w, h)) return false;
  const uint8_t colourType = data[25];
  bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0;
  // A tRNS chunk, which comes before the first IDAT, gives alpha too.
  for (size_t pos = 33; !alpha && size - pos >= 8;) {
    const uint64_t length = be32(data + pos);
    const uint8_t* type = data + pos + 4;
    if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) break;
    if (std::memcmp(type, "tRNS", 4) == 0) alpha = true;
    const uint64_t next = pos + 12 + length;
    if (next > size) break;
    pos = static_cast<size_t>(next);
  }
  *width = static_cast<int32_t>(w);
  *height = static_cast<int32_t>(h);
  *bits = alpha ? 32 : 24;
  return true;
}

int pngDecode(ImageRecord* image, const uint8_t* data, size_t size) {
  bool hasAlpha = false;
  const int result = decodeWith(data, size, PngOutput::Bgra, image->width, image->height,
                                reinterpret_cast<uint8_t*>(image->pixels), size_t(image->width) * 4,
                                image, &hasAlpha);
  if (result == kImageOk) image->bits = hasAlpha ? 32 : 24;
  return result;
}

int pngDecodeGreyPlane(const uint8_t* data, size_t size, int32_t width, int32_t height,
                       uint8_t* plane) {
  return decodeWith(data, size, PngOutput::Grey, width, height, plane, size_t(width), nullptr,
                    nullptr);
}

bool pngEncodeGreyPlane(const uint8_t* plane, int32_t width, int32_t height, int32_t level,
                        std::string& out) {
  PngSink sink{nullptr, 0, 0, false};
  const PngWriteJob job{
      width,   height, PNG_COLOR_TYPE_GRAY, clampLevel(level), false, nullptr, plane, nullptr,
      nullptr, 0};
  const bool ok = encodeWith(job, &sink) == PngWriteResult::Ok;
  if (ok) out.assign(reinterpret_cast<const char*>(sink.data), sink.size);
  std::free(sink.data);
  return ok;
}

int pngSave(std::string_view fileName, ImageRecord* image, int32_t bits, int32_t level,
            int32_t interlace) {
  if (image == nullptr || image->pixels == nullptr) {
    printNamed("PNG", fileName, TSU_SJIS("画像データが空です"));
    return 0;
  }
  if (bits == 0) bits = image->bits;
  const int colourType = bits <= 8    ? PNG_COLOR_TYPE_GRAY
                         : bits <= 24 ? PNG_COLOR_TYPE_RGB
                                      : PNG_COLOR_TYPE_RGB_ALPHA;
  const int bytesPerPixel = bits <= 8 ? 1 : bits <= 24 ? 3 : 4;

  // Name, offsets and mode as four uncompressed text chunks.
  png_text texts[4] = {};
  char name[256] = {}, left[16], top[16], mode[16];
  int textCount = 0;
  if (hasMetadata(image)) {
    replaceNameExtension(image, "png");
    std::memcpy(name, image->name, sizeof image->name);
    name[255] = '\0';
    std::snprintf(left, sizeof left, "%X", static_cast<uint32_t>(image->offsetX));
    std::snprintf(top, sizeof top, "%X", static_cast<uint32_t>(image->offsetY));
    std::snprintf(mode, sizeof mode, "%d", image->mode);
    const char* keys[4] = {"Name", "Left", "Top", "Mode"};
    char* values[4] = {name, left, top, mode};
    for (int i = 0; i < 4; ++i) {
      texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
      texts[i].key = const_cast<char*>(keys[i]);
      texts[i].text = values[i];
      texts[i].text_length = std::strlen(values[i]);
    }
    textCount = 4;
  }

  // The file is built in memory, in a block sized for the raw pixels and the chunks around them
  // that grows when the compressed picture is larger.
  PngSink sink{nullptr, 0, 0, false};
  const uint64_t initial = uint64_t(image->width) * image->height * bytesPerPixel + 1024;
  if (initial <= SIZE_MAX) sink.data = static_cast<uint8_t*>(std::malloc(initial));
  if (sink.data == nullptr) {
    printTagged("PNG", TSU_SJIS("メモリを確保出来ませんでした"));
    return 0;
  }
  sink.capacity = static_cast<size_t>(initial);
  // Grey output is converted a row at a time; with Adam7, which goes over the rows once per pass,
  // the whole picture is converted once into a plane first.
  const size_t width = static_cast<size_t>(image->width);
  uint8_t* grey = nullptr;
  const uint8_t* plane = nullptr;
  if (colourType == PNG_COLOR_TYPE_GRAY) {
    grey = static_cast<uint8_t*>(std::malloc(interlace ? width * image->height : width));
    if (grey == nullptr) {
      console().write("malloc line\n");
      std::free(sink.data);
      return 0;
    }
    if (interlace) {
      for (int32_t y = 0; y < image->height; ++y) {
        greyRow(image->pixels + y * width, image->width, grey + y * width);
      }
      plane = grey;
    }
  }
  const PngWriteJob job{image->width,   image->height, colourType, clampLevel(level),
                        interlace != 0, image->pixels, plane,      plane ? nullptr : grey,
                        texts,          textCount};
  const PngWriteResult result = encodeWith(job, &sink);
  std::free(grey);
  int saved = 0;
  switch (result) {
    case PngWriteResult::Ok:
      saved = writeWholeFile(fileName, sink.data, sink.size) ? 1 : 0;
      if (!saved) printNamed("PNG", fileName, TSU_SJIS("画像を保存出来ませんでした"));
      break;
    case PngWriteResult::NoWriteStruct:
      console().write("png_create_write_struct\n");
      break;
    case PngWriteResult::NoInfoStruct:
      console().write("png_create_info_struct\n");
      break;
    case PngWriteResult::NoMemory:
      printTagged("PNG", TSU_SJIS("メモリを確保出来ませんでした"));
      break;
    case PngWriteResult::Failed:
      printNamed("PNG", fileName, TSU_SJIS("画像を保存出来ませんでした"));
      break;
  }
  std::free(sink.data);
  return saved;
}

}  // namespace tsumugi::codec
