// tsumugi-pack: listing and extracting an archive.
//
// An archive keeps only the CRC-64 of each member's name, so names come from candidates the
// author supplies. A compressed member can be decoded without its name (its key is the hash
// itself); a raw member cannot even be found, since its offset and size are XORed with bytes of
// the path.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <optional>
#include <set>
#include <unordered_map>

#include "core/convert/convert.h"
#include "pack.h"

namespace tsumugi::pack {

namespace stdfs = std::filesystem;

namespace {

struct OpenedArchive {
  stdfs::path path;
  std::ifstream file;
  uint64_t size = 0;
  ArchiveForm form = ArchiveForm::Tagged;
  std::vector<ArchiveIndexEntry> entries;

  // The bytes at [offset, offset + length); nullopt when they lie past the end of the file.
  std::optional<std::string> read(uint64_t offset, uint64_t length) {
    // The test is written as `length > size - offset` rather than `offset + length > size`, so a
    // huge length cannot wrap around; for example offset 10 in an 8-byte file returns nullopt at
    // once.
    if (offset > size || length > size - offset) return std::nullopt;
    std::string bytes(length, '\0');
    // Clearing the stream state first lets a read follow an earlier one that hit the end of the
    // file, since seekg does nothing on a failed stream.
    file.clear();
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(bytes.data(), static_cast<std::streamsize>(length));
    // The range was already checked against the file size, so a short read here is an I/O failure
    // rather than a malformed archive and ends the tool with kExitIo.
    if (!file)
      throw ToolError(kExitIo, "cannot read \"" + shown(path) + "\": " + std::strerror(errno));
    return bytes;
  }
};

// Fills `a` in order: path, open stream, size, then the count and form from the first bytes, then
// the parsed index. Format problems throw kExitUsage and I/O problems throw kExitIo.
void openArchive(const stdfs::path& path, OpenedArchive& a) {
  a.path = path;
  std::error_code ec;
  if (!stdfs::is_regular_file(path, ec))
    throw ToolError(kExitUsage, "\"" + shown(path) + "\" is not a file");
  a.file.open(path, std::ios::binary);
  if (!a.file)
    throw ToolError(kExitIo, "cannot open \"" + shown(path) + "\": " + std::strerror(errno));
  a.size = stdfs::file_size(path, ec);
  if (ec) throw ToolError(kExitIo, "cannot read \"" + shown(path) + "\": " + ec.message());
  // Files shorter than 8 bytes get a shorter head, and readArchiveCount then decides whether that
  // is enough.
  auto head = a.read(0, std::min<uint64_t>(8, a.size));
  uint32_t count = 0;
  if (!head || !readArchiveCount(*head, a.form, count) ||
      archiveIndexSize(a.form, count) > a.size) {
    throw ToolError(kExitUsage, "\"" + shown(path) +
                                    "\" is not an archive (its index does not fit in the file)");
  }
  auto index = a.read(0, archiveIndexSize(a.form, count));
  std::string reason;
  // The file size is passed in so the parser can check entries against it.
  if (!index || !parseArchiveIndex(*index, a.size, a.entries, a.form, reason)) {
    throw ToolError(kExitUsage, "\"" + shown(path) + "\" is not an archive: " + reason);
  }
}

bool isCompressed(const ArchiveIndexEntry& e) {
  return (e.flags & kMemberCompressed) != 0;
}

const char* kindName(const ArchiveIndexEntry& e) {
  if (isCompressed(e)) return "compressed";
  // Entries without the compressed bit are called scrambled when any other flag is set and raw
  // when the flags are zero.
  return e.flags ? "scrambled" : "raw";
}

// Candidate names by hash, each tried as given and with either separator.
class NameTable {
 public:
  // Each candidate is registered under three spellings: as given, with every "\" made "/", and
  // with every "/" made "\". This lets either separator in a list match the spelling an archive
  // hashed.
  void add(const std::string& name) {
    for (const std::string& s :
         {name, sjis::replaceSeparator(name, '\\', '/'), sjis::replaceSeparator(name, '/', '\\')}) {
      // emplace keeps the first name for a hash, so a later candidate never replaces an earlier
      // one. A name without separators adds the same entry three times, which is harmless.
      names_.emplace(crc64(s), s);
    }
  }
  const std::string* find(uint64_t hash) const {
    auto it = names_.find(hash);
    return it == names_.end() ? nullptr : &it->second;
  }

