// The text list.
//
// Index:
//   [list]          the list, line breaks, cutting file bytes into lines, sorting, modes
//   [commands]      loadText, saveText, getText, setText, insertText, addText, sortText, clearText
//   [registration]
#include "core/builtins/text_list.h"

#include <algorithm>
#include <utility>

#include "core/builtins/path_parts.h"
#include "core/builtins/string_commands.h"
#include "core/convert/convert.h"
#include "core/lang/interpreter.h"
#include "core/lang/script.h"
#include "core/runtime/error.h"
#include "core/runtime/host_api.h"
#include "persist/archive.h"
#include "platform/fs.h"

namespace tsumugi {

// [list] -----------------------------------------------------------------------------------------

namespace {
// The one list every command here reads and changes; resetting the module swaps in a fresh list,
// which also returns the encoding to plain bytes.
TextList g_textList;
}  // namespace

TextList& textList() {
  return g_textList;
}
void resetTextList() {
  g_textList = TextList();
}

// Returns the line break in the list's encoding: a single line feed as one two-byte UTF-16 unit in
// either byte order, and CR LF for plain bytes. The sv literals keep the embedded zero bytes, so
// both UTF-16 forms are two bytes long.
std::string_view lineBreak(TextEncoding encoding) {
  using namespace std::string_view_literals;
  switch (encoding) {
    case TextEncoding::Utf16LE:
      return "\x0A\x00"sv;
    case TextEncoding::Utf16BE:
      return "\x00\x0A"sv;
    case TextEncoding::Bytes:
      break;
  }
  return "\r\n"sv;
}

// Only a UTF-16 byte order mark switches the encoding. The mark is not stripped and stays at the
// front of the first line, and each line keeps its own break. For example, "a\r\nb" gives "a\r\n"
// and "b".
TextList parseTextList(std::string_view bytes) {
  TextList list;
  const auto byteAt = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  if (bytes.size() >= 2 && byteAt(0) == 0xFF && byteAt(1) == 0xFE) {
    list.encoding = TextEncoding::Utf16LE;
  } else if (bytes.size() >= 2 && byteAt(0) == 0xFE && byteAt(1) == 0xFF) {
    list.encoding = TextEncoding::Utf16BE;
  }
  size_t start = 0;
  if (list.encoding == TextEncoding::Bytes) {
    // The loop steps by whole Shift-JIS characters, so a byte inside a double-byte character is
    // never taken for a line feed.
    for (size_t i = 0; i < bytes.size(); i += sjis::charLength(bytes, i)) {
      if (bytes[i] == '\n') {
        list.lines.emplace_back(bytes.substr(start, i + 1 - start));
        start = i + 1;
      }
    }
  } else {
    const std::string_view lf = lineBreak(list.encoding);
    // The loop compares aligned two-byte units from offset 0. A final odd byte is never compared
    // and ends up in the last piece.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      if (bytes.substr(i, 2) == lf) {
        list.lines.emplace_back(bytes.substr(start, i + 2 - start));
        start = i + 2;
      }
    }
  }
  // Any bytes after the last break become a final line without a break.
  if (start < bytes.size()) list.lines.emplace_back(bytes.substr(start));
  return list;
}

// Sorts the 0-based half-open range [first, last). Flag 1 drops repeated lines, flag 2 sorts in
// descending order and flag 4 compares ASCII-lower-cased copies. The sort is stable, so lines with
// equal keys keep their order.
void sortLines(std::vector<std::string>& lines, size_t first, size_t last, int32_t flags) {
  if (first >= last || last > lines.size()) return;
  const bool descending = (flags & 2) != 0;
  const bool ignoreCase = (flags & 4) != 0;
  // Each line with its sort key (a lower-case copy, or the line itself).
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(last - first);
  for (size_t i = first; i < last; ++i) {
    std::string key;
    if (ignoreCase) {
      key = lines[i];
      sjis::toLowerAscii(key);
    }
    keyed.emplace_back(std::move(key), std::move(lines[i]));
  }
  const auto keyOf =
      [ignoreCase](const std::pair<std::string, std::string>& p) -> const std::string& {
    return ignoreCase ? p.first : p.second;
  };
  std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    return descending ? keyOf(b) < keyOf(a) : keyOf(a) < keyOf(b);
  });
  std::vector<std::string> sorted;
  sorted.reserve(keyed.size());
  for (auto& p : keyed) {
    // Duplicates are judged on the lines themselves and only when they are adjacent after sorting.
    // Under flag 4, "A" and "a" therefore both stay.
    if ((flags & 1) != 0 && !sorted.empty() && sorted.back() == p.second) continue;
    sorted.push_back(std::move(p.second));
  }
  // The range is replaced as a whole. When duplicates are dropped, the list gets shorter and later
  // lines move up.
  lines.erase(lines.begin() + static_cast<ptrdiff_t>(first),
              lines.begin() + static_cast<ptrdiff_t>(last));
  lines.insert(lines.begin() + static_cast<ptrdiff_t>(first),
               std::make_move_iterator(sorted.begin()), std::make_move_iterator(sorted.end()));
}

