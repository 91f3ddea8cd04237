// The string commands.
//
// Index:
//   [helpers]       native argument pieces, result references
//   [characters]    the Shift-JIS character walk: match, count, split, upper, lower
//   [targets]       the target rules of split and regexp_split
//   [kana]          the three tables and the conversions
//   [commands]      the command handlers
//   [registration]
#include "core/builtins/string_commands.h"

#include <array>

#include "core/builtins/regexp_commands.h"
#include "core/convert/convert.h"
#include "core/lang/interpreter.h"
#include "core/lang/random.h"
#include "core/lang/script.h"
#include "core/lang/variables.h"
#include "core/runtime/error.h"
#include "core/runtime/host_api.h"
#include "core/runtime/message_log.h"

namespace tsumugi {

// [helpers] --------------------------------------------------------------------------------------

namespace {

// The report shared by count, match and split when the character or separator argument is not
// exactly one character.
const std::string& notOneCharacterMessage() {
  return TSU_SJIS("第二引数が文字数が１文字ではありません");
}

// Counts as one character when the text is one or two bytes long. The bytes themselves are not
// checked, so "ab" passes.
bool isOneOrTwoBytes(std::string_view character) {
  return character.size() == 1 || character.size() == 2;
}

}  // namespace

// [characters] -----------------------------------------------------------------------------------

int32_t findCharacter(std::string_view text, std::string_view character) {
  // Steps by whole Shift-JIS characters through charLength, so a trail byte equal to the searched
  // byte is never taken as a match. Returns the byte offset of the first match, or -1 when there
  // is none.
  for (size_t i = 0; i < text.size();) {
    const size_t n = sjis::charLength(text, i);
    if (text.substr(i, n) == character) return static_cast<int32_t>(i);
    i += n;
  }
  return -1;
}

// Uses the same character walk as findCharacter, counting every whole-character match rather than
// stopping at the first.
int32_t countCharacter(std::string_view text, std::string_view character) {
  int32_t count = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t n = sjis::charLength(text, i);
    if (text.substr(i, n) == character) ++count;
    i += n;
  }
  return count;
}

// Always yields at least one piece. Adjacent separators, or a separator at either end, give empty
// pieces: "a,,b" split at "," gives "a", "" and "b", and an empty text gives one empty piece.
std::vector<std::string> splitAtCharacter(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t n = sjis::charLength(text, i);
    if (text.substr(i, n) == separator) {
      pieces.emplace_back(text.substr(start, i - start));
      start = i + n;
    }
    i += n;
  }
  pieces.emplace_back(text.substr(start));
  return pieces;
}

// [targets] --------------------------------------------------------------------------------------

namespace {

// strtol-like: blanks, an optional sign, digits of the base up to the first other byte; the
// value wraps to 32 bits.
int32_t readInteger(std::string_view s, int base) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  uint32_t value = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    int digit = -1;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    }
    if (digit < 0) break;
    // Accumulates in unsigned 32 bits, so overflow wraps rather than clamping. "  -12x" in base 10
    // reads -12, stopping at the "x".
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
  }
  return static_cast<int32_t>(negative ? 0u - value : value);
}

// One target's resolved variable and its value, held until every target has been checked.
struct PendingTarget {
  int32_t* intVar = nullptr;
  std::string* stringVar = nullptr;
  int32_t number = 0;
  std::string text;
};

}  // namespace

