/*
 * Scans the script lines after the current one for the pictures they will load, using per-command
 * templates registered by `lookahead_set`, then evicts from the image cache everything not named
 * and decodes the missing pictures, possibly on worker threads. lookaheadNames produces the raw
 * names, resolvedNames passes each through the high-resolution choice once, and preloadPaths
 * touches cached keys, decodes the misses, follows mode-4 pictures round by round and reports the
 * queued errors only at the end. The tables, stop list and voice preloader are module globals that
 * the module reset empties, together with the cache, whose budget it sets to 0.
 */
#include "sprite/lookahead.h"

#include <chrono>
#include <cstring>
#include <deque>
#include <future>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/builtins/regexp_commands.h"
#include "core/convert/convert.h"
#include "core/lang/interpreter.h"
#include "core/lang/script.h"
#include "core/runtime/error.h"
#include "core/runtime/host_api.h"
#include "persist/settings.h"
#include "sprite/image_cache.h"

namespace tsumugi {

namespace {

// Every map is keyed by the crc32 of the command or file name, so a later `lookahead_set` for the
// same command replaces its pattern; stopOrder exists because the unordered map has no order of
// its own.
struct LookaheadTables {
  std::unordered_map<uint32_t, std::string> fileTemplates;  // crc32(command) -> pattern
  std::unordered_map<uint32_t, std::string> nameTemplates;
  std::unordered_map<uint32_t, std::string> stopList;  // crc32(name) -> name
  std::vector<uint32_t> stopOrder;                     // the stop list in the order it was made
};

LookaheadTables g_tables;
std::function<void(const std::string&)> g_voicePreloader;

// nameLineField starts reading kNameOpen.size() bytes in, so its callers first check that the text
// starts with this bracket.
const std::string kNameOpen = TSU_SJIS("【");
const std::string kNameClose = TSU_SJIS("】");

// The bytes of a line from its first token to the end of its last.
std::string lineText(const ScriptLine& line) {
  if (line.tokens.empty()) return {};
  const char* begin = line.tokens.front().data();
  const char* end = line.tokens.back().data() + line.tokens.back().size();
  return std::string(begin, end);
}

// Only the token count decides: a one-token line is treated as text.
bool isTextLine(const ScriptLine& line) {
  return line.tokens.size() == 1;
}

bool isCommentText(std::string_view text) {
  return text.starts_with(";") || text.starts_with("//");
}

// The field of a "【name,a,b】" line after the `index`-th comma, up to the next comma or "】".
std::string nameLineField(std::string_view text, size_t index) {
  size_t at = kNameOpen.size();
  for (size_t commas = 0; commas < index; ++commas) {
    size_t next = at;
    while (next < text.size() && text[next] != ',') next += sjis::charLength(text, next);
    // Fewer commas than `index` gives an empty field; nextVoiceFiles stops its field loop on this.
    if (next >= text.size()) return {};
    at = next + 1;
  }
  size_t end = at;
  while (end < text.size() && text[end] != ',' &&
         text.compare(end, kNameClose.size(), kNameClose) != 0) {
    end += sjis::charLength(text, end);
  }
  return std::string(text.substr(at, end - at));
}

// A template applied to a line: the file name, backslashes made slashes; empty without a match.
std::string applyTemplate(const std::string& pattern, const std::string& text) {
  // substituteText edits the copy in place and counts its replacements; a failed call and zero
  // replacements both give the empty result.
  std::string result = text;
  int count = 0;
  if (!substituteText(pattern, result, &count) || count == 0) return {};
  return sjis::replaceSeparator(result, '\\', '/');
}

// The decoded picture of one preload, and what its load would have reported.
struct PreloadResult {
  std::string path;
  uint64_t key = 0;
  ImageRecord* image = nullptr;
  std::vector<std::string> reports;
};

// Runs on a worker thread; the path is taken by value so that std::async can move it in.
PreloadResult decodeQuietly(std::string path, uint64_t key) {
  PreloadResult result;
  result.path = std::move(path);
  result.key = key;
  result.image = decodeImageFile(result.path, &result.reports);
  return result;
}

}  // namespace

// Walks from the line after in.line to the end of the current slot. A name-template command with
// more than 8 comma-separated arguments sets `current` and keeps it; one with 8 or fewer clears
// it. Name lines may add an altered `current`, and file templates add their file. A file on the
// stop list ends the scan. Duplicates can appear; preloadPaths drops them by key.
std::vector<std::string> lookaheadNames() {
  std::vector<std::string> keep;
  Interpreter& in = interp();
  const ScriptContent& lines = in.slots[static_cast<size_t>(in.slot)].lines;
  std::string current;  // the current name-template result
  for (size_t i = static_cast<size_t>(in.line) + 1; i < lines.size(); ++i) {
    const ScriptLine line = lines[i];
    if (isTextLine(line)) {
      const std::string_view text = line.tokens[0];
      // Requiring at least 7 bytes keeps current[6] and current[size - 5] in range (size 7 gives
      // index 2).
      if (isCommentText(text) || current.size() < 7 || !text.starts_with(kNameOpen)) continue;
      const std::string voice = nameLineField(text, 1);
      if (voice.size() < 4) continue;
      // The three characters after the first: "v050" gives 50, and 50 % 300 < 100 passes; "v350"
      // also passes (350 % 300 = 50), while "v150" does not.
      const int number = atoi10(voice.substr(1, 3).c_str());
      // A reference, so the change stays in `current`: a later name line finds 'S' at that
      // position and adds nothing until a name-template command sets `current` again.
      char& size = current[current.size() - 5];
      if (number % 300 < 100 && (size == 'M' || size == 'L')) {
        size = 'S';
        current[6] = 'S';
        keep.push_back(current);
      }
      continue;
    }
    if (line.tokens.empty()) continue;
    const uint32_t command = crc32(line.tokens[0]);
    if (auto it = g_tables.fileTemplates.find(command); it != g_tables.fileTemplates.end()) {
      const std::string file = applyTemplate(it->second, lineText(line));
      if (!file.empty()) {
        // The break ends the whole scan without adding the stop file here; every stop-list name is
        // still appended below.
        if (g_tables.stopList.count(crc32(file))) break;
        keep.push_back(file);
      }
    } else if (auto name = g_tables.nameTemplates.find(command);
               name != g_tables.nameTemplates.end()) {
      const std::string_view args = line.tokens.size() > 1 ? line.tokens[1] : std::string_view();
      if (splitQuoted(args, ',').size() <= 8) {
        current.clear();
      } else {
        // A template that matches nothing leaves `current` empty, so the following name lines are
        // passed over.
        current = applyTemplate(name->second, lineText(line)).substr(0, 63);
        if (!current.empty()) keep.push_back(current);
      }
    }
  }
  // Each key in stopOrder was emplaced into stopList, so operator[] only reads here. Every stop
  // name is appended, whether or not the scan met it.
  for (uint32_t stop : g_tables.stopOrder) keep.push_back(g_tables.stopList[stop]);
  return keep;
}

namespace {

// The names as loaded: each through the high-resolution choice.
std::vector<std::string> resolvedNames(const std::vector<std::string>& names) {
  std::vector<std::string> paths;
  paths.reserve(names.size());
  for (const std::string& name : names) paths.push_back(resolveImageName(name, true, nullptr));
  return paths;
}

// preloadImages of names already through the high-resolution choice.
void preloadPaths(std::vector<std::string> pending) {
  if (cacheBudget() == 0) return;
  const size_t workers = static_cast<size_t>(imageWorkerCount());
  std::unordered_set<uint64_t> seen;
  std::vector<std::string> reports;
  while (!pending.empty()) {
    // The loads of this round, each file once; cached ones only become the most recent.
    std::deque<std::pair<std::string, uint64_t>> jobs;
    for (std::string& path : pending) {
      const uint64_t key = imageNameKey(path);
      // A key seen in this round or an earlier one is skipped; its path is left unmoved.
      if (!seen.insert(key).second) continue;
      if (!cacheTouch(key)) jobs.emplace_back(std::move(path), key);
    }
    std::vector<std::string> next;
    auto finish = [&](PreloadResult result) {
      // Reports are kept even when the decode failed, and they are raised only after the last
      // round.
      reports.insert(reports.end(), result.reports.begin(), result.reports.end());
      if (result.image == nullptr) return;
      if (result.image->mode == 4) {
        // The picture names a further one, relative to its own folder.
        const size_t slash = result.path.rfind('/');
        const std::string folder =
            slash == std::string::npos ? "" : result.path.substr(0, slash + 1);
        const char* name = result.image->name;
        next.push_back(resolveImageName(
            folder + std::string(name, strnlen(name, sizeof result.image->name)), true, nullptr));
      }
      // The cache takes ownership here; cacheInsert frees the record when the key is already
      // cached or nothing can be kept.
      cacheInsert(result.key, result.image);
    };
    if (workers <= 1) {
      for (auto& [path, key] : jobs) finish(decodeQuietly(path, key));
    } else {
      std::vector<std::future<PreloadResult>> running;
      // At most `workers` futures run at once. They are polled with a zero wait, and the loop
      // sleeps 1 ms when none is ready, so results are inserted in the order they finish, which
      // decides their use stamps.
      while (!jobs.empty() || !running.empty()) {
        while (!jobs.empty() && running.size() < workers) {
          auto [path, key] = std::move(jobs.front());
          jobs.pop_front();
          running.push_back(std::async(std::launch::async, decodeQuietly, std::move(path), key));
        }
        bool any = false;
        for (size_t i = 0; i < running.size();) {
          if (running[i].wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            finish(running[i].get());
            // i is not advanced after the erase, because the next future has moved into slot i.
            running.erase(running.begin() + static_cast<ptrdiff_t>(i));
            any = true;
          } else {
            ++i;
          }
        }
        if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    pending = std::move(next);
  }
  for (const std::string& report : reports) errorc(report);
}

}  // namespace

void preloadImages(const std::vector<std::string>& names) {
  // The budget is checked before resolving, so a disabled cache costs no name lookups.
  if (cacheBudget() == 0) return;
  preloadPaths(resolvedNames(names));
}

// Always reads slot 2, whatever the current slot is. It skips non-text lines, empty lines,
// comments and lines starting with "*". The first other text line ends the scan, and only a name
// line gives files. For "【A,v012b,v013c】" the result is "vo/012/v012b.ogg" and "vo/013/v013c.ogg".
std::vector<std::string> nextVoiceFiles() {
  Interpreter& in = interp();
  const ScriptContent& lines = in.slots[2].lines;
  // After the outermost call's line while a subroutine call is active.
  const int32_t from = in.callStack.empty() ? in.line : in.callStack.front().callerLine;
  std::vector<std::string> files;
  for (size_t i = static_cast<size_t>(from) + 1; i < lines.size(); ++i) {
    const ScriptLine line = lines[i];
    if (!isTextLine(line)) continue;
    const std::string_view text = line.tokens[0];
    if (text.empty() || isCommentText(text) || text.starts_with("*")) continue;
    if (!text.starts_with(kNameOpen)) break;
    for (size_t field = 1;; ++field) {
      const std::string voice = nameLineField(text, field);
      if (voice.empty()) break;
      // Fields shorter than 4 bytes are skipped without ending the loop; an empty field does end
      // it.
      if (voice.size() >= 4) files.push_back("vo/" + voice.substr(1, 3) + "/" + voice + ".ogg");
    }
    break;
  }
  return files;
}

void setVoicePreloader(std::function<void(const std::string&)> preload) {
  g_voicePreloader = std::move(preload);
}

namespace {

void cacheClearCommand(HostApi&) {
  clearImageCache();
}

void lookaheadCommand(HostApi&) {
  // Fast-forward (the mode system) turns look-ahead off too, once it exists.
  if (!settings().LookaHead || cacheBudget() == 0) return;
  // Each name goes through the high-resolution choice once, for the pruning and the loads.
  std::vector<std::string> keep = resolvedNames(lookaheadNames());
  // Eviction runs first, so the space freed counts toward the loads that follow.
  pruneCacheToPaths(keep);
  preloadPaths(std::move(keep));
}

void lookaheadSetCommand(HostApi& api) {
  // An argument 3 of 0 registers a file template; any other value registers a name template. The
  // key is the crc32 of argument 1.
  auto& table = api.argInt(3) == 0 ? g_tables.fileTemplates : g_tables.nameTemplates;
  table[crc32(api.argStringLen(1))] = api.argString(2);
}

void lookaheadStopCommand(HostApi& api) {
  const std::string name = api.argString(1);
  const uint32_t key = crc32(name);
  // A name already on the list fails the emplace and leaves stopOrder unchanged, so each stop name
  // is appended once.
  if (g_tables.stopList.emplace(key, name).second) g_tables.stopOrder.push_back(key);
}

void lookahead2Command(HostApi&) {
  // Depends only on the LookaHead setting, not on the cache budget; the files are found even when
  // no preloader is installed.
  if (!settings().LookaHead) return;
  for (const std::string& file : nextVoiceFiles()) {
    if (g_voicePreloader) g_voicePreloader(file);
  }
}

// The budget is set to 0 after clearing, so the cache stays off until something sets a budget
// again.
void resetLookahead() {
  g_tables = LookaheadTables{};
  g_voicePreloader = nullptr;
  clearImageCache();
  setCacheBudget(0);
}

constexpr CommandEntry kImageCacheCommands[] = {
    hostCommand("cacheClear", "", cacheClearCommand),
    hostCommand("lookahead", "", lookaheadCommand),
    hostCommand("lookahead_set", "vvv", lookaheadSetCommand),
    hostCommand("lookahead_stop", "v", lookaheadStopCommand),
    hostCommand("lookahead2", "", lookahead2Command),
};

}  // namespace

const EngineModule kImageCacheModule{
    .name = "image-cache", .commands = kImageCacheCommands, .reset = resetLookahead};

}  // namespace tsumugi
