// The variable commands: `int`, `string`, `cal`, `variableExist` and `variableErase` of the
// native script, and the engine side of the functions the Lua and Squirrel hosts reach the
// variables through (`newScriptInteger`, `newScriptString`, `setScriptInteger`,
// `getScriptInteger`, `setScriptString`, `getScriptString`, `variableExist`, `variableErase`).
// Owns the semantics of assignments (compound operators, byte targets) and declarations; the
// syntax is core/lang/expression's. May include core/lang and core/runtime.
//
// Faults the script language leaves open, decided here: a division or remainder by zero and
// INT_MIN / -1 in `cal` are reported (assignment report) and leave the target unchanged; so are
// byte targets outside the string and byte counts other than 1, 2 and 4; a target naming an
// undeclared variable reports "数値変数が不正です" / "文字列変数が不正です".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/runtime/commands.h"

namespace tsumugi {

// int, string, variableExist, variableErase and cal (in that order) as native commands, and the
// VM-side functions for the hosts. The variables themselves are cleared by the interpreter's reset
// (after the shutdown steps, which may still save them).
extern const EngineModule kVariableModule;

// The declaration forms of `int` and `string`: comma-separated pieces "name-expression" or
// "name-expression = value-expression". The name is the text the part before the first "="
// evaluates to (a bare word gives itself); a missing variable is created (0 / empty); with "="
// the value's number truncated (int) or its text (string) is stored.
void declareIntegers(std::string_view text);
void declareStrings(std::string_view text);

// The assignments of `cal`, comma-separated, executed in order.
void runAssignments(std::string_view text);

// --- Engine side of the VM functions -----------------------------------------------------------
// A number key selects the numbered variable (outside 0..255: reported, nothing stored, no
// value), a text key the named one (undeclared: no value, nothing reported).

std::optional<int32_t> setScriptInteger(int32_t index, int32_t value);
std::optional<int32_t> setScriptInteger(std::string_view name, int32_t value);
std::optional<int32_t> getScriptInteger(int32_t index);
std::optional<int32_t> getScriptInteger(std::string_view name);
const std::string* setScriptString(int32_t index, std::string_view text);
const std::string* setScriptString(std::string_view name, std::string_view text);
const std::string* getScriptString(int32_t index);
const std::string* getScriptString(std::string_view name);

// 1 when the text is a "%" or "$" reference that resolves, else 0.
int32_t variableExists(std::string_view reference);
// "%name" or "$name": removes the named variable whose name is the text after the sigil, when it
// exists. Any other text reports "変数が不正です" and gives false.
bool eraseVariableByReference(std::string_view reference);

}  // namespace tsumugi
