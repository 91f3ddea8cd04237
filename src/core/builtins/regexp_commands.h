// The regular-expression commands: `regexp_create`, `regexp_count`, `regexp_replace`,
// `regexp_trans` (shared with Lua and Squirrel), `regexp_match` and `regexp_split` (native only),
// and the substitution helper `kana` converts through. Owns the calls into platform/regex (one
// record per call, released after it) and their reports. May include core/runtime,
// core/lang, core/builtins/string_commands and platform/regex.
//
// Reports:
//   - "bregexp.dll の読み込みに失敗しました" when the regular-expression layer is not available
//     (nothing is loaded from a file: the layer is built in);
//   - "正規表現を処理出来ませんでした: " followed by the layer's message when a call fails (a
//     pattern that does not compile, or of the wrong form for the command).
// An empty text or pattern makes every command but `regexp_split` return without calling the
// layer and without storing a result; `regexp_split` then takes the text itself as its only piece.
// `regexp_match` without a match stores position -1, length 0 and the empty text.
#pragma once

#include <string>
#include <string_view>

#include "core/runtime/commands.h"

namespace tsumugi {

// regexp_create, regexp_count, regexp_replace and regexp_trans (shared) and regexp_match and
// regexp_split (native).
extern const EngineModule kRegexpModule;

// True when the layer is available; otherwise reports the load failure and gives false.
bool requireRegexLibrary();

// Runs one "s/.../.../" substitution over `text` (BSubst); `count` (optional) receives the number
// of substitutions made, and `text` is left as it was when there were none. False after reporting
// a failure of the layer, `text` then unchanged.
bool substituteText(const std::string& pattern, std::string& text, int* count = nullptr);

}  // namespace tsumugi
