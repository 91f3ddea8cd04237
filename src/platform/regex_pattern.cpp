// Pattern texts, replacement templates and tr/// tables for the regular-expression layer.
#include "platform/regex_pattern.h"

#include <span>

#include "core/convert/convert.h"

namespace tsumugi::regex_detail {

namespace {

constexpr size_t kMessageSize = 80;  // the caller's buffer, NUL included

// Printable ASCII other than space, backslash, digits and letters. For example, "#" in "m#a#"
// delimits, while "sub/..." is not taken as an "s" pattern because "u" is a letter.
bool isDelimiter(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b > 0x20 && b < 0x7F && c != '\\' && !(c >= '0' && c <= '9') && !(c >= 'A' && c <= 'Z') &&
         !(c >= 'a' && c <= 'z');
}

// Gives -1 for a byte that is not a hex digit, which ends readHex.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte a one-character escape stands for ("\n" etc.); any other character stands for itself.
char escapedByte(char c) {
  switch (c) {
    case 'n':
      return '\n';
    case 't':
      return '\t';
    case 'r':
      return '\r';
    case 'f':
      return '\f';
    case 'a':
      return '\a';
    case 'e':
      return '\x1b';
    default:
      return c;
  }
}

// Reads "\xHH" (up to two digits; none gives NUL, as Perl) starting after the "x" at text[i];
// advances i past the digits.
char readHex(std::string_view text, size_t& i) {
  // Example: "\x41" gives 0x41 and moves i past both digits; "\x123" reads only "12"; "\xZ" gives
  // NUL and leaves i where it was.
  int value = 0;
  for (int digits = 0; digits < 2 && i < text.size() && hexValue(text[i]) >= 0; ++digits, ++i) {
    value = value * 16 + hexValue(text[i]);
  }
  return static_cast<char>(value);
}

// Reads one delimited part starting at pos (just after the opening delimiter). Backslash pairs
// and two-byte characters are stepped over whole, so neither an escaped delimiter nor a trail
// byte ends the part.
bool readPart(std::string_view text, size_t& pos, char delimiter, std::string& part) {
  // Escapes are kept in the part for later parsing: "a\/b/" with "/" yields "a\/b". Returns false
  // with `part` untouched when no closing delimiter is found. A backslash that is the last byte
  // falls through to the delimiter test.
  const size_t begin = pos;
  while (pos < text.size()) {
    const char c = text[pos];
    // Tested first, so a trail byte equal to the delimiter or to "\" never ends or escapes the
    // part.
    if (sjis::charLength(text, pos) == 2) {
      pos += 2;
    } else if (c == '\\' && pos + 1 < text.size()) {
      pos += 1 + sjis::charLength(text, pos + 1);
    } else if (c == delimiter) {
      part.assign(text.substr(begin, pos - begin));
      ++pos;
      return true;
    } else {
      ++pos;
    }
  }
  return false;
}

// --- tr codes ----------------------------------------------------------------------------------
// Two-byte ranges run over valid Shift-JIS codes only (trail bytes 0x40-0x7E and 0x80-0xFC), so
// that e.g. ぁ-ん and ァ-ン line up although the katakana row skips the trail byte 0x7F.
constexpr uint32_t kTrailCount = 188;

bool isValidTrail(uint32_t trail) {
  return (trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC);
}
// Valid trails map onto 0..187 with no gap: 0x40 maps to 0, 0x7E to 62, 0x80 to 63 and 0xFC to
// 187.
uint32_t trailIndex(uint32_t trail) {
  return trail <= 0x7E ? trail - 0x40 : trail - 0x41;
}
// Consecutive valid codes get consecutive ordinals. Example: 0x82FC gives 130 * 188 + 187 = 24627,
// and the next code 0x8340 gives 131 * 188 + 0 = 24628.
long ordinalOf(uint32_t code) {
  return static_cast<long>((code >> 8) * kTrailCount + trailIndex(code & 0xFF));
}
// The inverse of ordinalOf; indexes from 63 upward skip the trail byte 0x7F. Example: 24628 gives
// lead 0x83 and index 0, which is code 0x8340.
uint32_t codeOfOrdinal(long ordinal) {
  const auto lead = static_cast<uint32_t>(ordinal / kTrailCount);
  const auto index = static_cast<uint32_t>(ordinal % kTrailCount);
  return (lead << 8) | (index < 63 ? 0x40 + index : 0x41 + index);
}
// Two-byte codes carry the lead byte in the high byte, so every code below 0x100 is a single byte.
bool isDoubleCode(uint32_t code) {
  return code >= 0x100;
}
// Place of a code in the order a range runs over: each byte, or each valid two-byte code.
long positionOf(uint32_t code) {
  return isDoubleCode(code) ? ordinalOf(code) : static_cast<long>(code);
}
// Number of characters from lo to hi (both of one width); a single character counts one even
// when its trail byte is not a valid one.
long rangeSize(uint32_t lo, uint32_t hi) {
  // Example: a-z gives 0x7A - 0x61 + 1 = 26.
  return lo == hi ? 1 : positionOf(hi) - positionOf(lo) + 1;
}

void appendCode(std::string& out, uint32_t code) {
  if (isDoubleCode(code)) out += static_cast<char>(code >> 8);
  out += static_cast<char>(code & 0xFF);
}

}  // namespace

// Returns an error text, or an empty one on success. An empty text returns before `out` is reset.
std::string parsePattern(std::string_view text, ParsedPattern& out) {
  if (text.empty()) return "empty pattern";
  out = ParsedPattern{};
  size_t pos = 0;
  // Needs at least one byte after the prefix, and that byte must be a delimiter, so "tr" alone or
  // "trx/a/b/" are not patterns.
  auto startsForm = [&](std::string_view prefix) {
    return text.size() > prefix.size() && text.substr(0, prefix.size()) == prefix &&
           isDelimiter(text[prefix.size()]);
  };
  // For the bare "/" form pos stays 0, so the "/" itself is read as the delimiter.
  if (text[0] == '/') {
    out.kind = PatternKind::Match;
  } else if (startsForm("tr")) {
    out.kind = PatternKind::Translate;
    pos = 2;
  } else if (startsForm("m")) {
    out.kind = PatternKind::Match;
    pos = 1;
  } else if (startsForm("s")) {
    out.kind = PatternKind::Substitute;
    pos = 1;
  } else if (startsForm("y")) {
    out.kind = PatternKind::Translate;
    pos = 1;
  } else {
    return "not a m//, s/// or tr/// pattern: " + std::string(text);
  }
  out.delimiter = text[pos++];
  // Match forms read one part and the others two, all with one delimiter, as in "s#a#b#g".
  if (!readPart(text, pos, out.delimiter, out.first) ||
      (out.kind != PatternKind::Match && !readPart(text, pos, out.delimiter, out.second))) {
    return "unterminated pattern: " + std::string(text);
  }

  // "k" (Shift-JIS) and "o" (compile once) are accepted and change nothing.
  struct Letter {
    char letter;
    bool PatternOptions::*flag;
  };
  // Two tables because "s" means "." matches a line feed in a regex but squeeze in tr.
  static constexpr Letter kRegexLetters[] = {{'i', &PatternOptions::ignoreCase},
                                             {'g', &PatternOptions::global},
                                             {'m', &PatternOptions::multiLine},
                                             {'s', &PatternOptions::singleLine},
                                             {'x', &PatternOptions::extended},
                                             {'k', nullptr},
                                             {'o', nullptr}};
  static constexpr Letter kTransLetters[] = {{'c', &PatternOptions::complement},
                                             {'d', &PatternOptions::deleteUnmatched},
                                             {'s', &PatternOptions::squeeze},
                                             {'k', nullptr}};
  const bool translate = out.kind == PatternKind::Translate;
  // Every byte after the last delimiter must be an option letter; a repeated letter just sets its
  // flag again.
  for (; pos < text.size(); ++pos) {
    const Letter* found = nullptr;
    for (const Letter& l : translate ? std::span<const Letter>(kTransLetters)
                                     : std::span<const Letter>(kRegexLetters)) {
      if (l.letter == text[pos]) found = &l;
    }
    if (found == nullptr) {
      // Reports a whole two-byte character when the bad option starts with a lead byte.
      const size_t length = sjis::charLength(text, pos);
      return "unknown option " + std::string(text.substr(pos, length)) + ": " + std::string(text);
    }
    if (found->flag != nullptr) out.options.*(found->flag) = true;
  }
  return {};
}

// Adjacent literal text is merged into one Literal piece; flush runs before every special piece so
// the pieces keep their order.
std::vector<ReplacementPiece> parseReplacement(std::string_view text) {
  std::vector<ReplacementPiece> pieces;
  std::string literal;
  auto flush = [&] {
    if (literal.empty()) return;
    pieces.push_back({ReplacementPiece::Kind::Literal, literal, 0});
    literal.clear();
  };
  auto addPiece = [&](ReplacementPiece::Kind kind, int group) {
    flush();
    pieces.push_back({kind, {}, group});
  };
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };

  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // A two-byte character is copied whole, so a trail byte equal to "\" or "$" never starts an
    // escape.
    if (sjis::charLength(text, i) == 2) {
      literal.append(text.substr(i, 2));
      i += 2;
    } else if (c == '\\' && i + 1 < text.size()) {
      const char d = text[i + 1];
      const size_t escapedLength = sjis::charLength(text, i + 1);
      i += 2;
      // Only 1-9 name groups; "\0" falls through to escapedByte and gives a literal "0".
      if (d >= '1' && d <= '9') {
        addPiece(ReplacementPiece::Kind::Group, d - '0');
      } else if (escapedLength == 2) {
        literal += d;
        literal += text[i++];
      } else if (d == 'x') {
        literal += readHex(text, i);
      } else {
        literal += escapedByte(d);
      }
    } else if (c == '$' && i + 1 < text.size()) {
      const char d = text[i + 1];
      // "$0" names group 0, the whole match, as "$&" does.
      if (isDigit(d)) {
        addPiece(ReplacementPiece::Kind::Group, d - '0');
        i += 2;
      } else if (d == '&') {
        addPiece(ReplacementPiece::Kind::Group, 0);
        i += 2;
      } else if (d == '`') {
        addPiece(ReplacementPiece::Kind::PreMatch, 0);
        i += 2;
      } else if (d == '\'') {
        addPiece(ReplacementPiece::Kind::PostMatch, 0);
        i += 2;
      } else {
        // ${n}: a group number of up to four digits; anything else leaves "$" literal.
        size_t close = i + 2;
        while (close < text.size() && close - (i + 2) < 5 && isDigit(text[close])) ++close;
        if (d == '{' && close > i + 2 && close - (i + 2) <= 4 && close < text.size() &&
            text[close] == '}') {
          int group = 0;
          for (size_t k = i + 2; k < close; ++k) group = group * 10 + (text[k] - '0');
          addPiece(ReplacementPiece::Kind::Group, group);
          i = close + 1;
        } else {
          // Only the "$" is taken here; the bytes after it are read again as ordinary text on the
          // next pass.
          literal += c;
          ++i;
        }
      }
    } else {
      // A "$" that is the last byte also ends up here as a literal.
      literal += c;
      ++i;
    }
  }
  flush();
  return pieces;
}

