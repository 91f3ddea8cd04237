// Fuzzes format detection and every decoder: loadHeader, loadImage, and loadImageData into a
// record of the header's size with and without a TGA work buffer. Seed it with
// tests/image/corpus/. A picture whose header claims more than a million pixels is only sniffed:
// decoding a few bytes into a huge grey picture (as JPEG does with missing data) measures memset.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "image/image.h"

using namespace tsumugi;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUpQuietEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int32_t width = 0, height = 0, bits = 0;
  const bool header = loadHeader(data, size, &width, &height, &bits);
  if (header && (width <= 0 || height <= 0 || int64_t{width} * height > kMaxImagePixels)) {
    std::abort();  // loadHeader must never give a size loadImage cannot allocate
  }
  if (header && int64_t{width} * height > (int64_t{1} << 20)) return 0;

  if (ImageRecord* image = loadImage(data, size)) {
    if (!header || image->width != width || image->height != height ||
        image->pixelCount != width * height ||
        (image->bits != 8 && image->bits != 24 && image->bits != 32)) {
      std::abort();
    }
    freeImage(&image);
  }
  if (header) {
    ImageRecord* image = createImage(width, height, bits);
    if (image == nullptr) std::abort();
    loadImageData(image, data, size, nullptr, 0);
    // A work buffer of the right size or one byte short (TGA's raw rows), by the input's length.
    const size_t work = size_t(width) * height * 4 - (size & 1);
    std::vector<uint8_t> buffer(work);
    loadImageData(image, data, size, buffer.data(), buffer.size());
    freeImage(&image);
  }
  fuzz::forgetReports();
  return 0;
}
