// TLG6: Golomb decoding of band channels.
//
// A channel is a bit stream (least significant bit first): a first bit telling whether a zero run
// or a non-zero run comes first, then alternating run lengths (gamma codes), each non-zero run
// followed by its values (adaptive Golomb codes whose bit count k comes from the running sum a
// and the countdown n). Zero runs only move on: the output is zeroed first.
//
// Natural pictures give short runs, so a decoder that branches on the kind of the next code
// mispredicts about once a run. Here one step decodes a value and, from the same 64-bit read,
// the two run lengths that would follow it if it ended its run; whether it did picks the
// results without a branch. The run lengths come from a table of 12-bit prefixes; anything the
// step cannot take (a longer pair of run lengths, an escape, the end of the values, a damaged
// stream) goes through the careful decoder, one code at a time. Three streams go side by side so
// that their dependency chains (bit position -> next code; running sum -> bit count) overlap;
// they step in lockstep, a value each, so that the countdown n is the same in all and the
// unrolled loop has it as a constant.
//
// Reads: every code starts at or before the stream's last byte and reads at most 13 bytes on, so
// the 16 readable bytes after each stream keep every read inside the buffer. A value code above
// 255 (no byte codes to it) ends decoding before the running sum could leave the table.
#include <cstring>

#include "image/tlg_internal.h"

