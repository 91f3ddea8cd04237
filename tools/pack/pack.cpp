// tsumugi-pack: naming, packing and the command line.
//
// Sections: [names] [sources] [packing] [command line]
//
// Why each member is written the way it is: the engine looks a member up by the CRC-64 of the
// path exactly as the script spells it, in Shift-JIS, so the tool hashes the Shift-JIS form of
// every spelling it registers. A compressed member's words are XORed with the low half of that
// hash (and, in "script.dat", with the title key too), and a scrambled member is XORed with the
// path's own bytes, so two spellings of one file share stored bytes only when those keys happen
// not to touch them (plain raw members, and tiny ones).
#include "pack.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <unordered_map>

#include "core/convert/convert.h"

namespace tsumugi::pack {

namespace stdfs = std::filesystem;

// [names] ----------------------------------------------------------------------------------------

namespace {

// At least four uppercase hex digits: 0x2603 gives "U+2603" and 0x1F600 gives "U+1F600".
std::string codePointText(uint32_t cp) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", cp);
  return buffer;
}

}  // namespace

// With no plural given, an "s" is added: (1, "file") gives "1 file", (3, "file") gives "3 files",
// and (2, "index entry", "index entries") gives "2 index entries".
std::string counted(uint64_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many.empty() ? one + "s" : many);
}

// Zero-padded to 16 uppercase hex digits, so 7 gives "0000000000000007". The same text names
// unnamed members in listings and extracted files.
std::string hashName(uint64_t hash) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%016llX", static_cast<unsigned long long>(hash));
  return buffer;
}

