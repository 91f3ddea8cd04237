// TLG encoding: TLG5, TLG6, the TLG0 wrapper with its tags, and saveImage kind 3.
//
// Index:
//   [bytes]   growable byte and bit buffers that report a failed allocation
//   [tlg5]    row differences per block of 4 rows, each channel LZSS-packed or stored
//   [tlg6]    per block: predictor and colour transform chosen by estimated Golomb cost; per band:
//             Golomb coding; the filter types LZSS-packed from the prepared window
//   [tlg0]    the wrapper and its tags
//   [save]    saveImage
//
// Failures are results, never exceptions: every allocation that depends on the picture is checked.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/convert/convert.h"
#include "image/codec.h"
#include "image/tlg_internal.h"
#include "platform/console.h"

namespace tsumugi::tlg {

namespace {

// --- [bytes] -------------------------------------------------------------------------------------
// A growable, zero-filled byte buffer on malloc, so that running out of memory is a result.
class Bytes {
 public:
  Bytes() = default;
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  ~Bytes() { std::free(data_); }

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  // Makes room for `size` bytes in all; new bytes are zero.
  bool reserve(size_t size) {
    if (size <= capacity_) return true;
    const size_t capacity = std::max(size, capacity_ + capacity_ / 2 + 4096);
    auto* grown = static_cast<uint8_t*>(std::realloc(data_, capacity));
    if (grown == nullptr) return false;
    std::memset(grown + capacity_, 0, capacity - capacity_);
    data_ = grown;
    capacity_ = capacity;
    return true;
  }
  bool append(const void* bytes, size_t count) {
    if (!reserve(size_ + count)) return false;
    if (count) std::memcpy(data_ + size_, bytes, count);
    size_ += count;
    return true;
  }
  bool append32(uint32_t value) {
    uint8_t le[4];
    codec::putLe32(le, value);
    return append(le, 4);
  }
  void patch32(size_t at, uint32_t value) { codec::putLe32(data_ + at, value); }
  // Zeroes the bytes written so far and starts again at size 0.
  void clear() {
    if (size_ > 0) std::memset(data_, 0, size_);
    size_ = 0;
  }
  void setSize(size_t size) { size_ = size; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Bits, least significant first, into a zero-filled buffer.
class BitWriter {
 public:
  explicit BitWriter(Bytes& bytes) : bytes_(bytes) {}
  uint64_t position() const { return position_; }
  // Room for the bits of one more item (at most 64 bits past the position).
  bool ensure() { return bytes_.reserve(static_cast<size_t>(position_ / 8) + 16); }
  void skip(uint64_t bits) { position_ += bits; }  // zero bits
  void put(uint32_t value, int count) {
    for (int i = 0; i < count; ++i, ++position_) {
      if ((value >> i) & 1)
        bytes_.data()[position_ >> 3] |= static_cast<uint8_t>(1 << (position_ & 7));
    }
  }
  void alignToByte(uint64_t bytePosition) { position_ = bytePosition * 8; }

 private:
  Bytes& bytes_;
  uint64_t position_ = 0;
};

// This thread's compressor, in the state its last use left. Each thread keeps one (about 300 KB)
// for its next picture, so encoding many small pictures does not allocate and fault in that much
// every time. Null when it cannot be made.
SlideCompressor* keptCompressor() {
  thread_local std::unique_ptr<SlideCompressor> kept;
  if (!kept) kept.reset(new (std::nothrow) SlideCompressor);
  return kept.get();
}

// A fresh compressor.
SlideCompressor* freshCompressor() {
  SlideCompressor* compressor = keptCompressor();
  if (compressor) compressor->reset();
  return compressor;
}

// A fresh compressor that has compressed the filter-type window pattern, so that its window and
// position are the decoder's starting ones. The priming is done once and copied.
SlideCompressor* primedCompressor() {
  static const std::unique_ptr<SlideCompressor> primed = [] {
    std::unique_ptr<SlideCompressor> c(new (std::nothrow) SlideCompressor);
    auto* discard = static_cast<uint8_t*>(std::malloc(kWindowSize * 2));
    if (c && discard) {
      uint8_t window[kWindowSize];
      fillFilterTypeWindow(window);
      c->encode(window, kWindowSize, discard);
    } else {
      c.reset();
    }
    std::free(discard);
    return c;
  }();
  SlideCompressor* compressor = keptCompressor();
  if (!primed || !compressor) return nullptr;
  compressor->copyFrom(*primed);
  return compressor;
}

int floorLog2(uint32_t v) {
  return 31 - __builtin_clz(v);
}

// Packs the record's pixels as 1, 3 or 4 bytes each (B; B G R; B G R A) into 32-bit words whose
// other bytes are 0.
uint32_t channelMask(int colours) {
  return colours == 1 ? 0xFFu : colours == 3 ? 0xFFFFFFu : 0xFFFFFFFFu;
}

// --- [tlg5] --------------------------------------------------------------------------------------
bool encodeTlg5(const ImageRecord& image, int colours, Bytes& out) {
  const int32_t width = image.width;
  const int32_t height = image.height;
  constexpr int kBlockHeight = 4;
  const uint32_t blockCount = static_cast<uint32_t>((height + kBlockHeight - 1) / kBlockHeight);
  if (!out.append(kTlg5Signature, kSignatureSize)) return false;
  const uint8_t coloursByte = static_cast<uint8_t>(colours);
  if (!out.append(&coloursByte, 1) || !out.append32(width) || !out.append32(height) ||
      !out.append32(kBlockHeight)) {
    return false;
  }
  const size_t table = out.size();
  for (uint32_t i = 0; i < blockCount; ++i) {
    if (!out.append("    ", 4)) return false;
  }

  SlideCompressor* compressor = freshCompressor();
  const size_t channelSize = static_cast<size_t>(width) * kBlockHeight;
  Bytes channels;
  Bytes packed;
  if (!compressor || !channels.reserve(channelSize * colours) ||
      !packed.reserve(channelSize + channelSize / 8 + 16)) {
    return false;
  }
  const uint32_t mask = channelMask(colours);
  for (uint32_t block = 0; block < blockCount; ++block) {
    const int32_t y0 = static_cast<int32_t>(block) * kBlockHeight;
    const int rows = std::min(kBlockHeight, height - y0);
    const size_t need = static_cast<size_t>(width) * rows;
    uint8_t* ch[4];
    for (int c = 0; c < colours; ++c) ch[c] = channels.data() + c * channelSize;
    for (int r = 0; r < rows; ++r) {
      const int32_t y = y0 + r;
      const uint32_t* row = image.pixels + static_cast<size_t>(y) * width;
      const uint32_t* up = y > 0 ? row - width : nullptr;
      uint8_t previous[4] = {};  // d(x - 1) per byte
      for (int32_t x = 0; x < width; ++x) {
        const uint32_t p = row[x] & mask;
        const uint32_t q = up ? up[x] & mask : 0;
        uint8_t e[4];
        for (int b = 0; b < 4; ++b) {
          const uint8_t d = static_cast<uint8_t>((p >> (8 * b)) - (q >> (8 * b)));
          e[b] = static_cast<uint8_t>(d - previous[b]);
          previous[b] = d;
        }
        const size_t at = static_cast<size_t>(r) * width + x;
        if (colours == 1) {
          ch[0][at] = e[0];
        } else {
          ch[0][at] = static_cast<uint8_t>(e[0] - e[1]);
          ch[1][at] = e[1];
          ch[2][at] = static_cast<uint8_t>(e[2] - e[1]);
          if (colours == 4) ch[3][at] = e[3];
        }
      }
    }
    uint32_t blockBytes = 0;
    for (int c = 0; c < colours; ++c) {
      compressor->store();
      const size_t length = compressor->encode(ch[c], need, packed.data());
      uint8_t mark;
      const uint8_t* bytes;
      size_t count;
      if (length < need) {
        mark = 0;
        bytes = packed.data();
        count = length;
      } else {
        compressor->restore();  // the stored entry leaves the window as it was
        mark = 1;
        bytes = ch[c];
        count = need;
      }
      if (!out.append(&mark, 1) || !out.append32(static_cast<uint32_t>(count)) ||
          !out.append(bytes, count)) {
        return false;
      }
      blockBytes += static_cast<uint32_t>(5 + count);
    }
    out.patch32(table + 4 * block, blockBytes);
  }
  return true;
}

// --- [tlg6] --------------------------------------------------------------------------------------
constexpr uint64_t kMaxBandBits = 0x3FFFFFFF;

// The estimated Golomb length in bits of a run of values, for choosing filters only.
uint32_t estimateBits(const int8_t* values, int count, uint32_t stopAbove) {
  uint32_t bits = 1;
  uint32_t a = 0;
  int n = 3;
  int i = 0;
  while (i < count) {
    int start = i;
    while (i < count && values[i] == 0) ++i;
    if (i > start) bits += 2 * floorLog2(i - start) + 1;
    start = i;
    while (i < count && values[i] != 0) {
      const int v = values[i];
      const uint32_t m = v > 0 ? 2 * v - 1 : -2 * v - 2;
      const uint32_t k = kGolombK[n][a];
      const uint32_t q = m >> k;
      bits += (q < 28 ? q : 36) + k + 1;
      a += m >> 1;
      if (--n < 0) {
        a >>= 1;
        n = 3;
      }
      ++i;
    }
    if (i > start) bits += 2 * floorLog2(i - start) + 1;
    if (bits > stopAbove) return bits;
  }
  return bits;
}

// Golomb-codes one band channel into `bits` (cleared first). False when memory runs out.
bool golombEncode(const int8_t* values, uint32_t count, Bytes& bits, uint64_t& bitCount) {
  bits.clear();
  BitWriter w(bits);
  if (!w.ensure()) return false;
  w.put(count > 0 && values[0] != 0 ? 1 : 0, 1);
  uint32_t a = 0;
  int n = 3;
  auto runLength = [&](uint32_t length) {
    const int z = floorLog2(length);
    w.skip(z);
    w.put(1, 1);
    w.put(length & ((1u << z) - 1), z);
  };
  uint32_t i = 0;
  while (i < count) {
    uint32_t start = i;
    while (i < count && values[i] == 0) ++i;
    if (i > start) {
      if (!w.ensure()) return false;
      runLength(i - start);
    }
    start = i;
    while (i < count && values[i] != 0) ++i;
    if (i == start) continue;
    if (!w.ensure()) return false;
    runLength(i - start);
    for (uint32_t j = start; j < i; ++j) {
      if (!w.ensure()) return false;
      const int v = values[j];
      const uint32_t m = v > 0 ? 2 * v - 1 : -2 * v - 2;
      const uint32_t k = kGolombK[n][a];
      const uint32_t q = m >> k;
      const uint64_t position = w.position();
      if (q >= 32 - (position & 7)) {  // the zeros would reach the fourth byte on: escape
        w.alignToByte(position / 8 + 4);
        w.put(q, 8);
      } else {
        w.skip(q);
        w.put(1, 1);
      }
      w.put(m, k);
      a += m >> 1;
      if (--n < 0) {
        a >>= 1;
        n = 3;
      }
    }
  }
  bitCount = w.position();
  bits.setSize(static_cast<size_t>((bitCount + 7) / 8));
  return true;
}

class Tlg6Encoder {
 public:
  Tlg6Encoder(const ImageRecord& image, int colours)
      : image_(image), colours_(colours), width_(image.width), height_(image.height) {}
  // False with `message` set on failure.
  bool run(Bytes& out, std::string& message);

 private:
  uint32_t pixel(int32_t x, int32_t y) const {
    if (x < 0 || y < 0) return 0;
    return image_.pixels[static_cast<size_t>(y) * width_ + x] & mask_;
  }
  // Residuals of one block in band order for a predictor (false: median, true: average).
  void residuals(int32_t x0, int32_t y0, int w, int h, bool average, int block,
                 uint32_t* out) const;

  const ImageRecord& image_;
  int colours_;
  int32_t width_;
  int32_t height_;
  uint32_t mask_ = 0;
};

void Tlg6Encoder::residuals(int32_t x0, int32_t y0, int w, int h, bool average, int block,
                            uint32_t* out) const {
  for (int s = 0; s < h; ++s) {
    const int32_t y = y0 + ((block & 1) ? h - 1 - s : s);
    for (int j = 0; j < w; ++j) {
      const int32_t x = x0 + ((y & 1) ? w - 1 - j : j);
      const uint32_t value = pixel(x, y);
      const uint32_t left = pixel(x - 1, y);
      const uint32_t above = pixel(x, y - 1);
      const uint32_t upperLeft = pixel(x - 1, y - 1);
      uint32_t residual = 0;
      for (int b = 0; b < 32; b += 8) {
        const int l = (left >> b) & 0xFF, a = (above >> b) & 0xFF, c = (upperLeft >> b) & 0xFF;
        int p;
        if (average) {
          p = (l + a + 1) >> 1;
        } else {
          const int hi = std::max(l, a), lo = std::min(l, a);
          p = c >= hi ? lo : c <= lo ? hi : l + a - c;
        }
        residual |= static_cast<uint32_t>(static_cast<uint8_t>(((value >> b) & 0xFF) - p)) << b;
      }
      *out++ = residual;
    }
  }
}

bool Tlg6Encoder::run(Bytes& out, std::string& message) {
  mask_ = channelMask(colours_);
  const int64_t bands = (height_ + kBandHeight - 1) / kBandHeight;
  const int64_t blocksPerBand = (width_ + kBlockWidth - 1) / kBlockWidth;
  const size_t bandValues = static_cast<size_t>(width_) * kBandHeight;
  const char* kNoMemory = "SaveTLG6: Insufficient memory";

  Bytes filters, staging, bits, bandChannels;
  if (!filters.reserve(static_cast<size_t>(bands * blocksPerBand) + 16) ||
      !bandChannels.reserve(bandValues * 4)) {
    message = kNoMemory;
    return false;
  }
  int8_t* channel[4];
  for (int c = 0; c < 4; ++c) {
    channel[c] = reinterpret_cast<int8_t*>(bandChannels.data() + c * bandValues);
  }
  uint32_t residual[2][kBandHeight * kBlockWidth];
  int8_t coded[3][kBandHeight * kBlockWidth];
  uint64_t maxBits = 0;
  size_t filterCount = 0;

  for (int64_t band = 0; band < bands; ++band) {
    const int32_t y0 = static_cast<int32_t>(band * kBandHeight);
    const int h = std::min<int32_t>(kBandHeight, height_ - y0);
    size_t appended = 0;
    for (int block = 0; block < blocksPerBand; ++block) {
      const int32_t x0 = block * kBlockWidth;
      const int w = std::min<int32_t>(kBlockWidth, width_ - x0);
      const int count = w * h;
      int bestTransform[2] = {0, 0};
      uint32_t bestCost[2] = {0, 0};
      for (int predictor = 0; predictor < 2; ++predictor) {
        residuals(x0, y0, w, h, predictor == 1, block, residual[predictor]);
        if (colours_ < 3) continue;
        uint32_t best = UINT32_MAX;
        for (int t = 0; t < 16; ++t) {
          for (int i = 0; i < count; ++i) {
            const uint32_t v = invertTransform(t, residual[predictor][i]);
            for (int c = 0; c < 3; ++c) coded[c][i] = static_cast<int8_t>(v >> (8 * c));
          }
          uint32_t cost = 0;
          for (int c = 0; c < 3 && cost <= best; ++c) {
            cost += estimateBits(coded[c], count, best);
          }
          if (cost < best) {
            best = cost;
            bestTransform[predictor] = t;
          }
        }
        bestCost[predictor] = best;
      }
      const int predictor = bestCost[1] <= bestCost[0] ? 1 : 0;
      const int transform = bestTransform[predictor];
      for (int i = 0; i < count; ++i) {
        const uint32_t v = invertTransform(transform, residual[predictor][i]);
        for (int c = 0; c < colours_; ++c)
          channel[c][appended + i] = static_cast<int8_t>(v >> (8 * c));
      }
      appended += count;
      filters.data()[filterCount++] = static_cast<uint8_t>(transform * 2 + predictor);
    }
    for (int c = 0; c < colours_; ++c) {
      uint64_t bitCount;
      if (!golombEncode(channel[c], static_cast<uint32_t>(appended), bits, bitCount)) {
        message = kNoMemory;
        return false;
      }
      if (bitCount > kMaxBandBits) {
        message = "SaveTLG6: Too large bit length (given image may be too large)";
        return false;
      }
      maxBits = std::max(maxBits, bitCount);
      if (!staging.append32(static_cast<uint32_t>(bitCount)) ||
          !staging.append(bits.data(), bits.size())) {
        message = kNoMemory;
        return false;
      }
    }
  }

  // The filter types, packed by a compressor whose window has been primed like the decoder's.
  SlideCompressor* compressor = primedCompressor();
  Bytes packed;
  if (!compressor || !packed.reserve(filterCount + filterCount / 8 + 16)) {
    message = kNoMemory;
    return false;
  }
  const size_t packedLength = compressor->encode(filters.data(), filterCount, packed.data());

  const uint8_t header[4] = {static_cast<uint8_t>(colours_), 0, 0, 0};
  if (!out.append(kTlg6Signature, kSignatureSize) || !out.append(header, 4) ||
      !out.append32(width_) || !out.append32(height_) ||
      !out.append32(static_cast<uint32_t>(maxBits)) ||
      !out.append32(static_cast<uint32_t>(packedLength)) ||
      !out.append(packed.data(), packedLength) || !out.append(staging.data(), staging.size())) {
    message = kNoMemory;
    return false;
  }
  return true;
}

// --- [tlg0] --------------------------------------------------------------------------------------
bool appendTags(const ImageRecord& image, Bytes& out) {
  const size_t nameLength = strnlen(image.name, sizeof image.name);  // a full field has no NUL
  Bytes tags;
  auto number = [&](uint8_t key, int32_t value) {
    const uint8_t entry[4] = {'1', ':', key, '='};
    return tags.append(entry, 4) && tags.append("4:", 2) &&
           tags.append32(static_cast<uint32_t>(value)) && tags.append(",", 1);
  };
  const std::string length = std::to_string(nameLength);
  const uint8_t nameKey[4] = {'1', ':', 0x01, '='};
  if (!number(0x02, image.offsetX) || !number(0x03, image.offsetY) || !number(0x04, image.mode) ||
      !tags.append(nameKey, 4) || !tags.append(length.data(), length.size()) ||
      !tags.append(":", 1) || !tags.append(image.name, nameLength)) {
    return false;
  }
  return out.append("tags", 4) && out.append32(static_cast<uint32_t>(tags.size())) &&
         out.append(tags.data(), tags.size());
}

// Encodes into `out`; false with `message` set.
bool encode(ImageRecord* image, int32_t bits, int32_t variant, Bytes& out, std::string& message) {
  const char* kNoMemory =
      variant ? "SaveTLG6: Insufficient memory" : "SaveTLG5: Insufficient memory";
  if (image == nullptr || image->pixels == nullptr || image->width <= 0 || image->height <= 0) {
    message = "TLG: image record is empty";
    return false;
  }
  if (bits == 0) bits = image->bits;
  if (bits != 8 && bits != 24 && bits != 32) {
    message = variant ? "SaveTLG6: Unsupported Color Type" : "SaveTLG5: Unsupported Color Type";
    return false;
  }
  const int colours = bits / 8;
  const bool wrap = codec::hasMetadata(image);
  if (wrap) {
    // The name is written with the extension "tlg", and the record keeps the new name.
    const size_t length = strnlen(image->name, sizeof image->name);
    if (length >= 3) std::memcpy(image->name + length - 3, "tlg", 3);
    if (!out.append(kTlg0Signature, kSignatureSize) || !out.append32(0)) {
      message = kNoMemory;
      return false;
    }
  }
  const size_t streamStart = out.size();
  if (variant) {
    if (!Tlg6Encoder(*image, colours).run(out, message)) return false;
  } else if (!encodeTlg5(*image, colours, out)) {
    message = kNoMemory;
    return false;
  }
  if (wrap) {
    out.patch32(kSignatureSize, static_cast<uint32_t>(out.size() - streamStart));
    if (!appendTags(*image, out)) {
      message = kNoMemory;
      return false;
    }
  }
  // Readers refuse files under 48 bytes, which the smallest pictures would be; the decoders stop
  // at the end of the stream, so zeros after it make them readable.
  constexpr size_t kSmallestFile = 48;
  if (out.size() < kSmallestFile) {
    const uint8_t zeros[kSmallestFile] = {};
    if (!out.append(zeros, kSmallestFile - out.size())) {
      message = kNoMemory;
      return false;
    }
  }
  return true;
}

}  // namespace

bool encodeImage(ImageRecord* image, int32_t bits, int32_t variant, std::string& out,
                 std::string& message) {
  Bytes bytes;
  if (!encode(image, bits, variant, bytes, message)) return false;
  out.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return true;
}

// --- [save] --------------------------------------------------------------------------------------
int saveImage(std::string_view fileName, ImageRecord* image, int32_t bits, int32_t variant) {
  if (image == nullptr || image->pixels == nullptr || image->width <= 0 || image->height <= 0) {
    codec::printNamed("TLG", fileName, TSU_SJIS("画像データが空です"));
    return 0;
  }
  Bytes bytes;
  std::string message;
  if (!encode(image, bits, variant, bytes, message)) {
    console().write(message + "\n");
    return 0;
  }
  // No half-written picture stays behind.
  if (!codec::writeWholeFile(fileName, bytes.data(), bytes.size(), nullptr, 0,
                             codec::FailedFile::Remove)) {
    codec::printNamed("TLG", fileName, TSU_SJIS("画像を保存出来ませんでした"));
    return 0;
  }
  return 1;
}

}  // namespace tsumugi::tlg
