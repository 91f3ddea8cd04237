// Shared objects on dlopen (see dynlib.h for the contract).
#include <dlfcn.h>
#include <sys/stat.h>

#include <utility>

#include "platform/dynlib.h"
#include "platform/fs.h"

namespace tsumugi::dynlib {

namespace {

// dlerror returns the text of the most recent loader failure and clears it, and returns null when
// nothing has failed since the previous call, so a fallback text is needed.
std::string lastDlError() {
  const char* text = ::dlerror();
  return text ? std::string(text) : std::string("unknown dynamic loader error");
}

}  // namespace

DynamicLibrary::~DynamicLibrary() {
  close();
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, nullptr);
    error_ = std::move(other.error_);
  }
  return *this;
}

// Any library already open is closed first, so one object holds at most one handle. RTLD_NOW
// resolves every undefined symbol at load time, so a missing dependency fails here rather than on
// a later call. RTLD_LOCAL keeps this library's symbols out of the lookup for libraries loaded
// afterwards.
bool DynamicLibrary::open(const std::string& nativePath) {
  close();
  handle_ = ::dlopen(nativePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    error_ = lastDlError();
    return false;
  }
  error_.clear();
  return true;
}

void* DynamicLibrary::symbol(const char* name) {
  if (!handle_) {
    error_ = "no library is open";
    return nullptr;
  }
  ::dlerror();  // a symbol may legitimately be null; only dlerror tells a failure apart
  void* address = ::dlsym(handle_, name);
  if (const char* text = ::dlerror()) {
    error_ = text;
    return nullptr;
  }
  return address;
}

bool DynamicLibrary::close() {
  if (!handle_) return true;
  // The handle is cleared before dlclose reports its result, so even a failed close leaves the
  // object closed, with the loader's text kept in error_.
  const bool ok = ::dlclose(std::exchange(handle_, nullptr)) == 0;
  if (!ok) error_ = lastDlError();
  return ok;
}

// Returns the native path of the first candidate that is a regular file. If none is, the last
// candidate's path is returned. dlopen searches the library paths for a name without '/', so "./"
// makes it open the relative path instead. With no candidates at all, the result is "./".
std::string findLibraryFile(std::string_view sjisName) {
  const std::vector<std::string> candidates = libraryCandidates(sjisName);
  std::string native;
  for (const std::string& candidate : candidates) {
    native = fs::nativePath(candidate);
    struct stat st;
    if (::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode)) break;
  }
  if (native.find('/') == std::string::npos) native = "./" + native;
  return native;
}

}  // namespace tsumugi::dynlib
