// The file commands.
//
// Index:
//   [names]         Shift-JIS character walking, separators
//   [existence]     existFile, the high-resolution choice
//   [search]        wildcards and the file search
//   [shared]        the HostApi commands
//   [native]        loadFile, saveFile, setFileList, getFileList
//   [registration]
#include "core/builtins/file_commands.h"

#include <algorithm>

#include "core/builtins/path_parts.h"
#include "core/builtins/text_list.h"
#include "core/convert/convert.h"
#include "core/lang/expression.h"
#include "core/lang/script.h"
#include "core/runtime/error.h"
#include "core/runtime/hooks.h"
#include "core/runtime/host_api.h"
#include "persist/archive.h"
#include "platform/fs.h"

namespace tsumugi {

namespace {

// [names] ----------------------------------------------------------------------------------------

bool isSeparator(char c) {
  // Callers apply this only to single-byte characters, so a double-byte character whose trail byte
  // equals "\" is not taken for a separator.
  return c == '/' || c == '\\';
}

using sjis::charLength;

// True when the last character of s is a single-byte "/" or "\" (not the trail byte of a
// double-byte character).
bool endsWithSeparator(std::string_view s) {
  size_t last = std::string_view::npos;
  // Steps by whole characters, so last ends on the start of the final character and never on a
  // trail byte.
  for (size_t i = 0; i < s.size(); i += charLength(s, i)) last = i;
  return last != std::string_view::npos && charLength(s, last) == 1 && isSeparator(s[last]);
}

// "/" when the text holds at least as many "/" as "\" (outside double-byte characters), else "\".
char chooseSeparator(std::string_view s) {
  // Counts only at character starts. Ties, including text with no separators at all, give "/";
  // "a\b/c\" has one "/" and two "\" and gives "\".
  size_t slashes = 0;
  size_t backslashes = 0;
  for (size_t i = 0; i < s.size(); i += charLength(s, i)) {
    if (s[i] == '/') ++slashes;
    if (s[i] == '\\') ++backslashes;
  }
  return slashes >= backslashes ? '/' : '\\';
}

char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// [existence] ------------------------------------------------------------------------------------

bool isArchiveMember(std::string_view path) {
  // The archive lookup runs only when archives are present and is keyed by the 64-bit CRC of the
  // exact path text.
  return archivesPresent() && archiveIndex().find(crc64(path));
}

}  // namespace

std::string highResolutionChoice(std::string_view path) {
  // On a scaled display a copy under "z/" is preferred when it is an archive member or a file on
  // disk; otherwise the path comes back unchanged.
  if (displayScaleFactor() > 1.0) {
    std::string variant = "z/" + std::string(path);
    if (isArchiveMember(variant) || fs::isFile(variant)) return variant;
  }
  return std::string(path);
}

int32_t existFileResult(std::string_view path) {
  // Backslashes become "/" first, because the archive lookup hashes the exact text.
  const std::string p = fs::forwardSlashes(path);
  if (isArchiveMember(p)) return 1;
  return fs::isFile(highResolutionChoice(p)) ? 1 : 0;
}

// [search] ---------------------------------------------------------------------------------------

bool wildcardMatch(std::string_view pattern, std::string_view name) {
  // "*.*" matches every name, including names with no dot.
  if (pattern == "*.*") return true;
  // One character at a time on both sides; on a mismatch after a "*", the "*" takes one more
  // character of the name and matching resumes after it.
  size_t p = 0;
  size_t n = 0;
  size_t starP = std::string_view::npos;
  size_t starN = 0;
  // Single-byte characters compare without ASCII case, double-byte ones must match both bytes
  // exactly, and characters of different lengths never match.
  auto sameCharacter = [&](size_t pi, size_t ni) {
    const size_t pl = charLength(pattern, pi);
    const size_t nl = charLength(name, ni);
    if (pl != nl) return false;
    if (pl == 1) return lowerAscii(pattern[pi]) == lowerAscii(name[ni]);
    return pattern.substr(pi, 2) == name.substr(ni, 2);
  };
  auto isWild = [&](size_t pi, char c) {
    return pi < pattern.size() && charLength(pattern, pi) == 1 && pattern[pi] == c;
  };
  // Trace of "a*c" against "abcbc": "a" matches and the star is noted, then "b" fails against "c"
  // so the star takes "b". "c" matches but ends the pattern with "bc" left, so the star grows to
  // cover "bcb" and the last "c" matches, giving true.
  while (n < name.size()) {
    if (isWild(p, '*')) {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (isWild(p, '?') || sameCharacter(p, n))) {
      p += charLength(pattern, p);
      n += charLength(name, n);
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      starN += charLength(name, starN);
      n = starN;
    } else {
      return false;
    }
  }
  while (isWild(p, '*')) ++p;
  return p == pattern.size();
}

namespace {

bool hasWildcard(std::string_view pattern) {
  for (size_t i = 0; i < pattern.size(); i += charLength(pattern, i)) {
    if (pattern[i] == '*' || pattern[i] == '?') return true;
  }
  return false;
}

// Steps 4 to 6 of the search for one folder: its matching files, then (recursive) the same in
// every sub-folder whose name does not begin with ".".
void collectFiles(std::string folder, std::string_view pattern, int32_t flags, char separator,
                  std::vector<std::string>& out) {
  if (!endsWithSeparator(folder)) folder += separator;

  // The pattern may name sub-folders itself: the search lists the folder of folder + pattern.
  const std::string full = folder + std::string(pattern);
  // cut ends just past the last single-byte separator of folder plus pattern, so a pattern holding
  // folders lists the folder it names and matches only the text after that separator against the
  // entry names.
  size_t cut = 0;
  for (size_t i = 0; i < full.size(); i += charLength(full, i)) {
    if (charLength(full, i) == 1 && isSeparator(full[i])) cut = i + 1;
  }
  const std::string_view namePattern = std::string_view(full).substr(cut);
  for (const fs::DirectoryEntry& e : fs::listDirectory(full.substr(0, cut))) {
    // Folders, and files whose names begin with ".", are left out of the results.
    if (!e.isDirectory && e.name.front() != '.' && wildcardMatch(namePattern, e.name))
      out.push_back(folder + e.name);
  }

  if (!(flags & kFileSearchRecursive)) return;
  for (const fs::DirectoryEntry& e : fs::listDirectory(folder)) {
    if (e.isDirectory && e.name.front() != '.')
      collectFiles(folder + e.name + separator, pattern, flags, separator, out);
  }
}

}  // namespace

std::vector<std::string> searchFiles(std::string_view folderArg, std::string_view pattern,
                                     int32_t flags) {
  const std::string folder = folderArg.empty() ? std::string("./") : std::string(folderArg);

  // The existence test uses at most the first 255 bytes of the folder, minus any trailing
  // separator. If that names a file, the folder text alone is the result and nothing is listed.
  std::string_view tested = sjis::cutToByteLimit(folder, 255);
  if (endsWithSeparator(tested)) tested.remove_suffix(1);
  if (!tested.empty() && fs::isFile(tested)) return {folder};

  // A pattern with no "*" or "?" never searches sub-folders, whatever the flags say.
  if (!hasWildcard(pattern)) flags &= ~kFileSearchRecursive;
  std::vector<std::string> names;
  collectFiles(folder, pattern, flags, chooseSeparator(folder), names);
  // As sortText sorts, without its reduction of equal lines (bit 0 means recursion here).
  sortLines(names, 0, names.size(), flags & (kFileSearchDescending | kFileSearchIgnoreCase));
  return names;
}

std::vector<std::string>& fileNameList() {
  // One list shared by setFileList, getFileList and the module reset, living for the whole run.
  static std::vector<std::string> list;
  return list;
}

namespace {

// [shared] ---------------------------------------------------------------------------------------

const std::string& pathMessage() {
  return TSU_SJIS("正常にパスが読み込めませんでした");
}
const std::string& folderMessage() {
  return TSU_SJIS("フォルダを作成出来ませんでした");
}

// Splits the path and creates its folders. False after a report.
bool preparePath(std::string_view path) {
  // Creates the destination's folders before any write; an empty folder part creates nothing.
  // Either failure is reported and stops the caller.
  PathParts parts;
  if (!splitPath(path, parts)) {
    errorc(pathMessage());
    return false;
  }
  if (!parts.folder.empty() && !fs::createDirectories(parts.folder)) {
    errorc(folderMessage());
    return false;
  }
  return true;
}

enum class PathPart { Folder, BaseName, Extension, FileName };

// Part is fixed at compile time, so each registered command is its own instantiation; argument 1
// is the path, and the chosen piece is returned into argument 2.
template <PathPart Part>
void pathPartCommand(HostApi& api) {
  PathParts parts;
  if (!splitPath(api.argStringLen(1), parts)) {
    errorc(pathMessage());
    return;
  }
  switch (Part) {
    case PathPart::Folder:
      api.returnString(2, parts.folder);
      break;
    case PathPart::BaseName:
      api.returnString(2, parts.baseName);
      break;
    case PathPart::Extension:
      api.returnString(2, parts.extension);
      break;
    case PathPart::FileName:
      api.returnString(2, parts.fileName());
      break;
  }
}

void existFileCommand(HostApi& api) {
  api.returnInt(2, existFileResult(api.argStringLen(1)));
}

void copyFileCommand(HostApi& api) {
  const std::string from(api.argStringLen(1));
  const std::string to(api.argStringLen(2));
  // If the destination cannot be prepared, the command reports and returns without writing
  // argument 3.
  if (!preparePath(to)) return;
  api.returnInt(3, fs::copyFile(from, to) ? 1 : 0);
}

void moveFileCommand(HostApi& api) {
  const std::string from(api.argStringLen(1));
  const std::string to(api.argStringLen(2));
  if (!preparePath(to)) return;
  api.returnInt(3, fs::moveFile(from, to) ? 1 : 0);
}

void deleteFileCommand(HostApi& api) {
  api.returnInt(2, fs::removeFile(api.argStringLen(1)) ? 1 : 0);
}

// Lua and Squirrel: folder, pattern, flags; the names as a list with keys 1 to n.
void getFileListVmCommand(HostApi& api) {
  // Arguments are folder, pattern and flags; names go into the list under keys 1 to n in the
  // sorted order searchFiles returns.
  const std::vector<std::string> names =
      searchFiles(api.argStringLen(1), api.argStringLen(2), api.argInt(3));
  api.beginList();
  for (size_t i = 0; i < names.size(); ++i) {
    api.returnString(0, names[i]);
    api.appendListAt(static_cast<int32_t>(i + 1));
  }
}

// [native] ---------------------------------------------------------------------------------------

// The argument pieces of a native-only command; false after reporting a count other than `count`.
bool nativePieces(std::string_view args, size_t count, std::vector<std::string_view>& pieces) {
  pieces = splitQuoted(args, ',');
  // The count must match exactly; a missing or extra argument is reported before any piece is
  // evaluated.
  if (pieces.size() != count) {
    errorc(argumentCountMessage());
    return false;
  }
  return true;
}

// path, $result
void loadFileCommand(const NativeCall& call) {
  const std::string_view args = call.text;
  std::vector<std::string_view> pieces;
  if (!nativePieces(args, 2, pieces)) return;
  // The result variable is resolved before the path is evaluated; if loading fails, the variable
  // keeps its old text.
  std::string* result = resolveStringReference(pieces[1]);
  if (!result) {
    errorc(stringVariableMessage());
    return;
  }
  const ArgValue path = evaluateArgument(pieces[0]);
  std::string bytes;
  if (loadFileToString(path.text, bytes)) *result = std::move(bytes);
}

// path, text
void saveFileCommand(const NativeCall& call) {
  const std::string_view args = call.text;
  std::vector<std::string_view> pieces;
  if (!nativePieces(args, 2, pieces)) return;
  const ArgValue path = evaluateArgument(pieces[0]);
  const ArgValue text = evaluateArgument(pieces[1]);
  if (!preparePath(path.text)) return;
  // The report names the path, then a space, then the platform's last error text.
  if (!fs::writeFileAtomic(path.text, text.text)) errorc(path.text + " " + fs::lastErrorText());
}

// folder, pattern, flags, %count
void setFileListCommand(const NativeCall& call) {
  const std::string_view args = call.text;
  std::vector<std::string_view> pieces;
  if (!nativePieces(args, 4, pieces)) return;
  int32_t* count = resolveIntReference(pieces[3]);
  if (!count) {
    errorc(intVariableMessage());
    return;
  }
  const ArgValue folder = evaluateArgument(pieces[0]);
  const ArgValue pattern = evaluateArgument(pieces[1]);
  const int32_t flags = truncateToInt32(evaluateArgument(pieces[2]).number);
  std::vector<std::string> names = searchFiles(folder.text, pattern.text, flags);
  std::vector<std::string>& list = fileNameList();
  // Without the append bit the earlier names are dropped. count then gets the size of the whole
  // list, not the number just found, so 3 kept names plus 2 new ones give 5.
  if (!(flags & kFileSearchAppend)) list.clear();
  list.insert(list.end(), std::make_move_iterator(names.begin()),
              std::make_move_iterator(names.end()));
  *count = static_cast<int32_t>(list.size());
}

// $result, index
void getFileListCommand(const NativeCall& call) {
  const std::string_view args = call.text;
  std::vector<std::string_view> pieces;
  if (!nativePieces(args, 2, pieces)) return;
  std::string* result = resolveStringReference(pieces[0]);
  if (!result) {
    errorc(stringVariableMessage());
    return;
  }
  // Indexes count from 0; any value outside 0..size-1 is reported and leaves the result unchanged.
  const int32_t index = truncateToInt32(evaluateArgument(pieces[1]).number);
  const std::vector<std::string>& list = fileNameList();
  if (index < 0 || static_cast<size_t>(index) >= list.size()) {
    errorc(TSU_SJIS("リストの範囲を超えています"));
    return;
  }
  *result = list[static_cast<size_t>(index)];
}

// [registration] ---------------------------------------------------------------------------------

constexpr CommandEntry kFileCommands[] = {
    coreHostCommand("getParentFolderName", "v$", pathPartCommand<PathPart::Folder>),
    coreHostCommand("getBaseName", "v$", pathPartCommand<PathPart::BaseName>),
    coreHostCommand("getExtensionName", "v$", pathPartCommand<PathPart::Extension>),
    coreHostCommand("getFileName", "v$", pathPartCommand<PathPart::FileName>),
    coreHostCommand("existFile", "v%", existFileCommand),
    coreHostCommand("copyFile", "vv%", copyFileCommand),
    coreHostCommand("moveFile", "vv%", moveFileCommand),
    coreHostCommand("deleteFile", "v%", deleteFileCommand),
    textCommand("loadFile", loadFileCommand),
    textCommand("saveFile", saveFileCommand),
    textCommand("setFileList", setFileListCommand),
    textCommand("getFileList", getFileListCommand),
    vmCommand("getFileList", "vvv", getFileListVmCommand),
};

// Runs as the module's reset, emptying the list that setFileList builds.
void resetFileCommands() {
  fileNameList().clear();
}

}  // namespace

const EngineModule kFileModule{
    .name = "files", .commands = kFileCommands, .reset = resetFileCommands};

}  // namespace tsumugi