// Decodes one code point at a time, checks it, looks it up in the CP932 table, and appends one or
// two bytes. It stops at the first problem with badOffset at the start of the bad sequence and
// reason set. out is then left holding only the part converted so far.
bool utf8ToCp932Strict(std::string_view utf8, std::string& out, size_t& badOffset,
                       std::string& reason) {
  out.clear();
  out.reserve(utf8.size());
  const size_t n = utf8.size();
  for (size_t i = 0; i < n;) {
    const auto b = static_cast<uint8_t>(utf8[i]);
    uint32_t cp = 0;
    size_t length = 0;
    // Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF match no branch and leave length 0, which marks
    // them malformed. Excluding C0 and C1 also rules out overlong two-byte forms.
    if (b < 0x80) {
      cp = b;
      length = 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
      cp = b & 0x1F;
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      cp = b & 0x0F;
      length = 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      cp = b & 0x07;
      length = 4;
    }
    // A sequence cut short by the end of the input is malformed too.
    bool valid = length != 0 && i + length <= n;
    for (size_t k = 1; valid && k < length; ++k) {
      const auto t = static_cast<uint8_t>(utf8[i + k]);
      valid = (t & 0xC0) == 0x80;
      // Each continuation adds six bits. "☃" is E2 98 83: 2, then (2 << 6) | 0x18 = 0x98, then
      // (0x98 << 6) | 3 = 0x2603.
      cp = cp << 6 | (t & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are malformed too.
    if (valid && ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                  (cp >= 0xD800 && cp <= 0xDFFF))) {
      valid = false;
    }
    if (!valid) {
      // The reported byte is the lead byte, even when a continuation byte is the bad one. For
      // "ok\nok\nbad \xFF" the offset is 10 and the byte is 0xFF.
      badOffset = i;
      char buffer[48];
      std::snprintf(buffer, sizeof buffer, "malformed UTF-8 (byte 0x%02X)", b);
      reason = buffer;
      return false;
    }
    uint16_t sjis = 0;
    // A table result of 0 means unmapped, so U+0000 is passed through as a zero byte without a
    // lookup.
    if (cp != 0) {
      // The table covers only U+0000 to U+FFFF, so a code point like U+1F600 is always refused.
      sjis = cp < 0x10000 ? unicodeToCp932(static_cast<uint16_t>(cp)) : 0;
      if (sjis == 0) {
        badOffset = i;
        reason = codePointText(cp) + " \"" + std::string(utf8.substr(i, length)) +
                 "\" has no Shift-JIS (CP932) form";
        return false;
      }
    }
    // Double-byte forms are held as lead << 8 | trail and written lead first. U+3042 maps to
    // 0x82A0 and gives the bytes 82 A0.
    if (sjis >= 0x100) out += static_cast<char>(sjis >> 8);
    out += static_cast<char>(sjis & 0xFF);
    i += length;
  }
  return true;
}

// The input is already Shift-JIS with '/' separators. The backslash form comes from a replacement
// that skips trail bytes, so a 0x5C inside a double-byte character stays.
std::vector<std::string> memberSpellings(std::string_view sjisSlashPath, Separator separator) {
  std::string slash(sjisSlashPath);
  std::string backslash = sjis::replaceSeparator(sjisSlashPath, '/', '\\');
  switch (separator) {
    case Separator::Slash:
      return {slash};
    case Separator::Backslash:
      return {backslash};
    case Separator::Both:
      break;
  }
  // A name without a folder gives equal spellings, and registering both would put two identical
  // hashes in the index.
  if (slash == backslash) return {slash};
  return {slash, backslash};
}

// Returns the first problem in input order, or an empty string. Equal hashes with equal names mean
// two source files would get one stored name; equal hashes with different names are a true CRC-64
// collision.
std::string findNameConflict(const std::vector<MemberName>& names) {
  std::unordered_map<uint64_t, const MemberName*> byHash;
  for (const MemberName& m : names) {
    // Checked for each entry before its hash is recorded, so an empty name is reported even when
    // its hash is new.
    if (m.name.empty()) return "empty member path (from \"" + m.source + "\")";
    auto [it, added] = byHash.emplace(m.hash, &m);
    if (added) continue;
    const MemberName& first = *it->second;
    if (first.name == m.name) {
      return "\"" + first.source + "\" and \"" + m.source + "\" would both be stored as \"" +
             sjisToUtf8Display(m.name) + "\"";
    }
    return "\"" + sjisToUtf8Display(first.name) + "\" (from \"" + first.source + "\") and \"" +
           sjisToUtf8Display(m.name) + "\" (from \"" + m.source + "\") have the same CRC-64 " +
           hashName(m.hash) + "; rename one of them";
  }
  return {};
}

// Returns the member text in Shift-JIS. A UTF-8 source is converted and a failure becomes a usage
// error naming the file and line; bytes not marked UTF-8 are stored unchanged.
std::string prepareScriptText(std::string_view bytes, const std::string& label, bool utf8,
                              bool keepCrlf) {
  std::string text;
  if (utf8) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    size_t bad = 0;
    std::string reason;
    if (!utf8ToCp932Strict(bytes, text, bad, reason)) {
      size_t line =
          1 + std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bad), '\n');
      throw ToolError(kExitUsage, label + ":" + std::to_string(line) + ": " + reason);
    }
  } else {
    text.assign(bytes);
  }
  if (keepCrlf) return text;
  // 0x0D and 0x0A are never Shift-JIS trail bytes, so a plain byte scan is safe.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a CR right before an LF is dropped; a lone CR stays in the text.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// [sources] --------------------------------------------------------------------------------------

std::string shown(const stdfs::path& path) {
  // The platform's own form of the path, used in every message that names a file or folder.
  return path.string();
}

namespace {

// Meaningful only right after a failing call that set errno.
std::string systemText() {
  return std::strerror(errno);
}

// Any error from equivalent, for example when b does not exist yet, counts as "not the same". An
// empty exclude matches nothing.
bool samePath(const stdfs::path& a, const stdfs::path& b) {
  std::error_code ec;
  return !b.empty() && stdfs::equivalent(a, b, ec) && !ec;
}

}  // namespace

