// The file commands: the path commands (`getParentFolderName`, `getBaseName`,
// `getExtensionName`, `getFileName`), `existFile`, `copyFile`, `moveFile`, `deleteFile` (shared
// with Lua and Squirrel through HostApi), the native-only `loadFile`, `saveFile`, `setFileList`,
// `getFileList`, and the Lua and Squirrel `getFileList` that returns its names as a list.
// Owns: the engine's file-name list and the file search. May include core/runtime,
// core/builtins/path_parts, core/runtime (the display scale hook), persist/archive and platform/fs
// (every path goes through the file layer, which turns "\" into "/" and matches names without
// regard to case).
//
// Decided here:
// - The file search tests whether the folder names a file on a copy of at most 255 bytes of the
//   folder path, as the engine's buffer held; a longer folder is cut for that test at a character
//   boundary (the search itself uses the whole folder).
// - Wildcards: "*" matches any run of characters and "?" exactly one, a double-byte character
//   counting as one; ASCII letters match without regard to case. "*.*" matches every name, as the
//   system's search did (names without a dot included).
// - `saveFile` replaces the file through a temporary file renamed into place, so a failed write
//   never leaves half a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/commands.h"

namespace tsumugi {

// The commands above; the Lua and Squirrel `getFileList` goes to the VMs only (the native script
// has its own `getFileList`). The reset empties the file-name list.
extern const EngineModule kFileModule;

// The `existFile` rule (also `existFile2`): 1 when the path ("\" read as "/") is an archive member,
// or, after the high-resolution choice, an existing file that is not a folder; else 0.
int32_t existFileResult(std::string_view path);

// The high-resolution choice for a file name: "z/" + name when the display scale factor is above
// 1 and that name is an archive member or an existing file (not a folder); else the name.
std::string highResolutionChoice(std::string_view path);

// --- The file search ---------------------------------------------------------------------------

// Flag bits of setFileList and getFileList.
inline constexpr int32_t kFileSearchRecursive = 1;   // bit 0: into sub-folders
inline constexpr int32_t kFileSearchDescending = 2;  // bit 1: sort descending
inline constexpr int32_t kFileSearchIgnoreCase = 4;  // bit 2: sort on lower-case copies
inline constexpr int32_t kFileSearchAppend = 8;      // bit 3: setFileList appends

// The names of the files in `folder` matching `pattern` (with the folder prefix as given plus a
// separator when the folder lacks one), sorted by the flags; or the folder itself alone when it
// names a file. Recursion happens only when the pattern holds a wildcard.
std::vector<std::string> searchFiles(std::string_view folder, std::string_view pattern,
                                     int32_t flags);

// True when `name` matches the wildcard pattern (rules above).
bool wildcardMatch(std::string_view pattern, std::string_view name);

// The engine's file-name list (filled by setFileList, read by the native getFileList).
std::vector<std::string>& fileNameList();

}  // namespace tsumugi
