// Argument lists of engine commands called from the native script.
// Owns: cutting a statement's argument text into pieces (at "," outside quoted runs and outside
// double-byte characters, each trimmed of tab, line feed, carriage return and space) and
// evaluating every piece. May include core/expression and core/script.
#pragma once

#include <cstdint>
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

}  // namespace tsumugi
