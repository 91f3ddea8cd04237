// Archives and file loading.
//
// Every size and offset read from a file is checked in 64 bits against the real length of the
// file before any read or allocation, so a lying index can make a load fail but never read past
// a buffer or ask for an absurd block.
#include "persist/archive.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "core/convert/convert.h"
#include "core/runtime/error.h"

namespace tsumugi {

namespace {

// The merged index of every arcN.dat that loaded; openFileWith consults it only once
// g_archivesPresent has been set by a successful read.
ArchiveIndex g_archives;
bool g_archivesPresent = false;
// The process-wide load buffer; growBuffer tracks its size in g_sharedCapacity whenever the buffer
// passed is &g_shared, ignoring the capacity pointer, which is why growSharedBuffer can pass null.
uint8_t* g_shared = nullptr;
uint32_t g_sharedCapacity = 0;

// The largest data file loadDataZlib accepts.
constexpr uint64_t kMaxDataFile = 1048576;

// aligned_alloc needs a size that is a multiple of the alignment, so sizes round up to 16: 17
// becomes 32, and 0 becomes 16. Sizes above UINT32_MAX give null.
uint8_t* alignedBlock(uint64_t size) {
  if (size > UINT32_MAX) return nullptr;
  size_t rounded = (static_cast<size_t>(size) + 15) & ~static_cast<size_t>(15);
  return static_cast<uint8_t*>(std::aligned_alloc(16, rounded ? rounded : 16));
}

// Grows a caller's buffer (or the shared one) to `required` bytes. False when memory runs out.
bool growBuffer(uint8_t** buffer, uint32_t* capacity, uint64_t required) {
  // An existing block big enough is kept; otherwise it is freed and a fresh one allocated, so old
  // contents are not carried over. On failure the buffer is null and the capacity 0; on success
  // the capacity records the requested size, not the rounded one.
  bool shared = buffer == &g_shared;
  uint32_t& cap = shared ? g_sharedCapacity : *capacity;
  if (*buffer && cap >= required) return true;
  std::free(*buffer);
  *buffer = alignedBlock(required);
  cap = *buffer ? static_cast<uint32_t>(required) : 0;
  return *buffer != nullptr;
}

// Steps by character length so the second byte of a two-byte character is never taken for ':'.
bool hasDriveColon(std::string_view path) {
  for (size_t i = 0; i < path.size(); i += sjis::charLength(path, i)) {
    if (path[i] == ':') return true;
  }
  return false;
}

}  // namespace

bool ArchiveIndex::read(const std::string& archivePath, std::string& reason, bool& missing) {
  missing = false;
  auto file = fs::File::open(archivePath, "rb");
  if (!file) {
    missing = fs::lastErrorIsNotFound();
    reason = fs::lastErrorText();
    return false;
  }
  uint64_t fileSize = file->size();
  std::string head(8, '\0');
  // A file shorter than 8 bytes leaves head shorter, and readArchiveCount decides whether that is
  // enough.
  head.resize(file->read(head.data(), head.size()));
  ArchiveForm form;
  uint32_t count = 0;
  if (!readArchiveCount(head, form, count)) {
    reason = TSU_SJIS("アーカイブの目録が壊れています");
    return false;
  }
  uint64_t indexSize = archiveIndexSize(form, count);
  // Checked before the resize below, so a lying count cannot allocate more than the file could
  // hold.
  if (indexSize > fileSize) {
    reason = TSU_SJIS("アーカイブの目録が壊れています");
    return false;
  }
  head.resize(indexSize);
  if (indexSize > 8) {
    file->seek(8);
    if (file->read(head.data() + 8, indexSize - 8) != indexSize - 8) {
      reason = fs::lastErrorText();
      return false;
    }
  }
  std::vector<ArchiveIndexEntry> parsed;
  std::string why;
  if (!parseArchiveIndex(head, fileSize, parsed, form, why)) {
    reason = TSU_SJIS("アーカイブの目録が壊れています");
    return false;
  }
  for (const ArchiveIndexEntry& e : parsed) {
    // A later archive's entry for the same hash replaces the earlier one, while order_ records
    // each hash only at its first appearance.
    auto [it, added] = entries_.insert_or_assign(
        e.hash, ArchiveEntry{archivePath, e.flags, e.offset, e.storedSize, e.size});
    if (added) order_.push_back(e.hash);
  }
  return true;
}

const ArchiveEntry* ArchiveIndex::find(uint64_t hash) const {
  auto it = entries_.find(hash);
  return it == entries_.end() ? nullptr : &it->second;
}

ArchiveIndex& archiveIndex() {
  return g_archives;
}

// A separate index from g_archives; nothing in this file fills it.
ArchiveIndex& scriptIndex() {
  static ArchiveIndex index;
  return index;
}
bool archivesPresent() {
  return g_archivesPresent;
}

void loadArchives() {
  // arc0.dat to arc8.dat are read in turn, so a later number wins for a repeated hash; absent
  // files are skipped silently and any other failure is reported.
  for (int n = 0; n <= 8; ++n) {
    std::string path = "arc" + std::to_string(n) + ".dat";
    std::string reason;
    bool missing = false;
    if (g_archives.read(path, reason, missing)) {
      g_archivesPresent = true;
    } else if (!missing) {
      errord(path + " " + reason);
    }
  }
}

void releaseArchives() {
  g_archives.clear();
  g_archivesPresent = false;
}

namespace {

// Where a load's failures go: errorc on the main thread, a list for a worker.
using Reporter = std::function<void(const std::string&)>;

void reportToErrorc(const std::string& message) {
  errorc(message);
}

std::unique_ptr<fs::File> openFileWith(const char* path, uint32_t* size, uint64_t* hash,
                                       const ArchiveEntry** entryOut, const Reporter& report) {
  std::string_view p(path);
  uint64_t h = crc64(p);
  if (entryOut) *entryOut = nullptr;
  // Paths are looked up by their crc64, so the lookup is exact to the byte.
  const ArchiveEntry* entry = g_archivesPresent ? g_archives.find(h) : nullptr;
  if (entry) {
    auto file = fs::File::open(entry->archivePath, "rb");
    if (!file) {
      report(std::string(p) + " " + fs::lastErrorText() + "(openFile1)");
      return nullptr;
    }
    bool compressed = entry->flags & kMemberCompressed;
    // Uncompressed members store their offset and size XORed with keys derived from the path;
    // compressed members store them plain.
    uint64_t offset = entry->offset ^ (compressed ? 0 : rawOffsetKey(p));
    uint32_t stored = entry->storedSize ^ (compressed ? 0 : rawSizeKey(p));
    if (offset + stored > file->size() || !file->seek(offset)) {
      report(std::string(p) + " " + TSU_SJIS("アーカイブのデータが壊れています") + "(openFile2)");
      return nullptr;
    }
    // A zero *size on entry asks for the whole member or file; a non-zero one is left for the
    // caller's limit.
    if (*size == 0) *size = stored;
    if (hash) *hash = h;
    if (entryOut) *entryOut = entry;
    return file;
  }
  // Loose file: relative paths are relative to the game folder, which is the current folder,
  // so a path with a drive colon and any other path are both opened as given.
  auto file = fs::File::open(p, "rb");
  if (!file) {
    // Only the message gets the current folder prefixed; the open above used the path as given.
    std::string full = hasDriveColon(p) ? std::string(p) : fs::currentFolder() + std::string(p);
    report(full + " " + fs::lastErrorText() + "(openFile3)");
    return nullptr;
  }
  uint64_t length = file->size();
  if (*size == 0) {
    // The 4 GiB limit applies only when the whole file was asked for.
    if (length > UINT32_MAX) {
      report(std::string(p) + " " + TSU_SJIS("ファイルが大きすぎます") + "(openFile3)");
      return nullptr;
    }
    *size = static_cast<uint32_t>(length);
  }
  if (hash) *hash = 0;
  return file;
}

int loadFileWith(const char* path, uint8_t** buffer, uint32_t* size, uint32_t* capacity,
                 const Reporter& report) {
  std::string_view p(path);
  uint32_t requested = *size;
  uint32_t openSize = 0;  // the member's or file's own size
  uint64_t hash = 0;
  const ArchiveEntry* entry = nullptr;
  auto file = openFileWith(path, &openSize, &hash, &entry, report);
  if (!file) {
    report(std::string(p) + " " + fs::lastErrorText() + "(loadFile1)");
    return 0;
  }
  // The shared buffer's capacity lives in g_sharedCapacity, so the caller's capacity pointer is
  // not used for it.
  uint32_t* cap = buffer == &g_shared ? &g_sharedCapacity : capacity;
  const uint32_t capacityBefore = cap ? *cap : 0;
  // Every allocation or decode failure reports the step tag and the capacity before the load, then
  // zeroes the tracked capacity.
  auto fail = [&](const char* step) {
    report(std::string(p) + TSU_SJIS(" メモリを確保出来ませんでした") + step +
           std::to_string(capacityBefore));
    if (cap) *cap = 0;
    return 0;
  };

  // A compressed member is read whole into a temporary, the file is closed, and it is decoded into
  // a buffer of size + size / 8 + 12 bytes: a member of 800 bytes needs 912.
  if (entry && (entry->flags & kMemberCompressed)) {
    std::unique_ptr<uint8_t[]> stored(new (std::nothrow)
                                          uint8_t[entry->storedSize ? entry->storedSize : 1]);
    if (!stored) return fail("(loadFile3)");
    if (file->read(stored.get(), entry->storedSize) != entry->storedSize)
      return fail("(loadFile5)");
    file.reset();
    uint64_t required = uint64_t{entry->size} + entry->size / 8 + 12;
    if (!growBuffer(buffer, capacity, required)) return fail("(loadFile4)");
    const MemberCoding coding{.flags = entry->flags,
                              .key = static_cast<uint32_t>(hash),
                              .path = p,
                              .storedSize = entry->storedSize,
                              .size = entry->size};
    DecodedMember decoded =
        decodeMember(coding, {stored.get(), entry->storedSize}, {*buffer, required});
    if (decoded.result != MemberResult::Ok) return fail("(loadFile5)");
    // The whole member is always decoded here; *size is set only when the caller asked for the
    // whole member.
    if (requested == 0) *size = entry->size;
    return 1;
  }

  // A non-zero size on entry limits the read; it never reads past the member or the file.
  uint32_t length = requested ? std::min(requested, openSize) : openSize;
  if (!growBuffer(buffer, capacity, length)) return fail("(loadFile2)");
  if (file->read(*buffer, length) != length) {
    report(std::string(p) + " " + TSU_SJIS("ファイルを最後まで読めませんでした") + "(loadFile2)");
    return 0;
  }
  file.reset();
  if (entry) {
    // A shortened read is the start of the member and unscrambles with the member's own size.
    const MemberCoding coding{
        .flags = entry->flags, .key = 0, .path = p, .storedSize = openSize, .size = entry->size};
    // A decode failure here is reported with the same message as a short read.
    if (decodeMember(coding, {*buffer, length}, {}).result != MemberResult::Ok) {
      report(std::string(p) + " " + TSU_SJIS("ファイルを最後まで読めませんでした") + "(loadFile2)");
      return 0;
    }
  }
  *size = length;
  return 1;
}

}  // namespace

std::unique_ptr<fs::File> openFile(const char* path, uint32_t* size, uint64_t* hash,
                                   const ArchiveEntry** entryOut) {
  return openFileWith(path, size, hash, entryOut, reportToErrorc);
}

int loadFile(const char* path, uint8_t** buffer, uint32_t* size, uint32_t* capacity) {
  return loadFileWith(path, buffer, size, capacity, reportToErrorc);
}

int loadFileQuietly(const char* path, uint8_t** buffer, uint32_t* size, uint32_t* capacity,
                    std::vector<std::string>& reports) {
  return loadFileWith(path, buffer, size, capacity,
                      [&](const std::string& message) { reports.push_back(message); });
}

// Returning references lets callers pass &sharedBuffer() to loadFile, which is what switches
// loadFileWith and growBuffer to the shared capacity.
uint8_t*& sharedBuffer() {
  return g_shared;
}
uint32_t& sharedBufferCapacity() {
  return g_sharedCapacity;
}
bool growSharedBuffer(uint64_t size) {
  return growBuffer(&g_shared, nullptr, size);
}
// Pairs with the aligned_alloc in alignedBlock, so load buffers are released with std::free.
void freeLoadBuffer(uint8_t* buffer) {
  std::free(buffer);
}

// Loads the whole file into a temporary buffer and copies it into out; the buffer is freed on both
// paths.
bool loadFileToString(std::string_view path, std::string& out) {
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  uint32_t capacity = 0;
  std::string p(path);
  if (!loadFile(p.c_str(), &buffer, &size, &capacity)) {
    std::free(buffer);
    return false;
  }
  out.assign(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return true;
}

// The compressed form is a 4-byte little-endian length of the original data followed by a zlib
// stream at level 9; the file is written through writeFileAtomic. Returns 0 on success and -1
// after an errord.
int saveDataZlib(std::string_view path, bool compress, std::string_view data) {
  std::string p(path);
  std::string bytes;
  if (compress) {
    uLongf bound = ::compressBound(data.size());
    bytes.resize(4 + bound);
    uint32_t length = static_cast<uint32_t>(data.size());
    // Little-endian: a length of 300 is written as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    int rc = ::compress2(reinterpret_cast<Bytef*>(bytes.data() + 4), &bound,
                         reinterpret_cast<const Bytef*>(data.data()), data.size(), 9);
    if (rc == Z_MEM_ERROR) {
      errord(p + TSU_SJIS(" のメモリを確保出来ませんでした"));
      return -1;
    }
    if (rc != Z_OK) {
      errord(p + TSU_SJIS(" の保存に失敗しました"));
      return -1;
    }
    // compress2 has replaced bound with the real compressed length, so this shrinks the string to
    // header plus stream.
    bytes.resize(4 + bound);
  } else {
    bytes.assign(data);
  }
  if (!fs::writeFileAtomic(p, bytes)) {
    errord("saveDataZlib\n" + p + " " + fs::lastErrorText());
    return -1;
  }
  return 0;
}

int loadDataZlib(std::string_view path, bool compress, std::string& out) {
  std::string p(path);
  auto file = fs::File::open(p, "rb");
  if (!file) {
    errord("loadDataZlib\n" + p + " " + fs::lastErrorText());
    return -1;
  }
  uint64_t length = file->size();
  // Empty files and files over 1 MiB are refused before anything is allocated for them.
  if (length < 1 || length > kMaxDataFile) {
    errord(p + TSU_SJIS(" は不正なファイルです"));
    return -1;
  }
  std::string raw(length, '\0');
  if (file->read(raw.data(), raw.size()) != raw.size()) {
    errord(p + TSU_SJIS(" の読み込みに失敗しました"));
    return -1;
  }
  if (!compress) {
    out = std::move(raw);
    return 0;
  }
  if (raw.size() < 4) {
    errord(p + TSU_SJIS(" の読み込みに失敗しました"));
    return -1;
  }
  const auto* b = reinterpret_cast<const uint8_t*>(raw.data());
  uint32_t textLength = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
  // No zlib stream inflates by more than 1032:1; a longer stated length is a damaged file, and
  // refusing it here keeps a lying header from reserving gigabytes.
  if (textLength > maxInflatedSize(raw.size() - 4)) {
    errord(p + TSU_SJIS(" の読み込みに失敗しました"));
    return -1;
  }
  std::string text;
  try {
    // An allocation failure for the stated length is caught and reported instead of propagating.
    text.resize(textLength);
  } catch (const std::bad_alloc&) {
    errord(p + TSU_SJIS(" のメモリを確保出来ませんでした"));
    return -1;
  }
  uLongf outLength = textLength;
  int rc = ::uncompress(reinterpret_cast<Bytef*>(text.data()), &outLength,
                        reinterpret_cast<const Bytef*>(raw.data() + 4), raw.size() - 4);
  // The stream must fill exactly the stated length; a shorter result counts as a failed read.
  if (rc != Z_OK || outLength != textLength) {
    errord(p + TSU_SJIS(" の読み込みに失敗しました"));
    return -1;
  }
  out = std::move(text);
  return 0;
}

}  // namespace tsumugi
