// The image cache: decoded pictures kept under a byte budget with least-recently-used eviction,
// the choice between a picture and its high-resolution variant, and the loads every picture
// command goes through.
// Owns: the cache (three maps kept in step: key -> private copy, key -> use stamp, use stamp ->
// key), its total and budget, and the worker count of image work. May include core/convert,
// platform, core/runtime, persist, image and sprite.
//
// Decided here:
// - A picture larger than the whole budget is not kept (the budget always holds).
// - With the automatic budget and between 256 and 512 MiB available, a CacheMaxSize below
//   192 MiB gives 0 (cache off) rather than a negative budget.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image/image.h"

namespace tsumugi {

// The cache key of a file name as used for loading: its CRC-64/WE, case-sensitive.
uint64_t imageNameKey(std::string_view name);

// The name to load: with `resolve` and a display scale factor above 1, "z/" + name when that
// exists (an archive member, or a plain file that is not a folder), with resolution 2; else the
// name itself with resolution 1.
std::string resolveImageName(std::string_view name, bool resolve, int32_t* resolution);

// Loads a picture through the cache. The caller owns the returned record. A hit returns a fresh
// copy and makes the entry the most recently used; a miss reads and decodes the file and keeps a
// copy when the cache is in use (`useCache` and a budget above 0). Null after reporting
// "<name> を読み込めませんでした" (or " をキャッシュから読み込めませんでした" for a hit that could
// not be copied).
ImageRecord* loadCachedImage(std::string_view name, int32_t* resolution, bool useCache,
                             bool resolveVariant);

// Reads a file (archive member or loose) into a buffer of its own and decodes it; null when
// either fails. Without `reports` a failed read is reported (main thread); with it, what would
// have been reported is added there instead, so worker threads may call it.
ImageRecord* decodeImageFile(const std::string& path, std::vector<std::string>* reports = nullptr);

// Keeps `image` (the cache takes ownership) under `key` as the most recently used entry,
// evicting the least recently used ones while the total exceeds the budget. A key already
// cached only gets a new stamp (and `image` is freed). Nothing is kept when the budget is 0 or
// the record has no pixels.
void cacheInsert(uint64_t key, ImageRecord* image);
// Gives a cached entry a new use stamp; false when the key is not cached.
bool cacheTouch(uint64_t key);
bool cacheContains(uint64_t key);

// Evicts every image that no name of `keep` names (after the high-resolution choice).
void pruneCache(const std::vector<std::string>& keep);
// The same for names already through that choice (resolveImageName with `resolve`).
void pruneCacheToPaths(const std::vector<std::string>& paths);
// Evicts everything (cacheClear; engine reset).
void clearImageCache();

// The budget in bytes; 0 turns the cache off. Lowering it evicts at once.
uint64_t cacheBudget();
void setCacheBudget(uint64_t bytes);
uint64_t cacheTotal();  // 4 x pixelCount per kept image
size_t cachedImageCount();

// The budget at device start: CacheMaxSize (MiB), or with CacheAutoSize the value chosen from
// the available physical memory.
uint64_t cacheBudgetFromSettings(uint64_t availableMemory);

// Worker threads for image work: the processor cores, at most 16; 1 when the Thread setting is
// off.
int32_t imageWorkerCount();

}  // namespace tsumugi
