// Start-up script loading: loadLabel over a generated script set of about 10 MB of text,
// against bare zlib inflation of the same members (the floor: unscrambling, parsing and the
// label scan are what loadLabel adds on top of it).
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "core/lang/interpreter.h"
#include "core/lang/script.h"
#include "persist/archive.h"
#include "platform/console.h"
#include "platform/ui.h"
#include "support/archive_fixture.h"

namespace {

using namespace tsumugi;

// A script in the usual shape: labels, command lines with several statements, speaker names and
// text blocks of Japanese text (Shift-JIS), blank lines between blocks.
std::string makeScript(int file, size_t targetBytes) {
  std::string s;
  const std::string text =
      "\x82\xb1\x82\xea\x82\xcd\x83\x65\x83\x58\x83\x67\x82\xc5\x82\xb7\x81\x42";  // これはテストです。
  int n = 0;
  while (s.size() < targetBytes) {
    s += "*f" + std::to_string(file) + "_" + std::to_string(n++) + "\n";
    s += "sp 10, \"bg/room.png\", 0, 0 : sp_a 10, 255 : draw\n";
    s += "if (%flag == 1) goto *f" + std::to_string(file) + "_0\n";
    s += "\x81\x79\x83\x41\x83\x84\x81\x7a" + text + text + "\n" + text + text + text + "\n\n";
    s += "cal %count += 1, $name = \"x\" ; comment\n\n";
  }
  return s;
}

struct ScriptSet {
  std::string dir;
  std::map<std::string, std::string> scripts;
  std::string archive;
  size_t textBytes = 0;
};

ScriptSet& scriptSet() {
  static ScriptSet set = [] {
    ScriptSet s;
    for (int i = 0; i < 100; ++i) {
      std::string path = i == 0 ? "script/0.txt" : "script/s" + std::to_string(i) + ".txt";
      s.scripts[path] = makeScript(i, 100 * 1024);
      s.textBytes += s.scripts[path].size();
    }
    s.archive = test::buildScriptArchive(s.scripts);
    char templ[] = "/tmp/tsumugi-bench-XXXXXX";
    s.dir = mkdtemp(templ);
    std::ofstream(s.dir + "/script.dat", std::ios::binary) << s.archive;
    if (chdir(s.dir.c_str()) != 0) std::abort();
    return s;
  }();
  return set;
}

void BM_loadLabel(benchmark::State& state) {
  ScriptSet& set = scriptSet();
  ScriptedMessageBoxSink quiet;
  setMessageBoxSink(&quiet);
  for (auto _ : state) {
    resetInterpreter();
    if (!loadLabel()) state.SkipWithError("loadLabel failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * set.textBytes));
  state.counters["MB_text"] = static_cast<double>(set.textBytes) / 1e6;
  setMessageBoxSink(nullptr);
}
BENCHMARK(BM_loadLabel)->Unit(benchmark::kMillisecond);

// The baseline: read the members from the archive and inflate them, nothing else.
void BM_zlibInflateOnly(benchmark::State& state) {
  ScriptSet& set = scriptSet();
  std::vector<std::string> compressed;
  std::vector<size_t> sizes;
  for (const auto& [path, text] : set.scripts) {
    uLongf bound = compressBound(text.size());
    std::string c(bound, '\0');
    compress2(reinterpret_cast<Bytef*>(c.data()), &bound,
              reinterpret_cast<const Bytef*>(text.data()), text.size(), 9);
    c.resize(bound);
    compressed.push_back(std::move(c));
    sizes.push_back(text.size());
  }
  std::string out;
  for (auto _ : state) {
    for (size_t i = 0; i < compressed.size(); ++i) {
      out.resize(sizes[i]);
      uLongf length = sizes[i];
      uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                 reinterpret_cast<const Bytef*>(compressed[i].data()), compressed[i].size());
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * set.textBytes));
}
BENCHMARK(BM_zlibInflateOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
