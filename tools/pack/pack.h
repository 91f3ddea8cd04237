// tsumugi-pack: the authoring tool that builds and reads back the engine's archives.
// Owns: the command line, the folder walk, the naming of members (UTF-8 folder paths to the
// Shift-JIS names stories hash), the member encodings as the engine's readers expect them, and
// listing and extracting. The byte layout of the index, the scramblings, the title key and the
// member decoding come from persist/archive_format, so the tool links no more of the engine
// than tsumugi_base (no window, sound or network library). Files are reached through
// std::filesystem with native UTF-8 paths, since the tool works on the author's folders, not on
// engine paths.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "persist/archive_format.h"

namespace tsumugi::pack {

// Exit codes of the tool.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 1;  // a user error: arguments, sources, names, limits, bad input
inline constexpr int kExitIo = 2;     // a file could not be read or written, or a member is damaged

// A failure carrying its exit code; the message is UTF-8 and names what failed.
class ToolError : public std::runtime_error {
 public:
  ToolError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

enum class ArchiveKind { Scripts, Data };
enum class MemberKind { Compressed, Raw, Scrambled };
enum class Separator { Slash, Backslash, Both };

struct PackOptions {
  ArchiveKind kind = ArchiveKind::Data;
  MemberKind member = MemberKind::Compressed;
  Separator separator = Separator::Both;
  ArchiveForm form = ArchiveForm::Tagged;
  bool utf8 = false;      // scripts: the sources are UTF-8 and become Shift-JIS
  bool keepCrlf = false;  // scripts: keep CR LF line ends instead of making them LF
  bool quiet = false;
  // Every offset and size field must stay below this; only tests lower it.
  uint64_t fieldLimit = uint64_t{1} << 32;
  // Folders with more files than this show progress.
  size_t progressThreshold = 200;
};

// How list and extract decode compressed members: with the data key (the name hash), with the
// script key (the name hash and the title key), or whichever the archive's first compressed
// member inflates with.
enum class KeyChoice { Detect, Scripts, Data };

struct ReadOptions {
  KeyChoice keys = KeyChoice::Detect;
  std::vector<std::filesystem::path> names;  // list files and source folders
  bool utf8 = false;                         // extract: script text back to UTF-8
  bool quiet = false;
};

// One index name: the Shift-JIS member path, its CRC-64 and the source it comes from (UTF-8,
// relative to the source folder, for messages).
struct MemberName {
  std::string name;
  uint64_t hash = 0;
  std::string source;
};

// A file found under a source folder: its path relative to the folder ("/" separators, as the
// file system spells it, UTF-8 on this system) and its full path.
struct SourceFile {
  std::string relative;
  std::filesystem::path path;
};

// Strict UTF-8 to CP932: fails on malformed UTF-8 and on characters CP932 lacks. On failure
// `badOffset` is the byte offset of the offending sequence and `reason` describes it.
bool utf8ToCp932Strict(std::string_view utf8, std::string& out, size_t& badOffset,
                       std::string& reason);

// How a member without a known name is shown and written: its hash as 16 upper-case hex digits.
std::string hashName(uint64_t hash);

// "1 file", "2 files".
std::string counted(uint64_t n, const std::string& one, const std::string& many = "");

// The spellings a member is registered under: the Shift-JIS path with "/" separators as given,
// with "\" separators, or both (one name when the path has no separator).
std::vector<std::string> memberSpellings(std::string_view sjisSlashPath, Separator separator);

// Empty when the names can share one index; otherwise a message naming the conflict: an empty
// name, one name claimed by two sources, or two different names with the same hash.
std::string findNameConflict(const std::vector<MemberName>& names);

// Script text as the engine reads it: UTF-8 converted to Shift-JIS when `utf8` (a leading byte
// order mark dropped), CR LF made LF unless `keepCrlf`. Throws ToolError naming `label` and the
// line of a character CP932 lacks.
std::string prepareScriptText(std::string_view bytes, const std::string& label, bool utf8,
                              bool keepCrlf);

// Every regular file under `dir` (following links to files, not to folders), sorted by relative
// path; `exclude` (the archive being written, if it lies inside) is left out. Throws ToolError.
std::vector<SourceFile> listSourceFiles(const std::filesystem::path& dir,
                                        const std::filesystem::path& exclude);
std::string readWholeFile(const std::filesystem::path& path);  // throws ToolError(kExitIo)
// A path for messages: the author's own spelling.
std::string shown(const std::filesystem::path& path);

struct PackSummary {
  size_t files = 0;
  size_t entries = 0;
  uint64_t bytes = 0;
};

// Packs every file under `sourceDir` into `outPath` (written through a temporary file renamed
// into place). Progress goes to `err`. Throws ToolError.
PackSummary packArchive(const PackOptions& options, const std::filesystem::path& sourceDir,
                        const std::filesystem::path& outPath, std::ostream& err);

// Prints one line per index entry. Throws ToolError.
void listArchive(const ReadOptions& options, const std::filesystem::path& archive,
                 std::ostream& out, std::ostream& err);
// Writes every member that can be located below `outDir`; members without a known name go under
// their hash as 16 hex digits, raw members without one are skipped with a warning. Returns the
// exit code (kExitIo when a member was damaged; the others are still written). Throws ToolError.
int extractArchive(const ReadOptions& options, const std::filesystem::path& archive,
                   const std::filesystem::path& outDir, std::ostream& out, std::ostream& err);

// The command line without the program name; returns the exit code.
int packMain(std::vector<std::string> args, std::ostream& out, std::ostream& err);

}  // namespace tsumugi::pack
