// The regular-expression commands.
//
// Index:
//   [calls]         one call into the layer with its record and message buffer
//   [shared]        regexp_create, regexp_count, regexp_replace, regexp_trans
//   [native]        regexp_match, regexp_split
//   [registration]
#include "core/builtins/regexp_commands.h"

#include <vector>

#include "core/builtins/string_commands.h"
#include "core/convert/convert.h"
#include "core/runtime/error.h"
#include "core/runtime/host_api.h"
#include "platform/regex.h"

namespace tsumugi {

// [calls] ----------------------------------------------------------------------------------------

namespace {

// One call's record, released when the call is done; the subject and the pattern are private
// copies (the layer takes mutable, NUL-terminated texts).
class RegexCall {
 public:
  // Copies both texts into owned strings because the layer takes a NUL-terminated pattern and
  // mutable pointers into the subject. begin() and end() point into subject_, and the record's
  // pointers point there too, so the record is only valid while this object lives.
  RegexCall(std::string_view pattern, std::string_view subject)
      : pattern_(pattern), subject_(subject) {}
  // Frees whatever record the last run or split left in record_, which is still nullptr when no
  // call was made.
  ~RegexCall() { BRegfree(record_); }
  // Copying is removed so that two objects can never free the same record.
  RegexCall(const RegexCall&) = delete;
  RegexCall& operator=(const RegexCall&) = delete;

  using Function = int (*)(const char*, char*, char*, BREGEXP**, char*);
  // Passes the pattern, the subject's byte range, the record slot and the message buffer. The
  // layer may set record_ and may write its error text into message_.
  int run(Function function) {
    return function(pattern_.c_str(), begin(), end(), &record_, message_);
  }
  // The split call, with the layer's extra argument fixed at 0. The pieces come back in the
  // record's splitp as start/end pairs.
  int split() { return BSplit(pattern_.c_str(), begin(), end(), 0, &record_, message_); }

  // The new text of a successful BSubst / BTrans (the subject when the layer gave none).
  std::string output() const {
    // Falls back to the subject when there is no record or no output buffer. A caller reading
    // output() after a zero count therefore gets the text unchanged.
    if (!record_ || !record_->outp) return subject_;
    return std::string(record_->outp, record_->outendp);
  }
  // Dereferences without a check. Callers here read it only after a successful match or split.
  const BREGEXP& record() const { return *record_; }
  char* begin() { return subject_.data(); }
  char* end() { return subject_.data() + subject_.size(); }
  // A call counts as failed when the message buffer's first byte is set. The buffer starts zeroed,
  // so nothing counts as failed before a call.
  bool failed() const { return message_[0] != '\0'; }

  // Appends the layer's message to the fixed report, or "?" when a negative result left the buffer
  // empty.
  void report() const {
    errorc(TSU_SJIS("正規表現を処理出来ませんでした: ") +
           (failed() ? std::string(message_) : std::string("?")));
  }

