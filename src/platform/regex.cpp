// The BREGEXP calls on Oniguruma (Shift-JIS encoding, Perl syntax).
//
// Index: [record] [setup] [BMatch] [BSubst] [BTrans] [BSplit] [BRegfree]
#include "platform/regex.h"

#include <oniguruma.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/convert/convert.h"
#include "platform/regex_pattern.h"

namespace tsumugi {

namespace {

using regex_detail::ParsedPattern;
using regex_detail::PatternKind;
using regex_detail::ReplacementPiece;
using regex_detail::setMessage;

// --- [record] ----------------------------------------------------------------------------------
// Every BREGEXP handed out is the public part of a RegexRecord; BRegfree deletes it as one.
// Invariant: starts/ends hold nparens + 1 entries and startp/endp point at them.
struct RegexRecord final : BREGEXP {
  // Value-initialises the public part, so every pointer in it starts null (transtblp is never set
  // afterwards) and every count starts at zero.
  RegexRecord() : BREGEXP{} {}
  // Either pointer may be null: a tr/// record never compiles a regex, and a failed compile leaves
  // both unset. The 1 makes onig_region_free release the region object itself as well as its
  // arrays.
  ~RegexRecord() {
    if (region != nullptr) onig_region_free(region, 1);
    if (compiled != nullptr) onig_free(compiled);
  }
  // Copying is forbidden because parap, startp and endp point into this record's own string and
  // vectors; a copy would keep pointing into the original.
  RegexRecord(const RegexRecord&) = delete;
  RegexRecord& operator=(const RegexRecord&) = delete;