// Accepts "w", "a" or "r", followed in any order by at most one "+" and at most one "b" or "t".
// For example, "rb+" and "wt" pass, while "r" and "wbb" fail.
bool isWriteMode(std::string_view mode) {
  if (mode.empty() || (mode[0] != 'w' && mode[0] != 'a' && mode[0] != 'r')) return false;
  int plus = 0;
  int kind = 0;  // "b" or "t"
  for (char c : mode.substr(1)) {
    if (c == '+') {
      ++plus;
    } else if (c == 'b' || c == 't') {
      ++kind;
    } else {
      return false;
    }
  }
  // "r" alone only reads.
  return plus <= 1 && kind <= 1 && (mode[0] != 'r' || plus == 1);
}

// [commands] -------------------------------------------------------------------------------------

namespace {

const std::string& lineRangeMessage() {
  return TSU_SJIS("行数の指定が範囲を超えています");
}

// An absent optional argument takes the fallback. A present one is truncated to 32 bits.
int32_t numberAt(const std::vector<ArgValue>& values, size_t i, int32_t fallback) {
  return i < values.size() ? truncateToInt32(values[i].number) : fallback;
}

// A 1-based line number that must name an existing line: its 0-based index, or -1 after the
// report.
int32_t lineIndex(int32_t line) {
  if (line < 1 || static_cast<size_t>(line) > g_textList.lines.size()) {
    errorc(lineRangeMessage());
    return -1;
  }
  return line - 1;
}

// The breaks use the list's current encoding, but the text is added as given. After a UTF-16 load,
// added lines get UTF-16 breaks around unconverted text.
std::string withBreaks(std::string_view text, bool leading, bool trailing) {
  const std::string_view br = lineBreak(g_textList.encoding);
  std::string line;
  if (leading) line += br;
  line += text;
  if (trailing) line += br;
  return line;
}

// path, %lines
void loadTextCommand(const NativeCall& call) {
  const std::span<const std::string_view> pieces = call.pieces;
  std::vector<ArgValue> values;
  // The count target is resolved before anything is evaluated or cleared, so a bad target leaves
  // the list untouched.
  int32_t* count = intResult(pieces[1]);
  if (!count) return;
  if (!evaluatePieces(pieces.first(1), 0, values)) return;
  // The list is emptied before reading. A failed load therefore leaves an empty list, and the
  // count variable is not updated.
  g_textList = TextList();
  std::string bytes;
  if (!loadFileToString(values[0].text, bytes)) return;
  g_textList = parseTextList(bytes);
  *count = static_cast<int32_t>(g_textList.lines.size());
}

// path [, first [, end [, mode]]]
void saveTextCommand(const NativeCall& call) {
  const std::span<const std::string_view> pieces = call.pieces;
  std::vector<ArgValue> values;
  if (!evaluatePieces(pieces, 0, values)) return;
  const std::string& path = values[0].text;
  const std::string mode = values.size() > 3 ? values[3].text : "wb";
  if (!isWriteMode(mode)) {
    errorc(TSU_SJIS("ファイルを開くモードが不正です: ") + mode);
    return;
  }
  const size_t count = g_textList.lines.size();
  // Here the range is 0-based and half-open. A first equal to the count writes nothing, an end at
  // or below first writes nothing, and a larger end is clamped. With 5 lines, first 2 and end 10
  // write indices 2 to 4.
  const int32_t first = numberAt(values, 1, 0);
  if (first < 0 || static_cast<size_t>(first) > count) {
    errorc(lineRangeMessage());
    return;
  }
  const int32_t end = numberAt(values, 2, static_cast<int32_t>(count));
  const size_t last =
      end <= first ? static_cast<size_t>(first) : std::min(static_cast<size_t>(end), count);

  PathParts parts;
  if (!splitPath(path, parts)) {
    errorc(TSU_SJIS("正常にパスが読み込めませんでした"));
    return;
  }
  // Missing folders are created before the open, and a folder made this way stays even if the open
  // then fails.
  if (!parts.folder.empty() && !fs::createDirectories(parts.folder)) {
    errorc(TSU_SJIS("フォルダを作成出来ませんでした"));
    return;
  }
  std::unique_ptr<fs::File> file = fs::File::open(path, mode);
  if (!file) {
    errorc(path + " " + fs::lastErrorText());
    return;
  }
  bool ok = true;
  for (size_t i = static_cast<size_t>(first); i < last && ok; ++i) {
    ok = file->write(g_textList.lines[i].data(), g_textList.lines[i].size());
  }
  // Close runs even after a failed write, and a single report covers either failure.
  ok = file->close() && ok;
  if (!ok) errorc(path + " " + fs::lastErrorText());
}

// $result, line [, raw]
void getTextCommand(const NativeCall& call) {
  const std::span<const std::string_view> pieces = call.pieces;
  std::vector<ArgValue> values;
  std::string* result = stringResult(pieces[0]);
  if (!result || !evaluatePieces(pieces, 1, values)) return;
  const int32_t index = lineIndex(numberAt(values, 1, 0));
  if (index < 0) return;
  const std::string& line = g_textList.lines[static_cast<size_t>(index)];
  // A nonzero third argument returns the line with its break. Otherwise trimSpace removes the
  // surrounding spaces and the break.
  if (numberAt(values, 2, 0) != 0) {
    *result = line;
  } else {
    *result = trimSpace(line);
  }
}

// text, line [, break]: replaces the line, or inserts before it.
template <bool Insert>
void putTextCommand(const NativeCall& call) {
  std::vector<ArgValue> values;
  if (!evaluatePieces(call.pieces, 0, values)) return;
  const int32_t index = lineIndex(numberAt(values, 1, 0));
  if (index < 0) return;
  // The break argument defaults to 1, so a line gets a trailing break unless 0 is passed.
  std::string line = withBreaks(values[0].text, false, numberAt(values, 2, 1) != 0);
  if constexpr (Insert) {
    // Insertion goes before an existing line. lineIndex rejects one past the end, so appending
    // needs addText.
    g_textList.lines.insert(g_textList.lines.begin() + index, std::move(line));
  } else {
    g_textList.lines[static_cast<size_t>(index)] = std::move(line);
  }
}

// text [, leading [, trailing]]
void addTextCommand(const NativeCall& call) {
  const std::span<const std::string_view> pieces = call.pieces;
  std::vector<ArgValue> values;
  if (!evaluatePieces(pieces, 0, values)) return;
  // By default there is no leading break and there is a trailing one.
  g_textList.lines.push_back(
      withBreaks(values[0].text, numberAt(values, 1, 0) != 0, numberAt(values, 2, 1) != 0));
}

// first, last, flags
void sortTextCommand(const NativeCall& call) {
  const std::span<const std::string_view> pieces = call.pieces;
  std::vector<ArgValue> values;
  if (!evaluatePieces(pieces, 0, values)) return;
  const auto count = static_cast<int64_t>(g_textList.lines.size());
  // Here the lines are 1-based and inclusive, and 0 stands for the first or last line. With 10
  // lines, (0, 0) sorts everything and (3, 5) sorts indices 2 to 4.
  int64_t first = numberAt(values, 0, 0);
  int64_t last = numberAt(values, 1, 0);
  // The range check runs before the 0 substitution, so 0 is always accepted.
  if (first < 0 || first > count || last < 0 || last > count) {
    errorc(lineRangeMessage());
    return;
  }
  if (first == 0) first = 1;
  if (last == 0) last = count;
  // A reversed range does nothing and reports nothing.
  if (first > last) return;
  sortLines(g_textList.lines, static_cast<size_t>(first - 1), static_cast<size_t>(last),
            numberAt(values, 2, 0));
}

// Only the lines are cleared. The encoding stays, so later addText calls still use the breaks of
// the last loaded file.
void clearTextCommand(const NativeCall& call) {
  const std::span<const std::string_view> pieces = call.pieces;
  g_textList.lines.clear();
}

// [registration] ---------------------------------------------------------------------------------

constexpr CommandEntry kTextListCommands[] = {
    piecesCommand("loadText", 2, 2, loadTextCommand),
    piecesCommand("saveText", 1, 4, saveTextCommand),
    piecesCommand("getText", 2, 3, getTextCommand),
    piecesCommand("setText", 2, 3, putTextCommand<false>),
    piecesCommand("insertText", 2, 3, putTextCommand<true>),
    piecesCommand("addText", 1, 3, addTextCommand),
    piecesCommand("sortText", 3, 3, sortTextCommand),
    piecesCommand("clearText", 0, 0, clearTextCommand),
};

}  // namespace

const EngineModule kTextListModule{
    .name = "text list", .commands = kTextListCommands, .reset = resetTextList};

}  // namespace tsumugi
