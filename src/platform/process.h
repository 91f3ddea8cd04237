// Starting other programs: the layer that stands where ShellExecute stood.
// Owns: starting executables with posix_spawn (never through a shell), handing documents, folders
// and web or mail addresses to the desktop's opener, reaping the children it starts, and the
// Windows command-line splitting rules. Includes nothing of the engine. Every text here is UTF-8:
// the engine converts its Shift-JIS names and parameters (and maps engine paths through the file
// layer) before calling.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tsumugi::process {

// The values ShellExecute returns, so scripts that test the result keep working. Anything above
// 32 is success; the error values are the Windows ones, named as Windows names them.
inline constexpr int kShellExecuteOk = 42;    // any value > 32 means success; 42 is Windows' usual
inline constexpr int kOutOfResources = 0;     // "0": the system is out of memory or resources
inline constexpr int kFileNotFound = 2;       // ERROR_FILE_NOT_FOUND / SE_ERR_FNF
inline constexpr int kPathNotFound = 3;       // ERROR_PATH_NOT_FOUND / SE_ERR_PNF
inline constexpr int kAccessDenied = 5;       // SE_ERR_ACCESSDENIED
inline constexpr int kOutOfMemory = 8;        // SE_ERR_OOM
inline constexpr int kBadFormat = 11;         // ERROR_BAD_FORMAT: not a program the system can run
inline constexpr int kSharingViolation = 26;  // SE_ERR_SHARE (a program file busy being written)
inline constexpr int kNoAssociation = 31;     // SE_ERR_NOASSOC: nothing is registered to open it

struct ShellExecuteOptions {
  // The program that opens documents, folders and addresses, found through PATH when it has no
  // "/". Tests replace it with a recorder.
  std::string opener = "xdg-open";
  // Headless runs: nothing is opened or started on the host. The file is examined as usual and
  // the call returns what starting it would have returned when the start itself succeeds
  // (kShellExecuteOk for an address, a document, a folder or a program; the error values for a
  // missing file or an unknown scheme), so a story behaves the same without touching the desktop.
  bool dryRun = false;
};

// The options the engine's `shellExecute` command passes. The executable sets dryRun for
// --headless; tests may set a recorder as the opener. Main thread.
ShellExecuteOptions& shellExecuteDefaults();

// Opens `file` with its default verb, the work behind `shellExecute`.
//
// Caller: any thread (the engine: the main thread). Returns as soon as the child has started; the
// child is never waited for. Each child is reaped by a detached thread blocked in waitpid on that
// one child, so no zombie stays behind and no SIGCHLD handler or waitpid(-1) of anyone else is
// disturbed. The child inherits the environment, the current folder and standard input, output
// and error; every other descriptor is closed in it, its signal mask is empty and every signal
// has its default action.
//
// What is done with `file`:
// - An address with the scheme http:, https: or mailto: (any case) goes to the opener as its one
//   argument. Any other text shaped like "scheme:..." that is not an existing file gives
//   kNoAssociation.
// - An existing regular file that has an execute bit we may use and that starts with an ELF header
//   or "#!" is started directly with posix_spawn: argv[0] is `file` as given, the other arguments
//   are `parameters` split by splitCommandLine. A relative path is taken from the current folder;
//   PATH is not searched.
// - Any other existing file or folder is a document: it goes to the opener as its one argument and
//   `parameters` is ignored (ShellExecute passes parameters only to programs). The header check
//   keeps documents on file systems that mark every file executable (FAT, NTFS) documents.
// - A missing file gives kFileNotFound, or kPathNotFound when its folder is missing too.
// Failure to start gives the Windows value for the errno (kAccessDenied, kBadFormat, ...); an
// opener that cannot be started gives kNoAssociation. The opener's own verdict is not awaited
// (it may run as long as the viewer it starts), so success means "the opener was started".
int shellExecute(std::string_view file, std::string_view parameters,
                 const ShellExecuteOptions& options = {});

// Splits a command line into arguments as the Windows C runtime does for a program's argv:
// blanks (space, tab) separate arguments outside double quotes; a double quote toggles quoting;
// inside quotes "" is one literal quote; 2n backslashes before a quote give n backslashes and the
// quote acts, 2n+1 give n backslashes and a literal quote; other backslashes are literal. An empty
// or blank line gives no argument; "" gives one empty argument. Pure.
std::vector<std::string> splitCommandLine(std::string_view line);

}  // namespace tsumugi::process
