/*
 * Implements the native host operation set, whose context points at the ArgumentList of the
 * statement being executed. Argument reads index that list from 1 and give type invalid, 0 or the
 * empty text outside it. Results are written into the variables that the raw argument text names.
 * The set in force is kept as a pointer that null resets to the native set. runCommand gives a
 * native-text handler its argument text cut into pieces, cached in the statement's kept form when
 * one is given, and runs any other command on the native set with a freshly built list, restoring
 * the previous set and context afterwards.
 */
#include "core/lang/native_host_api.h"

#include "core/convert/convert.h"
#include "core/lang/interpreter.h"
#include "core/runtime/error.h"

namespace tsumugi {

// --- The native set ----------------------------------------------------------------------------

int32_t NativeHostApi::count() const {
  const auto* list = static_cast<const ArgumentList*>(context);
  return list ? list->size() : 0;
}

const ArgValue* NativeHostApi::value(int32_t i) const {
  const auto* list = static_cast<const ArgumentList*>(context);
  // Arguments are numbered from 1, so index 0 and anything past the count give null, which each
  // accessor below turns into its own neutral value.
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
  // The raw text, not the evaluated value, decides whether an argument names a variable; an
  // argument absent from the list gives 0.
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
  // The number goes through a 64-bit integer before the cast to uint32_t, and that cast wraps
  // modulo 2^32, so 3000000000 keeps its unsigned value instead of being cut to the signed range.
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
  // A result argument that does not resolve to an integer variable is passed over without a
  // report.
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
  // Only raises the interpreter's exit flag; nothing is stopped here.
  interp().exitFlag = 1;
}

namespace {
NativeHostApi g_native;
HostApi* g_current = &g_native;
}  // namespace

HostApi& hostApi() {
  return *g_current;
}
void setHostApi(HostApi* api) {
  // Null selects the native set, so g_current is never null and hostApi() can always dereference
  // it.
  g_current = api ? api : &g_native;
}
NativeHostApi& nativeHostApi() {
  return g_native;
}

// --- Commands written against HostApi ----------------------------------------------------------

void runCommand(const CommandEntry& entry, std::string_view args, StatementForm* form) {
  // Named first so that reports raised while cutting or evaluating the arguments carry this
  // command's name.
  setErrorCommandName(entry.name);
  if (entry.native) {
    if (!form) {
      std::vector<std::string_view> pieces;
      // A negative minPieces means the handler cuts its own text and no count is checked;
      // otherwise a count outside [minPieces, maxPieces] is reported by nativeArguments and the
      // command does not run.
      if (entry.minPieces >= 0 && !nativeArguments(args, static_cast<size_t>(entry.minPieces),
                                                   static_cast<size_t>(entry.maxPieces), pieces))
        return;
      entry.native(NativeCall{args, pieces});
      return;
    }
    // A different command now answers the statement's name, so the parsed arguments kept for the
    // previous handler are dropped.
    if (form->parsedFor != &entry) {
      form->parsed.reset();
      form->parsedFor = &entry;
    }
    std::span<const std::string_view> pieces;
    if (entry.minPieces >= 0) {
      if (!form->pieces) {
        form->pieces = std::make_unique<std::vector<std::string_view>>();
        // Cut once with any count accepted, so the cached pieces serve every later run; the count
        // is checked on each run against the entry in force, since a name registered again may
        // take other counts.
        nativeArguments(args, 0, SIZE_MAX, *form->pieces);  // any count: never reports
      }
      pieces = *form->pieces;
      if (pieces.size() < static_cast<size_t>(entry.minPieces) ||
          pieces.size() > static_cast<size_t>(entry.maxPieces)) {
        // Reported here because the cut above was told to accept any count.
        errorc(argumentCountMessage());
        return;
      }
    }
    entry.native(NativeCall{args, pieces, &form->parsed});
    return;
  }
  ArgumentList list = buildArgumentList(args);
  // The set and context in force are saved and put back afterwards, so a host command run while
  // another list or a bridge's set is current leaves them as they were.
  HostApi* previous = g_current;
  void* previousContext = g_native.context;
  g_native.context = &list;
  g_current = &g_native;
  runHostCommand(entry, g_native);
  g_native.context = previousContext;
  g_current = previous;
}

}  // namespace tsumugi
