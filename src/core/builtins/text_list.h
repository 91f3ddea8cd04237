// The text list: the engine's one ordered list of lines and the commands on it (`loadText`,
// `saveText`, `getText`, `setText`, `insertText`, `addText`, `sortText`, `clearText`).
// Owns the list, the encoding of the last loaded file, the line cutting by encoding and the sort.
// Reads files through persist/archive (archive members or loose files), writes them through
// platform/fs. May include core/builtins (string_commands, path_parts), core/lang and core/runtime.
//
// Each element is one line including its line break, stored as the file held it (a UTF-16 list
// keeps its byte-order mark at the start of the first line), so a list loaded and saved again
// gives the same bytes.
//
// Choices where the script language leaves them open:
//   - `saveText` clamps an end beyond the line count to the count; a first line outside 0..count
//     reports "行数の指定が範囲を超えています"; an end at or before the first line writes an
//     empty file. The mode must be one C's fopen takes for writing: "w", "a" or "r+" style, at
//     most one "+" and at most one of "b" / "t" after the letter ("w", "wb", "wt", "w+", "wb+",
//     "w+b", "a", "ab", "at", "a+", "ab+", "a+b", "r+", "rb+", "r+b", ...); others report
//     "ファイルを開くモードが不正です: " and the mode. A mode without "b" writes CR LF for LF.
//   - `sortText` with its first line after its last sorts nothing and reports nothing.
//   - The optional break arguments default to adding the line break (`setText`, `insertText`,
//     `addText` trailing); `addText`'s leading break defaults to none.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/commands.h"

namespace tsumugi {

enum class TextEncoding : int32_t { Bytes = 0, Utf16LE = 1, Utf16BE = 2 };

struct TextList {
  std::vector<std::string> lines;
  TextEncoding encoding = TextEncoding::Bytes;  // of the last loaded file
};

TextList& textList();
// Empties the list and forgets the encoding (engine shutdown, tests).
void resetTextList();

// The line break the commands append: CR LF for byte text, the 16-bit LF unit in UTF-16.
std::string_view lineBreak(TextEncoding encoding);

// Cuts file bytes into lines: the encoding from the first two bytes (FF FE, FE FF, else byte
// text); each line keeps its line feed (in byte text a line feed outside double-byte characters,
// in UTF-16 the LF unit of that byte order at an even offset); a last line without one is kept
// when non-empty.
TextList parseTextList(std::string_view bytes);

// Sorts lines [first, last) in place. Flags: bit 1 descending, bit 2 compare lower-case copies
// (ASCII, double-byte aware), bit 0 then reduce adjacent lines equal byte for byte to one.
void sortLines(std::vector<std::string>& lines, size_t first, size_t last, int32_t flags);

// True when `mode` is a C file mode that writes (see the header comment).
bool isWriteMode(std::string_view mode);

// loadText, saveText, getText, setText, insertText, addText, sortText and clearText; the reset
// empties the list.
extern const EngineModule kTextListModule;

}  // namespace tsumugi
