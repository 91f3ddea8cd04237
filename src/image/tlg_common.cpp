// TLG: the LZSS window decoder, the Golomb parameter table and the colour transforms.
#include <algorithm>
#include <cstring>

#include "image/tlg_internal.h"

namespace tsumugi::tlg {

// --- LZSS decoding -------------------------------------------------------------------------------
// The circular window is replaced by the straight history before `out` (see the header), so a copy
// is a plain move from `distance` bytes back. Moves go 16 bytes at a time, which is exact when the
// source ends before the destination begins (distance >= length) or lies at least 16 bytes back;
// a copy that repeats a shorter pattern goes byte by byte. The literals before each copy in a
// group are counted from the flag byte and moved together.
int64_t lzssDecode(const uint8_t* in, size_t inSize, uint8_t* out, size_t capacity,
                   uint32_t& windowPos) {
  const uint8_t* ip = in;
  const uint8_t* const inEnd = in + inSize;
  uint8_t* op = out;
  uint8_t* const outEnd = out + capacity;
  while (ip < inEnd) {
    uint32_t flags = *ip++ | 0x100u;  // bit i: item i is a copy; bit 8 marks the group's end
    for (;;) {
      // The literals before the next copy (or the group's end), as far as the input goes.
      uint32_t literals = static_cast<uint32_t>(__builtin_ctz(flags));
      const bool cut = static_cast<size_t>(inEnd - ip) < literals;
      if (cut) literals = static_cast<uint32_t>(inEnd - ip);
      if (static_cast<size_t>(outEnd - op) < literals) return -1;
      if (inEnd - ip >= 8) {
        std::memcpy(op, ip, 8);  // room: the 16 bytes of slack after `capacity`
      } else {
        std::memcpy(op, ip, literals);
      }
      op += literals;
      ip += literals;
      flags >>= literals;
      if (flags == 1 || cut || ip == inEnd) break;  // the group or the stream is over
      // A copy: position and length in two bytes, or three for lengths from 18.
      if (inEnd - ip < 2) return -1;
      const uint32_t b0 = ip[0];
      const uint32_t b1 = ip[1];
      ip += 2;
      const uint32_t source = b0 | (b1 & 0x0F) << 8;
      uint32_t length = (b1 >> 4) + 3;
      if (length == 18) {
        if (ip == inEnd) return -1;
        length = *ip++ + 18u;
      }
      if (static_cast<size_t>(outEnd - op) < length) return -1;
      const uint32_t position = windowPos + static_cast<uint32_t>(op - out);
      const uint32_t distance = ((position - source - 1) & (kWindowSize - 1)) + 1;
      const uint8_t* from = op - distance;
      if (distance >= 16 || distance >= length) {
        for (uint32_t i = 0; i < length; i += 16) std::memmove(op + i, from + i, 16);
      } else {
        for (uint32_t i = 0; i < length; ++i) op[i] = from[i];
      }
      op += length;
      flags >>= 1;
      if (flags == 1) break;
    }
  }
  windowPos = (windowPos + static_cast<uint32_t>(op - out)) & (kWindowSize - 1);
  return op - out;
}

void fillFilterTypeWindow(uint8_t window[kWindowSize]) {
  uint8_t* p = window;
  for (int i = 0; i < 32; ++i) {
    for (int j = 0; j < 16; ++j) {
      for (int b = 0; b < 4; ++b) *p++ = static_cast<uint8_t>(i);
      for (int b = 0; b < 4; ++b) *p++ = static_cast<uint8_t>(j);
    }
  }
}

// --- Colour transforms ---------------------------------------------------------------------------

uint32_t applyTransform(int transform, uint32_t v) {
  const Transform& t = kTransforms[transform];
  for (int s = 0; s < t.count; ++s) {
    const uint32_t source = (v >> (8 * t.steps[s].source)) & 0xFF;
    uint32_t add = 0;
    for (int d = 0; d < 3; ++d) {
      if (t.steps[s].targets & (1 << d)) add |= source << (8 * d);
    }
    v = addBytes(v, add);
  }
  return v;
}

uint32_t invertTransform(int transform, uint32_t v) {
  const Transform& t = kTransforms[transform];
  for (int s = t.count - 1; s >= 0; --s) {
    const uint32_t source = (v >> (8 * t.steps[s].source)) & 0xFF;
    uint32_t sub = 0;
    for (int d = 0; d < 3; ++d) {
      if (t.steps[s].targets & (1 << d)) sub |= source << (8 * d);
    }
    // Byte-wise subtraction: no borrow crosses a byte.
    v = ((v | 0x80808080) - (sub & 0x7F7F7F7F)) ^ ((v ^ ~sub) & 0x80808080);
  }
  return v;
}

}  // namespace tsumugi::tlg
