// The TLG codecs' shared parts: signatures, the LZSS window decoder and encoder, the Golomb
// parameter table and the TLG6 colour transforms, and the processor-specific row kernels.
// Private to src/image/tlg*.cpp and their tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image/tlg.h"

namespace tsumugi::tlg {

// --- Signatures and unaligned loads --------------------------------------------------------------
// ----------------------------------------------------------------
constexpr size_t kSignatureSize = 11;
inline constexpr char kTlg0Signature[] = "TLG0.0\0sds\x1a";
inline constexpr char kTlg5Signature[] = "TLG5.0\0raw\x1a";
inline constexpr char kTlg6Signature[] = "TLG6.0\0raw\x1a";

inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;  // little-endian hosts only, like the pixel layout itself
}

// Adds four packed bytes pairwise; no carry crosses a byte.
inline uint32_t addBytes(uint32_t a, uint32_t b) {
  return ((a & 0x7F7F7F7F) + (b & 0x7F7F7F7F)) ^ ((a ^ b) & 0x80808080);
}

// --- LZSS ----------------------------------------------------------------------------------------
// The window is 4096 bytes. Decoding writes into a straight buffer instead of the circular window:
// the 4096 bytes just before `out` must hold the window's bytes in age order (oldest first), so
// the byte at window position p is out[-((windowPos - p - 1) mod 4096) - 1]. `out` needs 16
// writable bytes past `capacity` (copies move 16 bytes at a time). Returns the bytes produced and
// advances windowPos, or -1 when the stream is damaged: an item cut off by the end of the input,
// or more output than `capacity`.
constexpr uint32_t kWindowSize = 4096;
constexpr size_t kLzssSlack = 16;
int64_t lzssDecode(const uint8_t* in, size_t inSize, uint8_t* out, size_t capacity,
                   uint32_t& windowPos);

// The window the TLG6 filter types start from: 512 entries of 8 bytes, entry (i, j) = i i i i j j
// j j for i = 0..31 (outer) and j = 0..15 (inner).
void fillFilterTypeWindow(uint8_t window[kWindowSize]);

// The LZSS encoder: greedy longest match over a hash index of byte pairs with doubly linked
// chains over the window positions. Encoding continues from the current window; store and
// restore snapshot and bring back the whole state.
class SlideCompressor {
 public:
  SlideCompressor() { reset(); }
  // Back to a fresh compressor: zero window at position 0, no chains.
  void reset();
  // Compresses `size` bytes into `out` (at least size + size / 8 + 2 bytes) and returns the
  // length written.
  size_t encode(const uint8_t* in, size_t size, uint8_t* out);
  void store();
  void restore();
  // Takes over another compressor's window, chains and position; its stored state is not copied.
  void copyFrom(const SlideCompressor& other) { state_ = other.state_; }

 private:
  static constexpr int kMaxMatch = 273;
  static constexpr int kMirror = 272;
  static constexpr int16_t kNone = -1;
  struct State {
    uint8_t text[kWindowSize + kMirror];
    int16_t head[65536];
    int16_t prev[kWindowSize];
    int16_t next[kWindowSize];
    int32_t position;
  };
  int keyAt(int p) const { return state_.text[p] | state_.text[p + 1] << 8; }
  void unlink(int p);
  void link(int p);
  void put(uint8_t byte);
  State state_;
  State saved_;
};

// --- TLG6 ----------------------------------------------------------------------------------------
constexpr int kBandHeight = 8;
constexpr int kBlockWidth = 8;
// K[n][a]: the Golomb bit count for the running sum a (0..1023) and the countdown n (0..3). For
// column n, the first counts[n][0] values of a get 0, the next counts[n][1] get 1, and so on;
// each row adds up to 1024.
struct GolombTable {
  uint8_t k[4][1024];
};
constexpr GolombTable makeGolombTable() {
  constexpr uint16_t kCounts[4][9] = {
      {3, 7, 15, 27, 63, 108, 223, 448, 130},
      {3, 5, 13, 24, 51, 95, 192, 384, 257},
      {2, 5, 12, 21, 39, 86, 155, 320, 384},
      {2, 3, 9, 18, 33, 61, 129, 258, 511},
  };
  GolombTable table{};
  for (int n = 0; n < 4; ++n) {
    int a = 0;
    for (int k = 0; k < 9; ++k) {
      for (int c = 0; c < kCounts[n][k]; ++c) table.k[n][a++] = static_cast<uint8_t>(k);
    }
  }
  return table;
}
alignas(64) inline constexpr GolombTable kGolombTable = makeGolombTable();
inline constexpr const uint8_t (&kGolombK)[4][1024] = kGolombTable.k;