namespace tsumugi::tlg {

namespace {

// The decoder's tables in one block, so that one register addresses them all: the Golomb bit
// counts, the byte each value code stands for, and run-length pairs.
//
// A value code m stands for: odd m, (m + 1) / 2; even m, -(m / 2 + 1).
//
// A run-length pair is a zero run's length and the next non-zero run's, read from the next 12
// bits x, in entry x + 1; entry 0 is all zeros. sum (the two lengths together) is all ones when
// the two codes do not both end inside the 12 bits.
struct RunPair {
  uint8_t zeros;
  uint8_t values;
  uint8_t bits;
  uint8_t unused;
  uint32_t sum;
};
struct Tables {
  uint8_t k[4][1024];
  uint8_t values[256];
  RunPair pairs[4097];
};
constexpr Tables makeTables() {
  Tables t{};
  for (int n = 0; n < 4; ++n) {
    for (int a = 0; a < 1024; ++a) t.k[n][a] = kGolombK[n][a];
  }
  for (uint32_t m = 0; m < 256; ++m) {
    t.values[m] = static_cast<uint8_t>((m & 1) ? (m + 1) / 2 : ~(m / 2));
  }
  for (uint32_t x = 0; x < 4096; ++x) {
    uint32_t used = 0;
    uint32_t lengths[2] = {};
    bool fits = true;
    for (uint32_t& length : lengths) {
      uint32_t z = 0;
      while (used + z < 12 && !((x >> (used + z)) & 1)) ++z;
      if (used + 2 * z + 1 > 12) {
        fits = false;
        break;
      }
      length = (1u << z) + ((x >> (used + z + 1)) & ((1u << z) - 1));
      used += 2 * z + 1;
    }
    t.pairs[x + 1] =
        fits ? RunPair{static_cast<uint8_t>(lengths[0]), static_cast<uint8_t>(lengths[1]),
                       static_cast<uint8_t>(used), 0, lengths[0] + lengths[1]}
             : RunPair{0, 0, 0, 0, 0xFFFFFFFF};
  }
  return t;
}
alignas(64) constexpr Tables kTables = makeTables();

// A stream's read position is kept as an absolute bit address (the byte's address times 8 plus
// the bit), one register for both.
struct Lane {
  uint64_t position;  // the next bit to read
  uint64_t limit;     // the bit after the stream's last byte
  uint8_t* out;
  uint8_t* end;
  uint64_t run;  // values left in the current non-zero run; at least 1 while out != end
  uint32_t a;    // the running sum, 0..1023
  uint32_t n;    // the countdown, 3..0
};

inline const uint8_t* bytesAt(uint64_t position) {
  return reinterpret_cast<const uint8_t*>(position >> 3);
}

// --- The careful decoder: one code at a time -----------------------------------------------------

// A run length: z zero bits, a one bit, z bits r; 2^z + r. False when damaged: a read past the
// stream, or a run longer than the values left.
bool readRunLength(Lane& s, uint64_t& length) {
  if (s.position > s.limit) return false;
  const uint64_t word = load64(bytesAt(s.position)) >> (s.position & 7);
  const uint32_t z = __builtin_ctzll(word | uint64_t{1} << 40);
  if (z > 27) return false;
  length = (uint64_t{1} << z) + ((word >> (z + 1)) & ((uint64_t{1} << z) - 1));
  s.position += 2 * z + 1;
  return length <= static_cast<uint64_t>(s.end - s.out);
}

// The runs that follow a non-zero run (or start the stream): a zero run when `zeroFirst`, then,
// unless the values are done, the next non-zero run's length.
bool readRuns(Lane& s, bool zeroFirst) {
  uint64_t length;
  if (zeroFirst) {
    if (!readRunLength(s, length)) return false;
    s.out += length;
    if (s.out == s.end) return true;
  }
  if (!readRunLength(s, length)) return false;
  s.run = length;
  return true;
}

// A value: q zero bits and a one bit, unless the 32-bit word from the current byte holds no one
// bit from the current bit on (an escape: the byte after that word is q and the code goes on at
// the next byte); then k bits r; m = q * 2^k + r. False for a read past the stream or m > 255.
bool readValue(Lane& s) {
  if (s.position > s.limit) return false;
  const uint64_t byte = s.position >> 3;
  const uint32_t offset = s.position & 7;
  const uint8_t* p = bytesAt(s.position);
  uint64_t word = load64(p) >> offset;
  const uint32_t k = kTables.k[s.n][s.a];
  uint32_t q = __builtin_ctzll(word | uint64_t{1} << 32);
  if (q + offset >= 32) {
    q = p[4];
    word = load64(p + 5);
    s.position = (byte + 5) * 8;
  } else {
    word >>= q + 1;
    s.position += q + 1;
  }
  const uint32_t m = (q << k) + (static_cast<uint32_t>(word) & ((1u << k) - 1));
  s.position += k;
  if (m > 255) return false;
  *s.out++ = kTables.values[m];
  s.a = (s.a + (m >> 1)) >> (s.n == 0);
  s.n = (s.n - 1) & 3;
  return true;
}

// One value the careful way, then the runs after it when it ends its run.
[[gnu::noinline]] bool carefulStep(Lane& s) {
  if (!readValue(s)) return false;
  if (--s.run != 0 || s.out == s.end) return true;
  return readRuns(s, true);
}

// Starts a lane on a stream; false when it is damaged from the start. The output is zeroed.
bool open(Lane& s, const GolombStream& g) {
  std::memset(g.out, 0, g.count);
  const uint64_t start = reinterpret_cast<uintptr_t>(g.data) * uint64_t{8};
  s = {start + 1, start + uint64_t{g.bytes} * 8, g.out, g.out + g.count, 0, 0, 3};
  if (g.count == 0) return true;
  if (g.bytes == 0) return false;
  return readRuns(s, (g.data[0] & 1) == 0);  // the first bit: 1 = a non-zero run comes first
}

// --- The fast step -------------------------------------------------------------------------------

// The index of the lowest one bit of a 32-bit word; 32 when there is none.
template <bool kBmi>
[[gnu::always_inline]] inline uint64_t lowestOne(uint32_t word) {
#if defined(__x86_64__)
  if constexpr (kBmi) {  // tzcnt(0) is the width
    uint32_t index;
    asm("tzcnt %1, %0" : "=r"(index) : "r"(word) : "cc");
    return index;
  }
#endif
  return __builtin_ctzll(word | uint64_t{1} << 32);
}

// One value with countdown N and, when it ends its run, the zero run and the non-zero run length
// after it. The countdown is the step's: the lanes step in lockstep, N = 3, 2, 1, 0, 3, ...
template <bool kBmi, int N>
[[gnu::always_inline]] inline bool step(Lane& s) {
  const uint64_t position = s.position;
  if (position > s.limit) [[unlikely]]
    return false;
  const uint32_t offset = position & 7;
  const uint64_t raw = load64(bytesAt(position));
  const uint64_t word = raw >> offset;
  // q = 32: the 32-bit word from the current byte holds no one bit from the current bit on.
  const uint64_t q = lowestOne<kBmi>(static_cast<uint32_t>(raw) >> offset);
  const uint32_t k = kTables.k[N][s.a];
  const uint64_t m = (q << k) + ((word >> (q + 1)) & ((uint64_t{1} << k) - 1));
  const uint64_t used = q + 1 + k;
  // The pair counts only when the value ends its run: a mask, not a branch, as whether it does
  // is as good as random. Entry 0 is the pair of a value inside its run.
  const uint64_t last = static_cast<uint64_t>(static_cast<int64_t>(s.run - 2) >> 63);  // run 1
  const RunPair& pair = kTables.pairs[(((word >> used) & 4095) + 1) & last];
  // The careful decoder takes escapes, code values above 255, run lengths outside the table,
  // a zero run that ends the values (the table's next length belongs to no run), damage.
  if (q > 31 || m > 255 ||
      reinterpret_cast<uintptr_t>(s.out) + 1 + pair.sum > reinterpret_cast<uintptr_t>(s.end))
      [[unlikely]] {
    Lane copy = s;
    copy.n = N;
    const bool ok = carefulStep(copy);
    s = copy;
    s.n = N;  // the caller counts down
    return ok;
  }
  s.position = position + used + pair.bits;
  *s.out = kTables.values[m];
  s.out += 1 + pair.zeros;
  s.run = s.run - 1 + pair.values;  // s.run - 1 = 0 when last
  s.a = (s.a + static_cast<uint32_t>(m >> 1)) >> (N == 0);
  return true;
}

// Steps a lane by one value at its countdown.
template <bool kBmi>
[[gnu::always_inline]] inline bool stepAny(Lane& s) {
  bool ok;
  switch (s.n) {
    case 3:
      ok = step<kBmi, 3>(s);
      break;
    case 2:
      ok = step<kBmi, 2>(s);
      break;
    case 1:
      ok = step<kBmi, 1>(s);
      break;
    default:
      ok = step<kBmi, 0>(s);
      break;
  }
  s.n = (s.n - 1) & 3;
  return ok;
}

// Steps kLanes lanes at the same countdown a value each until one of them is done.
template <bool kBmi, int kLanes>
[[gnu::always_inline]] inline bool stepLanes(Lane* lanes) {
  Lane l[kLanes];
  for (int i = 0; i < kLanes; ++i) l[i] = lanes[i];
  auto done = [&] {
    for (int i = 0; i < kLanes; ++i) {
      if (l[i].out == l[i].end) return true;
    }
    return false;
  };
  auto all = [&](auto stepOne) {
    bool ok = true;
    for (int i = 0; i < kLanes; ++i) ok = ok && stepOne(l[i]);
    return ok;
  };
  bool ok = true;
  while (ok && !done() && l[0].n != 3) {  // to the top of the unrolled loop
    ok = all([](Lane& s) { return stepAny<kBmi>(s); });
  }
  // The countdown where the loop stops; the careful decoder leaves its own in the lanes.
  uint32_t n = l[0].n;
  if (ok && !done()) {
    for (;;) {
      if (!(ok = all([](Lane& s) { return step<kBmi, 3>(s); })) || done()) {
        n = 2;
        break;
      }
      if (!(ok = all([](Lane& s) { return step<kBmi, 2>(s); })) || done()) {
        n = 1;
        break;
      }
      if (!(ok = all([](Lane& s) { return step<kBmi, 1>(s); })) || done()) {
        n = 0;
        break;
      }
      if (!(ok = all([](Lane& s) { return step<kBmi, 0>(s); })) || done()) {
        n = 3;
        break;
      }
    }
  }
  for (int i = 0; i < kLanes; ++i) {
    lanes[i] = l[i];
    lanes[i].n = n;
  }
  return ok;
}

// Three lanes: more would not fit the registers.
constexpr int kLanes = 3;

// The streams go through kLanes lanes at the same countdown. A lane whose stream is done takes
// the next one and steps alone until its countdown meets the others'; when no stream is left,
// the lanes close up.
template <bool kBmi>
[[gnu::always_inline]] inline bool decodeStreams(const GolombStream* streams, int count) {
  Lane lanes[kLanes];
  int live = 0;
  int next = 0;
  // Gives a lane the next stream still to decode, stepped on alone to countdown `n`; false when
  // a stream is damaged. The lane is left done when no stream is left.
  auto fill = [&](Lane& s, uint32_t n) {
    while (next < count) {
      if (!open(s, streams[next++])) return false;
      while (s.out != s.end && s.n != n) {
        if (!stepAny<kBmi>(s)) return false;
      }
      if (s.out != s.end) return true;
      if (s.position > s.limit) return false;
    }
    return true;
  };
  while (live < kLanes && next < count) {
    if (!fill(lanes[live], 3)) return false;
    if (lanes[live].out != lanes[live].end) ++live;
  }
  while (live > 0) {
    static_assert(kLanes == 3);
    bool ok;
    switch (live) {
      case 3:
        ok = stepLanes<kBmi, 3>(lanes);
        break;
      case 2:
        ok = stepLanes<kBmi, 2>(lanes);
        break;
      default:
        ok = stepLanes<kBmi, 1>(lanes);
        break;
    }
    if (!ok) return false;
    const uint32_t n = lanes[0].n;
    for (int i = live - 1; i >= 0; --i) {
      Lane& s = lanes[i];
      if (s.out != s.end) continue;
      if (s.position > s.limit) return false;
      if (!fill(s, n)) return false;
      if (s.out == s.end) s = lanes[--live];
    }
  }
  return true;
}

}  // namespace

bool golombDecodeScalar(const GolombStream* streams, int count) {
  return decodeStreams<false>(streams, count);
}

#if defined(__x86_64__)
__attribute__((target("bmi,bmi2"))) bool golombDecodeBmi2(const GolombStream* streams, int count) {
  return decodeStreams<true>(streams, count);
}
#endif

}  // namespace tsumugi::tlg
