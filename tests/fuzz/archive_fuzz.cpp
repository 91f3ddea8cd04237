// Fuzzes the archive index reader and loadFile. Input: one byte n, n bytes of a member path, then
// the archive file. The first entry's hash is set to the path's hash so the member decoding
// (flags, offsets, sizes, scrambling, inflation) is reached, not only the index.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/convert/convert.h"
#include "fuzz_support.h"
#include "persist/archive.h"

using namespace tsumugi;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUpQuietEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t n = data[0];
  if (size < 1 + n) return 0;
  std::string path(reinterpret_cast<const char*>(data + 1), n);
  if (path.find('\0') != std::string::npos) return 0;
  std::string archive(reinterpret_cast<const char*>(data + 1 + n), size - 1 - n);
  size_t first = archive.compare(0, 4, "ACV1") == 0 ? 8 : 4;
  if (!path.empty() && archive.size() >= first + 8) {
    uint64_t h = crc64(path);
    for (int i = 0; i < 8; ++i) archive[first + i] = static_cast<char>(h >> (8 * i));
  }
  if (FILE* f = std::fopen("arc0.dat", "wb")) {
    std::fwrite(archive.data(), 1, archive.size(), f);
    std::fclose(f);
  }
  releaseArchives();
  loadArchives();
  if (!path.empty()) {
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    uint32_t capacity = 0;
    loadFile(path.c_str(), &buffer, &length, &capacity);
    freeLoadBuffer(buffer);
    length = 0;
    loadFile(path.c_str(), &sharedBuffer(), &length, nullptr);
  }
  std::string text;
  loadDataZlib("arc0.dat", true, text);
  fuzz::forgetReports();
  return 0;
}
