// TLG decoding: the TLG0 wrapper and its tags, TLG5 and TLG6.
//
// Index:
//   [buffers]  aligned work buffers that report a failed allocation
//   [tlg0]     the wrapper and its "tags" chunk
//   [tlg5]     blocks of LZSS-packed channels and the row composition
//   [tlg6]     the filter types, the band table, Golomb decoding and row reconstruction; with two
//              threads, bands are Golomb-decoded on both while the calling thread rebuilds rows
//   [entry]    loadHeader and loadImage
//
// Every length read from the data is checked in 64 bits against what is left of the data and
// against the picture before it is used; work buffers are sized from the picture.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "image/codec.h"
#include "image/tlg_internal.h"

namespace tsumugi::tlg {

namespace {

// --- [buffers] -----------------------------------------------------------------------------------
class Buffer {
 public:
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() { std::free(data_); }
  // `size` bytes, 16-byte aligned, contents undefined; false when memory runs out.
  bool allocate(uint64_t size) {
    std::free(data_);
    data_ = nullptr;
    if (size > (uint64_t{1} << 40)) return false;
    const size_t rounded = (static_cast<size_t>(size) + 15) & ~size_t{15};
    data_ = static_cast<uint8_t*>(std::aligned_alloc(16, rounded ? rounded : 16));
    return data_ != nullptr;
  }
  uint8_t* data() const { return data_; }

 private:
  uint8_t* data_ = nullptr;
};

ImageRecord* emptyRecord() {
  return new (std::nothrow) ImageRecord{};
}

bool startsWith(const uint8_t* data, size_t size, const char* signature) {
  return size >= kSignatureSize && std::memcmp(data, signature, kSignatureSize) == 0;
}

int decodeThreads(const DecodeOptions& options, int64_t pixels) {
  if (options.threads > 0) return std::min(options.threads, 2);
  // Small pictures stay on one thread: a thread's start and hand-overs cost tens of
  // microseconds.
  if (pixels < 256 * 1024) return 1;
  return std::thread::hardware_concurrency() >= 2 ? 2 : 1;
}

// --- [tlg0] --------------------------------------------------------------------------------------
// Decimal digits at text[i...]; the value is capped so that it stays a length nothing can hold.
uint64_t parseLength(const uint8_t* text, size_t size, size_t& i) {
  uint64_t value = 0;
  while (i < size && text[i] >= '0' && text[i] <= '9') {
    value = std::min<uint64_t>(value * 10 + (text[i] - '0'), uint64_t{1} << 40);
    ++i;
  }
  return value;
}

void storeTag(ImageRecord& image, const uint8_t* key, uint64_t keyLength, const uint8_t* value,
              uint64_t valueLength) {
  if (keyLength != 1) return;
  auto int32At = [&](int32_t& field) {
    if (valueLength >= 4) field = static_cast<int32_t>(codec::le32(value));
  };
  switch (key[0]) {
    case 0x01:
      codec::setName(&image, std::string_view(reinterpret_cast<const char*>(value), valueLength));
      break;
    case 0x02:
      int32At(image.offsetX);
      break;
    case 0x03:
      int32At(image.offsetY);
      break;
    case 0x04:
      int32At(image.mode);
      break;
    default:
      break;  // other keys are not the engine's
  }
}

// Entries: key length, one character, the key, one character, value length, one character, the
// value, one character. The separators are not checked; an entry that runs past the chunk ends
// the walk.
void readTags(ImageRecord& image, const uint8_t* text, size_t size) {
  size_t i = 0;
  while (i < size) {
    const uint64_t keyLength = parseLength(text, size, i);
    ++i;
    if (i > size || keyLength > size - i) return;
    const uint8_t* key = text + i;
    i += keyLength + 1;
    if (i > size) return;
    const uint64_t valueLength = parseLength(text, size, i);
    ++i;
    if (i > size || valueLength > size - i) return;
    const uint8_t* value = text + i;
    i += valueLength + 1;
    storeTag(image, key, keyLength, value, valueLength);
  }
}

// Chunks from `offset`: a four-character id, a 32-bit length, the data; until fewer than 4 bytes
// are left. A chunk longer than what is left is cut to it.
void readChunks(ImageRecord& image, const uint8_t* data, size_t size, uint64_t offset) {
  while (offset <= size && size - offset >= 4) {
    const uint8_t* id = data + offset;
    offset += 4;
    if (size - offset < 4) return;
    const uint64_t length = codec::le32(data + offset);
    offset += 4;
    const size_t available = static_cast<size_t>(std::min<uint64_t>(length, size - offset));
    if (std::memcmp(id, "tags", 4) == 0) readTags(image, data + offset, available);
    offset += length;
  }
}

// --- [tlg5] --------------------------------------------------------------------------------------
// The LZSS window is shared by all compressed entries in file order. Each block's compressed
// entries are unpacked one after another into a straight buffer that begins with the 4096 bytes
// of output before them (the window, see lzssDecode); stored entries are used where they lie.
class Tlg5Decoder {
 public:
  Tlg5Decoder(const uint8_t* data, size_t size, const DecodeOptions& options)
      : data_(data), size_(size), options_(options) {}
  ImageRecord* run();

