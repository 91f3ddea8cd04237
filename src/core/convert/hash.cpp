// CRC-32 (zlib's) and CRC-64/WE name hashes.
#include <zlib.h>

#include <array>
#include <cstring>

#include "core/convert/convert.h"

namespace tsumugi {

namespace {

constexpr uint64_t kCrc64Poly = 0x42F0E1EBA9EA3693ull;

// CRC-64/WE is not reflected: bytes enter at the top of the register.
constexpr std::array<uint64_t, 256> makeCrc64Table() {
  std::array<uint64_t, 256> table{};
  for (uint64_t i = 0; i < 256; ++i) {
    // Each entry is the register after byte i has gone through eight shifts, with the polynomial
    // XORed in whenever the top bit was set.
    uint64_t r = i << 56;
    for (int bit = 0; bit < 8; ++bit) r = (r & (1ull << 63)) ? (r << 1) ^ kCrc64Poly : r << 1;
    table[i] = r;
  }
  return table;
}

constexpr std::array<uint64_t, 256> kCrc64Table = makeCrc64Table();

}  // namespace

uint32_t crc32_hash(const char* text) {
  // The text must be NUL-terminated, and the terminator itself is not hashed.
  return crc32_hash2(text, std::strlen(text));
}

uint32_t crc32_hash2(const void* data, size_t length) {
  return static_cast<uint32_t>(crc32_z(0, static_cast<const Bytef*>(data), length));
}

uint64_t crc64_hash(const char* text) {
  return crc64_hash2(text, std::strlen(text));
}

uint64_t crc64_hash2(const void* data, size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  uint64_t crc = ~0ull;
  // The top byte of the register, XORed with the next input byte, picks the entry that is XORed
  // into the register shifted left by one byte.
  for (size_t i = 0; i < length; ++i) crc = (crc << 8) ^ kCrc64Table[(crc >> 56) ^ p[i]];
  // Starting from all ones and inverting at the end makes an empty input hash to 0.
  return ~crc;
}

}  // namespace tsumugi