 private:
  std::unordered_map<uint64_t, std::string> names_;
};

// A candidate that is not strict UTF-8 or has characters CP932 lacks is only warned about, with
// `where` naming its file and line or its source path.
void addCandidate(NameTable& table, std::string_view utf8, const std::string& where,
                  std::ostream& err) {
  std::string sjis;
  size_t bad = 0;
  std::string reason;
  if (!utf8ToCp932Strict(utf8, sjis, bad, reason)) {
    err << "tsumugi-pack: warning: " << where << ": name skipped: " << reason << "\n";
    return;
  }
  table.add(sjis);
}

// A folder contributes the relative path of every file under it. Any other existing path is read
// as a list with one UTF-8 name per line.
NameTable loadNames(const std::vector<stdfs::path>& sources, std::ostream& err) {
  NameTable table;
  for (const stdfs::path& source : sources) {
    std::error_code ec;
    if (stdfs::is_directory(source, ec)) {
      // No path is excluded when walking a names folder.
      for (const SourceFile& f : listSourceFiles(source, {}))
        addCandidate(table, f.relative, f.relative, err);
      continue;
    }
    if (!stdfs::exists(source, ec))
      throw ToolError(kExitUsage, "the names \"" + shown(source) + "\" do not exist");
    std::string text = readWholeFile(source);
    size_t lineNumber = 0;
    size_t start = 0;
    // A final line without a newline is still read, and a trailing newline does not produce an
    // extra empty line.
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string_view line(text.data() + start, end - start);
      ++lineNumber;
      start = end + 1;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      // A byte order mark is dropped from the first line only.
      if (lineNumber == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
      // Blank lines are skipped but still counted, so warnings cite the real line number.
      if (!line.empty())
        addCandidate(table, line, shown(source) + ":" + std::to_string(lineNumber), err);
    }
  }
  return table;
}

// A member's data: a compressed member decoded with `key`, a raw one located and unscrambled
// with `name` (which it needs). Nullopt when the member lies past the end of the file or is
// damaged; a stated size no stream of its stored size could reach is refused before allocating.
std::optional<std::string> readMember(OpenedArchive& a, const ArchiveIndexEntry& e,
                                      const std::string* name, uint32_t key) {
  MemberCoding coding{
      .flags = e.flags, .key = key, .path = {}, .storedSize = e.storedSize, .size = e.size};
  uint64_t offset = e.offset;
  // Entries that are not compressed dereference `name`, so callers must supply one; usesScriptKeys
  // tries compressed entries only, and extractArchive skips nameless raw members first.
  if (!isCompressed(e)) {
    coding.path = *name;
    // A raw member's offset and stored size are XORed with keys derived from its path, so without
    // the name they cannot be recovered.
    offset ^= rawOffsetKey(*name);
    coding.storedSize ^= rawSizeKey(*name);
  } else if (e.size > maxInflatedSize(e.storedSize)) {
    return std::nullopt;
  }
  auto stored = a.read(offset, coding.storedSize);
  if (!stored) return std::nullopt;
  std::string plain(isCompressed(e) ? e.size : 0, '\0');
  // Any result other than Ok counts as damage.
  if (decodeMember(coding, byteSpan(*stored), byteSpan(plain)).result != MemberResult::Ok)
    return std::nullopt;
  return isCompressed(e) ? std::move(plain) : std::move(*stored);  // raw: decoded where it lies
}

uint32_t memberKey(const ArchiveIndexEntry& e, bool scripts) {
  // The key is the low 32 bits of the name hash, XORed with the title key for scripts; with data
  // keys, hash 0x00000000ABCD1234 gives 0xABCD1234.
  return static_cast<uint32_t>(e.hash) ^ (scripts ? scriptTitleKey() : 0);
}

// Whether compressed members carry the script key; nullopt when neither key decodes the first
// compressed member (the archive is damaged or was made for another title).
std::optional<bool> usesScriptKeys(OpenedArchive& a, KeyChoice choice) {
  if (choice != KeyChoice::Detect) return choice == KeyChoice::Scripts;
  // Only the first compressed entry is tried, data key first, so a later member never changes the
  // verdict. An archive with no compressed entries is treated as data.
  for (const ArchiveIndexEntry& e : a.entries) {
    if (!isCompressed(e)) continue;
    if (readMember(a, e, nullptr, memberKey(e, false))) return false;
    if (readMember(a, e, nullptr, memberKey(e, true))) return true;
    return std::nullopt;
  }
  return false;
}

// A name as a relative output path: "\" becomes "/", the text UTF-8; nullopt when it would
// leave the output folder or has an empty, "." or ".." component.
std::optional<stdfs::path> safeRelativePath(const std::string& sjisName) {
  std::string utf8 = sjisToUtf8Display(sjis::replaceSeparator(sjisName, '\\', '/'));
  stdfs::path p(utf8);
  // An empty, absolute or slash-led name is refused before the split into components.
  if (utf8.empty() || p.is_absolute() || utf8.front() == '/') return std::nullopt;
  size_t start = 0;
  // Splits on "/" and refuses any empty, "." or ".." part; for example "a//b", "a/" and "a/../b"
  // all give nullopt.
  while (true) {
    size_t end = utf8.find('/', start);
    std::string_view part(utf8.data() + start,
                          (end == std::string::npos ? utf8.size() : end) - start);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return p;
}

void writeOutput(const stdfs::path& path, std::string_view bytes) {
  std::error_code ec;
  stdfs::create_directories(path.parent_path(), ec);
  if (ec)
    throw ToolError(kExitIo,
                    "cannot create \"" + shown(path.parent_path()) + "\": " + ec.message());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // The stream is checked after close so that a failed final flush is also reported.
  if (!out)
    throw ToolError(kExitIo, "cannot write \"" + shown(path) + "\": " + std::strerror(errno));
}

}  // namespace

// Unlike extraction, listing reports an archive neither key decodes in its header line instead of
// failing.
void listArchive(const ReadOptions& options, const stdfs::path& archive, std::ostream& out,
                 std::ostream& err) {
  OpenedArchive a;
  openArchive(archive, a);
  NameTable names = loadNames(options.names, err);
  std::optional<bool> scripts = usesScriptKeys(a, options.keys);
  const char* kind = !scripts   ? "undecodable (neither key inflates its first compressed member)"
                     : *scripts ? "script archive"
                                : "data archive";
  out << shown(archive) << ": " << kind << ", "
      << (a.form == ArchiveForm::Tagged ? "tagged" : "untagged") << " index, "
      << counted(a.entries.size(), "entry", "entries") << "\n";
  size_t unknown = 0;
  size_t unlocatable = 0;
  for (const ArchiveIndexEntry& e : a.entries) {
    const std::string* name = names.find(e.hash);
    std::string stored;
    // A raw member's stored size is XORed with its name key, so it can be shown only when the name
    // is known.
    if (isCompressed(e)) {
      stored = std::to_string(e.storedSize);
    } else if (name) {
      stored = std::to_string(e.storedSize ^ rawSizeKey(*name));
    } else {
      stored = "?";
    }
    out << std::left << std::setw(11) << kindName(e) << std::right << std::setw(11) << e.size
        << std::setw(11) << stored << "  ";
    if (name) {
      out << sjisToUtf8Display(*name) << "\n";
    } else if (isCompressed(e)) {
      ++unknown;
      out << hashName(e.hash) << "  (name unknown)\n";
    } else {
      ++unlocatable;
      out << hashName(e.hash) << "  (name unknown: a raw member cannot be located without it)\n";
    }
  }
  // Named entries are the rest; for example 10 entries with 2 unknown compressed and 1 unknown raw
  // give 7 named.
  out << counted(a.entries.size(), "entry", "entries") << ": "
      << a.entries.size() - unknown - unlocatable << " named, " << unknown << " unnamed, "
      << unlocatable << " unnamed raw\n";
}

int extractArchive(const ReadOptions& options, const stdfs::path& archive,
                   const stdfs::path& outDir, std::ostream& out, std::ostream& err) {
  OpenedArchive a;
  openArchive(archive, a);
  NameTable names = loadNames(options.names, err);
  std::optional<bool> detected = usesScriptKeys(a, options.keys);
  // Decoding needs a key, so extraction stops here with kExitIo when neither key works.
  if (!detected) {
    throw ToolError(
        kExitIo, "the compressed members of \"" + shown(archive) +
                     "\" decode neither as a data archive nor as scripts of this engine's title");
  }
  const bool scripts = *detected;
  std::error_code ec;
  stdfs::create_directories(outDir, ec);
  if (ec) throw ToolError(kExitIo, "cannot create \"" + shown(outDir) + "\": " + ec.message());

  std::unordered_map<std::string, uint64_t> written;  // output path -> CRC-64 of its bytes
  size_t files = 0;
  size_t skipped = 0;
  int status = kExitOk;
  for (const ArchiveIndexEntry& e : a.entries) {
    const std::string* name = names.find(e.hash);
    std::string label = name ? sjisToUtf8Display(*name) : hashName(e.hash);
    if (!isCompressed(e) && !name) {
      err << "tsumugi-pack: warning: skipped " << label << ": a " << kindName(e)
          << " member cannot be located without its name\n";
      ++skipped;
      continue;
    }
    // `name` can be null here only for compressed entries, which need no name.
    std::optional<std::string> data = readMember(a, e, name, memberKey(e, scripts));
    if (!data) {
      err << "tsumugi-pack: " << label << ": the member is damaged\n";
      // A damaged member does not stop extraction; the failure is kept in `status` and returned
      // after the loop.
      status = kExitIo;
      continue;
    }
    // Conversion happens before the CRC below, so duplicate spellings are compared as written.
    if (scripts && options.utf8) data = sjisToUtf8(*data);

    stdfs::path relative(hashName(e.hash));
    if (name) {
      if (auto safe = safeRelativePath(*name)) {
        relative = *safe;
      } else {
        err << "tsumugi-pack: warning: " << label << " would leave the output folder; written as "
            << hashName(e.hash) << "\n";
      }
    }
    // The generic string is used as the key so that two spellings of one path compare equal on
    // every platform.
    std::string key = relative.generic_string();
    if (auto it = written.find(key); it != written.end()) {
      // Both spellings of one name map to the same path. When the bytes match, the second is
      // skipped and is not counted in `files`.
      if (it->second == crc64(*data)) continue;  // the other spelling of the same file
      err << "tsumugi-pack: warning: " << label << " differs from the member already written as "
          << key << "; written as " << hashName(e.hash) << "\n";
      // Different contents under the same path fall back to the member's hash name instead of
      // overwriting the file already written.
      relative = hashName(e.hash);
      key = relative.generic_string();
    }
    writeOutput(outDir / relative, *data);
    written[key] = crc64(*data);
    ++files;
  }
  if (!options.quiet) {
    out << "extracted " << counted(files, "file") << " to " << shown(outDir);
    if (skipped) out << " (" << counted(skipped, "raw member") << " skipped: names unknown)";
    out << "\n";
  }
  return status;
}

}  // namespace tsumugi::pack
