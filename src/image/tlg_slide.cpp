// TLG: the LZSS encoder shared by the TLG5 channels and the TLG6 filter types.
//
// Invariant: every window position p that has held a byte since the encoder was made sits in the
// chain of its key, the byte pair text[p], text[p + 1] (the mirror after the window's end holds a
// copy of its first 272 bytes, so text[4096] is text[0] and comparisons run straight). Writing
// the byte at position s changes the keys of s - 1 and s, so both are unlinked before the write
// and linked again after it. A copy reads the window while the decoder writes it, so a match
// starting at p may run at most up to the current position; the current position and the one
// before it are never useful and are skipped.
#include <algorithm>
#include <cstring>

#include "image/tlg_internal.h"

namespace tsumugi::tlg {

namespace {

// How many bytes of a and b agree, up to `limit`; the first two are known to.
int matchLength(const uint8_t* a, const uint8_t* b, int limit) {
  int length = 2;
  while (length + 8 <= limit) {
    const uint64_t diff = load64(a + length) ^ load64(b + length);
    if (diff != 0) return length + (__builtin_ctzll(diff) >> 3);
    length += 8;
  }
  while (length < limit && a[length] == b[length]) ++length;
  return length;
}

}  // namespace

void SlideCompressor::reset() {
  static_assert(kNone == -1, "the chains are cleared with 0xFF bytes");
  std::memset(state_.text, 0, sizeof state_.text);
  std::memset(state_.head, 0xFF, sizeof state_.head);
  std::memset(state_.prev, 0xFF, sizeof state_.prev);
  std::memset(state_.next, 0xFF, sizeof state_.next);
  state_.position = 0;
  // prev[p] == kNone and head[key] != p means "p is in no chain"; a linked position always has a
  // predecessor or is its chain's head.
}

void SlideCompressor::unlink(int p) {
  State& s = state_;
  const int key = keyAt(p);
  const int prev = s.prev[p];
  const int next = s.next[p];
  if (prev != kNone) {
    s.next[prev] = static_cast<int16_t>(next);
  } else if (s.head[key] == p) {
    s.head[key] = static_cast<int16_t>(next);
  } else {
    return;  // not linked
  }
  if (next != kNone) s.prev[next] = static_cast<int16_t>(prev);
  s.prev[p] = kNone;
  s.next[p] = kNone;
}

void SlideCompressor::link(int p) {
  State& s = state_;
  const int key = keyAt(p);
  const int head = s.head[key];
  s.prev[p] = kNone;
  s.next[p] = static_cast<int16_t>(head);
  if (head != kNone) s.prev[head] = static_cast<int16_t>(p);
  s.head[key] = static_cast<int16_t>(p);
}

void SlideCompressor::put(uint8_t byte) {
  State& s = state_;
  const int p = s.position;
  const int before = (p - 1) & (kWindowSize - 1);
  unlink(before);
  unlink(p);
  s.text[p] = byte;
  if (p < kMirror) s.text[kWindowSize + p] = byte;
  link(before);
  link(p);
  s.position = (p + 1) & (kWindowSize - 1);
}

size_t SlideCompressor::encode(const uint8_t* in, size_t size, uint8_t* out) {
  State& s = state_;
  size_t op = 0;
  size_t flagAt = 0;
  int flagBit = 8;  // items in the current group; 8 = start a new group
  size_t i = 0;
  while (i < size) {
    if (flagBit == 8) {
      flagAt = op;
      out[op++] = 0;
      flagBit = 0;
    }
    const int current = s.position;
    int bestLength = 0;
    int bestPosition = 0;
    if (size - i >= 3) {
      const int available = static_cast<int>(std::min<size_t>(size - i, kMaxMatch));
      const int key = in[i] | in[i + 1] << 8;
      for (int p = s.head[key]; p != kNone; p = s.next[p]) {
        const int distance = (current - p) & (kWindowSize - 1);
        if (distance <= 1) continue;  // the current position and the one before it
        const int limit = std::min(available, distance);
        if (limit <= bestLength) continue;
        const int length = matchLength(s.text + p, in + i, limit);
        if (length > bestLength) {
          bestLength = length;
          bestPosition = p;
          if (length == kMaxMatch) break;
        }
      }
    }
    if (bestLength >= 3) {
      out[flagAt] |= static_cast<uint8_t>(1 << flagBit);
      out[op++] = static_cast<uint8_t>(bestPosition & 0xFF);
      if (bestLength < 18) {
        out[op++] = static_cast<uint8_t>((bestPosition >> 8) | (bestLength - 3) << 4);
      } else {
        out[op++] = static_cast<uint8_t>((bestPosition >> 8) | 0xF0);
        out[op++] = static_cast<uint8_t>(bestLength - 18);
      }
      for (int k = 0; k < bestLength; ++k) put(in[i + k]);
      i += bestLength;
    } else {
      out[op++] = in[i];
      put(in[i]);
      ++i;
    }
    ++flagBit;
  }
  return op;
}

void SlideCompressor::store() {
  std::memcpy(&saved_, &state_, sizeof state_);
}

void SlideCompressor::restore() {
  std::memcpy(&state_, &saved_, sizeof state_);
}

}  // namespace tsumugi::tlg
