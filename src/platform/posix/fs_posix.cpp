// The file layer on POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/convert/convert.h"
#include "platform/fs.h"

namespace tsumugi::fs {

std::string forwardSlashes(std::string_view p) {
  return sjis::replaceSeparator(p, '\\', '/');
}

namespace {

// The errno value of the last failed call on this thread (see lastErrorText).
thread_local int t_lastError = 0;

// Keeps errno as the reason of a failing call; returns `result` (the failure value) for the
// caller to pass on. errno itself is left as it is.
template <typename T>
T failed(T result) {
  // Keeps errno in a per-thread slot so that lastErrorText still reports this cause after later
  // calls have changed errno. Callers write `return ok || failed(false)`.
  t_lastError = errno;
  return result;
}

bool statPath(const std::string& native, struct stat& st) {
  return ::stat(native.c_str(), &st) == 0;
}

bool nativeExists(const std::string& native) {
  struct stat st;
  return statPath(native, st);
}

// Finds the entry of `folder` equal to `name` ignoring ASCII case.
bool findIgnoringCase(const std::string& folder, const std::string& name, std::string& found) {
  // An empty folder means the current directory. If several entries differ only in case, the first
  // one readdir returns wins.
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return false;
  bool ok = false;
  while (dirent* e = ::readdir(dir)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      ok = true;
      break;
    }
  }
  ::closedir(dir);
  return ok;
}

}  // namespace

// Paths that exist as written return at once. Otherwise each component is checked in turn, and a
// missing one is replaced by an entry of its folder that differs only in ASCII case. For example,
// "Data/BGM/a.ogg" on a disk holding "data/bgm/A.OGG" becomes "data/bgm/A.OGG".
std::string nativePath(std::string_view sjisPath) {
  std::string path = sjisToUtf8Display(forwardSlashes(sjisPath));
  if (path.empty() || nativeExists(path)) return path;

  std::string result;
  size_t pos = 0;
  if (path[0] == '/') {
    result = "/";
    pos = 1;
  }
  // Unmatched components are kept as written, so the result still names a path that can be
  // created.
  bool matching = true;  // once a component has no match, the rest cannot exist either
  // `<=` lets a trailing slash yield one last empty component. For "a/", the result is "a/" and
  // the slash is kept.
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    size_t end = slash == std::string::npos ? path.size() : slash;
    std::string component = path.substr(pos, end - pos);
    std::string candidate = result + component;
    // Empty components (from "//"), "." and ".." are copied without a lookup.
    if (matching && !component.empty() && component != "." && component != ".." &&
        !nativeExists(candidate)) {
      std::string found;
      std::string folder = result.empty() ? "." : result;
      if (findIgnoringCase(folder, component, found)) {
        candidate = result + found;
      } else {
        matching = false;
      }
    }
    result = candidate;
    if (slash == std::string::npos) break;
    result += '/';
    pos = slash + 1;
  }
  return result;
}

std::string currentFolder() {
  char buffer[4096];
  // getcwd fails when the working folder does not fit in 4096 bytes. The result is then empty,
  // with the reason recorded.
  if (!::getcwd(buffer, sizeof buffer)) return failed(std::string());
  std::string folder = utf8ToSjis(buffer);
  // The trailing '/' lets callers append a name directly.
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

namespace {
// The value of XDG_DOCUMENTS_DIR in a user-dirs.dirs text ("$HOME/..." or an absolute path, in
// double quotes); empty when absent.
std::string documentsDirFromUserDirs(const std::string& text, const std::string& home) {
  // Only lines that begin exactly with the key count, and a later valid line overrides an earlier
  // one. With home "/home/u", "$HOME/Docs" gives "/home/u/Docs". Values that are not absolute are
  // ignored.
  size_t start = 0;
  std::string found;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    const std::string key = "XDG_DOCUMENTS_DIR=\"";
    if (line.rfind(key, 0) != 0) continue;
    size_t close = line.find('"', key.size());
    if (close == std::string::npos) continue;
    std::string value = line.substr(key.size(), close - key.size());
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    if (!value.empty() && value[0] == '/') found = value;
  }
  return found;
}
}  // namespace