// --- TransTable --------------------------------------------------------------------------------

std::string TransTable::readList(std::string_view text, List& list) {
  // `escaped` marks characters written with a backslash, so that "\-" is a literal hyphen and
  // never forms a range.
  struct Token {
    uint32_t code;
    bool escaped;
  };
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (sjis::charLength(text, i) == 2) {
      // A two-byte character is one code, lead << 8 | trail.
      tokens.push_back({(uint32_t{c} << 8) | static_cast<unsigned char>(text[i + 1]), false});
      i += 2;
    } else if (c == '\\' && i + 1 < text.size()) {
      const char d = text[i + 1];
      const size_t escapedLength = sjis::charLength(text, i + 1);
      i += 2;
      if (escapedLength == 2) {
        tokens.push_back(
            {(uint32_t{static_cast<unsigned char>(d)} << 8) | static_cast<unsigned char>(text[i]),
             true});
        ++i;
      } else if (d == 'x') {
        // "\xHH" always gives a single-byte code.
        tokens.push_back({static_cast<unsigned char>(readHex(text, i)), true});
      } else {
        tokens.push_back({static_cast<unsigned char>(escapedByte(d)), true});
      }
    } else {
      tokens.push_back({c, false});
      ++i;
    }
  }

  // The list is cleared only after the whole text has been tokenised.
  list.clear();
  for (size_t k = 0; k < tokens.size();) {
    // A range needs an unescaped "-" with a character on each side. Example: "a-c-e" gives the
    // range a-c, then "-" and "e" as single characters, because the second "-" has no range start
    // left.
    const bool range = k + 2 < tokens.size() && tokens[k + 1].code == '-' && !tokens[k + 1].escaped;
    if (!range) {
      list.push_back({tokens[k].code, tokens[k].code});
      ++k;
      continue;
    }
    const uint32_t lo = tokens[k].code;
    const uint32_t hi = tokens[k + 2].code;
    const bool sameWidth = isDoubleCode(lo) == isDoubleCode(hi);
    // The ends of a two-byte range must have valid trail bytes; single-byte ends are always
    // accepted.
    const bool validEnds =
        !isDoubleCode(lo) || (isValidTrail(lo & 0xFF) && isValidTrail(hi & 0xFF));
    // Mixed widths, an invalid trail byte or reversed ends reject the whole list.
    if (!sameWidth || !validEnds || lo > hi) {
      return "invalid range in tr: " + std::string(text);
    }
    list.push_back({lo, hi});
    k += 3;
  }
  return {};
}

