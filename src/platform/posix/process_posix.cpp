// Starting programs and opening documents on POSIX (see process.h for the contract).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/process.h"

extern char** environ;

namespace tsumugi::process {

namespace {

// The ShellExecute value for an errno from stat or posix_spawn.
int windowsCode(int error) {
  switch (error) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EACCES:
    case EPERM:
      return kAccessDenied;
    case ENOMEM:
    case E2BIG:
      return kOutOfMemory;
    case ENOEXEC:
      return kBadFormat;
    case ETXTBSY:
      return kSharingViolation;
    default:
      return kOutOfResources;
  }
}

// The scheme of "scheme:rest" (RFC 3986 shape), lower-cased; empty when `text` has none. One
// letter before a colon is a drive letter, not a scheme.
std::string schemeOf(std::string_view text) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon < 2) return {};
  std::string scheme;
  for (size_t i = 0; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool ok =
        std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!ok) return {};
    scheme += static_cast<char>(std::tolower(c));
  }
  return scheme;
}

// A file we can hand to posix_spawn: an ELF image or a script with "#!". A file we may execute
// but not read cannot be checked and is tried as a program.
bool looksRunnable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == EACCES;
  char head[4] = {};
  ssize_t n;
  do {
    n = ::read(fd, head, sizeof head);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n >= 4 && std::memcmp(head,
                            "\x7f"
                            "ELF",
                            4) == 0)
    return true;
  return n >= 2 && head[0] == '#' && head[1] == '!';
}

// The code for a path that stat could not find: the folder decides between "file" and "path".
int missingCode(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kFileNotFound;
  return kPathNotFound;
}

void reapInBackground(pid_t pid) {
  try {
    std::thread([pid] {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the child runs on and stays a zombie after it exits until the engine
    // exits. Nothing better is possible without disturbing other children's reaping.
  }
}

// Starts `program` with `args` (argv[0] included) and arranges for it to be reaped. Returns 0 or
// the errno of the failure. With `searchPath`, a program without "/" is looked up in PATH.
int spawnDetached(const std::string& program, const std::vector<std::string>& args,
                  bool searchPath) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (int e = posix_spawn_file_actions_init(&actions)) return e;
  if (int e = posix_spawnattr_init(&attributes)) {
    posix_spawn_file_actions_destroy(&actions);
    return e;
  }
  // The engine's own descriptors (archives, sockets, the audio device) are not the child's.
  int error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  if (!error) error = posix_spawnattr_setsigmask(&attributes, &none);
  if (!error) error = posix_spawnattr_setsigdefault(&attributes, &all);
  if (!error)
    error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  if (!error) {
    error = searchPath
                ? posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ)
                : posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (!error) reapInBackground(pid);
  return error;
}

int openWithOpener(const std::string& target, const ShellExecuteOptions& options) {
  if (options.dryRun) return kShellExecuteOk;
  // A name starting with "-" would be read as an option by the opener.
  const std::string argument = target.front() == '-' ? "./" + target : target;
  const int error = spawnDetached(options.opener, {options.opener, argument}, true);
  if (!error) return kShellExecuteOk;
  if (error == ENOENT || error == EACCES || error == ENOEXEC) return kNoAssociation;
  return windowsCode(error);
}

}  // namespace

int shellExecute(std::string_view fileText, std::string_view parameters,
                 const ShellExecuteOptions& options) {
  const std::string file(fileText);
  if (file.empty()) return kFileNotFound;

  const std::string scheme = schemeOf(file);
  if (scheme == "http" || scheme == "https" || scheme == "mailto") {
    return openWithOpener(file, options);
  }

  struct stat st;
  if (::stat(file.c_str(), &st) != 0) {
    const int error = errno;
    if (error == ENOENT) return scheme.empty() ? missingCode(file) : kNoAssociation;
    return windowsCode(error);
  }
  if (S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0 && looksRunnable(file)) {
    if (options.dryRun) return kShellExecuteOk;
    std::vector<std::string> args = splitCommandLine(parameters);
    args.insert(args.begin(), file);
    const int error = spawnDetached(file, args, false);
    return error ? windowsCode(error) : kShellExecuteOk;
  }
  return openWithOpener(file, options);
}

}  // namespace tsumugi::process
