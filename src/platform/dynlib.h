// Extension libraries: the layer that stands where LoadLibrary, GetProcAddress and FreeLibrary
// stood. Owns: opening shared objects with dlopen, looking up their exported functions, and the
// mapping from a script's DLL name to the shared object to load. Includes the file layer (for
// the path mapper) and nothing else of the engine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tsumugi::dynlib {

// One loaded shared object. Move-only; the destructor closes it.
//
// Caller: any thread, but one object is not used from two threads at once (the engine uses it on
// the main thread). Every function pointer taken from symbol() is valid only while the library
// stays open: whoever closes it must drop them first.
class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary();
  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Loads `nativePath` (UTF-8) with RTLD_NOW | RTLD_LOCAL: every undefined symbol is resolved
  // now, so a library that cannot run fails here and not at its first call, and its symbols do not
  // leak into later libraries. A path without "/" is searched by the system loader (sonames such
  // as "libz.so.1"); a plug-in file must be given with a "/" (see findLibraryFile). Closes any
  // library this object held first. False on failure, with error() set to dlerror's text.
  bool open(const std::string& nativePath);

  // The address of the exported `name`, or null when the library does not export it (error() then
  // tells why). Null also when nothing is open.
  void* symbol(const char* name);

  // Unloads the library; true when nothing was open. False when dlclose failed (error() says why);
  // the handle is given up either way.
  bool close();

  bool isOpen() const { return handle_ != nullptr; }
  // dlerror's text for the last failed call of this object; empty after a successful open.
  const std::string& error() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

// The name a script gives for a DLL, as a shared-object name: "\" becomes "/" (outside double-byte
// characters), a ".dll" suffix in any case becomes ".so", and a last component without any "."
// gets ".so" (LoadLibrary appends ".dll" to a name without extension). Bytes stay Shift-JIS. Pure.
std::string mapLibraryName(std::string_view sjisName);

// The engine paths to try for a script's DLL name, in order: a relative name is looked for first
// in the "plugin" folder (the DLL folder the engine sets at start), then as given (relative to the
// current folder, the game folder); an absolute name only as given. Pure.
std::vector<std::string> libraryCandidates(std::string_view sjisName);

// The native path to hand to DynamicLibrary::open for a script's DLL name: the first candidate
// that exists as a file (each mapped through the file layer, so letter case need not match),
// else the native form of the last candidate, so the open fails with a message naming it. The
// result always contains a "/", so dlopen treats it as a file and never searches the system.
// Any thread; relative names are taken from the process's current folder.
std::string findLibraryFile(std::string_view sjisName);

}  // namespace tsumugi::dynlib
