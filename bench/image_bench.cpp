// Decoding a 1920 x 1080 picture through loadImage against the bare libraries decoding the same
// bytes into a fresh buffer of the same B, G, R, A layout: libpng for 24- and 32-bit PNG,
// libjpeg-turbo for JPEG. The pictures (smooth gradients with mild noise) are generated and
// encoded with the bare libraries at start-up. At the end the run prints each loadImage time as a
// ratio of its baseline's.
#include <benchmark/benchmark.h>
#include <png.h>
#include <stdio.h>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "image/image.h"
#include "png_baseline.h"

namespace {

using namespace tsumugi;

constexpr int kWidth = 1920, kHeight = 1080;

// R, G, B, A per pixel: two crossing gradients, a soft circle, noise of a few levels; the alpha a
// radial fall-off.
std::vector<uint8_t> makePicture() {
  std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4);
  uint32_t seed = 2024;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int noise = int(seed >> 29) - 4;
      const double fx = double(x) / kWidth, fy = double(y) / kHeight;
      const double dx = fx - 0.6, dy = fy - 0.4;
      const double circle = std::exp(-(dx * dx + dy * dy) * 12);
      auto clamp = [](double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
      uint8_t* p = &rgba[(size_t(y) * kWidth + x) * 4];
      p[0] = clamp(40 + 170 * fx + 40 * circle + noise);
      p[1] = clamp(60 + 120 * fy + 60 * circle + noise);
      p[2] = clamp(200 - 120 * fx * fy + noise);
      p[3] = clamp(255 * (1.2 - std::sqrt(dx * dx + dy * dy) * 1.5));
    }
  }
  return rgba;
}

std::string encodeJpeg(const std::vector<uint8_t>& rgba) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = kWidth;
  cinfo.image_height = kHeight;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_RGBX;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&rgba[size_t(cinfo.next_scanline) * kWidth * 4]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return out;
}

struct Files {
  std::string png24, png32, jpeg;
};

const Files& files() {
  static const Files f = [] {
    const std::vector<uint8_t> picture = makePicture();
    return Files{bench::encodePng(picture.data(), kWidth, kHeight, false, false),
                 bench::encodePng(picture.data(), kWidth, kHeight, true, false),
                 encodeJpeg(picture)};
  }();
  return f;
}

// --- Baselines: the bare libraries into a fresh buffer -----------------------------------------
void barePng(const std::string& file) {
  size_t count = 0;
  uint32_t* pixels = bench::decodePng(file, [&](png_uint_32 width, png_uint_32 height) {
    count = size_t(width) * height;
    return static_cast<uint32_t*>(std::malloc(count * 4));
  });
  benchmark::DoNotOptimize(pixels[count / 2]);
  std::free(pixels);
}

void bareJpeg(const std::string& file) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(file.data()), file.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&cinfo);
  const size_t stride = size_t(cinfo.output_width) * 4;
  auto* pixels = static_cast<uint8_t*>(std::malloc(stride * cinfo.output_height));
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels + cinfo.output_scanline * stride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  benchmark::DoNotOptimize(pixels[stride * cinfo.output_height / 2]);
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::free(pixels);
}

void engine(const std::string& file) {
  ImageRecord* image = loadImage(reinterpret_cast<const uint8_t*>(file.data()), file.size());
  if (image == nullptr) std::abort();
  benchmark::DoNotOptimize(image->pixels[image->pixelCount / 2]);
  freeImage(&image);
}

void run(benchmark::State& state, void (*decode)(const std::string&), const std::string& file) {
  for (auto _ : state) decode(file);
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  state.counters["file_kb"] = double(file.size()) / 1024;
}

void BM_Png24_Bare(benchmark::State& s) {
  run(s, barePng, files().png24);
}
void BM_Png24_LoadImage(benchmark::State& s) {
  run(s, engine, files().png24);
}
void BM_Png32_Bare(benchmark::State& s) {
  run(s, barePng, files().png32);
}
void BM_Png32_LoadImage(benchmark::State& s) {
  run(s, engine, files().png32);
}
void BM_Jpeg_Bare(benchmark::State& s) {
  run(s, bareJpeg, files().jpeg);
}
void BM_Jpeg_LoadImage(benchmark::State& s) {
  run(s, engine, files().jpeg);
}

BENCHMARK(BM_Png24_Bare)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Png24_LoadImage)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Png32_Bare)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Png32_LoadImage)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Jpeg_Bare)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Jpeg_LoadImage)->Unit(benchmark::kMillisecond)->MinTime(2);

// Keeps each benchmark's CPU time per iteration (the median when repeated) and prints the ratios
// at the end. CPU time, since the machine may be shared.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string name = run.run_name.function_name;
      if (run.run_type == Run::RT_Iteration && !medians_.count(name)) {
        times_[name] = run.GetAdjustedCPUTime();
      } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_[name] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void printRatios() {
    for (const auto& [name, time] : medians_) times_[name] = time;
    for (const char* format : {"Png24", "Png32", "Jpeg"}) {
      const auto bare = times_.find(std::string("BM_") + format + "_Bare");
      const auto ours = times_.find(std::string("BM_") + format + "_LoadImage");
      if (bare == times_.end() || ours == times_.end()) continue;
      std::printf("%-6s loadImage / bare library (CPU time): %.3f\n", format,
                  ours->second / bare->second);
    }
    std::fflush(stdout);
  }

 private:
  std::map<std::string, double> times_, medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  files();  // encode before any timing
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