 private:
  bool decodeBlocks(ImageRecord& image);

  const uint8_t* data_;
  size_t size_;
  DecodeOptions options_;
  int colours_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  uint64_t blockHeight_ = 0;
  uint64_t position_ = 0;
  uint64_t channelCapacity_ = 0;
  Buffer history_;
};

ImageRecord* Tlg5Decoder::run() {
  if (size_ < 24) return nullptr;
  colours_ = data_[11];
  if (colours_ != 1 && colours_ != 3 && colours_ != 4) return emptyRecord();
  width_ = static_cast<int32_t>(codec::le32(data_ + 12));
  height_ = static_cast<int32_t>(codec::le32(data_ + 16));
  blockHeight_ = codec::le32(data_ + 20);
  if (!codec::sizeAllowed(width_, height_) || blockHeight_ == 0) return nullptr;
  const uint64_t blockCount = (static_cast<uint64_t>(height_) + blockHeight_ - 1) / blockHeight_;
  position_ = 24 + 4 * blockCount;  // the block-length table is not needed
  if (position_ > size_) return nullptr;
  // A channel entry unpacks to width x rows bytes; one channel's room holds a whole block (as
  // many rows as the block height, or the picture, allows).
  channelCapacity_ = static_cast<uint64_t>(width_) * std::min<uint64_t>(blockHeight_, height_);
  if (!history_.allocate(kWindowSize + colours_ * channelCapacity_ + kLzssSlack)) return nullptr;
  std::memset(history_.data(), 0, kWindowSize);  // the window starts zero-filled
  ImageRecord* image = createImage(width_, height_, colours_ * 8);
  if (image != nullptr && !decodeBlocks(*image)) freeImage(&image);
  return image;
}

bool Tlg5Decoder::decodeBlocks(ImageRecord& image) {
  const Kernels& kernels = kernelsFor(options_.simd);
  uint8_t* const history = history_.data();
  const uint64_t width = static_cast<uint64_t>(width_);
  uint32_t windowPosition = 0;
  for (uint64_t y0 = 0; y0 < static_cast<uint64_t>(height_); y0 += blockHeight_) {
    const uint64_t rows = std::min<uint64_t>(blockHeight_, height_ - y0);
    const uint64_t need = width * rows;
    const uint8_t* channels[4] = {};
    uint64_t unpacked = 0;  // compressed output of this block so far
    for (int c = 0; c < colours_; ++c) {
      if (size_ - position_ < 5) return false;
      const uint8_t mark = data_[position_];
      const uint64_t length = codec::le32(data_ + position_ + 1);
      position_ += 5;
      if (length > size_ - position_) return false;
      if (mark == 0) {
        uint8_t* out = history + kWindowSize + unpacked;
        const int64_t produced =
            lzssDecode(data_ + position_, length, out, channelCapacity_, windowPosition);
        if (produced < 0 || static_cast<uint64_t>(produced) < need) return false;
        channels[c] = out;
        unpacked += produced;
      } else {
        if (length < need) return false;
        channels[c] = data_ + position_;
      }
      position_ += length;
    }
    for (uint64_t r = 0; r < rows; ++r) {
      const uint64_t y = y0 + r;
      const uint8_t* rowChannels[4] = {};
      for (int c = 0; c < colours_; ++c) rowChannels[c] = channels[c] + r * width;
      uint32_t* out = image.pixels + y * width;
      kernels.tlg5Row(out, y == 0 ? nullptr : out - width, rowChannels, width_, colours_);
    }
    // The window for the next block: the last 4096 bytes of compressed output.
    std::memmove(history, history + unpacked, kWindowSize);
  }
  return true;
}

// --- [tlg6] --------------------------------------------------------------------------------------
struct ChannelEntry {
  uint64_t offset;  // of the coded bytes
  uint64_t bytes;
  bool golomb;  // coding method 0
};

class Tlg6Decoder {
 public:
  Tlg6Decoder(const uint8_t* data, size_t size, const DecodeOptions& options)
      : data_(data), size_(size), options_(options) {}
  ImageRecord* run();