// Needs an absolute HOME, otherwise the result is empty. The choice falls through the user-dirs
// entry, then ~/Documents if it is a folder, then home itself.
std::string documentsFolder() {
  const char* homeVar = ::getenv("HOME");
  if (homeVar == nullptr || homeVar[0] != '/') return {};
  const std::string home = homeVar;
  const char* configVar = ::getenv("XDG_CONFIG_HOME");
  const std::string config =
      configVar && configVar[0] == '/' ? std::string(configVar) : home + "/.config";
  std::string folder;
  std::string userDirs;
  if (readFile(utf8ToSjis(config + "/user-dirs.dirs"), userDirs)) {
    folder = documentsDirFromUserDirs(userDirs, home);
  }
  if (folder.empty()) {
    struct stat st;
    const std::string documents = home + "/Documents";
    folder = ::stat(documents.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? documents : home;
  }
  // folder is never empty here, because home starts with '/'.
  if (folder.back() != '/') folder += '/';
  return utf8ToSjis(folder);
}

std::string systemErrorText(int error) {
  return utf8ToSjis(std::strerror(error));
}

std::string lastErrorText() {
  return systemErrorText(t_lastError);
}
bool lastErrorIsNotFound() {
  return t_lastError == ENOENT;
}

File::~File() {
  if (file_) std::fclose(file_);
}

// A mode without 'b' is text mode, which only changes how write treats newlines. 't' and 'b' are
// removed because text_ carries that choice.
std::unique_ptr<File> File::open(std::string_view sjisPath, std::string_view mode) {
  std::string m(mode);
  bool text = m.find('b') == std::string::npos;
  std::string cmode;
  for (char c : m) {
    if (c != 't' && c != 'b') cmode += c;
  }
  FILE* f = std::fopen(nativePath(sjisPath).c_str(), cmode.c_str());
  if (!f) return failed(nullptr);
  return std::unique_ptr<File>(new File(f, text));
}

size_t File::read(void* data, size_t size) {
  const size_t got = std::fread(data, 1, size, file_);
  // A short read at end of file is not a failure. Only a stream error records a reason.
  if (got < size && std::ferror(file_)) return failed(got);
  return got;
}

// In text mode each '\n' goes out as "\r\n". For example, "a\nb" is written as "a", "\r\n", "b".
// Reads are not translated back.
bool File::write(const void* data, size_t size) {
  if (!text_) return std::fwrite(data, 1, size, file_) == size || failed(false);
  const char* p = static_cast<const char*>(data);
  size_t start = 0;
  for (size_t i = 0; i < size; ++i) {
    if (p[i] == '\n') {
      if (std::fwrite(p + start, 1, i - start, file_) != i - start) return failed(false);
      if (std::fwrite("\r\n", 1, 2, file_) != 2) return failed(false);
      start = i + 1;
    }
  }
  return std::fwrite(p + start, 1, size - start, file_) == size - start || failed(false);
}

bool File::seek(uint64_t offset) {
  return ::fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0 || failed(false);
}

// Measured on the descriptor, so bytes still in the stream's buffer are not counted.
uint64_t File::size() {
  struct stat st;
  if (::fstat(::fileno(file_), &st) != 0) return failed(uint64_t{0});
  return static_cast<uint64_t>(st.st_size);
}

bool File::close() {
  // Flushing and checking ferror first reports a failure of any earlier buffered write. fclose
  // runs even when the flush failed, so the stream is always released.
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  return ok || failed(false);
}

bool exists(std::string_view p) {
  return nativeExists(nativePath(p));
}

bool isFile(std::string_view p) {
  struct stat st;
  return statPath(nativePath(p), st) && !S_ISDIR(st.st_mode);
}

bool isDirectory(std::string_view p) {
  struct stat st;
  return statPath(nativePath(p), st) && S_ISDIR(st.st_mode);
}

bool createDirectories(std::string_view sjisFolder) {
  std::string native = nativePath(sjisFolder);
  if (native.empty()) return true;
  // Creates each prefix that ends before a '/', then the whole path. EEXIST is ignored, so folders
  // that already exist pass. Starting at 1 skips the root "/" and the empty prefix.
  for (size_t pos = 1; pos <= native.size(); ++pos) {
    if (pos == native.size() || native[pos] == '/') {
      std::string part = native.substr(0, pos);
      if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return failed(false);
    }
  }
  // EEXIST also comes back when a file holds the name, hence this last check.
  struct stat st;
  if (!statPath(native, st)) return failed(false);
  if (!S_ISDIR(st.st_mode)) {
    t_lastError = ENOTDIR;  // a file stands where the folder should be
    return false;
  }
  return true;
}

bool removeFile(std::string_view p) {
  return ::unlink(nativePath(p).c_str()) == 0 || failed(false);
}

bool moveFile(std::string_view from, std::string_view to) {
  std::string source = nativePath(from);
  std::string target = nativePath(to);
  // RENAME_NOREPLACE makes the move fail with EEXIST instead of overwriting the destination.
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EXDEV) return failed(false);
  // Another file system: copy, then remove the source (the destination must still not exist).
  if (nativeExists(target)) {
    errno = EEXIST;
    return failed(false);
  }
  // The source is removed only after the copy has fully succeeded.
  return copyFile(from, to) && (::unlink(source.c_str()) == 0 || failed(false));
}

