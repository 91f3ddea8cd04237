// Start-up of a whole story, launch to exit, against bare zlib inflation of the same script text
// in the same run. The story is a packed game folder whose start label ends at once (bench/run.sh
// makes one of about 10 MB with ../shared/bench/gen_story.py), so a run measures start-up alone.
//
//   startup_bench --story GAME_DIR --tsumugi PATH [benchmark flags]
//
// BM_StartupProcess: wall time of `tsumugi --headless GAME_DIR` (manual time) and the child's peak
// resident set (counter peak_MB). BM_InflateOnly: zlib's uncompress of every member of the
// story's script.dat, unscrambled beforehand (the floor the engine's start-up is measured against).
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "persist/archive.h"
#include "persist/archive_format.h"

extern char** environ;

namespace {

using namespace tsumugi;

std::string g_story;
std::string g_tsumugi;

void BM_StartupProcess(benchmark::State& state) {
  std::vector<std::string> args{g_tsumugi, "--headless", g_story};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  long peakKb = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, g_tsumugi.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("cannot start tsumugi");
      return;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("tsumugi failed");
      return;
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    peakKb = std::max(peakKb, usage.ru_maxrss);
  }
  state.counters["peak_MB"] = static_cast<double>(peakKb) / 1024.0;
}

struct Member {
  std::vector<uint8_t> stored;
  uLongf size = 0;
};

// The members of the story's script.dat, read and unscrambled; false when it cannot be read.
bool readMembers(std::vector<Member>& members, uint64_t& textBytes) {
  ArchiveIndex index;
  std::string reason;
  bool missing = false;
  const std::string path = g_story + "/script.dat";
  if (!index.read(path, reason, missing)) return false;
  std::ifstream file(path, std::ios::binary);
  textBytes = 0;
  for (uint64_t hash : index.order()) {
    const ArchiveEntry& e = *index.find(hash);
    Member m;
    m.stored.resize(e.storedSize);
    m.size = e.size;
    file.seekg(e.offset);
    file.read(reinterpret_cast<char*>(m.stored.data()), static_cast<std::streamsize>(e.storedSize));
    xorWords(m.stored.data(), m.stored.size(), static_cast<uint32_t>(hash) ^ scriptTitleKey());
    textBytes += e.size;
    members.push_back(std::move(m));
  }
  return static_cast<bool>(file);
}

void BM_InflateOnly(benchmark::State& state) {
  std::vector<Member> members;
  uint64_t textBytes = 0;
  if (!readMembers(members, textBytes)) {
    state.SkipWithError("cannot read script.dat");
    return;
  }
  std::vector<uint8_t> out;
  for (auto _ : state) {
    for (const Member& m : members) {
      out.resize(m.size);
      uLongf length = m.size;
      if (uncompress(out.data(), &length, m.stored.data(), m.stored.size()) != Z_OK) {
        state.SkipWithError("a member does not inflate");
        return;
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * textBytes));
  state.counters["text_MB"] = static_cast<double>(textBytes) / 1e6;
}

// The same inflation through libdeflate, which the engine uses for whole members.
void BM_LibdeflateOnly(benchmark::State& state) {
  std::vector<Member> members;
  uint64_t textBytes = 0;
  if (!readMembers(members, textBytes)) {
    state.SkipWithError("cannot read script.dat");
    return;
  }
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  std::vector<uint8_t> out;
  for (auto _ : state) {
    for (const Member& m : members) {
      out.resize(m.size);
      if (libdeflate_zlib_decompress(d, m.stored.data(), m.stored.size(), out.data(), m.size,
                                     nullptr) != LIBDEFLATE_SUCCESS) {
        state.SkipWithError("a member does not inflate");
        break;
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  libdeflate_free_decompressor(d);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * textBytes));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--story") == 0 && i + 1 < argc) {
      g_story = argv[++i];
    } else if (std::strcmp(argv[i], "--tsumugi") == 0 && i + 1 < argc) {
      g_tsumugi = argv[++i];
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (g_story.empty() || g_tsumugi.empty()) {
    std::fprintf(stderr,
                 "usage: startup_bench --story GAME_DIR --tsumugi PATH [benchmark flags]\n");
    return 2;
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RegisterBenchmark("BM_StartupProcess", BM_StartupProcess)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_InflateOnly", BM_InflateOnly)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_LibdeflateOnly", BM_LibdeflateOnly)
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