 private:
  // Bands are Golomb-decoded a group at a time (the unit of work handed between threads); a
  // group's planes make one slot.
  static constexpr int kGroupBands = 4;
  static constexpr int kStreamsPerGroup = kGroupBands * 4;
  static constexpr int kSlots = 4;  // groups in flight with two threads

  uint8_t* plane(int slot, int bandInGroup, int channel) const {
    return planes_.data() +
           ((static_cast<size_t>(slot) * groupBands_ + bandInGroup) * 4 + channel) * planeStride_;
  }
  // Golomb-decodes a group of bands into the planes of `slot`. `tails` (kStreamsPerGroup per
  // thread) hold copies of streams that end too near the end of the data for the reader.
  bool decodeGroup(int64_t group, int slot, Buffer* tails);
  void rebuildGroup(int64_t group, int slot);
  bool decodeSerial();
  bool decodeTwoThreads();

  const uint8_t* data_;
  size_t size_;
  DecodeOptions options_;
  int colours_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int64_t bands_ = 0;
  int64_t groups_ = 0;
  int64_t blocksPerBand_ = 0;
  int groupBands_ = 0;  // bands in a group: kGroupBands, or fewer in a short picture
  size_t planeStride_ = 0;
  uint32_t initial_ = 0;
  Buffer filters_;
  Buffer planes_;
  Buffer zeros_;
  Buffer initialRow_;
  Buffer scratch_;                           // the row kernel's, on the thread that rebuilds
  std::unique_ptr<ChannelEntry[]> entries_;  // bands x colours
  ImageRecord* image_ = nullptr;
  const Kernels* kernels_ = nullptr;
};

ImageRecord* Tlg6Decoder::run() {
  if (size_ < 31) return nullptr;
  colours_ = data_[11];
  if ((colours_ != 1 && colours_ != 3 && colours_ != 4) || data_[12] || data_[13] || data_[14]) {
    return emptyRecord();
  }
  width_ = static_cast<int32_t>(codec::le32(data_ + 15));
  height_ = static_cast<int32_t>(codec::le32(data_ + 19));
  const uint64_t maxBits = codec::le32(data_ + 23);
  const uint64_t filterLength = codec::le32(data_ + 27);
  if (!codec::sizeAllowed(width_, height_)) return nullptr;
  bands_ = (height_ + kBandHeight - 1) / kBandHeight;
  groupBands_ = static_cast<int>(std::min<int64_t>(kGroupBands, bands_));
  groups_ = (bands_ + groupBands_ - 1) / groupBands_;
  blocksPerBand_ = (width_ + kBlockWidth - 1) / kBlockWidth;
  if (filterLength > size_ - 31) return nullptr;

  // Filter types: LZSS from the prepared window, one per block, each 0..31.
  const uint64_t filterCount = static_cast<uint64_t>(bands_) * blocksPerBand_;
  if (!filters_.allocate(kWindowSize + filterCount + kLzssSlack)) return nullptr;
  fillFilterTypeWindow(filters_.data());
  uint32_t windowPosition = 0;
  const int64_t produced = lzssDecode(data_ + 31, filterLength, filters_.data() + kWindowSize,
                                      filterCount, windowPosition);
  if (produced != static_cast<int64_t>(filterCount)) return nullptr;
  const uint8_t* filters = filters_.data() + kWindowSize;
  for (uint64_t i = 0; i < filterCount; ++i) {
    if (filters[i] > 31) return nullptr;
  }

  // The band table: where each channel's bits lie. No channel may hold more bits than the
  // header's maximum, nor run past the data.
  entries_.reset(new (std::nothrow) ChannelEntry[bands_ * colours_]);
  if (!entries_) return nullptr;
  uint64_t position = 31 + filterLength;
  for (int64_t i = 0; i < bands_ * colours_; ++i) {
    if (size_ - position < 4) return nullptr;
    const uint32_t word = codec::le32(data_ + position);
    position += 4;
    const uint64_t bits = word & 0x3FFFFFFF;
    const uint64_t bytes = (bits + 7) / 8;
    if (bits > maxBits || bytes > size_ - position) return nullptr;
    entries_[i] = {position, bytes, (word >> 30) == 0};
    position += bytes;
  }

  // A plane holds one band's values of a channel; the 16 bytes after them are read, not used.
  planeStride_ = static_cast<size_t>(width_) * std::min(kBandHeight, height_) + 16;
  initial_ = colours_ == 3 ? 0xFF000000u : 0;
  if (!zeros_.allocate(planeStride_) || !initialRow_.allocate((width_ + 8) * uint64_t{4}) ||
      !scratch_.allocate(tlg6BandScratchSize(width_))) {
    return nullptr;
  }
  std::memset(zeros_.data(), 0, planeStride_);
  auto* initialRow = reinterpret_cast<uint32_t*>(initialRow_.data());
  for (int32_t x = 0; x < width_ + 8; ++x) initialRow[x] = initial_;
  kernels_ = &kernelsFor(options_.simd);

  image_ = createImage(width_, height_, colours_ * 8);
  if (image_ == nullptr) return nullptr;
  const bool twoThreads = decodeThreads(options_, int64_t{width_} * height_) > 1 && groups_ >= 2;
  if (!(twoThreads ? decodeTwoThreads() : decodeSerial())) freeImage(&image_);
  return image_;
}

bool Tlg6Decoder::decodeGroup(int64_t group, int slot, Buffer* tails) {
  GolombStream streams[kStreamsPerGroup];
  int count = 0;
  int copies = 0;
  for (int b = 0; b < groupBands_; ++b) {
    const int64_t band = group * groupBands_ + b;
    if (band >= bands_) break;
    const int height =
        static_cast<int>(std::min<int64_t>(kBandHeight, height_ - band * kBandHeight));
    const uint32_t values = static_cast<uint32_t>(width_) * height;
    for (int c = 0; c < colours_; ++c) {
      const ChannelEntry& e = entries_[band * colours_ + c];
      uint8_t* out = plane(slot, b, c);
      if (!e.golomb) {
        std::memset(out, 0, values);  // another coding method: the values are not decoded
        continue;
      }
      const uint8_t* bits = data_ + e.offset;
      if (size_ - e.offset - e.bytes < 16) {  // the reader needs 16 bytes past the stream
        Buffer& tail = tails[copies++];
        if (!tail.allocate(e.bytes + 16)) return false;
        std::memcpy(tail.data(), bits, e.bytes);
        std::memset(tail.data() + e.bytes, 0, 16);
        bits = tail.data();
      }
      streams[count++] = {bits, e.bytes, out, values};
    }
  }
  return kernels_->golomb(streams, count);
}

void Tlg6Decoder::rebuildGroup(int64_t group, int slot) {
  const auto* initialRow = reinterpret_cast<const uint32_t*>(initialRow_.data());
  for (int b = 0; b < groupBands_; ++b) {
    const int64_t band = group * groupBands_ + b;
    if (band >= bands_) return;
    const int64_t y0 = band * kBandHeight;
    const int height = static_cast<int>(std::min<int64_t>(kBandHeight, height_ - y0));
    Tlg6Band view;
    for (int c = 0; c < 4; ++c) view.planes[c] = c < colours_ ? plane(slot, b, c) : zeros_.data();
    view.filters = filters_.data() + kWindowSize + band * blocksPerBand_;
    view.width = width_;
    view.height = height;
    uint32_t* out = image_->pixels + y0 * width_;
    kernels_->tlg6Band(out, y0 == 0 ? initialRow : out - width_, view, initial_, scratch_.data());
    if (colours_ == 1) {  // only byte 0 is coded; the picture is grey
      for (int64_t i = 0; i < int64_t{height} * width_; ++i) {
        out[i] = 0xFF000000u | (out[i] & 0xFF) * 0x010101u;
      }
    }
  }
}

bool Tlg6Decoder::decodeSerial() {
  Buffer tails[kStreamsPerGroup];
  if (!planes_.allocate(planeStride_ * 4 * groupBands_)) return false;
  for (int64_t group = 0; group < groups_; ++group) {
    if (!decodeGroup(group, 0, tails)) return false;
    rebuildGroup(group, 0);
  }
  return true;
}

// Two threads: groups of bands are Golomb-decoded in any order by both threads into a ring of
// slots, and the calling thread rebuilds them in order (each band's rows need the row above). A
// group may be decoded once the group that used its slot before has been rebuilt. Whenever the
// next group to rebuild is not ready, the calling thread decodes the next free group itself if
// its slot is free.
bool Tlg6Decoder::decodeTwoThreads() {
  if (!planes_.allocate(planeStride_ * 4 * groupBands_ * kSlots)) return false;
  enum : uint8_t { kPending, kDecoded, kFailed };
  std::unique_ptr<std::atomic<uint8_t>[]> state(new (std::nothrow) std::atomic<uint8_t>[groups_]());
  if (!state) return false;
  std::atomic<int64_t> nextToDecode{0};
  std::atomic<int64_t> rebuilt{0};
  std::atomic<bool> stop{false};
  Buffer helperTails[kStreamsPerGroup];
  Buffer ownTails[kStreamsPerGroup];

  auto decode = [&](int64_t group, Buffer* tails) {
    const bool ok = decodeGroup(group, static_cast<int>(group % kSlots), tails);
    state[group].store(ok ? kDecoded : kFailed, std::memory_order_release);
    state[group].notify_one();
    return ok;
  };
  auto helper = [&] {
    for (;;) {
      const int64_t group = nextToDecode.fetch_add(1);
      if (group >= groups_) return;
      int64_t done;
      while ((done = rebuilt.load(std::memory_order_acquire)) <= group - kSlots) {
        rebuilt.wait(done);
      }
      if (stop.load() || !decode(group, helperTails)) return;
    }
  };

  std::thread thread;
  try {
    thread = std::thread(helper);
  } catch (...) {
    return decodeSerial();  // no second thread to be had
  }

  bool ok = true;
  for (int64_t group = 0; group < groups_; ++group) {
    uint8_t s;
    while ((s = state[group].load(std::memory_order_acquire)) == kPending) {
      int64_t next = nextToDecode.load();
      if (next < groups_ && next < group + kSlots &&
          nextToDecode.compare_exchange_strong(next, next + 1)) {
        decode(next, ownTails);
        continue;
      }
      state[group].wait(kPending);
    }
    if (s == kFailed) {
      ok = false;
      break;
    }
    rebuildGroup(group, static_cast<int>(group % kSlots));
    rebuilt.store(group + 1, std::memory_order_release);
    rebuilt.notify_one();
  }
  if (!ok) {  // wake the helper wherever it waits; it stops at its next group
    stop.store(true);
    rebuilt.store(INT64_MAX / 2, std::memory_order_release);
    rebuilt.notify_all();
  }
  thread.join();
  return ok;
}

}  // namespace

// --- [entry] -------------------------------------------------------------------------------------
bool loadHeader(const uint8_t* data, size_t size, int32_t* width, int32_t* height, int32_t* bits) {
  if (data == nullptr) return false;
  if (startsWith(data, size, kTlg0Signature)) {
    if (size < 15) return false;
    data += 15;
    size -= 15;
  }
  if (startsWith(data, size, kTlg6Signature) && size >= 23) {
    *width = static_cast<int32_t>(codec::le32(data + 15));
    *height = static_cast<int32_t>(codec::le32(data + 19));
    *bits = data[11] * 8;
    return true;
  }
  if (startsWith(data, size, kTlg5Signature) && size >= 20) {
    *width = static_cast<int32_t>(codec::le32(data + 12));
    *height = static_cast<int32_t>(codec::le32(data + 16));
    *bits = data[11] * 8;
    return true;
  }
  return false;
}

ImageRecord* loadImage(const uint8_t* data, size_t size) {
  return loadImage(data, size, DecodeOptions{});
}

ImageRecord* loadImage(const uint8_t* data, size_t size, const DecodeOptions& options) {
  if (data == nullptr || size < 48) return nullptr;
  const uint8_t* stream = data;
  size_t streamSize = size;
  const bool wrapped = startsWith(data, size, kTlg0Signature);
  if (wrapped) {
    stream = data + 15;
    streamSize = size - 15;
  }
  ImageRecord* image;
  if (startsWith(stream, streamSize, kTlg5Signature)) {
    image = Tlg5Decoder(stream, streamSize, options).run();
  } else if (startsWith(stream, streamSize, kTlg6Signature)) {
    image = Tlg6Decoder(stream, streamSize, options).run();
  } else {
    image = emptyRecord();
  }
  if (image != nullptr && wrapped)
    readChunks(*image, data, size, 15 + uint64_t{codec::le32(data + 11)});
  return image;
}

}  // namespace tsumugi::tlg