// Returns the code's position in the list taken as one flat sequence, or -1. `base` adds up the
// sizes of earlier items, and the first item that holds the code wins. Example: in "a-cx", "x" has
// position 3. Inside a two-byte range a code with an invalid trail byte is not a member.
long TransTable::find(const List& list, uint32_t code) {
  long base = 0;
  for (const Item& item : list) {
    if (item.lo == item.hi) {
      if (code == item.lo) return base;
    } else if (code >= item.lo && code <= item.hi &&
               (!isDoubleCode(code) || isValidTrail(code & 0xFF))) {
      return base + positionOf(code) - positionOf(item.lo);
    }
    base += rangeSize(item.lo, item.hi);
  }
  return -1;
}

// The inverse of find. Example: with "a-c", ordinal 2 gives "c"; two-byte ranges convert back
// through codeOfOrdinal.
uint32_t TransTable::at(const List& list, long ordinal) {
  for (const Item& item : list) {
    const long count = rangeSize(item.lo, item.hi);
    if (ordinal < count) {
      if (item.lo == item.hi) return item.lo;
      const long position = positionOf(item.lo) + ordinal;
      return isDoubleCode(item.lo) ? codeOfOrdinal(position) : static_cast<uint32_t>(position);
    }
    ordinal -= count;
  }
  return 0;  // callers stay below size()
}

