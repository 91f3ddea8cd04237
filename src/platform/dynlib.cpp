// Script DLL names to shared-object names (see dynlib.h).
#include "platform/dynlib.h"

#include <strings.h>

#include "platform/fs.h"

namespace tsumugi::dynlib {

std::string mapLibraryName(std::string_view sjisName) {
  // After forwardSlashes every "/" and "." is a character of its own: neither byte can be the
  // second byte of a double-byte character, so the byte searches below are safe.
  std::string name = fs::forwardSlashes(sjisName);
  const size_t slash = name.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  if (name.size() >= start + 4 && ::strcasecmp(name.c_str() + name.size() - 4, ".dll") == 0) {
    name.replace(name.size() - 4, 4, ".so");
  } else if (name.size() > start && name.find('.', start) == std::string::npos) {
    name += ".so";
  }
  return name;
}

std::vector<std::string> libraryCandidates(std::string_view sjisName) {
  std::string name = mapLibraryName(sjisName);
  if (name.empty()) return {};
  if (name.front() == '/') return {name};
  return {"plugin/" + name, name};
}

}  // namespace tsumugi::dynlib
