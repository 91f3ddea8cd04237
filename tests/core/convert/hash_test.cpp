// CRC-32 and CRC-64/WE name hashes against check values and a bitwise reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>

#include "core/convert/convert.h"

namespace tsumugi {
namespace {

// CRC-64/WE one bit at a time, straight from its definition.
uint64_t referenceCrc64(std::string_view bytes) {
  // Starting from all ones and inverting at the end makes the empty text hash to 0, since ~(~0) is
  // 0, which CheckValue expects.
  uint64_t crc = ~0ull;
  for (const char c : bytes) {
    // The form is not reflected: each byte enters the top eight bits, and bits leave from bit 63.
    crc ^= static_cast<uint64_t>(static_cast<uint8_t>(c)) << 56;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc >> 63) ? (crc << 1) ^ 0x42F0E1EBA9EA3693ull : crc << 1;
  }
  return ~crc;
}

std::string referenceBase32(uint64_t value) {
  char text[32];
  // std::to_chars writes base-32 digits as 0-9 and lowercase a-v, hence the upper-casing; a 64-bit
  // value needs at most 13 such digits.
  const auto result = std::to_chars(text, text + sizeof text, value, 32);
  std::string s(text, result.ptr);
  std::transform(s.begin(), s.end(), s.begin(), [](char c) { return std::toupper(c); });
  return s;
}

std::string allByteValues() {
  std::string bytes;
  // Round 0 XORs with 0, round 1 with 0x5A and round 2 with 0xB4; each XOR permutes 0-255, so the
  // 768 bytes hold every value three times in three orders, NUL included.
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b ^ round * 0x5A);
  return bytes;
}

TEST(Crc64Test, CheckValue) {
  EXPECT_EQ(crc64_hash("123456789"), 0x62EC59E3F1A4F00Aull);
  EXPECT_EQ(crc64(""), 0ull);
}

TEST(Crc64Test, MatchesBitwiseReference) {
  const std::string cases[] = {
      "a", "script/0.txt", "script/1.txt", "image/bg/\x93\xfa\x96\x7b.png", allByteValues(),
  };
  for (const std::string& bytes : cases) {
    // Traced by size, as the bytes may not print.
    SCOPED_TRACE(bytes.size());
    const uint64_t expected = referenceCrc64(bytes);
    EXPECT_EQ(crc64_hash2(bytes.data(), bytes.size()), expected);
    EXPECT_EQ(crc64(bytes), expected);
    // The NUL-ended form would stop early on texts holding a zero byte, such as allByteValues().
    if (bytes.find('\0') == std::string::npos) {
      EXPECT_EQ(crc64_hash(bytes.c_str()), expected);
    }
  }
}

TEST(Crc64Test, TextFormStopsAtNul) {
  const char bytes[] = "script\0/0.txt";
  EXPECT_EQ(crc64_hash(bytes), referenceCrc64("script"));
  // bytes is 14 long with its terminator, so 13 takes in the embedded NUL and everything after it.
  EXPECT_EQ(crc64_hash2(bytes, sizeof bytes - 1), referenceCrc64(std::string_view(bytes, 13)));
}

// A script's display name in error reports is the base-32 text of its path's hash.
TEST(Crc64Test, ScriptDisplayName) {
  const std::string expected = referenceBase32(referenceCrc64("script/0.txt"));
  // 24 bytes hold the 13 base-32 digits of any 64-bit value plus the NUL.
  char buffer[24];
  EXPECT_EQ(std::string(ulltoa32(crc64_hash("script/0.txt"), buffer)), expected);
  EXPECT_EQ(ulltos32(crc64("script/0.txt")), expected);
}

TEST(Crc32Test, KnownValues) {
  EXPECT_EQ(crc32_hash("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc32_hash(""), 0u);
  EXPECT_EQ(crc32("a"), 0xE8B7BE43u);
  const char bytes[] = "goto\0label";
  EXPECT_EQ(crc32_hash(bytes), crc32("goto"));
  // The length form hashes all ten bytes, the NUL and "label" too, so its result must differ from
  // that of "goto".
  EXPECT_NE(crc32_hash2(bytes, sizeof bytes - 1), crc32("goto"));
}

}  // namespace
}  // namespace tsumugi
