// The archive index format shared by the engine's reader and the authoring tool's writer.
// Owns: the byte layout of an archive index ("script.dat" and the "arc%d.dat" data archives),
// its masks, and the two member scramblings. Includes only core/convert.
//
// Layout (little-endian): tagged form "ACV1", count ^ kCountMask, entries; untagged form
// count ^ kUntaggedCountMask, entries. An entry is 21 bytes: the CRC-64/WE of the member path
// (unmasked), flags ^ (lo & 0xFF), offset ^ lo (tagged: also ^ kOffsetMask), stored size ^ lo,
// uncompressed size ^ lo, where lo is the low 32 bits of the hash. Member data lies anywhere
// after the index, at absolute offsets of the same file.
#pragma once

#include <cstdint>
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
  uint32_t offset = 0;       // as stored after unmasking; raw members still carry the path XOR
  uint32_t storedSize = 0;   // likewise
  uint32_t size = 0;         // uncompressed size
};

// Reads an index from the first bytes of an archive file. `head` holds the bytes read from the
// start of the file (at least enough for the index); `fileSize` is the real length of the file.
// Fails with a reason when the header is short or the entries would run past the file.
bool parseArchiveIndex(std::string_view head, uint64_t fileSize, std::vector<ArchiveIndexEntry>& entries,
                       ArchiveForm& form, std::string& reason);
// The byte count of the index header and entries for `count` entries (the header is read first
// to learn the count).
uint64_t archiveIndexSize(ArchiveForm form, uint64_t count);
// Decodes the count from the first 8 bytes; false when fewer than 4 (untagged) or 8 (tagged) bytes.
bool readArchiveCount(std::string_view head, ArchiveForm& form, uint32_t& count);

void writeArchiveIndex(std::string& out, ArchiveForm form, const std::vector<ArchiveIndexEntry>& entries);

// XOR every complete little-endian 32-bit word with `key`; the last 1-3 bytes stay. Its own inverse.
void xorWords(uint8_t* data, size_t size, uint32_t key);

// The path scrambling of raw members: for k in 0..n-2 (n = path length), the memberSize/n bytes
// at k*(memberSize/n) are XORed with path byte k; the last chunk and the remainder stay. Its own
// inverse. `data` holds the first `size` bytes of the member (memberSize 0: the whole member).
void scrambleByPath(uint8_t* data, size_t size, std::string_view path, size_t memberSize = 0);

// Raw members store their offset XOR the path byte at length/2 and their size XOR the byte at
// length/4 (the bytes read as unsigned).
uint32_t rawOffsetKey(std::string_view path);
uint32_t rawSizeKey(std::string_view path);

}  // namespace tsumugi
