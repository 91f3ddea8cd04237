// The archive index format shared by the engine's reader and the authoring tool's writer.
// Owns: the byte layout of an archive index ("script.dat" and the "arc%d.dat" data archives),
// its masks, the two member scramblings, the title key of "script.dat" and the decoding of a
// member's stored bytes into its data. Includes only core/convert and zlib, so the authoring tool
// links it without the engine.
//
// Layout (little-endian): tagged form "ACV1", count ^ kCountMask, entries; untagged form
// count ^ kUntaggedCountMask, entries. An entry is 21 bytes: the CRC-64/WE of the member path
// (unmasked), flags ^ (lo & 0xFF), offset ^ lo (tagged: also ^ kOffsetMask), stored size ^ lo,
// uncompressed size ^ lo, where lo is the low 32 bits of the hash. Member data lies anywhere
// after the index, at absolute offsets of the same file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tsumugi {

inline constexpr char kArchiveMagic[4] = {'A', 'C', 'V', '1'};
inline constexpr uint32_t kCountMask = 0x5C2E71A3;
inline constexpr uint32_t kUntaggedCountMask = 0x2B9D04E7;
inline constexpr uint32_t kOffsetMask = 0x7F3A6C15;
inline constexpr size_t kArchiveEntrySize = 21;

// Flags: bit 1 = compressed; other non-zero flags = path-scrambled raw member; 0 = plain raw.
inline constexpr uint8_t kMemberCompressed = 2;
inline constexpr uint8_t kMemberScrambled = 1;

enum class ArchiveForm { Tagged, Untagged };

struct ArchiveIndexEntry {
  uint64_t hash = 0;
  uint8_t flags = 0;
  uint32_t offset = 0;      // as stored after unmasking; raw members still carry the path XOR
  uint32_t storedSize = 0;  // likewise
  uint32_t size = 0;        // uncompressed size
};

// Reads an index from the first bytes of an archive file. `head` holds the bytes read from the
// start of the file (at least enough for the index); `fileSize` is the real length of the file.
// Fails with a reason when the header is short or the entries would run past the file.
bool parseArchiveIndex(std::string_view head, uint64_t fileSize,
                       std::vector<ArchiveIndexEntry>& entries, ArchiveForm& form,
                       std::string& reason);
// The byte count of the index header and entries for `count` entries (the header is read first
// to learn the count).
uint64_t archiveIndexSize(ArchiveForm form, uint64_t count);
// Decodes the count from the first 8 bytes; false when fewer than 4 (untagged) or 8 (tagged) bytes.
bool readArchiveCount(std::string_view head, ArchiveForm& form, uint32_t& count);

void writeArchiveIndex(std::string& out, ArchiveForm form,
                       const std::vector<ArchiveIndexEntry>& entries);

// XOR every complete little-endian 32-bit word with `key`; the last 1-3 bytes stay. Its own
// inverse.
void xorWords(uint8_t* data, size_t size, uint32_t key);

// The path scrambling of raw members: for k in 0..n-2 (n = path length), the memberSize/n bytes
// at k*(memberSize/n) are XORed with path byte k; the last chunk and the remainder stay. Its own
// inverse. `data` holds the first `size` bytes of the member (memberSize 0: the whole member).
void scrambleByPath(uint8_t* data, size_t size, std::string_view path, size_t memberSize = 0);

// Raw members store their offset XOR the path byte at length/2 and their size XOR the byte at
// length/4 (the bytes read as unsigned).
uint32_t rawOffsetKey(std::string_view path);
uint32_t rawSizeKey(std::string_view path);

// The game title compiled into the engine (the default the story can read back).
inline constexpr char kGameTitle[] = "Bellwyn";

// The low 32 bits of the CRC-64/WE of the game title. Every "script.dat" member's words are
// XORed with it on top of the member's own key, so a script archive opens only for its title.
uint32_t scriptTitleKey();

// --- Member decoding ---
//
// A member's stored bytes become its data in one place, for loadFile, for readScript and for the
// authoring tool's extract, so the three agree on what a damaged member is. Reading the bytes,
// finding room for the data and wording the report stay with the caller.

// What the index says about one member, with the masks removed.
struct MemberCoding {
  uint8_t flags = 0;        // as in the index: compressed bit set, other non-zero, or 0
  uint32_t key = 0;         // compressed: the key of xorWords, the low 32 bits of the name hash
                            // (in "script.dat" also XORed with scriptTitleKey())
  std::string_view path;    // scrambled raw: the member path the chunks are keyed by
  uint64_t storedSize = 0;  // the stored size (of a raw member: after removing rawSizeKey)
  uint64_t size = 0;        // compressed: the size it inflates to (unused for raw members)
};

enum class MemberResult {
  Ok,
  StoredSizeWrong,  // a compressed member's bytes are not storedSize long, or a raw one's longer
  SizeWrong,        // the stream does not end at `size` bytes, or `size` is more than
                    // storedSize bytes can inflate to (maxInflatedSize)
  StreamDamaged,    // not a zlib stream, or one failing its checks (also what a wrong key gives)
  NoRoom,           // `out` is shorter than `size`
  OutOfMemory,      // zlib could not allocate its state
};

struct DecodedMember {
  MemberResult result = MemberResult::Ok;
  std::span<uint8_t> data;  // raw: all of `stored`; compressed: the first `size` bytes of `out`.
                            // Empty unless result is Ok.
};

// Decodes one member's stored bytes into its data.
// A raw member is decoded where it lies; `stored` may hold only its first bytes (a shortened
// read), which unscramble with the chunk size of the whole member. A compressed member must be
// complete: its words are unscrambled where they lie (so `stored` may be changed on failure too)
// and the stream is inflated into `out`. Nothing is allocated beyond zlib's own state.
DecodedMember decodeMember(const MemberCoding& coding, std::span<uint8_t> stored,
                           std::span<uint8_t> out);

// The bytes of a string, as decodeMember takes them.
inline std::span<uint8_t> byteSpan(std::string& s) {
  return {reinterpret_cast<uint8_t*>(s.data()), s.size()};
}

// The most a zlib stream of `storedSize` bytes can inflate to: deflate's best ratio is 1032:1.
// A larger stated size is damage, and callers refuse it before allocating that much.
uint64_t maxInflatedSize(uint64_t storedSize);

}  // namespace tsumugi
