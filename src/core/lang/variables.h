// Script variables: named and numbered 32-bit integers and byte strings.
// Owns: the two named maps (entries exist only after declaration), the 256 numbered integers and
// the 256 numbered strings (indexes 0 to 255). Knows no syntax: the reference forms ("%name",
// "$%ref", ...) are read by core/lang/expression, the commands live in
// core/builtins/variable_commands. May include core/convert only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tsumugi {

inline constexpr int32_t kNumberedVariables = 256;

// A variable's identity kept across statements (a `for` loop's variable): a numbered index
// (index >= 0) or a name. Looking it up again never touches an erased variable.
struct VariableKey {
  int32_t index = -1;
  std::string name;
};

// Lookups return null when the variable does not exist (undeclared name, index outside 0..255).
// The pointers stay valid until that variable is erased or the tables are cleared.
int32_t* findIntVariable(std::string_view name);
std::string* findStringVariable(std::string_view name);
int32_t* numberedIntVariable(int32_t index);
std::string* numberedStringVariable(int32_t index);
int32_t* findIntVariable(const VariableKey& key);
std::string* findStringVariable(const VariableKey& key);

// Creates the named variable (0 / empty) when missing; an existing one keeps its value.
int32_t& declareIntVariable(std::string_view name);
std::string& declareStringVariable(std::string_view name);

// Removes a named variable; false when there was none.
bool eraseIntVariable(std::string_view name);
bool eraseStringVariable(std::string_view name);

// Visits the named variables in byte order of their names, so files written from them are the
// same from run to run.
void forEachIntVariable(const std::function<void(const std::string& name, int32_t value)>& visit);
void forEachStringVariable(
    const std::function<void(const std::string& name, const std::string& value)>& visit);

// Empties both named maps and resets the numbered variables (engine shutdown, tests).
void clearVariables();

// Changes whenever a named variable may have gone away (an erase, a clear), never otherwise:
// a pointer to a named variable found while the generation had a value stays valid while it
// keeps that value (declarations never move the variables already there). Numbered variables
// never move. Parsed statements keep their named variables this way.
namespace variables_detail {
extern uint64_t generation;
}
inline uint64_t variableGeneration() {
  return variables_detail::generation;
}

}  // namespace tsumugi
