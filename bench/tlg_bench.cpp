// TLG decoding speed: 1920 x 1080 pictures as TLG5 and TLG6 (24 and 32 bits; one thread and two)
// against bare libpng decoding the same picture from PNG into the same B, G, R, A layout, in one
// run. The picture is made to look natural: smooth gradients, hard-edged shapes, a soft alpha
// vignette and mild noise. Items are pixels, so items/s reads as pixels per second; the ratios
// of our time to libpng's are printed at the end.
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "image/image.h"
#include "image/tlg.h"
#include "png_baseline.h"

namespace {

using namespace tsumugi;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

ImageRecord* makeNaturalPicture() {
  ImageRecord* image = createImage(kWidth, kHeight, 32);
  std::mt19937 rng(1);
  auto clamp = [](double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 255.0)); };
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double fx = x / double(kWidth), fy = y / double(kHeight);
      double r = 128 + 100 * std::sin(fx * 3 + fy * 2);
      double g = 128 + 90 * std::cos(fx * 2 - fy * 3);
      double b = 128 + 80 * std::sin((fx + fy) * 4);
      const double dx = x - 900, dy = y - 500;
      if (dx * dx + dy * dy < 300 * 300) {  // a disc
        r = 0.7 * r + 60;
        g *= 0.5;
      }
      if (x > 200 && x < 700 && y > 600 && y < 900) {  // a panel
        b = 220;
        r = 30 + fx * 40;
      }
      if ((x / 160 + y / 120) % 7 == 0) g += 25;  // a few tiles
      const int n = static_cast<int>(rng() % 3) - 1;
      const double a = 255 * std::clamp(1.5 - std::hypot(fx - 0.5, fy - 0.5) * 2.2, 0.0, 1.0);
      image->pixels[y * kWidth + x] = clamp(b + static_cast<int>(rng() % 3) - 1) |
                                      clamp(g + n) << 8 | clamp(r + n) << 16 | clamp(a) << 24;
    }
  }
  return image;
}

ImageRecord* picture() {
  static ImageRecord* image = makeNaturalPicture();
  return image;
}

std::string tlgFile(int bits, int variant) {
  static std::map<int, std::string> files;
  std::string& file = files[bits * 2 + variant];
  if (file.empty()) {
    std::string message;
    if (!tlg::encodeImage(picture(), bits, variant, file, message)) std::abort();
  }
  return file;
}

// --- libpng, bare --------------------------------------------------------------------------------
std::string pngFile(int bits) {
  static std::map<int, std::string> files;
  std::string& file = files[bits];
  if (file.empty()) {
    file = bench::encodePng(reinterpret_cast<const uint8_t*>(picture()->pixels), kWidth, kHeight,
                            bits == 32, true);
  }
  return file;
}

// Into a record, as loadImage gives one.
ImageRecord* pngDecode(const std::string& file) {
  ImageRecord* image = nullptr;
  bench::decodePng(file, [&](png_uint_32 width, png_uint_32 height) {
    image = createImage(int32_t(width), int32_t(height), 32);
    return image->pixels;
  });
  return image;
}

// --- Benchmarks
// -----------------------------------------------------------------------------------
void BM_PngDecode(benchmark::State& state) {
  const int bits = static_cast<int>(state.range(0));
  const std::string file = pngFile(bits);
  for (auto _ : state) {
    ImageRecord* image = pngDecode(file);
    benchmark::DoNotOptimize(image->pixels);
    freeImage(&image);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  state.counters["file_kB"] = file.size() / 1024.0;
}

void tlgDecode(benchmark::State& state, int variant) {
  const int bits = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  const tlg::Simd simd = static_cast<tlg::Simd>(state.range(2));
  const std::string file = tlgFile(bits, variant);
  const auto* data = reinterpret_cast<const uint8_t*>(file.data());
  {  // the decoded picture must be the source, or the timing means nothing
    ImageRecord* image = tlg::loadImage(data, file.size(), {threads, simd});
    bool same = image != nullptr;
    for (int i = 0; same && i < kWidth * kHeight; ++i) {
      const uint32_t p = picture()->pixels[i];
      same = image->pixels[i] == (bits == 24 ? p | 0xFF000000u : p);
    }
    freeImage(&image);
    if (!same) {
      state.SkipWithError("decoded pixels differ from the source");
      return;
    }
  }
  for (auto _ : state) {
    ImageRecord* image = tlg::loadImage(data, file.size(), {threads, simd});
    benchmark::DoNotOptimize(image->pixels);
    freeImage(&image);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  state.counters["file_kB"] = file.size() / 1024.0;
}

void BM_Tlg5Decode(benchmark::State& state) {
  tlgDecode(state, 0);
}
void BM_Tlg6Decode(benchmark::State& state) {
  tlgDecode(state, 1);
}

// The machine may be shared: each benchmark runs several times and the ratios use the fastest.
double fastest(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

void common(benchmark::internal::Benchmark* b) {
  b->UseRealTime()
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(5)
      ->ComputeStatistics("min", fastest);
}

// Arguments: bits, threads, processor level (0 generic, 1 SSSE3, 2 AVX2). TLG5 has one thread:
// its LZSS window runs through the whole file.
void tlg5Arguments(benchmark::internal::Benchmark* b) {
  for (int bits : {24, 32}) {
    b->Args({bits, 1, 0});
    b->Args({bits, 1, 2});
  }
  b->ArgNames({"bits", "threads", "simd"});
  common(b);
}

void tlg6Arguments(benchmark::internal::Benchmark* b) {
  for (int bits : {24, 32}) {
    b->Args({bits, 1, 0});
    b->Args({bits, 1, 2});
    b->Args({bits, 2, 2});
  }
  b->ArgNames({"bits", "threads", "simd"});
  common(b);
}

BENCHMARK(BM_PngDecode)->Arg(24)->Arg(32)->ArgName("bits")->Apply(common);
BENCHMARK(BM_Tlg5Decode)->Apply(tlg5Arguments);
BENCHMARK(BM_Tlg6Decode)->Apply(tlg6Arguments);

// Prints the console report, then each TLG time (the fastest of the repetitions) as a fraction
// of libpng's at the same depth.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.aggregate_name != "min") continue;
      times_[run.run_name.str()] = run.GetAdjustedRealTime();
    }
  }
  void printRatios() const {
    std::printf("\nFastest time as a fraction of bare libpng's at the same depth:\n");
    for (const auto& [name, time] : times_) {
      if (name.rfind("BM_Tlg", 0) != 0) continue;
      const bool deep = name.find("bits:32") != std::string::npos;
      const auto png = times_.find(deep ? "BM_PngDecode/bits:32/repeats:5/real_time"
                                        : "BM_PngDecode/bits:24/repeats:5/real_time");
      if (png == times_.end()) continue;
      std::printf("  %-60s %.3f\n", name.c_str(), time / png->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