// Returns the regular files under dir, each with its path relative to dir using '/', sorted by
// those paths. A file that is the same as exclude is left out.
std::vector<SourceFile> listSourceFiles(const stdfs::path& dir, const stdfs::path& exclude) {
  std::error_code ec;
  if (!stdfs::exists(dir, ec))
    throw ToolError(kExitUsage, "the folder \"" + shown(dir) + "\" does not exist");
  if (!stdfs::is_directory(dir, ec))
    throw ToolError(kExitUsage, "\"" + shown(dir) + "\" is not a folder");
  std::vector<SourceFile> files;
  stdfs::recursive_directory_iterator it(dir, ec);
  // Iteration errors go into ec rather than stopping the loop at once; they are reported after the
  // loop with the folder's name.
  for (; !ec && it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
    const stdfs::path& p = it->path();
    std::error_code fileEc;
    // is_regular_file follows symbolic links, so a link to a file is packed under the link's own
    // path.
    if (!stdfs::is_regular_file(p, fileEc)) continue;  // folders, sockets, dangling links
    if (samePath(p, exclude)) continue;
    files.push_back({p.lexically_relative(dir).generic_string(), p});
  }
  if (ec)
    throw ToolError(kExitIo, "cannot read the folder \"" + shown(dir) + "\": " + ec.message());
  // The byte order of the relative paths fixes the order of members and index entries, so repeated
  // runs on the same folder lay the archive out the same way.
  std::sort(files.begin(), files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.relative < b.relative; });
  return files;
}

// Opened in binary mode, so CR LF and every other byte reach the member unchanged.
std::string readWholeFile(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError(kExitIo, "cannot open \"" + shown(path) + "\": " + systemText());
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) throw ToolError(kExitIo, "cannot read \"" + shown(path) + "\": " + systemText());
  return std::move(s).str();
}

// [packing] --------------------------------------------------------------------------------------

namespace {

// The archive being written: a temporary file beside the target, removed unless committed.
class TemporaryOutput {
 public:
  // The temporary file lies in the target's folder with a random ".tmp-" suffix. If it cannot be
  // opened, for instance because the folder is missing, the error names the target.
  explicit TemporaryOutput(const stdfs::path& target) : target_(target) {
    std::random_device random;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".tmp-%08X", static_cast<unsigned>(random()));
    temp_ = target;
    temp_ += suffix;
    file_.open(temp_, std::ios::binary | std::ios::trunc);
    if (!file_) throw ToolError(kExitIo, "cannot write \"" + shown(target) + "\": " + systemText());
  }
  // Runs when packing throws: the partial file is removed and any removal error is ignored.
  ~TemporaryOutput() {
    if (committed_) return;
    file_.close();
    std::error_code ec;
    stdfs::remove(temp_, ec);
  }
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;

  void write(std::string_view bytes) {
    file_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file_) throw ToolError(kExitIo, "cannot write \"" + shown(temp_) + "\": " + systemText());
  }
  // Goes back to offset and writes there; it is used to fill in the zeroed index once all entries
  // are known.
  void writeAt(uint64_t offset, std::string_view bytes) {
    file_.seekp(static_cast<std::streamoff>(offset));
    write(bytes);
  }
  // Closing flushes the stream, so its state is checked after the close. The rename then replaces
  // any existing target, which keeps the old archive untouched until this point.
  void commit() {
    file_.close();
    if (!file_) throw ToolError(kExitIo, "cannot write \"" + shown(temp_) + "\": " + systemText());
    std::error_code ec;
    stdfs::rename(temp_, target_, ec);
    if (ec) throw ToolError(kExitIo, "cannot replace \"" + shown(target_) + "\": " + ec.message());
    committed_ = true;
  }

 private:
  stdfs::path target_;
  stdfs::path temp_;
  std::ofstream file_;
  bool committed_ = false;
};

// compressBound gives a buffer large enough for any input. compress2 sets bound to the real
// compressed length, and the string is cut to it.
std::string deflateLevel9(std::string_view bytes, const std::string& label) {
  uLongf bound = ::compressBound(bytes.size());
  std::string out(bound, '\0');
  int rc = ::compress2(reinterpret_cast<Bytef*>(out.data()), &bound,
                       reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(), 9);
  if (rc != Z_OK)
    throw ToolError(kExitIo,
                    "cannot compress \"" + label + "\" (zlib error " + std::to_string(rc) + ")");
  out.resize(bound);
  return out;
}

// Raw members carry no flag bits.
uint8_t memberFlags(MemberKind kind) {
  switch (kind) {
    case MemberKind::Compressed:
      return kMemberCompressed;
    case MemberKind::Scrambled:
      return kMemberScrambled;
    case MemberKind::Raw:
      break;
  }
  return 0;
}