bool storeSplitTargets(const std::vector<std::string>& pieces,
                       const std::vector<std::string_view>& targets) {
  // The first pass resolves and computes every target without writing anything. An error in any
  // target therefore leaves all variables unchanged.
  std::vector<PendingTarget> pending(targets.size());
  for (size_t n = 0; n < targets.size(); ++n) {
    // Cuts the target at its first "=": the left side is the variable reference and the right an
    // optional default. The default is evaluated only when its piece is missing or empty.
    const size_t eq = firstEquals(targets[n]);
    const std::string_view reference = trimSpace(targets[n].substr(0, eq));
    const bool hasDefault = eq != std::string_view::npos;
    // An empty piece counts as missing. Splitting "a,,b" into three targets therefore gives the
    // second one its default, and with no default it receives "" or 0.
    const bool hasPiece = n < pieces.size() && !pieces[n].empty();
    PendingTarget& t = pending[n];
    ArgValue fallback;
    if (!reference.empty() && reference[0] == '$') {
      if (!(t.stringVar = stringResult(reference))) return false;
      if (hasPiece) {
        t.text = pieces[n];
      } else if (hasDefault) {
        if (!evaluatePiece(trimSpace(targets[n].substr(eq + 1)), fallback)) return false;
        t.text = std::move(fallback.text);
      }
    } else if (!reference.empty() && reference[0] == '%') {
      if (!(t.intVar = intResult(reference))) return false;
      if (hasPiece) {
        const std::string& piece = pieces[n];
        // piece[0] is safe because hasPiece requires a non-empty piece. A piece starting with "%"
        // copies that variable's value, "x" reads hexadecimal ("x1F" gives 31), and anything else
        // reads decimal.
        if (piece[0] == '%') {
          const int32_t* source = intResult(piece);
          if (!source) return false;
          t.number = *source;
        } else if (piece[0] == 'x') {
          t.number = readInteger(std::string_view(piece).substr(1), 16);
        } else {
          t.number = readInteger(piece, 10);
        }
      } else if (hasDefault) {
        if (!evaluatePiece(trimSpace(targets[n].substr(eq + 1)), fallback)) return false;
        t.number = truncateToInt32(fallback.number);
      }
    } else {
      // A reference starting with neither "$" nor "%" is reported, and nothing is stored.
      errorc(variableMessage());
      return false;
    }
  }
  // The second pass writes every target, with the empty text or 0 for those that had neither a
  // piece nor a default.
  for (PendingTarget& t : pending) {
    if (t.stringVar) {
      *t.stringVar = std::move(t.text);
    } else {
      *t.intVar = t.number;
    }
  }
  return true;
}

// [kana] -----------------------------------------------------------------------------------------

