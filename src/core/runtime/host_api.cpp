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
      return argCount6();
  }
}

// --- The native set ----------------------------------------------------------------------------

int32_t NativeHostApi::count() const {
  const auto* list = static_cast<const ArgumentList*>(context);
  return list ? list->size() : 0;
}

const ArgValue* NativeHostApi::value(int32_t i) const {
  const auto* list = static_cast<const ArgumentList*>(context);
  if (!list || i < 1 || i > list->size()) return nullptr;
  return &list->values[i - 1];
}

const std::string* NativeHostApi::raw(int32_t i) const {
  const auto* list = static_cast<const ArgumentList*>(context);
  if (!list || i < 1 || i > list->size()) return nullptr;
  return &list->raw[i - 1];
}

int32_t NativeHostApi::argType(int32_t i) {
  const ArgValue* v = value(i);
  return v ? v->type : kTypeInvalid;
}

int32_t NativeHostApi::isIntVariable(int32_t i) {
  const std::string* r = raw(i);
  return r && resolveIntReference(*r) ? 1 : 0;
}

int32_t NativeHostApi::isStringVariable(int32_t i) {
  const std::string* r = raw(i);
  return r && resolveStringReference(*r) ? 1 : 0;
}

int32_t NativeHostApi::argInt(int32_t i) {
  const ArgValue* v = value(i);
  return v ? truncateToInt32(v->number) : 0;
}

uint32_t NativeHostApi::argUInt(int32_t i) {
  const ArgValue* v = value(i);
  return v ? static_cast<uint32_t>(truncateToInt64(v->number)) : 0;
}

float NativeHostApi::argFloat(int32_t i) {
  const ArgValue* v = value(i);
  return v ? static_cast<float>(v->number) : 0.0f;
}

double NativeHostApi::argDouble(int32_t i) {
  const ArgValue* v = value(i);
  return v ? v->number : 0.0;
}

const char* NativeHostApi::argString(int32_t i) {
  const ArgValue* v = value(i);
  return v ? v->text.c_str() : "";
}

std::string_view NativeHostApi::argStringLen(int32_t i) {
  const ArgValue* v = value(i);
  return v ? std::string_view(v->text) : std::string_view();
}

void NativeHostApi::returnInt(int32_t i, int32_t value) {
  const std::string* r = raw(i);
  if (!r) return;
  if (int32_t* var = resolveIntReference(*r)) *var = value;
}

void NativeHostApi::returnString(int32_t i, std::string_view text) {
  const std::string* r = raw(i);
  if (!r) return;
  if (std::string* var = resolveStringReference(*r)) var->assign(text);
}

void NativeHostApi::returnBytes(int32_t i, const void* bytes, size_t n) {
  const std::string* r = raw(i);
  if (!r) return;
  if (std::string* var = resolveStringReference(*r))
    var->assign(static_cast<const char*>(bytes), n);
}

void NativeHostApi::endProgram() {
  interp().exitFlag = 1;
}

namespace {
NativeHostApi g_native;
HostApi* g_current = &g_native;
std::vector<HostCommand> g_hostCommands;
}  // namespace

HostApi& hostApi() {
  return *g_current;
}
void setHostApi(HostApi* api) {
  g_current = api ? api : &g_native;
}
NativeHostApi& nativeHostApi() {
  return g_native;
}

// --- Commands written against HostApi ----------------------------------------------------------

void runNativeCommand(const char* name, CommandImpl impl, std::string_view args) {
  setErrorCommandName(name);
  ArgumentList list = buildArgumentList(args);
  HostApi* previous = g_current;
  void* previousContext = g_native.context;
  g_native.context = &list;
  g_current = &g_native;
  impl(g_native);
  g_native.context = previousContext;
  g_current = previous;
}

const std::vector<HostCommand>& hostCommands() {
  return g_hostCommands;
}

const HostCommand* findHostCommand(std::string_view name) {
  for (const HostCommand& c : g_hostCommands) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

void addHostCommand(const char* name, CommandImpl impl, HostCommandKind kind) {
  for (HostCommand& c : g_hostCommands) {
    if (c.name == name) {
      c.impl = impl;
      c.kind = kind;
      return;
    }
  }
  g_hostCommands.push_back(HostCommand{name, impl, kind});
}

bool beginCommand(HostApi& api, std::string_view name, std::string_view shape, int32_t* countOut) {
  setErrorCommandName(name);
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
  if (countOut) *countOut = count;
  return true;
}

// --- Standard check messages -------------------------------------------------------------------

namespace {

// "第" and the argument's ordinal in kanji numerals ("第一", "第十二"), as the messages write it.
std::string ordinal(int32_t n) {
  static const char* const kDigits[] = {"", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
  std::string text = "第";
  if (n < 1 || n > 99) {
    text += std::to_string(n);
  } else {
    if (n >= 20) text += kDigits[n / 10];
    if (n >= 10) text += "十";
    text += kDigits[n % 10];
  }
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