// The stored bytes of one spelling of a member.
std::string encodeMember(const PackOptions& options, std::string_view plain,
                         std::string_view compressed, const MemberName& name) {
  // Each spelling has its own hash and name, so keyed kinds give different bytes per spelling of
  // one file.
  std::string stored;
  switch (options.member) {
    case MemberKind::Compressed: {
      stored.assign(compressed);
      // Only the low 32 bits of the hash form the key. For scripts the title key is XORed in as
      // well, which is why reading a script archive with the data key fails.
      uint32_t key = static_cast<uint32_t>(name.hash);
      if (options.kind == ArchiveKind::Scripts) key ^= scriptTitleKey();
      xorWords(reinterpret_cast<uint8_t*>(stored.data()), stored.size(), key);
      break;
    }
    case MemberKind::Scrambled:
      stored.assign(plain);
      // Scrambling is keyed by the Shift-JIS name bytes of this spelling.
      scrambleByPath(reinterpret_cast<uint8_t*>(stored.data()), stored.size(), name.name);
      break;
    case MemberKind::Raw:
      stored.assign(plain);
      break;
  }
  return stored;
}

// Any value equal to or above options.fieldLimit is refused with a usage error that names the
// field, the value and the source file.
void checkField(uint64_t value, const PackOptions& options, const std::string& what,
                const std::string& source) {
  if (value >= options.fieldLimit) {
    throw ToolError(
        kExitUsage,
        "the archive would need " + what + " of " + std::to_string(value) + " for \"" + source +
            "\", past the 32-bit limit of the index; split the folder into several archives");
  }
}

}  // namespace