  // The cache key compared by prepare; parap and paraendp point into it.
  std::string patternText;
  ParsedPattern parsed;
  OnigRegex compiled = nullptr;  // Match and Substitute forms
  OnigRegion* region = nullptr;
  std::vector<ReplacementPiece> replacement;
  regex_detail::TransTable trans;
  // Backing store for outp/outendp; std::string keeps a NUL after its last byte, which gives the
  // NUL the header promises after outendp.
  std::string out;
  // The arrays startp and endp point at; compile sizes them nparens + 1 before prepare takes their
  // addresses, and nothing resizes them afterwards.
  std::vector<char*> starts, ends;
  // Backing store for splitp: start/end pairs, then two null pointers.
  std::vector<const char*> splits;
};

// The cast holds because every BREGEXP this layer hands out was created as a RegexRecord; a null
// pointer stays null.
RegexRecord* recordOf(BREGEXP* rx) {
  return static_cast<RegexRecord*>(rx);
}

// Clears the results of an earlier call, keeping the compiled pattern.
void clearResults(RegexRecord& rec) {
  // The group arrays are nulled too, so a call that finds nothing, or fails, leaves no group
  // pointers from an earlier subject.
  rec.outp = rec.outendp = nullptr;
  rec.splitctr = 0;
  rec.splitp = nullptr;
  std::fill(rec.starts.begin(), rec.starts.end(), nullptr);
  std::fill(rec.ends.begin(), rec.ends.end(), nullptr);
}

// --- [setup] -----------------------------------------------------------------------------------

bool initialiseOniguruma() {
  OnigEncoding encodings[] = {ONIG_ENCODING_SJIS};
  return onig_initialize(encodings, 1) == ONIG_NORMAL;
}

std::string onigMessage(int code, OnigErrorInfo* info) {
  UChar text[ONIG_MAX_ERROR_MESSAGE_LEN];
  const int length = onig_error_code_to_str(text, code, info);
  return std::string(reinterpret_cast<const char*>(text), length > 0 ? length : 0);
}

// Returns an error text, or an empty one on success. The tr form gets nparens 0 and one null entry
// in each array so the record invariant holds without a regex.
std::string compile(RegexRecord& rec) {
  const ParsedPattern& p = rec.parsed;
  if (p.kind == PatternKind::Translate) {
    rec.nparens = 0;
    rec.starts.assign(1, nullptr);
    rec.ends.assign(1, nullptr);
    return rec.trans.build(p.first, p.second, p.options);
  }
  OnigOptionType options = ONIG_OPTION_NONE;
  if (p.options.ignoreCase) options |= ONIG_OPTION_IGNORECASE;
  if (p.options.extended) options |= ONIG_OPTION_EXTEND;
  if (p.options.singleLine) options |= ONIG_OPTION_MULTILINE;  // Oniguruma's name for "dot all"
  // Perl's "m" is expressed by negating the single-line behaviour of the Perl syntax, so that "^"
  // and "$" act at line boundaries.
  if (p.options.multiLine) options |= ONIG_OPTION_NEGATE_SINGLELINE;
  const auto* begin = reinterpret_cast<const UChar*>(p.first.data());
  OnigErrorInfo info{};
  const int result = onig_new(&rec.compiled, begin, begin + p.first.size(), options,
                              ONIG_ENCODING_SJIS, ONIG_SYNTAX_PERL, &info);
  if (result != ONIG_NORMAL) {
    // Reset so that the destructor never frees a pointer left by a failed onig_new.
    rec.compiled = nullptr;
    return onigMessage(result, &info);
  }
  // The region is created only after a successful compile and is reused by every later search with
  // this record.
  rec.region = onig_region_new();
  rec.nparens = onig_number_of_captures(rec.compiled);
  rec.starts.assign(rec.nparens + 1, nullptr);
  rec.ends.assign(rec.nparens + 1, nullptr);
  // The template is parsed once per compile, so repeated BSubst calls with a cached record reuse
  // its pieces.
  if (p.kind == PatternKind::Substitute) rec.replacement = regex_detail::parseReplacement(p.second);
  return {};
}

// Checks the arguments every call shares and returns the record for `pattern`: the cached one when
// *rxp was compiled from the same text, else a new one stored in *rxp. Null on failure (msg set).
RegexRecord* prepare(const char* pattern, const char* start, const char* end, BREGEXP** rxp,
                     PatternKind wanted, char* msg) {
  // Cleared before anything else, so a BMatch caller can tell an error (msg[0] != 0) from "no
  // match".
  if (msg != nullptr) msg[0] = '\0';
  if (!regexAvailable()) {
    setMessage(msg, "regular expression library failed to initialise");
    return nullptr;
  }
  if (rxp == nullptr) {
    setMessage(msg, "no result record");
    return nullptr;
  }
  if (pattern == nullptr) {
    setMessage(msg, "no pattern");
    return nullptr;
  }
  // An empty subject (start == end) is allowed; only missing or reversed bounds are rejected.
  if (start == nullptr || end == nullptr || end < start) {
    setMessage(msg, "invalid subject");
    return nullptr;
  }

  RegexRecord* rec = recordOf(*rxp);
  // The std::string-to-C-string comparison stops at the pattern's NUL, so the cache hits only on
  // exactly equal pattern text.
  if (rec == nullptr || rec->patternText != pattern) {
    // The old record is released and *rxp nulled first, so when the new pattern fails to parse or
    // compile the caller is left holding null rather than a freed pointer.
    BRegfree(*rxp);
    *rxp = nullptr;
    // The unique_ptr deletes the new record on every early return below.
    auto fresh = std::make_unique<RegexRecord>();
    fresh->patternText = pattern;
    std::string error = regex_detail::parsePattern(fresh->patternText, fresh->parsed);
    if (error.empty()) error = compile(*fresh);
    if (!error.empty()) {
      setMessage(msg, error);
      return nullptr;
    }
    // Pointers are taken only after compile, since its assign calls may reallocate the arrays they
    // point into.
    fresh->parap = fresh->patternText.data();
    fresh->paraendp = fresh->parap + fresh->patternText.size();
    fresh->startp = fresh->starts.data();
    fresh->endp = fresh->ends.data();
    rec = fresh.release();
    *rxp = rec;
  }

  // Checked after caching, so the record keeps a pattern of the wrong form. kWrongForm is indexed
  // by the enum value, so its texts must stay in the order Match, Substitute, Translate.
  if (rec->parsed.kind != wanted) {
    static constexpr const char* kWrongForm[] = {"not a match pattern (m//)",
                                                 "not a substitution pattern (s///)",
                                                 "not a transliteration pattern (tr///)"};
    setMessage(msg, kWrongForm[static_cast<int>(wanted)]);
    return nullptr;
  }
  clearResults(*rec);
  return rec;
}

enum class SearchResult { Found, NotFound, Failed };

// Searches [from, end) of the subject that begins at start (so that "^" and look-behind see the
// whole subject). On Found, region holds the match as offsets from start.
SearchResult search(RegexRecord& rec, const char* start, const char* end, const char* from,
                    char* msg) {
  // The subject is passed whole as the string bounds while `from` only starts the search, so
  // anchors and look-behind see the bytes before `from`.
  const auto* s = reinterpret_cast<const UChar*>(start);
  const auto* e = reinterpret_cast<const UChar*>(end);
  const auto* f = reinterpret_cast<const UChar*>(from);
  const int result = onig_search(rec.compiled, s, e, f, e, rec.region, ONIG_OPTION_NONE);
  // A non-negative result is the match offset; ONIG_MISMATCH is the ordinary "not found"; any
  // other negative value is an Oniguruma error.
  if (result >= 0) return SearchResult::Found;
  if (result == ONIG_MISMATCH) return SearchResult::NotFound;
  setMessage(msg, onigMessage(result, nullptr));
  return SearchResult::Failed;
}

// Copies the region into startp/endp (groups that did not take part stay null).
void storeGroups(RegexRecord& rec, char* start) {
  // Bounded by both counts. Example: subject "abc" matched by "b" gives beg[0] = 1 and end[0] = 2,
  // so starts[0] = start + 1 and ends[0] = start + 2.
  for (int i = 0; i <= rec.nparens && i < rec.region->num_regs; ++i) {
    const bool took = rec.region->beg[i] != ONIG_REGION_NOTPOS;
    rec.starts[i] = took ? start + rec.region->beg[i] : nullptr;
    rec.ends[i] = took ? start + rec.region->end[i] : nullptr;
  }
}

// outendp points at the NUL that ends `out`.
void setOutput(RegexRecord& rec) {
  rec.outp = rec.out.data();
  rec.outendp = rec.out.data() + rec.out.size();
}

}  // namespace

bool regexAvailable() {
  // A function-local static, so Oniguruma is initialised once, on the first call from any thread,
  // and the result is kept for every later call.
  static const bool available = initialiseOniguruma();
  return available;
}

// --- [BMatch] ----------------------------------------------------------------------------------

int BMatch(const char* pattern, char* subjectStart, char* subjectEnd, BREGEXP** rxp, char* msg) {
  RegexRecord* rec = prepare(pattern, subjectStart, subjectEnd, rxp, PatternKind::Match, msg);
  if (rec == nullptr) return 0;
  // Both "not found" and a search error return 0; only msg tells them apart.
  if (search(*rec, subjectStart, subjectEnd, subjectStart, msg) != SearchResult::Found) return 0;
  storeGroups(*rec, subjectStart);
  return 1;
}

// --- [BSubst] ----------------------------------------------------------------------------------

int BSubst(const char* pattern, char* subjectStart, char* subjectEnd, BREGEXP** rxp, char* msg) {
  RegexRecord* rec = prepare(pattern, subjectStart, subjectEnd, rxp, PatternKind::Substitute, msg);
  if (rec == nullptr) return -1;
  const char* const start = subjectStart;  // const views, so that append() takes iterator pairs
  const char* const end = subjectEnd;
  std::string& out = rec->out;
  out.clear();
  int count = 0;
  // `copied` marks the first subject byte not yet in `out`; `from` is where the next search
  // begins. They differ only after an empty match.
  const char* copied = start;  // subject bytes before this are in out
  const char* from = start;
  // The condition allows `from == end`, so an empty match at the very end of the subject is still
  // found.
  while (from <= end) {
    const SearchResult found = search(*rec, subjectStart, subjectEnd, from, msg);
    // An error mid-way discards the partial text; outp stays null from clearResults.
    if (found == SearchResult::Failed) {
      out.clear();
      return -1;
    }
    if (found == SearchResult::NotFound) break;
    storeGroups(*rec, subjectStart);
    const char* matchStart = rec->starts[0];
    const char* matchEnd = rec->ends[0];
    out.append(copied, matchStart);
    for (const ReplacementPiece& piece : rec->replacement) {
      switch (piece.kind) {
        case ReplacementPiece::Kind::Literal:
          out += piece.text;
          break;
        case ReplacementPiece::Kind::PreMatch:
          out.append(start, matchStart);
          break;
        case ReplacementPiece::Kind::PostMatch:
          out.append(matchEnd, end);
          break;
        case ReplacementPiece::Kind::Group:
          // A group above nparens (for example ${12} with two groups) or one that did not take
          // part adds nothing.
          if (piece.group <= rec->nparens && rec->starts[piece.group] != nullptr) {
            out.append(static_cast<const char*>(rec->starts[piece.group]),
                       static_cast<const char*>(rec->ends[piece.group]));
          }
          break;
      }
    }
    copied = matchEnd;
    ++count;
    // Without "g" only the first match is replaced.
    if (!rec->parsed.options.global) break;
    if (matchEnd == matchStart) {
      // An empty match: keep the next character and search after it, so "x*" on "abc" gives one
      // match between every two characters and none twice at one place.
      if (matchEnd >= end) break;
      // charLength keeps a two-byte character whole, so the next search never starts on a trail
      // byte.
      const size_t length = sjis::charLength(matchEnd, end);
      out.append(matchEnd, length);
      copied = from = matchEnd + length;
    } else {
      from = matchEnd;
    }
  }
  // The tail after the last match; with no match `out` is the whole subject and the count is 0.
  out.append(copied, end);
  setOutput(*rec);
  return count;
}

// --- [BTrans] ----------------------------------------------------------------------------------

int BTrans(const char* pattern, char* subjectStart, char* subjectEnd, BREGEXP** rxp, char* msg) {
  RegexRecord* rec = prepare(pattern, subjectStart, subjectEnd, rxp, PatternKind::Translate, msg);
  if (rec == nullptr) return -1;
  rec->out.clear();
  // apply appends the translated text to `out` and returns the number of characters found.
  const int count = rec->trans.apply(subjectStart, subjectEnd, rec->out);
  setOutput(*rec);
  return count;
}

// --- [BSplit] ----------------------------------------------------------------------------------

int BSplit(const char* pattern, char* subjectStart, char* subjectEnd, int limit, BREGEXP** rxp,
           char* msg) {
  RegexRecord* rec = prepare(pattern, subjectStart, subjectEnd, rxp, PatternKind::Match, msg);
  if (rec == nullptr) return -1;
  std::vector<const char*>& splits = rec->splits;
  splits.clear();
  // An empty subject skips the loop, giving splitctr 0 and a splitp holding just the two null
  // pointers.
  if (subjectStart < subjectEnd) {
    const char* pieceStart = subjectStart;
    const char* from = subjectStart;
    // splits.size() / 2 is the number of pieces cut so far and the + 1 counts the rest. Example:
    // limit 2 stops after one cut, and the rest becomes the second piece.
    while (limit <= 0 || splits.size() / 2 + 1 < static_cast<size_t>(limit)) {
      const SearchResult found = search(*rec, subjectStart, subjectEnd, from, msg);
      if (found == SearchResult::Failed) {
        splits.clear();
        return -1;
      }
      if (found == SearchResult::NotFound) break;
      // The region is read directly rather than through storeGroups, so startp/endp stay null
      // after BSplit.
      const char* matchStart = subjectStart + rec->region->beg[0];
      const char* matchEnd = subjectStart + rec->region->end[0];
      if (matchStart == matchEnd && matchStart == pieceStart) {
        // A zero-width match where the piece begins cuts nothing; look one character further.
        if (from >= subjectEnd) break;
        from += sjis::charLength(from, subjectEnd);
        continue;
      }
      // The piece ends where the separator begins; the separator bytes belong to no piece.
      splits.push_back(pieceStart);
      splits.push_back(matchStart);
      pieceStart = from = matchEnd;
    }
    // The text after the last cut is always the final piece, even when it is empty.
    splits.push_back(pieceStart);
    splits.push_back(subjectEnd);
    if (limit == 0) {
      // Example: "a,b,," split on "," gives "a", "b", "", "", and the two empty pieces are
      // dropped. The empty() guard matters when every piece is empty, as with ",,", which leaves
      // no piece at all.
      while (!splits.empty() && splits[splits.size() - 2] == splits.back()) {
        splits.resize(splits.size() - 2);
      }
    }
  }
  // Counted before the two null terminators are pushed.
  rec->splitctr = static_cast<int>(splits.size() / 2);
  splits.push_back(nullptr);
  splits.push_back(nullptr);
  rec->splitp = splits.data();
  return rec->splitctr;
}

// --- [BRegfree] --------------------------------------------------------------------------------

void BRegfree(BREGEXP* rx) {
  // Deleting through the RegexRecord type runs its destructor, which frees the Oniguruma objects;
  // deleting null does nothing.
  delete recordOf(rx);
}

}  // namespace tsumugi
