/*
 * Resolves the function table of a lazily loaded shared library on the first call to any of its
 * functions. It loads all symbols at once and then returns the one requested.
 */
#include "platform/lazy_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace tsumugi {

namespace {
[[noreturn]] void missingFunction() {
  std::fprintf(stderr, "tsumugi: a function of a shared library is missing\n");
  std::abort();
}
}  // namespace

void* resolveLazy(LazyLibrary& library, size_t index) {
  std::call_once(library.opened, [&] {
    void* handle = dlopen(library.soname, RTLD_NOW | RTLD_GLOBAL);
    if (handle == nullptr) {
      std::fprintf(stderr, "tsumugi: cannot load %s: %s\n", library.soname, dlerror());
      std::abort();
    }
    for (size_t i = 0; i < library.count; ++i) {
      void* function = dlsym(handle, library.names[i]);
      // A symbol the library lacks gets a stub that aborts only when that function is actually
      // called.
      library.slots[i] = function ? function : reinterpret_cast<void*>(&missingFunction);
    }
  });
  return library.slots[index];
}

}  // namespace tsumugi
