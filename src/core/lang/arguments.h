// Arguments of the native script's commands.
// Owns: cutting a statement's argument text into pieces (at "," outside quoted runs and outside
// double-byte characters, each trimmed of tab, line feed, carriage return and space), the
// evaluated argument list of commands written against HostApi, the helpers native-text commands
// use on their pieces, and the parameter fetch of `getParam` and `getTag`.
// May include core/lang/expression, core/lang/script and core/runtime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/lang/expression.h"

namespace tsumugi {

// raw[i] is the i-th piece as written (a result argument names its variable there); values[i] its
// evaluation: type -1 for an empty piece or an evaluation that failed.
struct ArgumentList {
  std::vector<std::string> raw;
  std::vector<ArgValue> values;

  int32_t size() const { return static_cast<int32_t>(raw.size()); }
};

// An empty text gives an empty list; otherwise one piece more than there are separating commas
// (a trailing comma gives an empty last argument of type -1).
ArgumentList buildArgumentList(std::string_view text);

// Cuts a native command's argument text at "," (quotes and double-byte characters respected,
// pieces trimmed); a text of white space only gives no piece. Reports "引数の数が不正です" and
// gives false when the count lies outside [minimum, maximum].
bool nativeArguments(std::string_view args, size_t minimum, size_t maximum,
                     std::vector<std::string_view>& pieces);

// Evaluates one argument piece. False when the evaluation was reported (the command must stop);
// an empty piece is type -1 with number 0 and the empty text, and is not a failure.
bool evaluatePiece(std::string_view piece, ArgValue& value);

// Evaluates pieces[first..] into values (values has one entry per piece; those before `first` stay
// default). False after a report.
bool evaluatePieces(std::span<const std::string_view> pieces, size_t first,
                    std::vector<ArgValue>& values);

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
