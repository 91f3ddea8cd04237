// Look-ahead preloading of a sequence of 1280x720 PNG pictures with one worker (the Thread setting
// off) and with a worker per core, against decoding the same files one after another without the
// cache (freeing each picture, or keeping them all), in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "image/image.h"
#include "persist/settings.h"
#include "sprite/image_cache.h"
#include "sprite/lookahead.h"

namespace {

using namespace tsumugi;

constexpr int kPictures = 16;

// A game folder of PNG pictures with gradients, edges and mild noise (compress like photographs
// of drawn scenes, not like flat colour).
class PictureFolder {
 public:
  PictureFolder() {
    folder_ = std::filesystem::temp_directory_path() / "tsumugi-lookahead-bench";
    std::filesystem::create_directories(folder_ / "pic");
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
    uint32_t seed = 12345;
    for (int n = 0; n < kPictures; ++n) {
      ImageRecord* image = createImage(1280, 720, 24);
      for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 1280; ++x) {
          seed = seed * 1103515245u + 12345u;
          const int noise = static_cast<int>((seed >> 16) & 7);
          const int r = static_cast<int>(128 + 100 * std::sin((x + n * 40) / 90.0)) + noise;
          const int g = (y * 255 / 720 + (x / 160 % 2) * 40 + noise) & 0xFF;
          const int b = ((x ^ y) / 64 * 23 + noise) & 0xFF;
          image->pixels[y * 1280 + x] =
              0xFF000000u | (static_cast<uint32_t>(r & 0xFF) << 16) | (g << 8) | b;
        }
      }
      const std::string name = "pic/" + std::to_string(n) + ".png";
      saveImage(name, image, 1, 24, 6, 0);
      freeImage(&image);
      names_.push_back(name);
    }
  }
  ~PictureFolder() {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(folder_);
  }
  const std::vector<std::string>& names() const { return names_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path previous_;
  std::vector<std::string> names_;
};

PictureFolder& pictures() {
  static PictureFolder folder;
  return folder;
}

// Decoding the files one after another on the calling thread: each picture freed at once (its
// memory reused by the next), or all of them kept until the end as the cache keeps them (every
// picture in fresh memory, as preloading has it).
void BM_DecodeOneByOne(benchmark::State& state) {
  const auto& names = pictures().names();
  const bool keep = state.range(0) != 0;
  std::vector<ImageRecord*> kept;
  for (auto _ : state) {
    for (const std::string& name : names) {
      ImageRecord* image = decodeImageFile(name);
      benchmark::DoNotOptimize(image);
      if (keep) {
        kept.push_back(image);
      } else {
        freeImage(&image);
      }
    }
    for (ImageRecord*& image : kept) freeImage(&image);
    kept.clear();
  }
  state.counters["pictures/s"] = benchmark::Counter(static_cast<double>(names.size()),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Preload(benchmark::State& state) {
  const auto& names = pictures().names();
  settings().Thread = state.range(0) > 1;
  state.counters["workers"] = imageWorkerCount();
  setCacheBudget(uint64_t{512} << 20);
  for (auto _ : state) {
    clearImageCache();
    preloadImages(names);
  }
  state.counters["pictures/s"] = benchmark::Counter(static_cast<double>(names.size()),
                                                    benchmark::Counter::kIsIterationInvariantRate);
  clearImageCache();
}

BENCHMARK(BM_DecodeOneByOne)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Preload)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