// The transform steps: each transform is up to four steps, each adding one source byte (0 B,
// 1 G, 2 R) to one or two destination bytes, in order. Decoding runs the steps forwards; the
// encoder undoes them backwards.
struct TransformStep {
  uint8_t source;
  uint8_t targets;  // bit d set = add to byte d
};
struct Transform {
  uint8_t count;
  TransformStep steps[4];
};
// Bytes: 0 B, 1 G, 2 R. Transform t adds, in order, the listed source byte to the target bytes.
inline constexpr Transform kTransforms[16] = {
    {0, {}},
    {1, {{1, 0b101}}},                          // B += G, R += G
    {2, {{0, 0b010}, {1, 0b100}}},              // G += B; R += G
    {2, {{2, 0b010}, {1, 0b001}}},              // G += R; B += G
    {3, {{2, 0b001}, {0, 0b010}, {1, 0b100}}},  // B += R; G += B; R += G
    {2, {{2, 0b001}, {0, 0b010}}},              // B += R; G += B
    {1, {{1, 0b001}}},                          // B += G
    {1, {{0, 0b010}}},                          // G += B
    {1, {{1, 0b100}}},                          // R += G
    {3, {{0, 0b100}, {2, 0b010}, {1, 0b001}}},  // R += B; G += R; B += G
    {1, {{2, 0b011}}},                          // B += R, G += R
    {1, {{0, 0b110}}},                          // G += B, R += B
    {2, {{0, 0b100}, {2, 0b010}}},              // R += B; G += R
    {3, {{1, 0b001}, {0, 0b100}, {2, 0b010}}},  // B += G; R += B; G += R
    {3, {{2, 0b010}, {1, 0b001}, {0, 0b100}}},  // G += R; B += G; R += B
    {2, {{0, 0b110}, {0, 0b110}}},              // G += 2B, R += 2B
};
// Decoder side on one pixel word (bytes IB IG IR IA -> residuals B G R A).
uint32_t applyTransform(int transform, uint32_t v);
// Encoder side (residuals -> coded bytes).
uint32_t invertTransform(int transform, uint32_t v);

// One band of decoded TLG6 values, ready to be turned into pixel rows. The planes hold width x
// height values each in band order (block after block; in block i, slot s is row s from the top
// when i is even and from the bottom when odd; a slot's values run left to right on even picture
// rows and right to left on odd ones). Each plane has 16 readable bytes past its end.
struct Tlg6Band {
  const uint8_t* planes[4];  // B G R A; absent channels point at zeros
  const uint8_t* filters;    // one filter type (0..31) per block
  int32_t width;
  int32_t height;  // rows in this band, 1..8
};
// Rebuilds the band's rows into `out` (its first row; rows follow each other without gaps),
// predicting its first row from `above` (the previous picture row, or the initial row; readable
// for width + 8 pixels) and `initial` (the pixel left of column 0). `scratch` is 16-byte aligned
// and holds tlg6BandScratchSize(width) bytes.
using Tlg6BandKernel = void (*)(uint32_t* out, const uint32_t* above, const Tlg6Band& band,
                                uint32_t initial, void* scratch);
inline size_t tlg6BandScratchSize(int32_t width) {
  return (static_cast<size_t>(width) + 16) * 36 + 64;
}
// The generic kernel rebuilds row by row; this is one of its rows.
void tlg6RowScalar(uint32_t* out, const uint32_t* above, const Tlg6Band& band, int row,
                   uint32_t initial);
// Composes one TLG5 row: running sums of the channel values added to the row above (`above` is
// null on the picture's first row). colours 1, 3 or 4; for 1 and 3 absent channels are ignored
// and A = 255; one-colour rows come out grey.
using Tlg5RowKernel = void (*)(uint32_t* out, const uint32_t* above, const uint8_t* const* channels,
                               int32_t width, int colours);
// A TLG5 row of 3 or 4 colours from pixel x on, one pixel at a time, going on from `sums`: the
// running sums of the pixels before x as B, G, R, A bytes (0 at the row's start). The scalar
// kernel runs it over the whole row, the vector one over the pixels left after its last vector.
inline void tlg5RowFrom(uint32_t* out, const uint32_t* above, const uint8_t* const* channels,
                        int32_t x, int32_t width, int colours, uint32_t sums) {
  uint32_t sb = sums & 0xFF, sg = (sums >> 8) & 0xFF, sr = (sums >> 16) & 0xFF, sa = sums >> 24;
  for (; x < width; ++x) {
    const uint32_t g = channels[1][x];
    sb += channels[0][x] + g;
    sg += g;
    sr += channels[2][x] + g;
    if (colours == 4) sa += channels[3][x];
    const uint32_t d = (sb & 0xFF) | (sg & 0xFF) << 8 | (sr & 0xFF) << 16 | (sa & 0xFF) << 24;
    uint32_t pixel = addBytes(above ? above[x] : 0, d);
    if (colours == 3) pixel |= 0xFF000000u;
    out[x] = pixel;
  }
}

// Golomb-decodes band channels: each stream's `count` values into its `out` (zeroed first). Each
// stream's data has 16 readable bytes past its `bytes`. False when a stream is damaged: it reads
// past its `bytes`, or yields a run longer than the values left or a value code above 255.
struct GolombStream {
  const uint8_t* data;
  size_t bytes;
  uint8_t* out;
  uint32_t count;
};
using GolombDecoder = bool (*)(const GolombStream* streams, int count);
bool golombDecodeScalar(const GolombStream* streams, int count);
#if defined(__x86_64__)
bool golombDecodeBmi2(const GolombStream* streams, int count);
#endif

struct Kernels {
  Tlg6BandKernel tlg6Band;
  Tlg5RowKernel tlg5Row;
  GolombDecoder golomb;
};
// The kernels of a level, lowered to what the processor has.
const Kernels& kernelsFor(Simd simd);

void tlg6BandScalar(uint32_t* out, const uint32_t* above, const Tlg6Band& band, uint32_t initial,
                    void* scratch);
void tlg5RowScalar(uint32_t* out, const uint32_t* above, const uint8_t* const* channels,
                   int32_t width, int colours);
#if defined(__x86_64__)
void tlg6BandSsse3(uint32_t* out, const uint32_t* above, const Tlg6Band& band, uint32_t initial,
                   void* scratch);
void tlg6BandAvx2(uint32_t* out, const uint32_t* above, const Tlg6Band& band, uint32_t initial,
                  void* scratch);
void tlg5RowSsse3(uint32_t* out, const uint32_t* above, const uint8_t* const* channels,
                  int32_t width, int colours);
#endif

}  // namespace tsumugi::tlg
