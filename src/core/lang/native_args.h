// Argument handling shared by the native-only core commands (those that parse their own argument
// text, result variable first) and the parameter fetch of `getParam` and `getTag`.
// May include core/expression, core/script and core/error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/lang/expression.h"

namespace tsumugi {

// Cuts a native command's argument text at "," (quotes and double-byte characters respected,
// pieces trimmed); an empty text gives no piece. Reports "引数の数が不正です" and gives false
// when the count lies outside [minimum, maximum].
bool nativeArguments(std::string_view args, size_t minimum, size_t maximum,
                     std::vector<std::string_view>& pieces);
inline constexpr size_t kAnyCount = static_cast<size_t>(-1);

// Evaluates one argument piece. False when the evaluation was reported (the command must stop);
// an empty piece is type -1 with number 0 and the empty text, and is not a failure.
bool evaluatePiece(std::string_view piece, ArgValue& value);

// Resolve a result reference, reporting "数値変数が不正です" / "文字列変数が不正です" when it
// does not resolve.
int32_t* intResult(std::string_view reference);
std::string* stringResult(std::string_view reference);

// Index of the first "=" outside double-byte characters, or npos.
size_t firstEquals(std::string_view s);

// The parameter fetch of `getParam` (the subroutine's argument text) and `getTag` (the speaker
// name): each declaration is a target reference, optionally "=" and a default, and takes the
// source piece at its own position. A "$" target stores a piece that starts like a word or a
// number as it is and evaluates any other; a "%" target evaluates its piece. A missing piece, or
// one that evaluates to type -1, gives the default (none: the empty text or 0). Other targets are
// passed over.
void fetchParameters(std::string_view declarations, std::string_view source);

}  // namespace tsumugi