 private:
  std::string pattern_;
  std::string subject_;
  BREGEXP* record_ = nullptr;
  char message_[80] = {};
};

}  // namespace

// Every command calls this before touching the layer. Because the report is made here, callers
// only need to return on false.
bool requireRegexLibrary() {
  if (regexAvailable()) return true;
  errorc(TSU_SJIS("bregexp.dll の読み込みに失敗しました"));
  return false;
}

// A negative result is a layer error and leaves text untouched. Only a positive count replaces
// text with the new output; zero keeps the text exactly as it was.
bool substituteText(const std::string& pattern, std::string& text, int* count) {
  RegexCall call(pattern, text);
  const int substituted = call.run(BSubst);
  if (substituted < 0) {
    call.report();
    return false;
  }
  if (count) *count = substituted;
  if (substituted > 0) text = call.output();
  return true;
}

// [shared] ---------------------------------------------------------------------------------------

namespace {

// Only checks availability, reporting when the layer is missing. No record is created and nothing
// is stored.
void regexpCreateCommand(HostApi&) {
  requireRegexLibrary();
}

// text, pattern, result: the layer's count or new text, per the command.
template <RegexCall::Function Function, bool Count>
void regexpTextCommand(HostApi& api) {
  const std::string_view text = api.argStringLen(1);
  const std::string_view pattern = api.argStringLen(2);
  // An empty text or pattern returns before the availability check. There is then no report, and
  // result slot 3 keeps its previous value.
  if (text.empty() || pattern.empty()) return;
  if (!requireRegexLibrary()) return;
  RegexCall call(pattern, text);
  // regexp_count stores the layer's count. regexp_replace and regexp_trans store the new text
  // instead, which is the original text when nothing changed.
  const int count = call.run(Function);
  if (count < 0) {
    call.report();
    return;
  }
  if constexpr (Count) {
    api.returnInt(3, count);
  } else {
    api.returnString(3, call.output());
  }
}

// [native] ---------------------------------------------------------------------------------------

// text, pattern, %position [, %length [, $matched]]
void regexpMatchCommand(const NativeCall& native) {
  const std::span<const std::string_view> pieces = native.pieces;
  // Result targets are resolved before any argument is evaluated. A bad target therefore ends the
  // command with nothing evaluated or stored.
  int32_t* position = intResult(pieces[2]);
  if (!position) return;
  int32_t* length = nullptr;
  std::string* matched = nullptr;
  // The optional length and matched targets. A piece that is present but does not name a variable
  // of the right kind ends the command.
  if (pieces.size() > 3 && !(length = intResult(pieces[3]))) return;
  if (pieces.size() > 4 && !(matched = stringResult(pieces[4]))) return;
  ArgValue text;
  ArgValue pattern;
  if (!evaluatePiece(pieces[0], text) || !evaluatePiece(pieces[1], pattern)) return;
  if (text.text.empty() || pattern.text.empty()) return;
  if (!requireRegexLibrary()) return;

  RegexCall call(pattern.text, text.text);
  int32_t start = -1;
  int32_t size = 0;
  std::string bytes;
  // A nonzero result is a match. startp[0] and endp[0] bound the whole match inside the private
  // subject copy, so subtracting begin() gives a byte offset. For example, a match of "bb" in
  // "abbc" stores position 1, length 2 and "bb".
  if (call.run(BMatch) != 0) {
    const BREGEXP& rx = call.record();
    start = static_cast<int32_t>(rx.startp[0] - call.begin());
    size = static_cast<int32_t>(rx.endp[0] - rx.startp[0]);
    bytes.assign(rx.startp[0], rx.endp[0]);
  } else if (call.failed()) {
    call.report();
    return;
  }
  *position = start;
  if (length) *length = size;
  if (matched) *matched = std::move(bytes);
}

// text, pattern, targets...
void regexpSplitCommand(const NativeCall& native) {
  const std::span<const std::string_view> pieces = native.pieces;
  // The pieces after the first two are target references. They stay unevaluated here and are
  // handed to storeSplitTargets.
  const std::vector<std::string_view> targets(pieces.begin() + 2, pieces.end());
  ArgValue text;
  ArgValue pattern;
  if (!evaluatePiece(pieces[0], text) || !evaluatePiece(pieces[1], pattern)) return;

  std::vector<std::string> parts;
  // An empty text or pattern skips the layer entirely and yields one piece, the text itself.
  if (text.text.empty() || pattern.text.empty()) {
    parts.push_back(text.text);
  } else {
    if (!requireRegexLibrary()) return;
    RegexCall call(pattern.text, text.text);
    const int count = call.split();
    if (count < 0) {
      call.report();
      return;
    }
    const BREGEXP& rx = call.record();
    // splitp alternates the start and end of each piece within the subject copy. The strings are
    // copied out before call goes out of scope and frees the record.
    for (int i = 0; i < count; ++i) parts.emplace_back(rx.splitp[2 * i], rx.splitp[2 * i + 1]);
  }
  storeSplitTargets(parts, targets);
}

// [registration] ---------------------------------------------------------------------------------

constexpr CommandEntry kRegexpCommands[] = {
    coreHostCommand("regexp_create", "", regexpCreateCommand),
    coreHostCommand("regexp_count", "ss%", regexpTextCommand<BSubst, true>),
    coreHostCommand("regexp_replace", "ss$", regexpTextCommand<BSubst, false>),
    coreHostCommand("regexp_trans", "ss$", regexpTextCommand<BTrans, false>),
    piecesCommand("regexp_match", 3, 5, regexpMatchCommand),
    piecesCommand("regexp_split", 3, kAnyPieces, regexpSplitCommand),
};

}  // namespace

// Registers the six commands, with no reset or shutdown step.
const EngineModule kRegexpModule{.name = "regular expressions", .commands = kRegexpCommands};

}  // namespace tsumugi