PackSummary packArchive(const PackOptions& options, const stdfs::path& sourceDir,
                        const stdfs::path& outPath, std::ostream& err) {
  if (options.kind == ArchiveKind::Scripts && options.separator == Separator::Both) {
    // The engine reads every entry of "script.dat" at start-up; a second spelling would be read
    // again and its labels reported as duplicates.
    throw ToolError(
        kExitUsage,
        "a script archive takes one spelling per script: --separator slash or backslash");
  }
  // The command line gives the scripts command no member option, so only a direct caller can reach
  // this refusal.
  if (options.kind == ArchiveKind::Scripts && options.member != MemberKind::Compressed) {
    throw ToolError(kExitUsage, "script archives hold compressed members only");
  }
  // outPath is excluded, so an archive written inside its own source folder is never packed into
  // itself.
  std::vector<SourceFile> files = listSourceFiles(sourceDir, outPath);
  if (files.empty())
    throw ToolError(kExitUsage, "the folder \"" + shown(sourceDir) + "\" holds no files");

  // Every name is checked before the temporary output is created, so a conflict or an unspellable
  // path leaves nothing on disk.
  std::vector<std::vector<MemberName>> names(files.size());
  std::vector<MemberName> all;
  for (size_t i = 0; i < files.size(); ++i) {
    std::string sjis;
    size_t bad = 0;
    std::string reason;
    // Relative paths are in UTF-8, and a character outside CP932 makes the whole path unusable.
    if (!utf8ToCp932Strict(files[i].relative, sjis, bad, reason)) {
      throw ToolError(kExitUsage, "\"" + files[i].relative +
                                      "\": the path cannot be spelled in Shift-JIS: " + reason);
    }
    for (std::string& spelling : memberSpellings(sjis, options.separator)) {
      uint64_t hash = crc64(spelling);
      names[i].push_back({std::move(spelling), hash, files[i].relative});
    }
    all.insert(all.end(), names[i].begin(), names[i].end());
  }
  if (std::string conflict = findNameConflict(all); !conflict.empty())
    throw ToolError(kExitUsage, conflict);

  // The step is one twentieth of the files, at least 1. For 201 files it is 10, giving lines at
  // 10, 20 ... 200 and a last one at 201.
  const bool progress = !options.quiet && files.size() > options.progressThreshold;
  const size_t step = std::max<size_t>(1, files.size() / 20);
  TemporaryOutput output(outPath);
  // The index size depends only on the form and the entry count, so it is known before any member
  // is written. Zeros hold its place and the first member starts right after it.
  uint64_t offset = archiveIndexSize(options.form, all.size());
  output.write(std::string(offset, '\0'));
  std::vector<ArchiveIndexEntry> entries;
  entries.reserve(all.size());
  for (size_t i = 0; i < files.size(); ++i) {
    const SourceFile& file = files[i];
    // Script text is converted before the size check, so the size in the index is that of the
    // stored text.
    std::string plain = readWholeFile(file.path);
    if (options.kind == ArchiveKind::Scripts)
      plain = prepareScriptText(plain, file.relative, options.utf8, options.keepCrlf);
    checkField(plain.size(), options, "a size", file.relative);
    std::string compressed;
    // Compressed once per file; the spellings differ only in the XOR key applied afterwards.
    if (options.member == MemberKind::Compressed) compressed = deflateLevel9(plain, file.relative);

    // Spellings whose stored bytes come out equal share one copy.
    std::vector<std::pair<uint64_t, std::string>> written;
    for (const MemberName& name : names[i]) {
      std::string stored = encodeMember(options, plain, compressed, name);
      // Raw spellings always have equal bytes here, since no key is applied.
      auto same = std::find_if(written.begin(), written.end(),
                               [&](const auto& w) { return w.second == stored; });
      uint64_t at = offset;
      if (same != written.end()) {
        // A shared copy reuses an offset that was checked when it was first written.
        at = same->first;
      } else {
        checkField(offset, options, "an offset", file.relative);
        checkField(stored.size(), options, "a stored size", file.relative);
        output.write(stored);
        offset += stored.size();
      }
      ArchiveIndexEntry e;
      e.hash = name.hash;
      e.flags = memberFlags(options.member);
      bool raw = options.member != MemberKind::Compressed;
      // Raw and scrambled entries XOR their offset and stored size with keys from the name. A
      // reader therefore needs the name to locate them, while compressed entries store both fields
      // plain.
      e.offset = static_cast<uint32_t>(at) ^ (raw ? rawOffsetKey(name.name) : 0);
      e.storedSize = static_cast<uint32_t>(stored.size()) ^ (raw ? rawSizeKey(name.name) : 0);
      // Plain sizes were checked against the limit above, so the 32-bit cast keeps them whole
      // while the limit stays within 32 bits.
      e.size = static_cast<uint32_t>(plain.size());
      entries.push_back(e);
      // stored is moved only after the entry has used its size.
      if (same == written.end()) written.emplace_back(at, std::move(stored));
    }
    if (progress && ((i + 1) % step == 0 || i + 1 == files.size())) {
      err << "  " << (i + 1) << "/" << files.size() << " files (" << (i + 1) * 100 / files.size()
          << "%)\n";
    }
  }
  std::string index;
  writeArchiveIndex(index, options.form, entries);
  // Replaces the placeholder zeros; the stream position is not used after this.
  output.writeAt(0, index);
  output.commit();
  // The final offset is the end of the last member, which is the whole file size.
  return {files.size(), entries.size(), offset};
}

// [command line] ---------------------------------------------------------------------------------

namespace {

constexpr const char* kUsage =
    "usage: tsumugi-pack COMMAND ARGUMENTS [OPTIONS]   (tsumugi-pack --help for details)\n";

constexpr const char* kHelp = R"(tsumugi-pack: builds and reads the archives of a Tsumugi story.

  tsumugi-pack scripts SRC_DIR OUT.dat [--utf8] [--keep-crlf] [--separator slash|backslash]
                       [--untagged] [--quiet]
      Packs every file under SRC_DIR into a script archive ("script.dat"). Members are named by
      their path relative to SRC_DIR ("SRC_DIR/script/0.txt" is "script/0.txt"), zlib-compressed
      and keyed with the name hash and the engine's title key.
      --utf8        the sources are UTF-8: convert them to Shift-JIS (CP932); a character CP932
                    lacks stops the tool, naming the file and line. A leading BOM is dropped.
      --keep-crlf   store line ends as they are (default: CR LF becomes LF, since the engine keeps
                    a CR as part of a text line)
      --separator   how scripts are named: "script/0.txt" (slash, default) or "script\0.txt"