namespace {

struct KanaRow {
  const char* hiragana;
  const char* katakana;
  const char* halfWidth;
};

// Voiced and semi-voiced syllables first, so that a two-byte half-width form (ｶﾞ) is converted
// before its plain form (ｶ) and its sound mark (ﾞ), which come later.
// clang-format off
constexpr std::array<KanaRow, kKanaRows> kKanaRowsUtf8 = {{
    {"が", "ガ", "ｶﾞ"}, {"ぎ", "ギ", "ｷﾞ"}, {"ぐ", "グ", "ｸﾞ"}, {"げ", "ゲ", "ｹﾞ"}, {"ご", "ゴ", "ｺﾞ"},
    {"ざ", "ザ", "ｻﾞ"}, {"じ", "ジ", "ｼﾞ"}, {"ず", "ズ", "ｽﾞ"}, {"ぜ", "ゼ", "ｾﾞ"}, {"ぞ", "ゾ", "ｿﾞ"},
    {"だ", "ダ", "ﾀﾞ"}, {"ぢ", "ヂ", "ﾁﾞ"}, {"づ", "ヅ", "ﾂﾞ"}, {"で", "デ", "ﾃﾞ"}, {"ど", "ド", "ﾄﾞ"},
    {"ば", "バ", "ﾊﾞ"}, {"ぱ", "パ", "ﾊﾟ"}, {"び", "ビ", "ﾋﾞ"}, {"ぴ", "ピ", "ﾋﾟ"}, {"ぶ", "ブ", "ﾌﾞ"},
    {"ぷ", "プ", "ﾌﾟ"}, {"べ", "ベ", "ﾍﾞ"}, {"ぺ", "ペ", "ﾍﾟ"}, {"ぼ", "ボ", "ﾎﾞ"}, {"ぽ", "ポ", "ﾎﾟ"},
    {"ヴ", "ヴ", "ｳﾞ"},
    {"ー", "ー", "ｰ"},
    {"ぁ", "ァ", "ｧ"}, {"あ", "ア", "ｱ"}, {"ぃ", "ィ", "ｨ"}, {"い", "イ", "ｲ"}, {"ぅ", "ゥ", "ｩ"},
    {"う", "ウ", "ｳ"}, {"ぇ", "ェ", "ｪ"}, {"え", "エ", "ｴ"}, {"ぉ", "ォ", "ｫ"}, {"お", "オ", "ｵ"},
    {"か", "カ", "ｶ"}, {"き", "キ", "ｷ"}, {"く", "ク", "ｸ"}, {"け", "ケ", "ｹ"}, {"こ", "コ", "ｺ"},
    {"さ", "サ", "ｻ"}, {"し", "シ", "ｼ"}, {"す", "ス", "ｽ"}, {"せ", "セ", "ｾ"}, {"そ", "ソ", "ｿ"},
    {"た", "タ", "ﾀ"}, {"ち", "チ", "ﾁ"}, {"っ", "ッ", "ｯ"}, {"つ", "ツ", "ﾂ"}, {"て", "テ", "ﾃ"},
    {"と", "ト", "ﾄ"}, {"な", "ナ", "ﾅ"}, {"に", "ニ", "ﾆ"}, {"ぬ", "ヌ", "ﾇ"}, {"ね", "ネ", "ﾈ"},
    {"の", "ノ", "ﾉ"}, {"は", "ハ", "ﾊ"}, {"ひ", "ヒ", "ﾋ"}, {"ふ", "フ", "ﾌ"}, {"へ", "ヘ", "ﾍ"},
    {"ほ", "ホ", "ﾎ"}, {"ま", "マ", "ﾏ"}, {"み", "ミ", "ﾐ"}, {"む", "ム", "ﾑ"}, {"め", "メ", "ﾒ"},
    {"も", "モ", "ﾓ"}, {"ゃ", "ャ", "ｬ"}, {"や", "ヤ", "ﾔ"}, {"ゅ", "ュ", "ｭ"}, {"ゆ", "ユ", "ﾕ"},
    {"ょ", "ョ", "ｮ"}, {"よ", "ヨ", "ﾖ"}, {"ら", "ラ", "ﾗ"}, {"り", "リ", "ﾘ"}, {"る", "ル", "ﾙ"},
    {"れ", "レ", "ﾚ"}, {"ろ", "ロ", "ﾛ"}, {"わ", "ワ", "ﾜ"}, {"を", "ヲ", "ｦ"}, {"ん", "ン", "ﾝ"},
    {"か", "ヵ", "ｶ"}, {"け", "ヶ", "ｹ"}, {"ゎ", "ヮ", "ﾜ"}, {"ゐ", "ヰ", "ｲ"}, {"ゑ", "ヱ", "ｴ"},
    {"゛", "゛", "ﾞ"}, {"゜", "゜", "ﾟ"},
}};
// clang-format on

using KanaTables = std::array<std::array<std::string, kKanaRows>, 3>;

// Built once on first use, converting each UTF-8 literal to Shift-JIS. The tables are indexed
// [table][row], with the table taken from the KanaTable value.
const KanaTables& kanaTables() {
  static const KanaTables tables = [] {
    KanaTables t;
    for (size_t row = 0; row < kKanaRows; ++row) {
      t[0][row] = utf8ToSjis(kKanaRowsUtf8[row].hiragana);
      t[1][row] = utf8ToSjis(kKanaRowsUtf8[row].katakana);
      t[2][row] = utf8ToSjis(kKanaRowsUtf8[row].halfWidth);
    }
    return t;
  }();
  return tables;
}

// Replaces, row by row in table order, every occurrence of the source form by the target form
// through the regular-expression layer ("s/source/target/kg").
bool convertTable(std::string& text, KanaTable from, KanaTable to) {
  for (size_t row = 0; row < kKanaRows; ++row) {
    const std::string& source = kanaForm(from, row);
    const std::string& target = kanaForm(to, row);
    // A form that is not among the bytes cannot be among the characters: skip the library call.
    if (source == target || text.find(source) == std::string::npos) continue;
    // A failure stops at this row with earlier rows already changed. convertKana works on a copy,
    // so the caller's text is untouched.
    if (!substituteText("s/" + source + "/" + target + "/kg", text)) return false;
  }
  return true;
}

bool hasOption(std::string_view options, char letter) {
  return options.find(letter) != std::string_view::npos;
}

}  // namespace

const std::string& kanaForm(KanaTable table, size_t row) {
  return kanaTables()[static_cast<size_t>(table)][row];
}

