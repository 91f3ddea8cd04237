// Script source: "script.dat", the line model and the label scan.
// Owns: the reading of the script archive (its index lives in persist/archive), the script
// directory (hash -> display name), the line parser, the `LabelTable` and the creation of the
// already-read tables (persist/already_read). May include persist and
// core/convert.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/convert/convert.h"
#include "persist/already_read.h"
#include "persist/archive.h"

namespace tsumugi {

// One line: a text line holds exactly one token (the whole line, an empty line one empty token);
// a command line holds name/argument pairs. Every token is a piece of the line's own bytes.
struct ScriptLine {
  std::span<const std::string_view> tokens;
};

// The parsed lines of one script file. It owns the script's bytes and keeps every token as a
// view into them, so a script is parsed without an allocation per line or token.
//
// Invariant: the byte blocks never move once added (each is a separate heap block), so the token
// views stay valid until clear() or destruction; moving a ScriptContent moves the blocks along.
class ScriptContent {
 public:
  size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }
  ScriptLine operator[](size_t i) const {
    return ScriptLine{std::span<const std::string_view>(tokens_.data() + lines_[i].first, lines_[i].count)};
  }
  ScriptLine at(size_t i) const {
    (void)lines_.at(i);  // throws std::out_of_range like the containers
    return (*this)[i];
  }
  void clear();

  // Keeps a copy of `bytes` and returns the view of the copy the tokens may point into.
  std::string_view keep(std::string_view bytes);
  // Keeps `bytes` themselves (`size` of them, no copy) and returns their view.
  std::string_view adopt(std::unique_ptr<char[]> bytes, size_t size);
  // Starts a line; the tokens added next belong to it.
  void beginLine();
  void addToken(std::string_view token) {
    tokens_.push_back(token);
    ++lines_.back().count;
  }

 private:
  struct Line {
    uint32_t first = 0;
    uint32_t count = 0;
  };
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::vector<std::string_view> tokens_;
  std::vector<Line> lines_;
};

// The tokens of a line as strings (for tests and tools).
std::vector<std::string> tokenTexts(const ScriptLine& line);

struct LabelRecord {
  std::string name;  // without the leading "*"
  uint64_t fileHash = 0;
  int32_t line = 0;  // 0-based
};

// --- Byte classes ---
bool isLetter(uint8_t c);
bool isCommandNameChar(uint8_t c);
bool isLabelChar(uint8_t c);
inline bool isBlank(char c) { return c == ' ' || c == '\t'; }
inline bool isTrimSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
std::string_view trimSpace(std::string_view s);

// Splits at `separator` outside quoted runs (a ' or " opens a run closed by the same quote) and
// outside double-byte characters; each piece trimmed of white space. With `comments`, ";" and
// "//" outside quotes end the text. Empty pieces are kept (the caller decides).
std::vector<std::string_view> splitQuoted(std::string_view text, char separator, bool comments = false);

// Cuts text into lines (a line feed ends a line and is dropped; a lead byte takes its trail byte
// along; bytes after the last line feed form a line only when there are at least two) and calls
// `line` for each.
template <typename F>
void forEachScriptLine(std::string_view text, F&& line) {
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (isSjisLead(text[i])) {
      i += 2;
      continue;
    }
    if (text[i] == '\n') {
      line(text.substr(start, i - start));
      start = i + 1;
    }
    ++i;
  }
  if (start < text.size() && text.size() - start >= 2) line(text.substr(start));
}

// The line parser: appends one ScriptLine for `line` to `out` (which keeps a copy of the bytes).
// Registers `defsub` names and host function names met on the way.
void parseScriptLine(std::string_view line, ScriptContent& out);
// Cuts a whole script into lines and parses each (one copy of the text is kept).
void parseScriptText(std::string_view text, ScriptContent& out);

// "script.dat" index, then every script read, parsed and scanned. A script for which `keepInto`
// gives a content is parsed into it and stays there (the start scripts go straight to their
// slots); the others are dropped after their scan. False after a shown report.
bool loadLabel(const std::function<ScriptContent*(uint64_t hash)>& keepInto = {});
// Reads, unscrambles, inflates and parses one script. False after a shown report.
bool readScript(uint64_t hash, ScriptContent& out);
// Collects labels and text blocks of one script. False after a shown report.
bool labelScan(uint64_t hash, const ScriptContent& content);

// The base-32 display name of a script (from the directory, or computed).
std::string scriptDisplayName(uint64_t hash);

std::unordered_map<uint32_t, LabelRecord>& labelTable();
const LabelRecord* findLabel(uint32_t hash);

// Forgets scripts, labels and already-read tables.
void releaseScripts();

}  // namespace tsumugi
