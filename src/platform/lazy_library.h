// Shared libraries opened on first use (cmake/LazyLibrary.cmake generates the stand-ins): the
// table of a library's functions and the one place it is opened and filled.
#pragma once

#include <cstddef>
#include <mutex>

namespace tsumugi {

struct LazyLibrary {
  const char* soname;
  size_t count;
  void** slots;  // the functions, each first pointing at its resolving stub
  const char* const* names;
  std::once_flag opened{};
};

// Opens the library (once, from any thread), fills every slot and returns slot `index`. A library
// that cannot be opened ends the process with the loader's message: the engine was built against
// it and cannot go on without it. A function the library no longer has ends it when called.
void* resolveLazy(LazyLibrary& library, size_t index);

}  // namespace tsumugi
