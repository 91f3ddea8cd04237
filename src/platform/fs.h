// Files and folders: the layer every path the engine opens goes through.
// Owns: the path mapper (Shift-JIS engine paths to native UTF-8 paths: "\" becomes "/" outside
// double-byte characters, and a component that does not exist as written is matched without
// regard to ASCII case, since stories were written on a case-insensitive system) and the file
// operations on mapped paths, and the reason the last of them failed. Every path argument here is
// an engine path in Shift-JIS, relative to the current folder (the game folder) unless absolute.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tsumugi::fs {

// "\" to "/" outside double-byte characters; the bytes stay Shift-JIS.
std::string forwardSlashes(std::string_view sjisPath);

// The native path for an engine path. Each component that does not exist as written is replaced
// by an entry of its folder that matches it ignoring ASCII case; components with no match stay as
// written (so a path to be created keeps its own spelling).
std::string nativePath(std::string_view sjisPath);

// The current folder (the game folder) as an absolute engine path ending in "/".
std::string currentFolder();

// The user's documents folder as an absolute engine path ending in "/": XDG_DOCUMENTS_DIR from
// the user's "user-dirs.dirs" (in $XDG_CONFIG_HOME, else ~/.config), else ~/Documents when it
// exists, else the home folder. Empty when there is no home folder.
std::string documentsFolder();

// The system's error text for an errno value, as engine text.
std::string systemErrorText(int error);

// Why the last call failed: every call below that fails (a null file, false, a read cut short by
// an error, an empty listing of a folder that cannot be opened) keeps the system's reason for the
// calling thread, where it stays until the next call that fails on that thread; calls that
// succeed leave it alone. Engine code outside src/platform/ reads these instead of errno.
// The reason as engine text ("No such file or directory"), as systemErrorText gives it.
std::string lastErrorText();
// True when the reason is that a file or folder does not exist.
bool lastErrorIsNotFound();

// An open file. Text mode (a "t" or no "b" in the mode... see open) turns "\n" into "\r\n" on
// writes, as the Windows C runtime's text mode does, so text files keep the CR LF line ends
// stories expect; reads are always bytes.
class File {
 public:
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens with a C mode text ("rb", "wb", "w", "ab", "r+b", ...). Null on failure. A mode without
  // "b" is text mode.
  static std::unique_ptr<File> open(std::string_view sjisPath, std::string_view mode);

  size_t read(void* data, size_t size);  // fewer bytes at the end of the file or on a failure
  bool write(const void* data, size_t size);
  bool seek(uint64_t offset);
  uint64_t size();  // the file's length in bytes
  bool close();     // flushes; false when a write failed

 private:
  File(FILE* f, bool text) : file_(f), text_(text) {}
  FILE* file_;
  bool text_;
};

bool exists(std::string_view sjisPath);  // a file or a folder
bool isFile(std::string_view sjisPath);  // exists and is not a folder
bool isDirectory(std::string_view sjisPath);
// Creates the folder and its parents; true when it exists afterwards.
bool createDirectories(std::string_view sjisFolder);
bool removeFile(std::string_view sjisPath);
// Moves a file; fails (EEXIST) when the destination exists, as the system's move did.
bool moveFile(std::string_view from, std::string_view to);
// Copies a file, replacing the destination.
bool copyFile(std::string_view from, std::string_view to);

// Reads a whole file; false when it cannot be opened or read.
bool readFile(std::string_view sjisPath, std::string& out);
// Writes `data` to a temporary file beside the path and renames it into place, so a crash never
// leaves a half-written file and never loses the previous one. False on failure.
bool writeFileAtomic(std::string_view sjisPath, std::string_view data);

struct DirectoryEntry {
  std::string name;  // Shift-JIS
  bool isDirectory;
};
// The entries of a folder (without "." and ".."), in no particular order; empty when unreadable.
std::vector<DirectoryEntry> listDirectory(std::string_view sjisFolder);

}  // namespace tsumugi::fs
