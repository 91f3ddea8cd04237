/*
 * Implements the shape check and the dispatch shared by every host set, plus the Shift-JIS check
 * messages. checkShape splits the shape into value letters and trailing result letters and asks
 * the set for its count with that number of results. It then checks the string arguments and
 * result variables in order, stopping at the first failure. runHostCommand names the command
 * before checking so every report carries it.
 */
#include "core/runtime/host_api.h"

#include "core/convert/convert.h"
#include "core/runtime/error.h"

namespace tsumugi {

// --- HostApi -----------------------------------------------------------------------------------

int32_t HostApi::argCount(int32_t results) {
  switch (results) {
    case 0:
      return argCount0();
    case 1:
      return argCount1();
    case 2:
      return argCount2();
    case 3:
      return argCount3();
    case 4:
      return argCount4();
    case 5:
      return argCount5();
    default:
      // Any number of results above 5 falls through to the six-result count.
      return argCount6();
  }
}

bool checkShape(HostApi& api, std::string_view shape) {
  // Example: shape "vs|v%$" gives resultsStart 4, results 2, values "vs|v", required 2 and
  // optional 1, so a count of 4 or 5 passes.
  size_t resultsStart = shape.size();
  while (resultsStart > 0 && (shape[resultsStart - 1] == '%' || shape[resultsStart - 1] == '$'))
    --resultsStart;
  const auto results = static_cast<int32_t>(shape.size() - resultsStart);
  const std::string_view values = shape.substr(0, resultsStart);
  const size_t bar = values.find('|');
  const auto required = static_cast<int32_t>(bar == std::string_view::npos ? values.size() : bar);
  const auto optional =
      static_cast<int32_t>(bar == std::string_view::npos ? 0 : values.size() - bar - 1);

  const int32_t count = api.argCount(results);
  if (count < required + results || count > required + optional + results) {
    errorc(argumentCountMessage());
    return false;
  }
  // given counts only the value arguments supplied; the letter loop stops once index passes it, so
  // omitted optional values are never checked.
  const int32_t given = count - results;
  int32_t index = 1;
  for (char c : values) {
    if (c == '|') continue;
    if (index > given) break;
    if (c == 's' && api.argType(index) != api.stringType) {
      errorc(notStringMessage(index));
      return false;
    }
    ++index;
  }
  for (int32_t k = 0; k < results; ++k) {
    // Results sit right after the given values, so when an optional value is omitted the first
    // result is argument given+1, not its position in the shape.
    const int32_t i = given + 1 + k;
    if (shape[resultsStart + k] == '%') {
      if (!api.isIntVariable(i)) {
        errorc(intResultMessage(i));
        return false;
      }
    } else if (!api.isStringVariable(i)) {
      errorc(stringResultMessage(i));
      return false;
    }
  }
  return true;
}

void runHostCommand(const CommandEntry& entry, HostApi& api) {
  setErrorCommandName(entry.name);
  if (entry.shape && !checkShape(api, entry.shape)) return;
  entry.impl(api);
}

// --- Standard check messages -------------------------------------------------------------------

namespace {

// "第" and the argument's ordinal in kanji numerals ("第一", "第十二"), as the messages write it.
std::string ordinal(int32_t n) {
  static const char* const kDigits[] = {"", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
  std::string text = "第";
  // Outside 1 to 99 the number is written in digits; 12 gives 十 then 二, 20 gives 二 then 十 with an
  // empty units digit.
  if (n < 1 || n > 99) {
    text += std::to_string(n);
  } else {
    if (n >= 20) text += kDigits[n / 10];
    if (n >= 10) text += "十";
    text += kDigits[n % 10];
  }
  // The text is built in UTF-8, then converted so it joins the Shift-JIS message literals.
  return utf8ToSjis(text);
}

}  // namespace

const std::string& argumentCountMessage() {
  return TSU_SJIS("引数の数が不正です");
}
std::string notStringMessage(int32_t index) {
  return ordinal(index) + TSU_SJIS("引数が文字列ではありません");
}
std::string intResultMessage(int32_t index) {
  return ordinal(index) + TSU_SJIS("引数の数値変数が不正です");
}
std::string stringResultMessage(int32_t index) {
  return ordinal(index) + TSU_SJIS("引数の文字列変数が不正です");
}
const std::string& intVariableMessage() {
  return TSU_SJIS("数値変数が不正です");
}
const std::string& stringVariableMessage() {
  return TSU_SJIS("文字列変数が不正です");
}
const std::string& variableMessage() {
  return TSU_SJIS("変数が不正です");
}

}  // namespace tsumugi
