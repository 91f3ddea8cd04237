/*
 * Splits a command's argument text into comma-separated pieces with splitQuoted and evaluates them
 * with evaluateArgument, either into an ArgumentList or, for native commands, piece by piece after
 * a count check. The result helpers turn a "%" or "$" reference into a variable pointer and report
 * when none resolves, so callers only need to check for null. fetchParameters pairs each
 * declaration with the source piece at the same position. It writes either that piece, its
 * evaluation or the declaration's default into the declared variable.
 */
#include "core/lang/arguments.h"

#include "core/convert/convert.h"
#include "core/lang/script.h"
#include "core/runtime/error.h"
#include "core/runtime/host_api.h"

namespace tsumugi {

ArgumentList buildArgumentList(std::string_view text) {
  ArgumentList list;
  // An empty text returns at once with both vectors empty; otherwise raw and values are filled in
  // step, so index i of each describes the same piece.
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

bool nativeArguments(std::string_view args, size_t minimum, size_t maximum,
                     std::vector<std::string_view>& pieces) {
  pieces.clear();
  // A text of blanks only leaves pieces empty, so it passes only when minimum is 0.
  if (!trimSpace(args).empty()) pieces = splitQuoted(args, ',');
  if (pieces.size() < minimum || pieces.size() > maximum) {
    errorc(argumentCountMessage());
    return false;
  }
  return true;
}

bool evaluatePiece(std::string_view piece, ArgValue& value) {
  bool reported = false;
  // A fault that evaluateArgument leaves unreported (a piece that is one whole unresolved
  // reference) still returns true, with the value of type kTypeInvalid, so callers must test the
  // type too.
  value = evaluateArgument(piece, reported);
  return !reported;
}

bool evaluatePieces(std::span<const std::string_view> pieces, size_t first,
                    std::vector<ArgValue>& values) {
  // Sized to every piece so values[i] stays aligned with pieces[i]; entries below first are not
  // evaluated here.
  values.resize(pieces.size());
  for (size_t i = first; i < pieces.size(); ++i) {
    // Stops at the first reported piece; later entries keep what they held.
    if (!evaluatePiece(pieces[i], values[i])) return false;
  }
  return true;
}

int32_t* intResult(std::string_view reference) {
  int32_t* var = resolveIntReference(reference);
  if (!var) errorc(intVariableMessage());
  return var;
}

std::string* stringResult(std::string_view reference) {
  std::string* var = resolveStringReference(reference);
  if (!var) errorc(stringVariableMessage());
  return var;
}

size_t firstEquals(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    // Skips the trail byte, so a double-byte character whose second byte equals '=' is never taken
    // as the separator.
    if (isSjisLead(s[i])) {
      ++i;
    } else if (s[i] == '=') {
      return i;
    }
  }
  return std::string_view::npos;
}

namespace {

// Pieces beginning like a word or number (e.g. "abc" or "-5") are stored by a "$" target as
// written, so "-5" stays the text "-5".
bool startsUnevaluated(std::string_view s) {
  if (s.empty()) return false;
  const auto c = static_cast<uint8_t>(s[0]);
  return c == '-' || c == '.' || (c >= '0' && c <= '9') || c == '@' || (c >= 'A' && c <= 'Z') ||
         c == '_' || (c >= 'a' && c <= 'z');
}

}  // namespace

void fetchParameters(std::string_view declarations, std::string_view source) {
  std::vector<std::string_view> values;
  // A blank source gives no values, so every declaration falls back to its default.
  if (!trimSpace(source).empty()) values = splitQuoted(source, ',');
  const std::vector<std::string_view> targets = splitQuoted(declarations, ',');
  for (size_t n = 0; n < targets.size(); ++n) {
    const size_t eq = firstEquals(targets[n]);
    // With no '=', eq is npos and substr keeps the whole declaration as the target.
    const std::string_view target = trimSpace(targets[n].substr(0, eq));
    const bool hasDefault = eq != std::string_view::npos;
    const std::string_view fallback =
        hasDefault ? trimSpace(targets[n].substr(eq + 1)) : std::string_view();
    // Pairing is by position: source pieces beyond the last declaration are ignored.
    const bool present = n < values.size();
    ArgValue v;
    if (!target.empty() && target[0] == '$') {
      std::string* var = stringResult(target);
      // stringResult has already reported; the declaration is skipped and no variable is written.
      if (!var) continue;
      std::string text;
      if (present && startsUnevaluated(values[n])) {
        text = values[n];
      } else if (present && evaluatePiece(values[n], v) && v.type != kTypeInvalid) {
        text = std::move(v.text);
      } else if (hasDefault && evaluatePiece(fallback, v)) {
        text = std::move(v.text);
      }
      *var = std::move(text);
    } else if (!target.empty() && target[0] == '%') {
      int32_t* var = intResult(target);
      if (!var) continue;
      int32_t number = 0;
      if (present && evaluatePiece(values[n], v) && v.type != kTypeInvalid) {
        // A string value carries number 0, so it stores 0.
        number = truncateToInt32(v.number);
      } else if (hasDefault && evaluatePiece(fallback, v)) {
        number = truncateToInt32(v.number);
      }
      *var = number;
    }
  }
}

}  // namespace tsumugi
