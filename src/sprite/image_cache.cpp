/*
 * Keeps decoded images within a byte budget and evicts the least recently used ones. The key is
 * the CRC64 of the resolved path. `uses` and `ages` pair each key with a rising stamp, so the
 * first entry of `ages` is always the oldest. The cache owns its records and hands out copies; on
 * a miss the caller keeps the decoded image and the cache stores a copy. A budget of 0 disables
 * all caching, and lowering the budget evicts entries at once.
 */
#include "sprite/image_cache.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/convert/convert.h"
#include "core/runtime/error.h"
#include "core/runtime/hooks.h"
#include "persist/archive.h"
#include "persist/settings.h"
#include "platform/fs.h"

namespace tsumugi {

namespace {

// `images`, `uses` and `ages` hold the same keys. `total` is the sum of imageBytes over `images`.
struct ImageCache {
  std::unordered_map<uint64_t, ImageRecord*> images;
  std::unordered_map<uint64_t, uint64_t> uses;  // key -> use stamp
  std::map<uint64_t, uint64_t> ages;            // use stamp -> key, oldest first
  uint64_t stamp = 0;
  uint64_t total = 0;
  uint64_t budget = 0;
};

ImageCache g_cache;

// Four bytes per pixel: 640x480 gives 307200 pixels, or 1228800 bytes.
uint64_t imageBytes(const ImageRecord* image) {
  return uint64_t{4} * static_cast<uint32_t>(image->pixelCount);
}

// The old stamp is removed before the new one is added, so each key keeps exactly one entry in
// `ages`.
void stampEntry(uint64_t key) {
  auto use = g_cache.uses.find(key);
  if (use != g_cache.uses.end()) g_cache.ages.erase(use->second);
  const uint64_t stamp = ++g_cache.stamp;
  g_cache.uses[key] = stamp;
  g_cache.ages[stamp] = key;
}

// Unknown keys are ignored. For a cached key, `uses` holds an entry, so the lookup is not checked.
void evict(uint64_t key) {
  auto it = g_cache.images.find(key);
  if (it == g_cache.images.end()) return;
  g_cache.total -= imageBytes(it->second);
  freeImage(&it->second);
  g_cache.images.erase(it);
  auto use = g_cache.uses.find(key);
  g_cache.ages.erase(use->second);
  g_cache.uses.erase(use);
}

// Evicts oldest first until the incoming bytes fit or the cache is empty. The incoming value is 0
// when only the budget shrank.
void evictWhileOverBudget(uint64_t incoming) {
  while (g_cache.total + incoming > g_cache.budget && !g_cache.ages.empty()) {
    evict(g_cache.ages.begin()->second);
  }
}

// A copy with the same size, pixels and header fields; null when memory runs out.
ImageRecord* copyImage(const ImageRecord* source) {
  ImageRecord* copy = createImage(source->width, source->height, source->bits);
  if (copy == nullptr) return nullptr;
  std::memcpy(copy->name, source->name, sizeof copy->name);
  copy->offsetX = source->offsetX;
  copy->offsetY = source->offsetY;
  copy->mode = source->mode;
  std::memcpy(copy->pixels, source->pixels, imageBytes(source));
  return copy;
}

}  // namespace

// With `reports`, load messages are collected instead of raised. Returns null when the file cannot
// be loaded or decoded.
ImageRecord* decodeImageFile(const std::string& path, std::vector<std::string>* reports) {
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  uint32_t capacity = 0;
  const int loaded = reports ? loadFileQuietly(path.c_str(), &buffer, &size, &capacity, *reports)
                             : loadFile(path.c_str(), &buffer, &size, &capacity);
  ImageRecord* image = loaded ? loadImage(buffer, size) : nullptr;
  freeLoadBuffer(buffer);
  return image;
}

uint64_t imageNameKey(std::string_view name) {
  return crc64(name);
}

std::string resolveImageName(std::string_view name, bool resolve, int32_t* resolution) {
  // The "z/" variant is used only above a display scale of 1 and only when it exists in the
  // archive index or on disk; resolution is then 2, else 1.
  if (resolve && displayScaleFactor() > 1.0) {
    std::string variant = "z/" + std::string(name);
    if ((archivesPresent() && archiveIndex().find(crc64(variant))) || fs::isFile(variant)) {
      if (resolution) *resolution = 2;
      return variant;
    }
  }
  if (resolution) *resolution = 1;
  return std::string(name);
}

ImageRecord* loadCachedImage(std::string_view name, int32_t* resolution, bool useCache,
                             bool resolveVariant) {
  const std::string path = resolveImageName(name, resolveVariant, resolution);
  const uint64_t key = imageNameKey(path);
  // A budget of 0 skips both the lookup and the store.
  const bool cached = useCache && g_cache.budget != 0;
  if (cached) {
    auto it = g_cache.images.find(key);
    if (it != g_cache.images.end()) {
      // A hit refreshes the age and returns a copy, which the caller must free; the cached record
      // stays with the cache.
      stampEntry(key);
      ImageRecord* copy = copyImage(it->second);
      // Raises an error and returns null when the copy cannot be made.
      if (copy == nullptr) errorc(path + TSU_SJIS(" をキャッシュから読み込めませんでした"));
      return copy;
    }
  }
  ImageRecord* image = decodeImageFile(path);
  if (image == nullptr) {
    errorc(path + TSU_SJIS(" を読み込めませんでした"));
    return nullptr;
  }
  // If the copy fails, the image is simply not cached; the caller still gets the decoded image.
  if (cached) {
    if (ImageRecord* copy = copyImage(image)) cacheInsert(key, copy);
  }
  return image;
}

void cacheInsert(uint64_t key, ImageRecord* image) {
  if (image == nullptr) return;
  // Nothing is kept without a budget, twice, beyond the whole budget, or without pixels (the
  // empty record of a picture kind the decoder does not know).
  if (g_cache.budget == 0 || g_cache.images.count(key) || imageBytes(image) > g_cache.budget ||
      image->pixels == nullptr) {
    // cacheInsert owns `image` in every case: a rejected record is freed, and a duplicate key only
    // refreshes its age.
    if (g_cache.images.count(key)) stampEntry(key);
    freeImage(&image);
    return;
  }
  // Room is made before the record is added, so `total` never exceeds the budget after an insert.
  evictWhileOverBudget(imageBytes(image));
  g_cache.images[key] = image;
  g_cache.total += imageBytes(image);
  stampEntry(key);
}

bool cacheTouch(uint64_t key) {
  if (!g_cache.images.count(key)) return false;
  stampEntry(key);
  return true;
}

bool cacheContains(uint64_t key) {
  return g_cache.images.count(key) != 0;
}

// Names are resolved as loading resolves them, with the variant enabled, so the keys match the
// stored ones.
void pruneCache(const std::vector<std::string>& keep) {
  std::vector<std::string> paths;
  paths.reserve(keep.size());
  for (const std::string& name : keep) paths.push_back(resolveImageName(name, true, nullptr));
  pruneCacheToPaths(paths);
}

void pruneCacheToPaths(const std::vector<std::string>& paths) {
  std::unordered_set<uint64_t> kept;
  for (const std::string& path : paths) kept.insert(imageNameKey(path));
  std::vector<uint64_t> gone;
  for (const auto& [key, image] : g_cache.images) {
    if (!kept.count(key)) gone.push_back(key);
  }
  for (uint64_t key : gone) evict(key);
}

// An empty keep list evicts every image.
void clearImageCache() {
  pruneCache({});
}

uint64_t cacheBudget() {
  return g_cache.budget;
}

// A budget of 0 evicts everything, because any nonzero total exceeds it.
void setCacheBudget(uint64_t bytes) {
  g_cache.budget = bytes;
  evictWhileOverBudget(0);
}

uint64_t cacheTotal() {
  return g_cache.total;
}

size_t cachedImageCount() {
  return g_cache.images.size();
}

// A negative configured value counts as 0. With auto sizing: more than 1024 MiB available gives
// 512 MiB; more than 512 MiB gives 256 MiB; from 256 MiB up gives the configured value minus 192
// MiB, for example 300 MiB becomes 108 MiB; below 256 MiB gives 0.
uint64_t cacheBudgetFromSettings(uint64_t available) {
  const Settings& s = settings();
  const uint64_t configured = static_cast<uint64_t>(std::max<int64_t>(0, s.cacheMaxBytes()));
  if (!s.CacheAutoSize) return configured;
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  if (available > 1024 * kMiB) return 512 * kMiB;
  if (available > 512 * kMiB) return 256 * kMiB;
  if (available >= 256 * kMiB) return configured > 192 * kMiB ? configured - 192 * kMiB : 0;
  return 0;
}

// Returns 1 with `Thread` off. Otherwise it returns the core count clamped to 1 to 16, so an
// unknown count of 0 becomes 1.
int32_t imageWorkerCount() {
  if (!settings().Thread) return 1;
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int32_t>(std::clamp(cores, 1u, 16u));
}

}  // namespace tsumugi