bool convertKana(std::string& text, std::string_view options) {
  // Converts a copy, so the caller's text is replaced only when every stage succeeds.
  std::string result = text;
  bool ok = true;
  // Runs three stages in order, by source table: hiragana ("C" wins over "h"), then katakana ("c"
  // over "k"), then half-width ("H" over "K"). Each stage sees the previous one's output, so "Cc"
  // turns hiragana into katakana and then all katakana, old and new, into hiragana.
  if (hasOption(options, 'C')) {
    ok = convertTable(result, KanaTable::Hiragana, KanaTable::Katakana);
  } else if (hasOption(options, 'h')) {
    ok = convertTable(result, KanaTable::Hiragana, KanaTable::HalfWidth);
  }
  if (ok && hasOption(options, 'c')) {
    ok = convertTable(result, KanaTable::Katakana, KanaTable::Hiragana);
  } else if (ok && hasOption(options, 'k')) {
    ok = convertTable(result, KanaTable::Katakana, KanaTable::HalfWidth);
  }
  if (ok && hasOption(options, 'H')) {
    ok = convertTable(result, KanaTable::HalfWidth, KanaTable::Hiragana);
  } else if (ok && hasOption(options, 'K')) {
    ok = convertTable(result, KanaTable::HalfWidth, KanaTable::Katakana);
  }
  if (ok) text = std::move(result);
  return ok;
}

// [commands] -------------------------------------------------------------------------------------

int32_t randomInRange(uint32_t raw, int32_t minimum, int32_t maximum) {
  // Computes the range in 64 bits so a span of the full int32 range does not overflow. For 0..9
  // the range is 10 and a raw 123 gives 3. The full range of 2^32 adds raw to minimum with
  // wrapping instead.
  const int64_t range = static_cast<int64_t>(maximum) - minimum + 1;
  if (range == (int64_t{1} << 32))
    return static_cast<int32_t>(raw + static_cast<uint32_t>(minimum));
  return static_cast<int32_t>(minimum + static_cast<int64_t>(raw % static_cast<uint64_t>(range)));
}