  tsumugi-pack data SRC_DIR OUT.dat [--compressed|--raw|--scramble]
                    [--separator slash|backslash|both] [--untagged] [--quiet]
      Packs every file under SRC_DIR into a data archive ("arc0.dat" .. "arc8.dat"). Names are
      converted from UTF-8 to Shift-JIS before hashing, as stories spell them; case is kept.
      --compressed  zlib level 9, keyed with the name hash (default)
      --raw         stored as they are
      --scramble    stored raw, scrambled with the bytes of the path
      --separator   register "a/b.png" (slash), "a\b.png" (backslash) or both (default), since a
                    story finds a member only under the exact spelling its script uses. With
                    compressed or scrambled members "both" stores the data of a file inside a
                    folder twice (each spelling keys it differently); raw members share it.

      Both commands:
      --untagged    write the untagged index form (no "ACV1" magic)
      --quiet       no progress (shown for folders of more than 200 files) and no summary
      The archive is written to a temporary file and renamed into place; an archive inside
      SRC_DIR is not packed into itself. Refused: a missing or empty SRC_DIR, a path that cannot
      be spelled in Shift-JIS, two files under one name, two names with the same CRC-64, offsets
      or sizes past 32 bits.

  tsumugi-pack list ARCHIVE [--names FILE_OR_DIR]... [--scripts|--data]
  tsumugi-pack extract ARCHIVE OUT_DIR [--names FILE_OR_DIR]... [--scripts|--data] [--utf8] [--quiet]
      Reads an archive back. Archives store only name hashes: --names gives candidate names, a
      file of UTF-8 paths (one per line) or a source folder (its relative paths); both separator
      spellings of each are tried. Members whose names stay unknown are shown and written under
      their hash as 16 hex digits. A raw member cannot even be located without its name (its
      offset is keyed by the path): it is listed as such and skipped on extract with a warning.
      --scripts, --data   decode compressed members as a script or a data archive (default:
                          detected from the first compressed member)
      --utf8              extract: convert script text from Shift-JIS to UTF-8

Exit status: 0 success, 1 a user error (arguments, sources, names, limits, not an archive),
2 an I/O error (a file that cannot be read or written, a damaged member).
)";

// Positional arguments and options, each kept in command-line order.
struct ParsedArgs {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;  // name, value ("" for switches)
};

// args[0] is the command and is skipped. A lone "-" counts as positional, and "--" makes
// everything after it positional. "--name=value" gives an inline value, which a switch does not
// accept, so it is reported as unknown. A valued option otherwise takes the next argument even if
// that starts with "-".
ParsedArgs parseArgs(const std::vector<std::string>& args, const std::vector<std::string>& switches,
                     const std::vector<std::string>& valued) {
  ParsedArgs parsed;
  auto has = [](const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
  };
  bool optionsEnded = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (optionsEnded || a.size() < 2 || a[0] != '-') {
      parsed.positional.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = a;
    std::string value;
    bool inlineValue = false;
    if (size_t eq = a.find('='); eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      inlineValue = true;
    }
    if (has(switches, name) && !inlineValue) {
      parsed.options.emplace_back(name, "");
    } else if (has(valued, name)) {
      if (!inlineValue) {
        if (i + 1 >= args.size()) throw ToolError(kExitUsage, name + " needs a value");
        value = args[++i];
      }
      parsed.options.emplace_back(name, value);
    } else {
      throw ToolError(kExitUsage, "unknown option \"" + a + "\" for \"" + args[0] + "\"");
    }
  }
  return parsed;
}

// Any other count prints the usage form of this command.
void expectPositional(const ParsedArgs& parsed, size_t count, const std::string& form) {
  if (parsed.positional.size() != count) throw ToolError(kExitUsage, "usage: tsumugi-pack " + form);
}

Separator parseSeparator(const std::string& value) {
  if (value == "slash") return Separator::Slash;
  if (value == "backslash") return Separator::Backslash;
  if (value == "both") return Separator::Both;
  throw ToolError(kExitUsage, "--separator takes slash, backslash or both, not \"" + value + "\"");
}

