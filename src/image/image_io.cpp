// Format detection and the dispatch of loadHeader, loadImage, loadImageData and saveImage to the
// codecs: a table of decoders tried in order by their sniff, and a table of encoders by kind.
#include <iterator>

#include "image/codec.h"
#include "image/image.h"
#include "image/tlg.h"

namespace tsumugi {
namespace {

// --- Decoders ----------------------------------------------------------------------------------
// A row per format, in the order the first bytes are tested. `header` and `decode` are null where
// the format is recognised but not decoded through that call; `load` is for a format that makes
// its own record (TLG: its header does not give the record's bits alone).
struct Decoder {
  bool (*sniff)(const uint8_t* data, size_t size);
  bool (*header)(const uint8_t* data, size_t size, int32_t* width, int32_t* height, int32_t* bits);
  int (*decode)(ImageRecord* image, const uint8_t* data, size_t size, uint8_t* work,
                size_t workSize);
  ImageRecord* (*load)(const uint8_t* data, size_t size);
};

bool startsWith(const uint8_t* data, size_t size, uint8_t first, uint8_t second) {
  return size >= 2 && data[0] == first && data[1] == second;
}

bool sniffTlg(const uint8_t* data, size_t size) {
  return startsWith(data, size, 'T', 'L');
}
bool sniffBmp(const uint8_t* data, size_t size) {
  return startsWith(data, size, 'B', 'M');
}
bool sniffPng(const uint8_t* data, size_t size) {
  return startsWith(data, size, 0x89, 'P');
}
bool sniffJpeg(const uint8_t* data, size_t size) {
  return startsWith(data, size, 0xFF, 0xD8);
}
bool sniffTga(const uint8_t* data, size_t size) {
  if (size <= 16) return false;
  const uint8_t mapType = data[1], type = data[2], depth = data[16];
  return mapType <= 1 && (type <= 3 || (type >= 9 && type <= 11)) &&
         (depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32);
}

ImageRecord* loadTlg(const uint8_t* data, size_t size) {
  return tlg::loadImage(data, size);
}
int decodePng(ImageRecord* image, const uint8_t* data, size_t size, uint8_t*, size_t) {
  return codec::pngDecode(image, data, size);
}
int decodeJpeg(ImageRecord* image, const uint8_t* data, size_t size, uint8_t*, size_t) {
  return codec::jpegDecode(image, data, size);
}
int decodeBmp(ImageRecord* image, const uint8_t* data, size_t size, uint8_t*, size_t) {
  return codec::bmpDecode(image, data, size);
}

constexpr Decoder kDecoders[] = {
    // TLG makes its own record (below 48 bytes none) and is not decoded by loadImageData.
    {sniffTlg, tlg::loadHeader, nullptr, loadTlg},
    {sniffBmp, codec::bmpHeader, decodeBmp, nullptr},
    {sniffPng, codec::pngHeader, decodePng, nullptr},
    {sniffJpeg, codec::jpegHeader, decodeJpeg, nullptr},
    {sniffTga, codec::tgaHeader, codec::tgaDecode, nullptr},
};

const Decoder* findDecoder(const uint8_t* data, size_t size) {
  if (data == nullptr) return nullptr;
  for (const Decoder& decoder : kDecoders) {
    if (decoder.sniff(data, size)) return &decoder;
  }
  return nullptr;
}

// --- Encoders ----------------------------------------------------------------------------------
using Encoder = int (*)(std::string_view fileName, ImageRecord* image, int32_t a, int32_t b,
                        int32_t c);

int saveBmp(std::string_view fileName, ImageRecord* image, int32_t a, int32_t, int32_t) {
  return codec::bmpSave(fileName, image, a);
}
int savePng(std::string_view fileName, ImageRecord* image, int32_t a, int32_t b, int32_t c) {
  return codec::pngSave(fileName, image, a, b, c);
}
int saveJpeg(std::string_view fileName, ImageRecord* image, int32_t a, int32_t b, int32_t c) {
  return codec::jpegSave(fileName, image, a, b, c);
}
int saveTlg(std::string_view fileName, ImageRecord* image, int32_t a, int32_t b, int32_t) {
  return tlg::saveImage(fileName, image, a, b);
}
int saveTga(std::string_view fileName, ImageRecord* image, int32_t a, int32_t b, int32_t) {
  return codec::tgaSave(fileName, image, a, b);
}

// Indexed by ImageKind.
constexpr Encoder kEncoders[] = {saveBmp, savePng, saveJpeg, saveTlg, saveTga};

}  // namespace

bool loadHeader(const uint8_t* data, size_t size, int32_t* width, int32_t* height, int32_t* bits) {
  const Decoder* decoder = findDecoder(data, size);
  if (decoder == nullptr || decoder->header == nullptr) return false;
  int32_t w = 0, h = 0, b = 0;
  if (!decoder->header(data, size, &w, &h, &b)) return false;
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  if (bits != nullptr) *bits = b;
  return true;
}

ImageRecord* loadImage(const uint8_t* data, size_t size) {
  const Decoder* decoder = findDecoder(data, size);
  if (decoder == nullptr) return nullptr;
  if (decoder->load != nullptr) return decoder->load(data, size);
  if (decoder->header == nullptr || decoder->decode == nullptr) return nullptr;
  int32_t width = 0, height = 0, bits = 0;
  if (!decoder->header(data, size, &width, &height, &bits)) return nullptr;
  ImageRecord* image = createImage(width, height, bits);
  if (image == nullptr) return nullptr;
  if (decoder->decode(image, data, size, nullptr, 0) != kImageOk) freeImage(&image);
  return image;
}

int loadImageData(ImageRecord* image, const uint8_t* data, size_t size, uint8_t* work,
                  size_t workSize) {
  const Decoder* decoder = findDecoder(data, size);
  if (decoder == nullptr || decoder->decode == nullptr) return kImageUnknownFormat;
  if (image == nullptr || image->pixels == nullptr) return kImageWrongRecord;
  // The decoders write width × height pixels, so the record must be the picture's size. Where the
  // header cannot be read the decoder itself reports the fault with its own code.
  int32_t width = 0, height = 0, bits = 0;
  if (decoder->header(data, size, &width, &height, &bits) &&
      (width != image->width || height != image->height)) {
    return kImageWrongRecord;
  }
  if (int64_t{image->width} * image->height != image->pixelCount) return kImageWrongRecord;
  return decoder->decode(image, data, size, work, workSize);
}

int saveImage(std::string_view fileName, ImageRecord* image, int32_t kind, int32_t a, int32_t b,
              int32_t c) {
  if (kind < 0 || kind >= static_cast<int32_t>(std::size(kEncoders))) return 0;
  return kEncoders[kind](fileName, image, a, b, c);
}

}  // namespace tsumugi
