// The string commands: `count`, `len`, `mid`, `upper`, `lower`, `kana`, `match`, `split`,
// `itos16`, `rand` and `getTag`, and the argument helpers of the native-only commands that parse
// their own argument text (this module's, the text list's and the regular-expression ones).
// Owns the Shift-JIS character walk these commands share (a lead byte and the byte after it are
// one character: never split, never read as ASCII), the kana tables and the target rules of
// `split` and `regexp_split`. May include core/lang, core/runtime (host_api,
// message_log) and core/builtins/regexp_commands.
//
// Choices where the script language leaves them open:
//   - `rand` with maximum < minimum reports "乱数の最大値が最小値より小さいです" and stores
//     nothing (the range would be empty; a range of 0 would divide by zero).
//   - `mid` with a negative start or count gives the empty text; positions are bytes, as `len`
//     and `match` count them.
//   - `match`, `count` and `split` compare whole characters: a two-byte argument that is not one
//     double-byte character ("ab") never matches.
//   - A `split` integer piece is read like C's strtol: decimal digits after optional blanks and a
//     sign, or after "x" hexadecimal digits, up to the first other byte, wrapping to 32 bits.
//   - A `split` or `regexp_split` target that is neither a "$" nor a "%" reference reports
//     "変数が不正です"; a target or a "%" piece that does not resolve reports the variable
//     message. Every target is checked and every value computed before anything is stored, so a
//     reported call changes nothing.
//   - The kana tables have no hiragana form of ヴ (code page 932 has none): the hiragana table
//     holds ヴ itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/lang/arguments.h"
#include "core/lang/expression.h"
#include "core/runtime/commands.h"

namespace tsumugi {

// The core commands count, rand, itos16, len, mid, upper, lower, kana, match and split, and the
// engine command getTag.
extern const EngineModule kStringModule;

// --- Shift-JIS character walk (sjis::charLength from core/convert) ---------------------------

// Byte position of the first character equal to `character` (one or two bytes), or -1.
int32_t findCharacter(std::string_view text, std::string_view character);
// Number of characters equal to `character`.
int32_t countCharacter(std::string_view text, std::string_view character);
// The pieces between the characters equal to `separator` (n separators give n + 1 pieces).
std::vector<std::string> splitAtCharacter(std::string_view text, std::string_view separator);

// --- kana --------------------------------------------------------------------------------------

inline constexpr size_t kKanaRows = 89;

enum class KanaTable { Hiragana, Katakana, HalfWidth };

// The form of row `row` (0 .. kKanaRows - 1) in a table, as Shift-JIS bytes.
const std::string& kanaForm(KanaTable table, size_t row);

// Applies the `kana` options ("C"/"h", "c"/"k", "H"/"K") to `text`. False after a reported
// failure of the regular-expression layer; `text` is then unchanged.
bool convertKana(std::string& text, std::string_view options);

// --- rand --------------------------------------------------------------------------------------

// minimum + (raw modulo (maximum - minimum + 1)), or raw + minimum when that range is 2^32.
// Requires maximum >= minimum.
int32_t randomInRange(uint32_t raw, int32_t minimum, int32_t maximum);

// The targets of `split` and `regexp_split`: piece i goes to target i (see the header comment
// and the command's description). False after a report, with nothing stored.
bool storeSplitTargets(const std::vector<std::string>& pieces,
                       const std::vector<std::string_view>& targets);

}  // namespace tsumugi
