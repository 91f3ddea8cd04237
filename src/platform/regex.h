// Perl-style regular expressions on Shift-JIS text: the match, substitute, transliterate and split
// calls the engine was written against, with their result record, built on Oniguruma.
// Owns: the BREGEXP record and the calls that fill it (the compiled pattern cached inside the
// record). Includes nothing of the engine; only src/platform/ sees Oniguruma.
//
// Pattern texts (NUL-terminated Shift-JIS bytes):
//   "m/regex/opts" or "/regex/opts"  match (BMatch, BSplit); after "m" any ASCII punctuation other
//                                    than "\" may delimit ("m#a/b#"); the regex is Perl syntax
//   "s/regex/replacement/opts"       substitution (BSubst)
//   "tr/search/replacement/opts"     transliteration (BTrans); "y/.../.../" is the same
// Options: i ignore case, g global (BSubst), m "^" and "$" at every line, s "." matches a line
// feed, x extended, o and k accepted (Shift-JIS is always on); tr takes c (complement), d
// (delete), s (squeeze) and k. Any other letter is an error.
// Replacement text: $1..$9 and \1..\9 (a group), ${n} (any group), $& and $0 (the match), $`
// and $' (the text before and after the match), \n \t \r \f \a \e \xHH, "\" before any other
// character stands for that character ("\\", "\$", "\/"). A group that did not take part is empty.
// Text is Shift-JIS throughout: a lead byte (0x81-0x9F, 0xE0-0xFC) and the byte after it are one
// character, never split and never read as ASCII (the trail byte 0x5C is not a backslash).
// Subjects are given by start and end pointers; a NUL inside them is an ordinary byte.
#pragma once

namespace tsumugi {

// The result record. Callers read its fields and write none but rsv1; records come only from the
// calls below and are released with BRegfree. One record serves one thread at a time; separate
// records may be used on separate threads. Pointers into the subject (startp, endp, splitp)
// are valid while the subject is; the other pointers until the next call with the record or
// BRegfree. Field order and meaning follow the record the engine was written against.
struct BREGEXP {
  const char* outp;     // BSubst/BTrans: the new text (NUL follows outendp), set on every success
  const char* outendp;  //   (the unchanged text when nothing was replaced)
  int splitctr;         // BSplit: number of pieces
  const char** splitp;  // BSplit: 2 * splitctr pointers (start, end of each piece), then two NULs
  int rsv1;             // free for the caller
  char* parap;          // the pattern text the record was compiled from (the cache key)
  char* paraendp;
  char* transtblp;  // unused (always null)
  char** startp;    // BMatch, BSubst: start of the match (index 0) and of each group (1..nparens);
  char** endp;      //   null for a group that did not take part; BSubst leaves the last match
  int nparens;      // number of groups in the regex (0 for tr)
};

// True when Oniguruma initialised; when false every call below fails with a message. The engine
// shows its "library failed to load" message only then.
bool regexAvailable();

// Every call clears msg first (msg may be null; otherwise it must hold 80 bytes) and on failure
// writes a message cut at 79 bytes on a character boundary. *rxp is the record of an earlier call
// or null: when its pattern text equals `pattern` byte for byte, its compiled form is reused;
// otherwise it is released and *rxp is set to a new record (or to null when the pattern does not
// compile). A pattern of the wrong form for the call (e.g. "s///" given to BMatch) is an error
// (the record still caches it).
//
// BMatch: searches [subjectStart, subjectEnd) for the first match. Returns 1 and fills startp/endp
// when found, 0 when not found and 0 on error: an error is told from "no match" by msg[0] != 0
// (so a caller treating any non-zero result as a match stays right).
int BMatch(const char* pattern, char* subjectStart, char* subjectEnd, BREGEXP** rxp, char* msg);

// BSubst: replaces the first match, or every match with "g" (an empty match advances by one
// character, as Perl does). Returns the number of replacements, -1 on error.
int BSubst(const char* pattern, char* subjectStart, char* subjectEnd, BREGEXP** rxp, char* msg);

// BTrans: tr/// per character (two-byte characters are single characters; ranges such as a-z or
// ぁ-ん run over the valid Shift-JIS codes between their ends). A shorter replacement list repeats
// its last character, or with "d" deletes the characters left over; an empty one leaves the
// characters (counting only) or with "d" deletes them. With "c" every character outside the search
// list becomes the last replacement character (kept with an empty list, deleted with "d"). With
// "s" a run of characters translated to the same character becomes one. Returns the number of
// characters found in the search list (or outside it with "c"), -1 on error.
int BTrans(const char* pattern, char* subjectStart, char* subjectEnd, BREGEXP** rxp, char* msg);

// BSplit: cuts the subject at every match of a match-form pattern, like Perl's split: a
// zero-width match at the start of a piece does not cut (so "//" cuts between characters), groups
// of the separator are not pieces. limit > 0: at most limit pieces, the last one holding the rest;
// limit 0: no limit and trailing empty pieces are dropped; limit < 0: no limit, all kept. An empty
// subject gives no piece. Returns splitctr, -1 on error.
int BSplit(const char* pattern, char* subjectStart, char* subjectEnd, int limit, BREGEXP** rxp,
           char* msg);

// Releases a record and everything it holds; null is ignored.
void BRegfree(BREGEXP* rx);

}  // namespace tsumugi
