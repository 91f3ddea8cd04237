// Script source: "script.dat", the line model and the label scan.
// Owns: the reading of the script archive (its index lives in persist/archive), the script
// directory (hash -> display name), the line parser, the `LabelTable` and the creation of the
// already-read tables (persist/already_read), and the place where the interpreter keeps what it
// made of a statement that has run. May include persist, core/runtime and core/convert.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/convert/convert.h"
#include "core/runtime/commands.h"
#include "persist/already_read.h"
#include "persist/archive.h"
#include "platform/memory.h"

namespace tsumugi {

// One line: a text line holds exactly one token (the whole line, an empty line one empty token);
// a command line holds name/argument pairs. Every token is a piece of the line's own bytes.
struct ScriptLine {
  std::span<const std::string_view> tokens;
};

// What the interpreter keeps of one statement (a name/argument token pair) once it has run: the
// name's hash, the command the name found and the dispatch generation it was found in, the
// argument pieces cut once, and the parsed form the command's handler made of the argument text.
// Made when the statement's line first runs, never before, so loading a script costs nothing more.
struct StatementForm {
  uint32_t nameHash = 0;
  uint64_t dispatchGeneration = 0;  // 0: not looked up yet
  const CommandEntry* command = nullptr;
  // `parsed` belongs to the handler of `parsedFor`; another command running the statement (the
  // name registered again) starts from an empty one.
  const CommandEntry* parsedFor = nullptr;
  std::unique_ptr<ParsedArguments> parsed;
  // Cut at the first run of a command that takes a piece count.
  std::unique_ptr<std::vector<std::string_view>> pieces;
};

// The parsed lines of one script file. It owns the script's bytes and keeps every token as a
// view into them, so a script is parsed without an allocation per line or token.
//
// Invariant: the byte blocks never move once added (each is a separate heap block), so the token
// views stay valid until clear() or destruction; moving a ScriptContent moves the blocks along.
// The statement forms live exactly as long as the tokens they were made from.
class ScriptContent {
 public:
  size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }
  ScriptLine operator[](size_t i) const {
    return ScriptLine{
        std::span<const std::string_view>(tokens_.data() + lines_[i].first, lines_[i].count)};
  }
  ScriptLine at(size_t i) const {
    (void)lines_.at(i);  // throws std::out_of_range like the containers
    return (*this)[i];
  }
  void clear();

  // Keeps a copy of `bytes` and returns the view of the copy the tokens may point into.
  std::string_view keep(std::string_view bytes);
  // Keeps `bytes` themselves (`size` of them, no copy) and returns their view.
  std::string_view adopt(LargeBytes bytes, size_t size);
  // Makes room for `lines` lines of `tokens` tokens in all, so a whole script is parsed without
  // the tables growing (and moving) on the way. Room never touched costs no memory.
  void reserve(size_t lines, size_t tokens) {
    lines_.reserve(lines_.size() + lines);
    tokens_.reserve(tokens_.size() + tokens);
  }
  // Starts a line; the tokens added next belong to it.
  void beginLine();
  void addToken(std::string_view token) {
    tokens_.push_back(token);
    ++lines_.back().count;
  }

  // The form of the statement whose name is token 2 * `statement` of line `line` (an index the
  // line has), made with the line's other statement forms on first use.
  StatementForm& statementForm(size_t line, size_t statement) {
    const size_t page = line / kFormPageLines;
    if (page < forms_.size() && forms_[page]) {
      if (StatementForm* forms = forms_[page][line % kFormPageLines].get()) return forms[statement];
    }
    return makeStatementForms(line)[statement];
  }

 private:
  struct Line {
    uint32_t first = 0;
    uint32_t count = 0;
  };
  StatementForm* makeStatementForms(size_t line);

  using FormPage = std::unique_ptr<StatementForm[]>[];
  static constexpr size_t kFormPageLines = 1024;

  std::vector<LargeBytes> blocks_;
  std::vector<std::string_view, LargeAllocator<std::string_view>> tokens_;
  std::vector<Line, LargeAllocator<Line>> lines_;
  // One array per line that has run (null for the others), in pages of kFormPageLines lines made
  // when a line of theirs first runs: a large script that runs a few lines pays for a few pages.
  std::vector<std::unique_ptr<FormPage>> forms_;
};

// The tokens of a line as strings (for tests and tools).
std::vector<std::string> tokenTexts(const ScriptLine& line);

struct LabelRecord {
  std::string name;  // without the leading "*"
  uint64_t fileHash = 0;
  int32_t line = 0;  // 0-based
};

// --- Byte classes ---
inline bool isLetter(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isCommandNameChar(uint8_t c);
bool isLabelChar(uint8_t c);
inline bool isBlank(char c) {
  return c == ' ' || c == '\t';
}
inline bool isTrimSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
std::string_view trimSpace(std::string_view s);

// Splits at `separator` outside quoted runs (a ' or " opens a run closed by the same quote) and
// outside double-byte characters; each piece trimmed of white space. With `comments`, ";" and
// "//" outside quotes end the text. Empty pieces are kept (the caller decides).
std::vector<std::string_view> splitQuoted(std::string_view text, char separator,
                                          bool comments = false);
// The same pieces, handed to `piece` one by one.
template <typename F>
void forEachQuotedPiece(std::string_view text, char separator, bool comments, F&& piece) {
  size_t start = 0;
  char quote = 0;
  size_t end = text.size();
  for (size_t i = 0; i < end; ++i) {
    const char c = text[i];
    if (isSjisLead(c)) {
      ++i;
      continue;
    }
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == separator) {
      piece(trimSpace(text.substr(start, i - start)));
      start = i + 1;
    } else if (comments && (c == ';' || (c == '/' && i + 1 < end && text[i + 1] == '/'))) {
      end = i;
      break;
    }
  }
  piece(trimSpace(text.substr(start, std::min(end, text.size()) - start)));
}

// Cuts text into lines (a line feed ends a line and is dropped; a lead byte takes its trail byte
// along; bytes after the last line feed form a line only when there are at least two) and calls
// `line` for each.
//
// A line feed is found with memchr and then tested: it is a lead byte's trail exactly when the run
// of lead-range bytes just before it is odd, because any other byte ends a character (it is a
// single-byte character or a trail) and the run after it pairs up from its start.
template <typename F>
void forEachScriptLine(std::string_view text, F&& line) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* start = begin;
  for (const char* at = start; at < end;) {
    const auto* feed =
        static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
    if (!feed) break;
    const char* run = feed;
    while (run > begin && isSjisLead(run[-1])) --run;
    if ((feed - run) % 2 == 0) {
      line(std::string_view(start, static_cast<size_t>(feed - start)));
      start = feed + 1;
    }
    at = feed + 1;
  }
  if (end - start >= 2) line(std::string_view(start, static_cast<size_t>(end - start)));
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
