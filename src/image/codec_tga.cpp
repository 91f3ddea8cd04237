// TGA (Truevision): colour-mapped (8-bit indexes), true-colour (15, 16, 24, 32 bits; 8 as grey)
// and grey images, stored or run-length coded, either vertical origin and either direction.
// Written as true colour, stored (type 2) or run-length coded (type 10), origin bottom-left.
#include <cstdlib>
#include <cstring>

#include "core/convert/convert.h"
#include "image/codec.h"

namespace tsumugi::codec {
namespace {

struct TgaInfo {
  uint8_t idLength, mapType, type;
  uint16_t mapFirst, mapLength;
  uint8_t mapDepth;
  int32_t width, height;
  uint8_t depth, descriptor;
};

TgaInfo readInfo(const uint8_t* data) {
  return TgaInfo{data[0], data[1],         data[2],         le16(data + 3), le16(data + 5),
                 data[7], le16(data + 12), le16(data + 14), data[16],       data[17]};
}

bool colourMapped(const TgaInfo& info) {
  return (info.type & 7) == 1;
}

// 5 bits per channel, scaled to 8 the usual way (so 31 is 255).
uint32_t expand555(uint16_t v) {
  const uint32_t b = v & 31, g = (v >> 5) & 31, r = (v >> 10) & 31;
  return 0xFF000000u | (r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 | (b << 3 | b >> 2);
}

// One stored pixel of `bytes` bytes (1 grey, 2 5-5-5, 3 B G R, 4 B G R A) as a record pixel.
uint32_t convertPixel(const uint8_t* p, uint32_t bytes) {
  switch (bytes) {
    case 1:
      return 0xFF000000u | p[0] * 0x010101u;
    case 2:
      return expand555(le16(p));
    case 3:
      return 0xFF000000u | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
    default:
      return le32(p);
  }
}

// Expands run-length packets into `out` (count pixels of `bytes` bytes). False when the data ends
// first. A packet that runs past the last pixel is cut.
bool unpackRuns(const uint8_t* in, size_t available, uint8_t* out, uint64_t count, uint32_t bytes) {
  uint64_t done = 0;
  while (done < count) {
    if (available < 1) return false;
    const uint8_t packet = *in++;
    --available;
    uint64_t run = (packet & 0x7F) + 1u;
    if (run > count - done) run = count - done;
    uint8_t* dst = out + done * bytes;
    if (packet & 0x80) {
      if (available < bytes) return false;
      for (uint64_t i = 0; i < run; ++i) std::memcpy(dst + i * bytes, in, bytes);
      in += bytes;
      available -= bytes;
    } else {
      const uint64_t length = run * bytes;
      if (available < length) return false;
      std::memcpy(dst, in, length);
      in += length;
      available -= length;
    }
    done += run;
  }
  return true;
}

bool samePixel(uint32_t a, uint32_t b, bool alpha) {
  return alpha ? a == b : ((a ^ b) & 0xFFFFFF) == 0;
}

uint8_t* putPixel(uint8_t* out, uint32_t pixel, bool alpha) {
  out[0] = static_cast<uint8_t>(pixel);
  out[1] = static_cast<uint8_t>(pixel >> 8);
  out[2] = static_cast<uint8_t>(pixel >> 16);
  if (alpha) out[3] = static_cast<uint8_t>(pixel >> 24);
  return out + (alpha ? 4 : 3);
}

// One row as run-length packets: runs of two or more equal pixels, raw packets between them.
uint8_t* packRow(const uint32_t* pixels, int32_t width, bool alpha, uint8_t* out) {
  int32_t x = 0;
  while (x < width) {
    int32_t run = 1;
    while (x + run < width && run < 128 && samePixel(pixels[x + run], pixels[x], alpha)) ++run;
    if (run >= 2) {
      *out++ = static_cast<uint8_t>(0x80 | (run - 1));
      out = putPixel(out, pixels[x], alpha);
      x += run;
      continue;
    }
    const int32_t start = x;
    int32_t length = 0;
    while (x < width && length < 128 &&
           !(x + 1 < width && samePixel(pixels[x], pixels[x + 1], alpha))) {
      ++x;
      ++length;
    }
    *out++ = static_cast<uint8_t>(length - 1);
    for (int32_t i = 0; i < length; ++i) out = putPixel(out, pixels[start + i], alpha);
  }
  return out;
}

}  // namespace

bool tgaHeader(const uint8_t* data, size_t size, int32_t* width, int32_t* height, int32_t* bits) {
  if (size < 18) return false;
  const TgaInfo info = readInfo(data);
  if (!sizeAllowed(info.width, info.height)) return false;
  *width = info.width;
  *height = info.height;
  const bool mapAlpha = colourMapped(info) && info.mapType == 1 && info.mapDepth == 32;
  *bits = info.depth == 32 || mapAlpha ? 32 : 24;
  return true;
}

int tgaDecode(ImageRecord* image, const uint8_t* data, size_t size, uint8_t* work,
              size_t workSize) {
  if (size < 18) return kTgaHeader;
  const TgaInfo info = readInfo(data);
  if (info.width == 0 || info.height == 0) return kTgaHeader;
  if (info.width != image->width || info.height != image->height) return kImageWrongRecord;
  const bool runLength = info.type >= 9;
  const uint8_t base = info.type & 7;
  if (base == 0 || base > 3) return kTgaDepth;
  if (base == 1 && info.depth != 8) return kTgaColourMapDepth;
  const uint8_t depth = info.depth;
  if (base == 3 ? depth != 8
                : depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) {
    return kTgaDepth;
  }
  const uint32_t bytes = (depth + 7) / 8;

  // The colour map: kept for colour-mapped images, skipped otherwise. An index outside it is
  // opaque black; with no map at all the indexes are grey levels.
  uint64_t pos = 18 + uint64_t{info.idLength};
  uint32_t* map = nullptr;
  uint32_t mapBuffer[256];
  bool mapAlpha = false;
  if (info.mapType == 1) {
    const uint32_t entryBytes = (info.mapDepth + 7u) / 8u;
    const uint64_t mapBytes = uint64_t{info.mapLength} * entryBytes;
    if (pos + mapBytes > size) return kTgaRows;
    if (base == 1) {
      if (entryBytes < 2 || entryBytes > 4) return kTgaDepth;
      for (uint32_t i = 0; i < 256; ++i) {
        const int64_t entry = int64_t{i} - info.mapFirst;
        mapBuffer[i] = entry >= 0 && entry < info.mapLength
                           ? convertPixel(data + pos + entry * entryBytes, entryBytes)
                           : 0xFF000000u;
      }
      map = mapBuffer;
      mapAlpha = entryBytes == 4;
    }
    pos += mapBytes;
  }

  // The raw rows: the stored data itself, or the unpacked runs in the work buffer (or a block of
  // our own when none is given).
  const uint64_t count = uint64_t(info.width) * info.height;
  const uint64_t rawBytes = count * bytes;
  const bool haveWork = work != nullptr && workSize != 0;
  if (haveWork && workSize < rawBytes) return kTgaWorkTooSmall;
  const uint8_t* raw = nullptr;
  uint8_t* owned = nullptr;
  if (!runLength) {
    if (pos > size || rawBytes > size - pos) return kTgaRows;
    if (haveWork) {
      std::memcpy(work, data + pos, rawBytes);
      raw = work;
    } else {
      raw = data + pos;
    }
  } else {
    uint8_t* target = work;
    if (!haveWork) {
      target = owned = static_cast<uint8_t*>(std::malloc(rawBytes));
      if (owned == nullptr) return kTgaNoMemory;
    }
    if (pos > size || !unpackRuns(data + pos, size - pos, target, count, bytes)) {
      std::free(owned);
      return kTgaRows;
    }
    raw = target;
  }

  // Bit 5 of the descriptor: rows stored top first; bit 4: pixels stored right first.
  const bool topFirst = (info.descriptor & 0x20) != 0;
  const bool rightFirst = (info.descriptor & 0x10) != 0;
  const size_t width = static_cast<size_t>(info.width);
  for (size_t row = 0; row < size_t(info.height); ++row) {
    const uint8_t* in = raw + row * width * bytes;
    const size_t y = topFirst ? row : info.height - 1 - row;
    uint32_t* out = image->pixels + y * width;
    if (map != nullptr) {
      for (size_t x = 0; x < width; ++x) out[rightFirst ? width - 1 - x : x] = map[in[x]];
    } else if (bytes == 4 && !rightFirst) {
      std::memcpy(out, in, width * 4);
    } else {
      for (size_t x = 0; x < width; ++x, in += bytes) {
        out[rightFirst ? width - 1 - x : x] = convertPixel(in, bytes);
      }
    }
  }
  std::free(owned);
  image->bits = depth == 32 || mapAlpha ? 32 : 24;
  return kImageOk;
}

int tgaSave(std::string_view fileName, ImageRecord* image, int32_t bits, int32_t compress) {
  if (image == nullptr || image->pixels == nullptr) {
    printNamed("TGA", fileName, TSU_SJIS("画像データが空です"));
    return 0;
  }
  if (bits == 0) bits = image->bits;
  if (bits <= 8) {
    printNamed("TGA", fileName, TSU_SJIS("8bit以下には対応していません"));
    return 0;
  }
  if (image->width > 0xFFFF || image->height > 0xFFFF) {
    printNamed("TGA", fileName, TSU_SJIS("画像を保存出来ませんでした"));
    return 0;
  }
  const bool alpha = bits > 24;
  const uint32_t bytes = alpha ? 4 : 3;
  const size_t width = static_cast<size_t>(image->width);
  const size_t height = static_cast<size_t>(image->height);
  // Worst case: every pixel in a raw packet of its own row share (one header per 128 pixels).
  const size_t capacity = 18 + height * (width * bytes + (width + 127) / 128);
  auto* file = static_cast<uint8_t*>(std::malloc(capacity));
  if (file == nullptr) {
    printNamed("TGA", fileName, TSU_SJIS("メモリを確保出来ませんでした"));
    return 0;
  }
  std::memset(file, 0, 18);
  file[2] = compress ? 10 : 2;
  putLe16(file + 12, static_cast<uint32_t>(width));
  putLe16(file + 14, static_cast<uint32_t>(height));
  file[16] = alpha ? 32 : 24;
  file[17] = alpha ? 8 : 0;  // alpha bits; origin bottom-left
  uint8_t* out = file + 18;
  for (size_t y = height; y-- > 0;) {
    const uint32_t* row = image->pixels + y * width;
    if (compress) {
      out = packRow(row, image->width, alpha, out);
    } else {
      for (size_t x = 0; x < width; ++x) out = putPixel(out, row[x], alpha);
    }
  }
  const bool saved = writeWholeFile(fileName, file, static_cast<size_t>(out - file));
  std::free(file);
  if (!saved) printNamed("TGA", fileName, TSU_SJIS("画像を保存出来ませんでした"));
  return saved ? 1 : 0;
}

}  // namespace tsumugi::codec
