// TLG6: Golomb decoding of the channels of one band.
//
// The channels of a band are independent bit streams, each with its own running state; the
// dependency chain of one stream (running sum -> bit count -> code -> running sum) is long, so
// the streams that are inside a non-zero run are decoded side by side, one value of each per
// step, for as many steps as the shortest of their runs allows. Zero runs are plain fills.
//
// Bits are taken least significant first. Every read is checked to start at or before the
// stream's last byte, and a read looks at most 13 bytes past its start, so the 16 readable bytes
// after each stream keep all reads inside the buffer.
#include <algorithm>
#include <cstring>

#include "image/tlg_internal.h"

namespace tsumugi::tlg {

namespace {

struct Lane {
  const uint8_t* data;
  uint64_t position;  // in bits
  uint64_t limit;     // bits in the stream's bytes
  uint8_t* out;
  uint32_t left;  // values still to produce
  uint32_t run;   // values left in the current non-zero run
  uint32_t a;
  int32_t n;
  bool nextIsZeroRun;
};

// A run length: z zero bits, a one bit, z more bits r; 2^z + r.
bool readRunLength(Lane& lane, uint32_t& length) {
  if (lane.position > lane.limit) return false;
  const uint64_t word = load64(lane.data + (lane.position >> 3)) >> (lane.position & 7);
  if (word == 0) return false;
  const int z = __builtin_ctzll(word);
  if (z > 27) return false;  // longer than any band; also keeps the 2z + 1 bits inside `word`
  length = (1u << z) + (static_cast<uint32_t>(word >> (z + 1)) & ((1u << z) - 1));
  lane.position += 2 * z + 1;
  return true;
}

// Moves past zero runs until the lane is inside a non-zero run or done.
bool enterRun(Lane& lane) {
  while (lane.run == 0 && lane.left > 0) {
    uint32_t length;
    if (!readRunLength(lane, length) || length > lane.left) return false;
    if (lane.nextIsZeroRun) {
      std::memset(lane.out, 0, length);
      lane.out += length;
      lane.left -= length;
    } else {
      lane.run = length;
    }
    lane.nextIsZeroRun = !lane.nextIsZeroRun;
  }
  return true;
}

// One value of a non-zero run. The unary prefix must end inside the 32-bit word that starts at
// the current byte; when it does not (an escape) the prefix is the whole byte 4 bytes on and the
// code goes on at the byte after it.
[[gnu::always_inline]] inline bool decodeValue(const uint8_t* data, uint64_t& position,
                                               uint64_t limit, uint32_t& a, int32_t& n,
                                               uint8_t*& out) {
  if (position > limit) return false;
  const uint8_t* p = data + (position >> 3);
  const uint32_t offset = position & 7;
  uint64_t word = load64(p) >> offset;
  const uint32_t k = kGolombK[n][a];
  uint32_t q = __builtin_ctzll(word | uint64_t{1} << 32);
  if (q >= 32 - offset) [[unlikely]] {
    q = p[4];
    position = (position & ~uint64_t{7}) + 40;
    word = load64(p + 5);
  } else {
    position += q + 1;
    word >>= q + 1;
  }
  const uint32_t m = (q << k) + (static_cast<uint32_t>(word) & ((1u << k) - 1));
  position += k;
  if (m > 255) [[unlikely]] return false;  // no byte codes this; would also run `a` off the table
  const uint32_t half = m >> 1;
  const uint32_t odd = m & 1;
  *out++ = static_cast<uint8_t>((half + odd) ^ (odd - 1));  // odd: (m + 1) / 2; even: -(m / 2 + 1)
  a += half;
  if (--n < 0) {
    a >>= 1;
    n = 3;
  }
  return true;
}

template <int K>
bool decodeSideBySide(Lane* const* lanes, uint32_t steps) {
  const uint8_t* data[K];
  uint64_t position[K];
  uint64_t limit[K];
  uint32_t a[K];
  int32_t n[K];
  uint8_t* out[K];
  for (int i = 0; i < K; ++i) {
    data[i] = lanes[i]->data;
    position[i] = lanes[i]->position;
    limit[i] = lanes[i]->limit;
    a[i] = lanes[i]->a;
    n[i] = lanes[i]->n;
    out[i] = lanes[i]->out;
  }
  for (uint32_t step = 0; step < steps; ++step) {
#pragma GCC unroll 4
    for (int i = 0; i < K; ++i) {
      if (!decodeValue(data[i], position[i], limit[i], a[i], n[i], out[i])) return false;
    }
  }
  for (int i = 0; i < K; ++i) {
    lanes[i]->position = position[i];
    lanes[i]->a = a[i];
    lanes[i]->n = n[i];
    lanes[i]->out = out[i];
    lanes[i]->run -= steps;
    lanes[i]->left -= steps;
  }
  return true;
}

}  // namespace

bool golombDecodeBand(const GolombStream* streams, int streamCount, uint32_t count) {
  Lane lanes[4];
  Lane* active[4];
  int activeCount = 0;
  for (int i = 0; i < streamCount; ++i) {
    Lane& lane = lanes[i];
    lane.data = streams[i].data;
    lane.limit = uint64_t{streams[i].bytes} * 8;
    lane.out = streams[i].out;
    lane.left = count;
    lane.run = 0;
    lane.a = 0;
    lane.n = 3;
    if (count == 0) continue;
    if (streams[i].bytes == 0) return false;
    // The first bit: 0 = the values start with a zero run, 1 = with a non-zero run.
    lane.nextIsZeroRun = (lane.data[0] & 1) == 0;
    lane.position = 1;
    if (!enterRun(lane)) return false;
    if (lane.left > 0) active[activeCount++] = &lane;
  }
  while (activeCount > 0) {
    uint32_t steps = active[0]->run;
    for (int i = 1; i < activeCount; ++i) steps = std::min(steps, active[i]->run);
    bool ok = false;
    switch (activeCount) {
      case 1:
        ok = decodeSideBySide<1>(active, steps);
        break;
      case 2:
        ok = decodeSideBySide<2>(active, steps);
        break;
      case 3:
        ok = decodeSideBySide<3>(active, steps);
        break;
      default:
        ok = decodeSideBySide<4>(active, steps);
        break;
    }
    if (!ok) return false;
    for (int i = 0; i < activeCount;) {
      if (!enterRun(*active[i])) return false;
      if (active[i]->left == 0) {
        active[i] = active[--activeCount];
      } else {
        ++i;
      }
    }
  }
  for (int i = 0; i < streamCount; ++i) {
    if (count > 0 && lanes[i].position > lanes[i].limit) return false;
  }
  return true;
}

}  // namespace tsumugi::tlg
