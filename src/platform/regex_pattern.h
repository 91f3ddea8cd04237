// The pattern-text side of the regular-expression layer, free of Oniguruma: reading "m//",
// "s///" and "tr///" texts, replacement templates, transliteration tables and the 80-byte message
// buffer. Internal to src/platform/regex*.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tsumugi::regex_detail {

enum class PatternKind { Match, Substitute, Translate };

struct PatternOptions {
  bool ignoreCase = false;
  bool global = false;
  bool multiLine = false;   // m: "^" and "$" at line ends
  bool singleLine = false;  // s: "." matches a line feed
  bool extended = false;
  bool complement = false;       // tr c
  bool deleteUnmatched = false;  // tr d
  bool squeeze = false;          // tr s
};

struct ParsedPattern {
  PatternKind kind = PatternKind::Match;
  char delimiter = '/';
  std::string first;   // the regex, or the tr search list, as written
  std::string second;  // the replacement text or the tr replacement list, as written
  PatternOptions options;
};

// Reads a whole pattern text. Returns an empty string on success, else the error message.
std::string parsePattern(std::string_view text, ParsedPattern& out);

// A replacement template, read once per compiled pattern.
struct ReplacementPiece {
  enum class Kind { Literal, Group, PreMatch, PostMatch };
  Kind kind = Kind::Literal;
  std::string text;  // Literal
  int group = 0;     // Group (0 is the whole match)
};
std::vector<ReplacementPiece> parseReplacement(std::string_view text);

// A tr/// table. Characters are codes: a single byte as itself, a two-byte character as
// (lead << 8) | trail.
class TransTable {
 public:
  // Returns an empty string on success, else the error message.
  std::string build(std::string_view search, std::string_view replacement,
                    const PatternOptions& options);
  // Appends the transliterated subject to out; returns the number of characters found.
  int apply(const char* start, const char* end, std::string& out) const;

 private:
  struct Item {
    uint32_t lo, hi;
  };
  using List = std::vector<Item>;
  static std::string readList(std::string_view text, List& list);
  static long find(const List& list, uint32_t code);
  static uint32_t at(const List& list, long ordinal);
  static long size(const List& list);

  List search_, replacement_;
  long replacementSize_ = 0;
  PatternOptions options_;
};

// Copies text into an 80-byte message buffer, cut at 79 bytes on a character boundary. Null msg
// is ignored.
void setMessage(char* msg, std::string_view text);

}  // namespace tsumugi::regex_detail
