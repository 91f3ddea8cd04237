#include "core/lang/arguments.h"

#include "core/lang/script.h"

namespace tsumugi {

ArgumentList buildArgumentList(std::string_view text) {
  ArgumentList list;
  if (text.empty()) return list;
  const std::vector<std::string_view> pieces = splitQuoted(text, ',');
  list.raw.reserve(pieces.size());
  list.values.reserve(pieces.size());
  for (std::string_view piece : pieces) {
    list.raw.emplace_back(piece);
    list.values.push_back(evaluateArgument(piece));
  }
  return list;
}

}  // namespace tsumugi