long TransTable::size(const List& list) {
  long total = 0;
  for (const Item& item : list) total += rangeSize(item.lo, item.hi);
  return total;
}

// Options are stored first; an error in either list is returned as is. The replacement size is
// kept so apply need not recount it.
std::string TransTable::build(std::string_view search, std::string_view replacement,
                              const PatternOptions& options) {
  options_ = options;
  if (std::string error = readList(search, search_); !error.empty()) return error;
  if (std::string error = readList(replacement, replacement_); !error.empty()) return error;
  replacementSize_ = size(replacement_);
  return {};
}

int TransTable::apply(const char* start, const char* end, std::string& out) const {
  int found = 0;
  bool lastTranslated = false;  // the previous output character came from a translation
  uint32_t lastCode = 0;
  // With an empty replacement list and no "d", hits are counted and left unchanged, so tr/a-z//
  // counts letters.
  const bool keepWhenEmpty = replacementSize_ == 0 && !options_.deleteUnmatched;
  for (const char* p = start; p < end;) {
    // charLength keeps a two-byte character whole, so it is looked up as one code.
    const size_t length = sjis::charLength(p, end);
    uint32_t code = static_cast<unsigned char>(p[0]);
    if (length == 2) code = (code << 8) | static_cast<unsigned char>(p[1]);
    const long ordinal = find(search_, code);
    const bool hit = options_.complement ? ordinal < 0 : ordinal >= 0;
    // A character that is not translated ends any squeeze run.
    if (!hit) {
      out.append(p, length);
      lastTranslated = false;
      p += length;
      continue;
    }
    ++found;
    p += length;

    bool remove = false;
    uint32_t target = code;
    if (keepWhenEmpty) {
      target = code;
    } else if (options_.complement) {
      remove = options_.deleteUnmatched;
      if (!remove) target = at(replacement_, replacementSize_ - 1);
    } else if (ordinal < replacementSize_) {
      target = at(replacement_, ordinal);
    } else {
      remove = options_.deleteUnmatched;
      if (!remove) target = at(replacement_, replacementSize_ - 1);
    }
    // A deleted character leaves lastTranslated and lastCode as they were, so a squeeze run
    // carries on across it.
    if (remove) continue;
    // Only repeats of the same target collapse. Example: tr/a-z/x/s turns "abc" into "x".
    if (options_.squeeze && lastTranslated && target == lastCode) continue;
    appendCode(out, target);
    lastTranslated = true;
    lastCode = target;
  }
  return found;
}

void setMessage(char* msg, std::string_view text) {
  // A null msg is skipped; otherwise the text is copied into the caller's 80-byte buffer.
  if (msg != nullptr) sjis::copyToBuffer(text, msg, kMessageSize);
}

}  // namespace tsumugi::regex_detail
