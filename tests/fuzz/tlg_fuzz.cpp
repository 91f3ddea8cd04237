// Fuzzes the TLG decoders (TLG0 tags, TLG5, TLG6) and the encoders' round trip. Input: one
// selector byte, then the data.
//   bits 0-1: 0 = the data is the file; 1, 2, 3 = the data follows a TLG5, TLG6 or TLG0
//             signature (so the fuzzer needs not find them);
//   bit 2:    decode with two threads;
//   bits 3-4: processor level (0 generic, 1 SSSE3, 2 AVX2);
//   bit 5:    instead, the data is a small picture (width, height, pixels) that is encoded as
//             TLG5 and TLG6 at 8, 24 and 32 bits and must decode back exactly.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "image/image.h"
#include "image/tlg.h"
#include "image/tlg_internal.h"

using namespace tsumugi;

namespace {

void roundTrip(const uint8_t* data, size_t size) {
  if (size < 2) return;
  const int32_t width = 1 + data[0] % 24;
  const int32_t height = 1 + data[1] % 24;
  ImageRecord* image = createImage(width, height, 32);
  const size_t bytes = size_t{4} * width * height;
  for (size_t i = 0; i < bytes; ++i) {
    reinterpret_cast<uint8_t*>(image->pixels)[i] = size > 2 ? data[2 + i % (size - 2)] : 0;
  }
  for (int32_t variant : {0, 1}) {
    for (int32_t bits : {8, 24, 32}) {
      std::string file, message;
      if (!tlg::encodeImage(image, bits, variant, file, message)) std::abort();
      ImageRecord* back = tlg::loadImage(reinterpret_cast<const uint8_t*>(file.data()), file.size(),
                                         {1, tlg::bestSimd()});
      if (back == nullptr || back->width != width || back->height != height) std::abort();
      for (int32_t i = 0; i < width * height; ++i) {
        const uint32_t v = image->pixels[i];
        const uint32_t expected = bits == 8    ? 0xFF000000u | (v & 0xFF) * 0x010101u
                                  : bits == 24 ? v | 0xFF000000u
                                               : v;
        if (back->pixels[i] != expected) std::abort();
      }
      freeImage(&back);
    }
  }
  freeImage(&image);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUpQuietEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t selector = data[0];
  ++data;
  --size;
  if (selector & 0x20) {
    roundTrip(data, size);
    return 0;
  }
  std::string file;
  switch (selector & 3) {
    case 1:
      file.assign(tlg::kTlg5Signature, tlg::kSignatureSize);
      break;
    case 2:
      file.assign(tlg::kTlg6Signature, tlg::kSignatureSize);
      break;
    case 3:
      file.assign(tlg::kTlg0Signature, tlg::kSignatureSize);
      break;
    default:
      break;
  }
  file.append(reinterpret_cast<const char*>(data), size);
  const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
  int32_t width = 0, height = 0, bits = 0;
  const bool header = tlg::loadHeader(bytes, file.size(), &width, &height, &bits);
  const tlg::DecodeOptions options{(selector & 4) ? 2 : 1,
                                   static_cast<tlg::Simd>(((selector >> 3) & 3) % 3)};
  ImageRecord* image = tlg::loadImage(bytes, file.size(), options);
  if (image != nullptr && image->pixels != nullptr) {
    // A decoded picture has the size its header gives.
    if (!header || image->width != width || image->height != height) std::abort();
    if (image->pixelCount != width * height) std::abort();
  }
  freeImage(&image);
  return 0;
}
