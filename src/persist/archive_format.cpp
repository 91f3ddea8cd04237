/*
 * Reads and writes the archive index layout and turns a member's stored bytes into its data.
 * parseArchiveIndex decodes the count with readArchiveCount, checks with archiveIndexSize that the
 * entries fit, then unmasks each 21-byte entry. writeArchiveIndex applies the same masks in
 * reverse, so its output parses back to the same entries. decodeMember unscrambles raw members in
 * place by path; compressed members have their words XORed with the key and are inflated by a
 * per-thread libdeflate decompressor.
 */
#include "persist/archive_format.h"

#include <libdeflate.h>

#include <bit>
#include <cstring>
#include <memory>

#include "core/convert/convert.h"

namespace tsumugi {

namespace {

uint32_t readLe32(const char* p) {
  const auto* b = reinterpret_cast<const uint8_t*>(p);
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

uint64_t readLe64(const char* p) {
  return readLe32(p) | (static_cast<uint64_t>(readLe32(p + 4)) << 32);
}

void appendLe32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

// Tagged indexes spend 8 bytes on magic and count, untagged 4; e.g. a tagged index of 10 entries
// takes 8 + 10 * 21 = 218 bytes. The 64-bit arithmetic keeps a 32-bit count times 21 from
// wrapping.
uint64_t archiveIndexSize(ArchiveForm form, uint64_t count) {
  return (form == ArchiveForm::Tagged ? 8 : 4) + count * kArchiveEntrySize;
}

bool readArchiveCount(std::string_view head, ArchiveForm& form, uint32_t& count) {
  if (head.size() < 4) return false;
  if (std::memcmp(head.data(), kArchiveMagic, 4) == 0) {
    if (head.size() < 8) return false;
    form = ArchiveForm::Tagged;
    count = readLe32(head.data() + 4) ^ kCountMask;
  } else {
    form = ArchiveForm::Untagged;
    count = readLe32(head.data()) ^ kUntaggedCountMask;
  }
  return true;
}

bool parseArchiveIndex(std::string_view head, uint64_t fileSize,
                       std::vector<ArchiveIndexEntry>& entries, ArchiveForm& form,
                       std::string& reason) {
  uint32_t count = 0;
  if (!readArchiveCount(head, form, count)) {
    reason = "index header is truncated";
    return false;
  }
  uint64_t need = archiveIndexSize(form, count);
  // Checking against both the file length and the bytes actually read keeps the entry loop below
  // from reading past `head`.
  if (need > fileSize || need > head.size()) {
    reason = "index of " + std::to_string(count) + " entries runs past the end of the file";
    return false;
  }
  entries.clear();
  entries.reserve(count);
  const char* p = head.data() + (form == ArchiveForm::Tagged ? 8 : 4);
  for (uint32_t i = 0; i < count; ++i, p += kArchiveEntrySize) {
    ArchiveIndexEntry e;
    e.hash = readLe64(p);
    uint32_t lo = static_cast<uint32_t>(e.hash);
    // Each field is unmasked with the low 32 bits of the hash, which is stored unmasked and so is
    // read first.
    e.flags = static_cast<uint8_t>(static_cast<uint8_t>(p[8]) ^ (lo & 0xFF));
    e.offset = readLe32(p + 9) ^ lo ^ (form == ArchiveForm::Tagged ? kOffsetMask : 0);
    e.storedSize = readLe32(p + 13) ^ lo;
    e.size = readLe32(p + 17) ^ lo;
    entries.push_back(e);
  }
  return true;
}

void writeArchiveIndex(std::string& out, ArchiveForm form,
                       const std::vector<ArchiveIndexEntry>& entries) {
  uint32_t count = static_cast<uint32_t>(entries.size());
  if (form == ArchiveForm::Tagged) {
    out.append(kArchiveMagic, 4);
    appendLe32(out, count ^ kCountMask);
  } else {
    appendLe32(out, count ^ kUntaggedCountMask);
  }
  for (const ArchiveIndexEntry& e : entries) {
    uint32_t lo = static_cast<uint32_t>(e.hash);
    appendLe32(out, static_cast<uint32_t>(e.hash));
    appendLe32(out, static_cast<uint32_t>(e.hash >> 32));
    out.push_back(static_cast<char>(e.flags ^ (lo & 0xFF)));
    appendLe32(out, e.offset ^ lo ^ (form == ArchiveForm::Tagged ? kOffsetMask : 0));
    appendLe32(out, e.storedSize ^ lo);
    appendLe32(out, e.size ^ lo);
  }
}

void xorWords(uint8_t* data, size_t size, uint32_t key) {
  // Words are little-endian in the file; on a big-endian host the key's bytes swap with them.
  uint32_t k = key;
  // memcpy keeps memory order, so on a big-endian host the key is byte-swapped to make stored byte
  // 0 still meet the key's low byte.
  if constexpr (std::endian::native == std::endian::big) k = __builtin_bswap32(key);
  for (size_t i = 0; i + 4 <= size; i += 4) {
    uint32_t w;
    std::memcpy(&w, data + i, 4);
    w ^= k;
    std::memcpy(data + i, &w, 4);
  }
}

void scrambleByPath(uint8_t* data, size_t size, std::string_view path, size_t memberSize) {
  size_t n = path.size();
  if (n == 0) return;
  // Example: path length 4, memberSize 10 gives chunk 2. Bytes 0-1, 2-3 and 4-5 take path bytes 0,
  // 1 and 2, and bytes 6-9 stay. A shortened read passes the whole member's size so the chunks
  // line up. A path longer than the member gives chunk 0 and changes nothing.
  size_t chunk = (memberSize ? memberSize : size) / n;
  for (size_t k = 0; k + 1 < n; ++k) {
    uint8_t key = static_cast<uint8_t>(path[k]);
    for (size_t i = k * chunk; i < (k + 1) * chunk && i < size; ++i) data[i] ^= key;
  }
}

// Example: for an 8-byte path the offset key is the byte at index 4 and the size key below the
// byte at index 2; an empty path gives key 0.
uint32_t rawOffsetKey(std::string_view path) {
  return path.empty() ? 0 : static_cast<uint8_t>(path[path.size() / 2]);
}

uint32_t rawSizeKey(std::string_view path) {
  return path.empty() ? 0 : static_cast<uint8_t>(path[path.size() / 4]);
}

uint32_t scriptTitleKey() {
  return static_cast<uint32_t>(crc64(kGameTitle));
}

// Example: 100 stored bytes allow at most 103264 inflated bytes.
uint64_t maxInflatedSize(uint64_t storedSize) {
  return storedSize * 1032 + 64;
}

DecodedMember decodeMember(const MemberCoding& coding, std::span<uint8_t> stored,
                           std::span<uint8_t> out) {
  if (!(coding.flags & kMemberCompressed)) {
    if (stored.size() > coding.storedSize) return {MemberResult::StoredSizeWrong, {}};
    // Any non-zero flags without the compressed bit mean scrambled, not only kMemberScrambled.
    if (coding.flags != 0)
      scrambleByPath(stored.data(), stored.size(), coding.path, coding.storedSize);
    return {MemberResult::Ok, stored};
  }
  if (stored.size() != coding.storedSize) return {MemberResult::StoredSizeWrong, {}};
  if (coding.size > maxInflatedSize(coding.storedSize)) return {MemberResult::SizeWrong, {}};
  if (out.size() < coding.size) return {MemberResult::NoRoom, {}};
  xorWords(stored.data(), stored.size(), coding.key);
  // Whole members inflate in one call; libdeflate reads the same zlib streams (header and Adler-32
  // checked) about twice as fast as zlib's uncompress. Its decompressor is kept per thread.
  thread_local std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)>
      inflater(libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  if (!inflater) return {MemberResult::OutOfMemory, {}};
  // libdeflate needs a real output pointer, so a zero-size member inflates into this byte instead
  // of `out`, which may be empty.
  uint8_t spare = 0;  // a writable byte even for an empty result
  size_t length = 0;
  switch (libdeflate_zlib_decompress(inflater.get(), stored.data(), stored.size(),
                                     coding.size ? out.data() : &spare, coding.size, &length)) {
    case LIBDEFLATE_SUCCESS:
      // Given an actual-length pointer, libdeflate reports success for a stream that ends early,
      // so the length is compared with the stated size here.
      if (length != coding.size) return {MemberResult::SizeWrong, {}};
      return {MemberResult::Ok, out.first(coding.size)};
    case LIBDEFLATE_INSUFFICIENT_SPACE:  // the output is full and the stream goes on
      return {MemberResult::SizeWrong, {}};
    default:
      return {MemberResult::StreamDamaged, {}};
  }
}

}  // namespace tsumugi