// The default separator is slash for scripts and both for data. Options take effect in order, so a
// later --separator wins. Each member option counts, so even "--raw --raw" is refused.
int runPack(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const bool scripts = args[0] == "scripts";
  PackOptions options;
  options.kind = scripts ? ArchiveKind::Scripts : ArchiveKind::Data;
  options.separator = scripts ? Separator::Slash : Separator::Both;
  ParsedArgs parsed =
      scripts ? parseArgs(args, {"--utf8", "--keep-crlf", "--untagged", "--quiet"}, {"--separator"})
              : parseArgs(args, {"--compressed", "--raw", "--scramble", "--untagged", "--quiet"},
                          {"--separator"});
  expectPositional(parsed, 2, args[0] + " SRC_DIR OUT.dat [OPTIONS]");
  int memberChoices = 0;
  for (const auto& [name, value] : parsed.options) {
    if (name == "--utf8") options.utf8 = true;
    if (name == "--keep-crlf") options.keepCrlf = true;
    if (name == "--untagged") options.form = ArchiveForm::Untagged;
    if (name == "--quiet") options.quiet = true;
    if (name == "--separator") options.separator = parseSeparator(value);
    if (name == "--compressed" || name == "--raw" || name == "--scramble") {
      ++memberChoices;
      options.member = name == "--raw"        ? MemberKind::Raw
                       : name == "--scramble" ? MemberKind::Scrambled
                                              : MemberKind::Compressed;
    }
  }
  if (memberChoices > 1)
    throw ToolError(kExitUsage, "choose one of --compressed, --raw and --scramble");
  stdfs::path outPath(parsed.positional[1]);
  PackSummary summary = packArchive(options, parsed.positional[0], outPath, err);
  if (!options.quiet) {
    out << "wrote " << shown(outPath) << ": " << counted(summary.files, "file") << ", "
        << counted(summary.entries, "index entry", "index entries") << ", "
        << counted(summary.bytes, "byte") << "\n";
  }
  return kExitOk;
}

// --names may be repeated, and every source given is kept. Giving --scripts or --data twice is
// refused, as is giving both. list always returns status 0 once it returns; extract returns its
// own status.
int runRead(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const bool extract = args[0] == "extract";
  ParsedArgs parsed =
      extract ? parseArgs(args, {"--scripts", "--data", "--utf8", "--quiet"}, {"--names"})
              : parseArgs(args, {"--scripts", "--data"}, {"--names"});
  expectPositional(parsed, extract ? 2 : 1,
                   extract ? "extract ARCHIVE OUT_DIR [OPTIONS]" : "list ARCHIVE [OPTIONS]");
  ReadOptions options;
  int keyChoices = 0;
  for (const auto& [name, value] : parsed.options) {
    if (name == "--names") options.names.emplace_back(value);
    if (name == "--utf8") options.utf8 = true;
    if (name == "--quiet") options.quiet = true;
    if (name == "--scripts" || name == "--data") {
      ++keyChoices;
      options.keys = name == "--scripts" ? KeyChoice::Scripts : KeyChoice::Data;
    }
  }
  if (keyChoices > 1) throw ToolError(kExitUsage, "choose one of --scripts and --data");
  if (!extract) {
    listArchive(options, parsed.positional[0], out, err);
    return kExitOk;
  }
  return extractArchive(options, parsed.positional[0], parsed.positional[1], out, err);
}

}  // namespace

int packMain(std::vector<std::string> args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    err << kUsage;
    return kExitUsage;
  }
  const std::string& command = args[0];
  // --help anywhere on the line wins over every command. "-h" and "help" count only in the command
  // position.
  if (command == "--help" || command == "-h" || command == "help" ||
      std::find(args.begin(), args.end(), "--help") != args.end()) {
    out << kHelp;
    return kExitOk;
  }
  try {
    if (command == "scripts" || command == "data") return runPack(args, out, err);
    if (command == "list" || command == "extract") return runRead(args, out, err);
    // The message carries the usage text, so an unknown command shows how to call the tool.
    throw ToolError(kExitUsage, "unknown command \"" + command + "\"\n" + kUsage);
  } catch (const ToolError& e) {
    err << "tsumugi-pack: " << e.what() << "\n";
    return e.code();
  } catch (const std::bad_alloc&) {
    err << "tsumugi-pack: out of memory\n";
    return kExitIo;
  } catch (const std::exception& e) {
    err << "tsumugi-pack: " << e.what() << "\n";
    return kExitIo;
  }
}

}  // namespace tsumugi::pack
