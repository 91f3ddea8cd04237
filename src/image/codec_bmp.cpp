// BMP: the OS/2 header (below 13 bytes) and the Windows headers of 40 bytes or more (the longer
// V4 and V5 headers are read from their first 40 bytes); uncompressed 1, 4, 8, 24 and 32 bits.
// Rows are taken as stored bottom-up whatever the sign of the height.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/convert/convert.h"
#include "image/codec.h"
#include "platform/fs.h"

namespace tsumugi::codec {
namespace {

struct BmpInfo {
  int64_t width, height;  // height without its sign
  uint32_t depth;
  uint32_t compression;
  uint64_t paletteAt;       // the first palette entry
  uint32_t paletteEntry;    // 3 bytes (OS/2) or 4
  uint32_t paletteColours;  // 0: 2^depth
  uint64_t pixelsAt;        // the first stored row
};

// The headers' fields; 0 or the error that makes them unreadable. Compression and depth are
// checked by the decoder, so loadHeader still gives their size.
int readInfo(const uint8_t* data, size_t size, BmpInfo* info) {
  if (size < 2 || data[0] != 'B' || data[1] != 'M') return kBmpNotBmp;
  if (size < 18) return kBmpTruncated;
  const uint32_t headerSize = le32(data + 14);
  info->pixelsAt = le32(data + 10);
  info->paletteAt = 14 + uint64_t{headerSize};
  if (headerSize < 13) {  // OS/2: 16-bit sides, 3-byte palette entries, no compression
    if (size < 26) return kBmpTruncated;
    info->width = le16(data + 18);
    info->height = le16(data + 20);
    info->depth = le16(data + 24);
    info->compression = 0;
    info->paletteEntry = 3;
    info->paletteColours = 0;
  } else if (headerSize >= 40) {
    if (size < 54) return kBmpTruncated;
    info->width = static_cast<int32_t>(le32(data + 18));
    const int32_t height = static_cast<int32_t>(le32(data + 22));
    info->height = height < 0 ? -int64_t{height} : height;
    info->depth = le16(data + 28);
    info->compression = le32(data + 30);
    info->paletteEntry = 4;
    info->paletteColours = le32(data + 46);
  } else {
    return kBmpUnsupported;
  }
  if (!sizeAllowed(info->width, info->height)) return kBmpUnsupported;
  return kImageOk;
}

}  // namespace

bool bmpHeader(const uint8_t* data, size_t size, int32_t* width, int32_t* height, int32_t* bits) {
  BmpInfo info;
  if (readInfo(data, size, &info) != kImageOk) return false;
  *width = static_cast<int32_t>(info.width);
  *height = static_cast<int32_t>(info.height);
  *bits = info.depth == 32 ? 32 : 24;
  return true;
}

int bmpDecode(ImageRecord* image, const uint8_t* data, size_t size) {
  BmpInfo info;
  if (const int result = readInfo(data, size, &info); result != kImageOk) return result;
  if (info.compression != 0) return kBmpCompressed;
  const uint32_t depth = info.depth;
  if (depth != 1 && depth != 4 && depth != 8 && depth != 24 && depth != 32) {
    return kBmpUnsupported;
  }
  if (info.width != image->width || info.height != image->height) return kImageWrongRecord;
  const uint64_t width = static_cast<uint64_t>(info.width);
  const uint64_t height = static_cast<uint64_t>(info.height);

  // Rows are padded to four bytes; the last one may come without its padding.
  const uint64_t stride = (width * depth + 31) / 32 * 4;
  const uint64_t rowBytes = (width * depth + 7) / 8;
  if (info.pixelsAt > size || (height - 1) * stride + rowBytes > size - info.pixelsAt) {
    return kBmpTruncated;
  }

  // The palette: the colours the header names (all 2^depth when it names none or too many), as
  // far as the file holds them. An index past them is black.
  uint32_t palette[256] = {};
  if (depth <= 8) {
    uint64_t colours = uint64_t{1} << depth;
    if (info.paletteColours != 0 && info.paletteColours < colours) colours = info.paletteColours;
    if (info.paletteAt < size) {
      const uint64_t available = (size - info.paletteAt) / info.paletteEntry;
      if (available < colours) colours = available;
    } else {
      colours = 0;
    }
    for (uint64_t i = 0; i < colours; ++i) {
      const uint8_t* entry = data + info.paletteAt + i * info.paletteEntry;
      palette[i] = uint32_t{entry[0]} | uint32_t{entry[1]} << 8 | uint32_t{entry[2]} << 16;
    }
    for (uint32_t& colour : palette) colour |= 0xFF000000u;
  }

  for (uint64_t row = 0; row < height; ++row) {
    const uint8_t* in = data + info.pixelsAt + row * stride;
    uint32_t* out = image->pixels + (height - 1 - row) * width;
    switch (depth) {
      case 1:
        for (uint64_t x = 0; x < width; ++x) out[x] = palette[(in[x >> 3] >> (7 - (x & 7))) & 1];
        break;
      case 4:
        for (uint64_t x = 0; x < width; ++x) {
          out[x] = palette[(in[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F];
        }
        break;
      case 8:
        for (uint64_t x = 0; x < width; ++x) out[x] = palette[in[x]];
        break;
      case 24:
        for (uint64_t x = 0; x < width; ++x, in += 3) {
          out[x] = 0xFF000000u | uint32_t{in[2]} << 16 | uint32_t{in[1]} << 8 | in[0];
        }
        break;
      case 32:
        std::memcpy(out, in, width * 4);
        break;
    }
  }
  image->bits = depth == 32 ? 32 : 24;
  return kImageOk;
}

int bmpSave(std::string_view fileName, ImageRecord* image, int32_t bits) {
  if (image == nullptr || image->pixels == nullptr) {
    printNamed("BMP", fileName, TSU_SJIS("画像データが空です"));
    return 0;
  }
  if (bits == 0) bits = image->bits;
  const uint32_t depth = bits <= 8 ? 8 : bits <= 24 ? 24 : 32;
  const size_t width = static_cast<size_t>(image->width);
  const size_t height = static_cast<size_t>(image->height);
  const size_t stride = (width * depth + 31) / 32 * 4;
  const uint32_t paletteBytes = depth == 8 ? 1024 : 0;
  const uint64_t fileSize = 54 + uint64_t{paletteBytes} + uint64_t{stride} * height;
  const auto notSaved = [&] {
    printNamed("BMP", fileName, TSU_SJIS("画像を保存出来ませんでした"));
    return 0;
  };
  if (fileSize > UINT32_MAX) return notSaved();

  uint8_t header[54] = {'B', 'M'};
  putLe32(header + 2, static_cast<uint32_t>(fileSize));
  putLe32(header + 10, 54 + paletteBytes);
  putLe32(header + 14, 40);
  putLe32(header + 18, static_cast<uint32_t>(width));
  putLe32(header + 22, static_cast<uint32_t>(height));
  putLe16(header + 26, 1);
  putLe16(header + 28, depth);
  putLe32(header + 34, static_cast<uint32_t>(stride * height));

  auto file = fs::File::open(fileName, "wb");
  if (!file || !file->write(header, sizeof header)) return notSaved();
  if (depth == 8) {
    uint8_t palette[1024];
    for (uint32_t i = 0; i < 256; ++i) putLe32(palette + i * 4, i * 0x010101u);
    if (!file->write(palette, sizeof palette)) return notSaved();
  }
  std::vector<uint8_t> row(stride, 0);
  for (size_t y = height; y-- > 0;) {
    const uint32_t* in = image->pixels + y * width;
    switch (depth) {
      case 8:
        greyRow(in, image->width, row.data());
        break;
      case 24:
        for (size_t x = 0; x < width; ++x) {
          row[x * 3] = static_cast<uint8_t>(in[x]);
          row[x * 3 + 1] = static_cast<uint8_t>(in[x] >> 8);
          row[x * 3 + 2] = static_cast<uint8_t>(in[x] >> 16);
        }
        break;
      default:
        std::memcpy(row.data(), in, width * 4);
        break;
    }
    if (!file->write(row.data(), stride)) return notSaved();
  }
  if (!file->close()) return notSaved();
  return 1;
}

}  // namespace tsumugi::codec
