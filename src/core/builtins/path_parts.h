// Path parts: the folder, base name and extension of a script path, as the path commands and the
// commands that create a file's folders before writing it cut a path.
// Owns only this pure split. May include core/convert.
//
// The separator written into the folder part is "/" when the path holds at least as many "/" as
// "\" bytes, else "\". Each "/" or "\" (outside double-byte characters) ends a folder component,
// which is appended to the folder part followed by the chosen separator; runs of separators count
// as one, except that a separator at the very start is kept (so an absolute path stays absolute).
// The last "." after the last separator splits base name and extension (the extension keeps the
// dot); the file name is base name plus extension.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "core/convert/convert.h"

namespace tsumugi {

struct PathParts {
  std::string folder;     // with its trailing separator; empty for a bare name
  std::string baseName;   // the name without its extension
  std::string extension;  // with its dot; empty when the name has no dot
  std::string fileName() const { return baseName + extension; }
};

// False for an empty path ("正常にパスが読み込めませんでした" is the callers' report).
inline bool splitPath(std::string_view path, PathParts& out) {
  out = PathParts();
  if (path.empty()) return false;
  size_t slashes = 0;
  size_t backslashes = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    if (isSjisLead(path[i])) {
      ++i;
    } else if (path[i] == '/') {
      ++slashes;
    } else if (path[i] == '\\') {
      ++backslashes;
    }
  }
  const char separator = slashes >= backslashes ? '/' : '\\';

  size_t componentStart = 0;
  size_t lastDot = std::string_view::npos;  // within the current component
  for (size_t i = 0; i < path.size(); ++i) {
    if (isSjisLead(path[i])) {
      ++i;
      continue;
    }
    if (path[i] == '.') {
      lastDot = i;
    } else if (path[i] == '/' || path[i] == '\\') {
      if (i > componentStart) {
        out.folder.append(path.substr(componentStart, i - componentStart));
        out.folder += separator;
      } else if (i == 0) {
        out.folder += separator;
      }
      componentStart = i + 1;
      lastDot = std::string_view::npos;
    }
  }
  const size_t end = path.size();
  const std::string_view rest = path.substr(std::min(componentStart, end));
  if (lastDot == std::string_view::npos) {
    out.baseName.assign(rest);
  } else {
    out.baseName.assign(path.substr(componentStart, lastDot - componentStart));
    out.extension.assign(path.substr(lastDot));
  }
  return true;
}

}  // namespace tsumugi
