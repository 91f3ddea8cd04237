// Shared pieces of the image tests: the corpus folder, reference pictures (PAM files of 8-bit
// R, G, B, A) and a record that frees itself.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "image/image.h"
#include "support/test_support.h"

namespace tsumugi::test {

inline std::string corpusPath(std::string_view name) {
  return std::string(TSUMUGI_SOURCE_DIR "/tests/image/corpus/") + std::string(name);
}

// A corpus file's bytes; fails the test when it is missing.
inline std::string corpus(std::string_view name) {
  std::string bytes = readBinary(corpusPath(name));
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

inline const uint8_t* bytesOf(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

struct Reference {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB, as the record holds them
};

// Reads a PAM reference (P7, DEPTH 4, MAXVAL 255) into record pixels.
inline Reference readPam(std::string_view name) {
  const std::string bytes = readBinary(corpusPath(name));
  Reference ref;
  const size_t end = bytes.find("ENDHDR\n");
  if (bytes.rfind("P7\n", 0) != 0 || end == std::string::npos) {
    ADD_FAILURE() << name << ": not a PAM file";
    return ref;
  }
  std::istringstream header(bytes.substr(3, end - 3));
  std::string key;
  int value = 0;
  while (header >> key) {
    if (key == "TUPLTYPE") {
      header >> key;
      continue;
    }
    header >> value;
    if (key == "WIDTH") ref.width = value;
    if (key == "HEIGHT") ref.height = value;
  }
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + end + 7);
  const size_t count = size_t(ref.width) * ref.height;
  if (bytes.size() - end - 7 != count * 4) {
    ADD_FAILURE() << name << ": wrong PAM size";
    return ref;
  }
  ref.pixels.resize(count);
  for (size_t i = 0; i < count; ++i, p += 4) {
    ref.pixels[i] = uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
  return ref;
}

struct ImageDeleter {
  void operator()(ImageRecord* image) const { freeImage(&image); }
};
using ImagePtr = std::unique_ptr<ImageRecord, ImageDeleter>;

inline ImagePtr load(const std::string& bytes) {
  return ImagePtr(loadImage(bytesOf(bytes), bytes.size()));
}

// The pixels of a record and a reference agree exactly; names the first pixel that differs.
inline ::testing::AssertionResult samePixels(const ImageRecord* image, const Reference& ref) {
  if (image == nullptr) return ::testing::AssertionFailure() << "no image";
  if (image->width != ref.width || image->height != ref.height) {
    return ::testing::AssertionFailure() << "size " << image->width << "x" << image->height
                                         << ", expected " << ref.width << "x" << ref.height;
  }
  for (size_t i = 0; i < ref.pixels.size(); ++i) {
    if (image->pixels[i] != ref.pixels[i]) {
      return ::testing::AssertionFailure()
             << "pixel (" << i % ref.width << ", " << i / ref.width << ") is " << std::hex
             << image->pixels[i] << ", expected " << ref.pixels[i];
    }
  }
  return ::testing::AssertionSuccess();
}

// The grey of a pixel as the writers must compute it, written out independently of the library.
inline uint8_t expectedGrey(uint32_t pixel) {
  const double r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
  const double grey = 0.298912 * r + 0.586611 * g + 0.114477 * b;
  return static_cast<uint8_t>(grey + 0.5);
}

}  // namespace tsumugi::test
