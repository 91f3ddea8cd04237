// TLG6: Golomb decoding of band channels.
//
// A channel is a bit stream (least significant bit first): a first bit telling whether a zero run
// or a non-zero run comes first, then alternating run lengths (gamma codes), each non-zero run
// followed by its values (adaptive Golomb codes whose bit count k comes from the running sum a
// and the countdown n). Zero runs only move on: the output is zeroed first.
//
// Reads: every code starts at or before the stream's last byte and reads at most 13 bytes on, so
// the 16 readable bytes after each stream keep every read inside the buffer. A value code above
// 255 (no byte codes to it) ends decoding before the running sum could leave the table.
#include <cstring>

#include "image/tlg_internal.h"

namespace tsumugi::tlg {

namespace {

// The byte a value code stands for: odd m gives (m + 1) / 2, even m gives -(m / 2 + 1).
struct ValueTable {
  uint8_t v[256];
};
constexpr ValueTable makeValueTable() {
  ValueTable t{};
  for (uint32_t m = 0; m < 256; ++m) {
    t.v[m] = static_cast<uint8_t>((m & 1) ? (m + 1) / 2 : ~(m / 2));
  }
  return t;
}
alignas(64) constexpr ValueTable kValues = makeValueTable();

struct Stream {
  const uint8_t* data;
  uint64_t limit;     // bits in the stream's bytes
  uint64_t position;  // bits read
  uint8_t* out;
  uint8_t* end;
  uint32_t run;  // values left in the current non-zero run; 0 = a run length comes next
  uint32_t a;    // running sum, 0..1023 while every value code is at most 255
  uint32_t n;    // countdown 3..0
  bool zero;     // the next run length is a zero run's
};

// Starts a stream; false when it is damaged from the start. The output is zeroed.
bool open(Stream& s, const GolombStream& g) {
  std::memset(g.out, 0, g.count);
  s = {g.data, uint64_t{g.bytes} * 8, 1, g.out, g.out + g.count, 0, 0, 3, false};
  if (g.count == 0) return true;
  if (g.bytes == 0) return false;
  s.zero = (g.data[0] & 1) == 0;  // the first bit: 1 = the values start with a non-zero run
  return true;
}

// One code: a value inside a non-zero run, else a run length. False when the stream is damaged:
// a read past its end, a run longer than the values left or than any band, a value code above
// 255. The unary part of a value must end inside the 32-bit word from the current byte; when it
// does not (an escape), the byte after that word is q and the code goes on at the next byte.
[[gnu::always_inline]] inline bool step(Stream& s) {
  if (s.position > s.limit) [[unlikely]]
    return false;
  const uint64_t byte = s.position >> 3;
  const uint32_t offset = s.position & 7;
  uint64_t word = load64(s.data + byte) >> offset;
  if (s.run != 0) {
    const uint32_t k = kGolombK[s.n][s.a];
    uint32_t q = __builtin_ctzll(word | uint64_t{1} << 32);  // 32: no one bit, an escape
    if (q + offset >= 32) [[unlikely]] {
      q = s.data[byte + 4];
      word = load64(s.data + byte + 5);
      s.position = (byte + 5) * 8;
    } else {
      word >>= q + 1;
      s.position += q + 1;
    }
    const uint32_t m = (q << k) + (static_cast<uint32_t>(word) & ((1u << k) - 1));
    s.position += k;
    if (m > 255) [[unlikely]]
      return false;
    *s.out++ = kValues.v[m];
    --s.run;
    s.a = (s.a + (m >> 1)) >> (s.n == 0);
    s.n = (s.n - 1) & 3;
    return true;
  }
  // A run length: z zero bits, a one bit, z bits r; 2^z + r.
  const uint32_t z = __builtin_ctzll(word | uint64_t{1} << 40);
  if (z > 27) [[unlikely]]
    return false;
  const uint32_t length = (1u << z) + (static_cast<uint32_t>(word >> (z + 1)) & ((1u << z) - 1));
  s.position += 2 * z + 1;
  if (length > static_cast<size_t>(s.end - s.out)) [[unlikely]]
    return false;
  if (s.zero) {
    s.out += length;
  } else {
    s.run = length;
  }
  s.zero = !s.zero;
  return true;
}

[[gnu::always_inline]] inline bool finish(Stream& s) {
  while (s.out != s.end) {
    if (!step(s)) return false;
  }
  return s.position <= s.limit;
}

// Two streams a code at a time: their dependency chains (bit position -> next code -> running
// sum -> bit count) overlap.
[[gnu::always_inline]] inline bool decodeStreams(const GolombStream* streams, int count) {
  int i = 0;
  for (; i + 1 < count; i += 2) {
    Stream a, b;
    if (!open(a, streams[i]) || !open(b, streams[i + 1])) return false;
    while (a.out != a.end && b.out != b.end) {
      if (!step(a) || !step(b)) return false;
    }
    if (!finish(a) || !finish(b)) return false;
  }
  if (i < count) {
    Stream a;
    if (!open(a, streams[i]) || !finish(a)) return false;
  }
  return true;
}

}  // namespace

bool golombDecodeScalar(const GolombStream* streams, int count) {
  return decodeStreams(streams, count);
}

#if defined(__x86_64__)
__attribute__((target("bmi,bmi2"))) bool golombDecodeBmi2(const GolombStream* streams, int count) {
  return decodeStreams(streams, count);
}
#endif

}  // namespace tsumugi::tlg