// Reads the whole source into memory. "wb" replaces an existing destination. The result is false
// if either the write or the close fails.
bool copyFile(std::string_view from, std::string_view to) {
  std::string data;
  if (!readFile(from, data)) return false;
  auto out = File::open(to, "wb");
  if (!out) return false;
  bool ok = out->write(data.data(), data.size());
  return out->close() && ok;
}

// On a short read, out keeps the bytes that did arrive and the call returns false.
bool readFile(std::string_view p, std::string& out) {
  auto f = File::open(p, "rb");
  if (!f) return false;
  uint64_t size = f->size();
  out.resize(size);
  size_t got = f->read(out.data(), out.size());
  out.resize(got);
  return got == size;  // a read cut short by an error has kept its reason
}

bool writeFileAtomic(std::string_view sjisPath, std::string_view data) {
  std::string target = nativePath(sjisPath);
  // The temporary file sits beside the target, so the rename stays on one file system. The pid in
  // its name keeps processes from sharing one temporary file.
  std::string temp = target + ".tmp" + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return failed(false);
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      // Interrupted writes are retried, and partial writes carry on from `done`.
      if (errno == EINTR) continue;
      int saved = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      errno = saved;
      return failed(false);
    }
    done += static_cast<size_t>(n);
  }
  // fsync comes before rename so the data is on disk before the name points at it. On any failure
  // the temporary file is removed and errno is restored, so the recorded cause is the real one.
  bool ok = ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return failed(false);
  }
  return true;
}

// Skips "." and "..". Entries come in readdir order with names converted to Shift JIS. A link to a
// folder counts as a folder, since stat follows links. The result is empty when the folder cannot
// be opened.
std::vector<DirectoryEntry> listDirectory(std::string_view sjisFolder) {
  std::vector<DirectoryEntry> entries;
  std::string native = nativePath(sjisFolder);
  DIR* dir = ::opendir(native.empty() ? "." : native.c_str());
  if (!dir) return failed(entries);
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    std::string full = (native.empty() ? std::string(".") : native) + "/" + e->d_name;
    struct stat st;
    bool isDir = statPath(full, st) && S_ISDIR(st.st_mode);
    entries.push_back({utf8ToSjis(e->d_name), isDir});
  }
  ::closedir(dir);
  return entries;
}

}  // namespace tsumugi::fs
