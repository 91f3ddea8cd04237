// Archives and file loading: the one way game data is read.
// Owns: the archive index of the nine data archives and the script archive's index, the shared
// loading buffer, `openFile`, `loadFile`, and the data-file container (`saveDataZlib`,
// `loadDataZlib`). Reports through core/runtime/error; reaches files only through platform/fs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "persist/archive_format.h"
#include "platform/fs.h"

namespace tsumugi {

struct ArchiveEntry {
  std::string archivePath;  // the archive file holding the member
  uint8_t flags = 0;
  uint32_t offset = 0;
  uint32_t storedSize = 0;
  uint32_t size = 0;
};

// A name-hash keyed index read from one or more archive files.
class ArchiveIndex {
 public:
  // Reads the index of one archive file into this index; entries already present are
  // overwritten. Returns false with a reason when the file is missing or its index is damaged
  // (then nothing of that file is added); `missing` tells the first case apart.
  bool read(const std::string& archivePath, std::string& reason, bool& missing);
  const ArchiveEntry* find(uint64_t hash) const;
  size_t size() const { return entries_.size(); }
  void clear() {
    entries_.clear();
    order_.clear();
  }
  // The hashes in the order their entries first appeared in the files read.
  const std::vector<uint64_t>& order() const { return order_; }
  const std::unordered_map<uint64_t, ArchiveEntry>& entries() const { return entries_; }

 private:
  std::unordered_map<uint64_t, ArchiveEntry> entries_;
  std::vector<uint64_t> order_;
};

// The data archives' index and presence flag.
ArchiveIndex& archiveIndex();
bool archivesPresent();

// The index of the script archive "script.dat" (the label loader reads it and clears it when the
// scripts are released).
ArchiveIndex& scriptIndex();

// Reads the indexes of "arc0.dat" .. "arc8.dat" in the game folder; later archives override
// earlier ones. A damaged index is reported and that archive skipped.
void loadArchives();
// Forgets every archive (engine shutdown, tests).
void releaseArchives();

// Opens a member or loose file positioned at its data. `size`: in 0 or a size; out the member's
// size when it was 0. `hash`: the member's name hash, 0 for a loose file. `entry` (optional)
// receives the archive entry. Null after reporting a failure.
std::unique_ptr<fs::File> openFile(const char* path, uint32_t* size, uint64_t* hash,
                                   const ArchiveEntry** entry = nullptr);

// Loads a file's bytes into *buffer. Passing &sharedBuffer() as `buffer` selects the shared
// buffer (its own capacity is used). Returns 1 on success, 0 after reporting a failure.
int loadFile(const char* path, uint8_t** buffer, uint32_t* size, uint32_t* capacity);

// loadFile for worker threads: the same load into a caller's buffer (never the shared one), with
// the failures it would have reported added to `reports` instead, for the main thread to report.
// The archive index must not change while workers load.
int loadFileQuietly(const char* path, uint8_t** buffer, uint32_t* size, uint32_t* capacity,
                    std::vector<std::string>& reports);

// The shared 16-byte-aligned loading buffer and its capacity; it only grows.
uint8_t*& sharedBuffer();
uint32_t& sharedBufferCapacity();
// Grows the shared buffer to at least `size` bytes; false when memory runs out.
bool growSharedBuffer(uint64_t size);
// Frees a buffer loadFile allocated for a caller.
void freeLoadBuffer(uint8_t* buffer);

// Convenience: loads a file into a string through loadFile (caller-owned buffer). False after a
// reported failure.
bool loadFileToString(std::string_view path, std::string& out);

// The data-file container: optionally a 32-bit little-endian uncompressed length followed by a
// zlib stream, else raw bytes. Written to a temporary file and renamed into place.
int saveDataZlib(std::string_view path, bool compress, std::string_view data);
// Reads a data file (1 byte to 1 MiB) into `out`. Returns 0, or -1 after reporting.
int loadDataZlib(std::string_view path, bool compress, std::string& out);

}  // namespace tsumugi