namespace {

// Shared: text, character, %result.
void countCommand(HostApi& api) {
  // The character argument is checked first. On failure it is reported and the result is left
  // untouched.
  const std::string_view character = api.argStringLen(2);
  if (!isOneOrTwoBytes(character)) {
    errorc(notOneCharacterMessage());
    return;
  }
  api.returnInt(3, countCharacter(api.argStringLen(1), character));
}

// %result, text
void lenCommand(const NativeCall& call) {
  const std::span<const std::string_view> pieces = call.pieces;
  std::vector<ArgValue> values;
  // values keeps the pieces' positions, so values[1] is the text. The length is in bytes, so a
  // double-byte character counts as 2.
  int32_t* result = intResult(pieces[0]);
  if (!result || !evaluatePieces(pieces, 1, values)) return;
  *result = static_cast<int32_t>(values[1].text.size());
}

// $result, text, start, count
void midCommand(const NativeCall& call) {
  const std::span<const std::string_view> pieces = call.pieces;
  std::vector<ArgValue> values;
  std::string* result = stringResult(pieces[0]);
  if (!result || !evaluatePieces(pieces, 1, values)) return;
  const std::string& text = values[1].text;
  const int32_t start = truncateToInt32(values[2].number);
  const int32_t count = truncateToInt32(values[3].number);
  // A negative start or count, or a start at or past the end, gives the empty text. A count past
  // the end is clipped by substr: "abcde" from 3 for 10 gives "de". Offsets are in bytes, so a cut
  // can split a double-byte character.
  if (start < 0 || count < 0 || static_cast<size_t>(start) >= text.size()) {
    result->clear();
  } else {
    *result = text.substr(static_cast<size_t>(start), static_cast<size_t>(count));
  }
}

template <void (*Convert)(std::string&)>
void caseCommand(const NativeCall& call) {
  // Converts the named variable in place. A piece that is not a string variable leaves everything
  // unchanged.
  if (std::string* var = stringResult(call.pieces[0])) Convert(*var);
}

// $result, value
void itos16Command(const NativeCall& call) {
  const std::span<const std::string_view> pieces = call.pieces;
  std::vector<ArgValue> values;
  std::string* result = stringResult(pieces[0]);
  if (!result || !evaluatePieces(pieces, 1, values)) return;
  *result = itos16(static_cast<uint32_t>(truncateToInt64(values[1].number)));
}

// %result, minimum, maximum
void randCommand(const NativeCall& call) {
  const std::span<const std::string_view> pieces = call.pieces;
  std::vector<ArgValue> values;
  int32_t* result = intResult(pieces[0]);
  if (!result || !evaluatePieces(pieces, 1, values)) return;
  const int32_t minimum = truncateToInt32(values[1].number);
  const int32_t maximum = truncateToInt32(values[2].number);
  // A maximum below the minimum is reported and the result is left unchanged. Equal bounds always
  // give the minimum.
  if (maximum < minimum) {
    errorc(TSU_SJIS("乱数の最大値が最小値より小さいです"));
    return;
  }
  *result = randomInRange(nextRandom(), minimum, maximum);
}

// text, character, %result
void matchCommand(const NativeCall& call) {
  const std::span<const std::string_view> pieces = call.pieces;
  std::vector<ArgValue> values;
  // The result target is resolved first, and only the first two pieces are then evaluated.
  int32_t* result = intResult(pieces[2]);
  if (!result) return;
  if (!evaluatePieces(pieces.first(2), 0, values)) return;
  if (!isOneOrTwoBytes(values[1].text)) {
    errorc(notOneCharacterMessage());
    return;
  }
  *result = findCharacter(values[0].text, values[1].text);
}

// text, separator, targets...
void splitCommand(const NativeCall& call) {
  const std::span<const std::string_view> pieces = call.pieces;
  std::vector<ArgValue> values;
  const std::vector<std::string_view> targets(pieces.begin() + 2, pieces.end());
  // Only text and separator are evaluated here. Target defaults are evaluated later, inside
  // storeSplitTargets.
  if (!evaluatePieces(pieces.first(2), 0, values)) return;
  if (!isOneOrTwoBytes(values[1].text)) {
    errorc(notOneCharacterMessage());
    return;
  }
  storeSplitTargets(splitAtCharacter(values[0].text, values[1].text), targets);
}

// $variable, options
void kanaCommand(const NativeCall& call) {
  const std::span<const std::string_view> pieces = call.pieces;
  std::vector<ArgValue> values;
  std::string* var = stringResult(pieces[0]);
  if (!var || !evaluatePieces(pieces, 1, values)) return;
  // Checked once here so that a missing layer is reported before any row is tried.
  if (!requireRegexLibrary()) return;
  // The result is not used. On failure the variable keeps its original text, because convertKana
  // replaces it only on success.
  convertKana(*var, values[1].text);
}

// --- getTag: the getParam rules over the speaker name's pieces ---

// Call arguments that are stored as written into a "$" target (the rest are evaluated).
void getTagCommand(const NativeCall& call) {
  // Applies the parameter-fetching rules to the command's text against the speaker name of the
  // message log's current entry.
  fetchParameters(call.text, messageLog().currentEntry().name);
}

// [registration] ---------------------------------------------------------------------------------

constexpr CommandEntry kStringCommands[] = {
    coreHostCommand("count", "ss%", countCommand),
    piecesCommand("rand", 3, 3, randCommand),
    piecesCommand("itos16", 2, 2, itos16Command),
    piecesCommand("len", 2, 2, lenCommand),
    piecesCommand("mid", 4, 4, midCommand),
    piecesCommand("upper", 1, 1, caseCommand<sjis::toUpperAscii>),
    piecesCommand("lower", 1, 1, caseCommand<sjis::toLowerAscii>),
    piecesCommand("kana", 2, 2, kanaCommand),
    piecesCommand("match", 3, 3, matchCommand),
    piecesCommand("split", 3, kAnyPieces, splitCommand),
    piecesCommand("getTag", 1, kAnyPieces, getTagCommand),
};

}  // namespace

// Registers the string commands, with no reset or shutdown step.
const EngineModule kStringModule{.name = "strings", .commands = kStringCommands};

}  // namespace tsumugi
