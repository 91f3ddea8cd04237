// Script source: "script.dat", the line parser and the label scan.
#include "core/lang/script.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/convert/convert.h"
#include "core/lang/interpreter.h"
#include "core/runtime/error.h"
#include "platform/memory.h"

namespace tsumugi {

namespace {

// Script hash to base-32 display name, filled by labelScan for each script it scans without error.
std::unordered_map<uint64_t, std::string> g_directory;
// Labels of every scanned script, keyed by the crc32 of the name without "*"; one table for all
// scripts.
std::unordered_map<uint32_t, LabelRecord> g_labels;

// Statement names are compared by their crc32, so these hashes are computed once.
const uint32_t kHashIf = crc32("if");
const uint32_t kHashElseif = crc32("elseif");
const uint32_t kHashElse = crc32("else");
const uint32_t kHashDefsub = crc32("defsub");
const uint32_t kHashFuncLua = crc32("funcLua");
const uint32_t kHashFuncSqu = crc32("funcSqu");

// Index of the byte after the ")" closing the first "(" of `s`, or npos.
size_t conditionEnd(std::string_view s) {
  // depth counts open parentheses, and `opened` makes a ")" met before any "(" be ignored; for
  // "(a(b))x", depth returns to 0 at the second ")" and 6 is returned.
  int depth = 0;
  bool opened = false;
  for (size_t i = 0; i < s.size(); ++i) {
    // Skips the trail byte so that a double-byte character whose trail equals "(" or ")" does not
    // count.
    if (isSjisLead(s[i])) {
      ++i;
      continue;
    }
    if (s[i] == '(') {
      ++depth;
      opened = true;
    } else if (s[i] == ')' && opened) {
      if (--depth == 0) return i + 1;
    }
  }
  return std::string_view::npos;
}

std::string_view skipOneAndBlanks(std::string_view rest) {
  // Drops the first byte whatever it is, then the blanks after it: ",  foo" gives "foo".
  if (rest.empty()) return rest;
  size_t i = 1;
  while (i < rest.size() && isBlank(rest[i])) ++i;
  return rest.substr(i);
}

// One statement (already trimmed). `tested`: every byte of the name is tested (a remainder after
// if/elseif/else), else the first byte is taken as it is.
void parseStatement(std::string_view st, bool tested, ScriptContent& out) {
  if (st.empty()) return;
  // When not tested, the first byte joins the name without being checked.
  size_t n = tested ? 0 : 1;
  while (n < st.size() && isCommandNameChar(static_cast<uint8_t>(st[n]))) ++n;
  std::string_view name = st.substr(0, n);
  std::string_view rest = st.substr(n);
  out.addToken(name);
  uint32_t h = crc32(name);

  if (h == kHashIf || h == kHashElseif) {
    // An if/elseif takes its condition up to the matching ")" as its argument token, and the
    // remainder is parsed as another statement of the same line, so "if(a==1) goto *x" gives the
    // pair "if"/"(a==1)" followed by the pair for "goto"; without a closing ")" the argument is
    // empty and the remainder is dropped.
    size_t end = rest.empty() ? std::string_view::npos : conditionEnd(rest);
    if (end == std::string_view::npos) {
      // Every name is followed by exactly one argument token, even an empty one; statement forms
      // rely on this when they take every second token as a name.
      out.addToken(rest.substr(0, 0));
      return;
    }
    out.addToken(rest.substr(0, end));
    parseStatement(skipOneAndBlanks(rest.substr(end)), true, out);
    return;
  }
  if (h == kHashElse) {
    out.addToken(rest.substr(0, 0));
    // "else" has an empty argument, and its remainder, past one byte and blanks, is parsed as a
    // statement whose name bytes are all tested.
    parseStatement(skipOneAndBlanks(rest), true, out);
    return;
  }
  Interpreter& in = interp();
  if (h == kHashDefsub) {
    // defsub names and host function names are recorded while parsing, so every parsed script has
    // them registered before any of its lines run.
    in.subroutines.insert(crc32(trimSpace(rest)));
  } else if (h == kHashFuncLua || h == kHashFuncSqu) {
    std::vector<std::string_view> pieces = splitQuoted(rest, ',');
    std::string_view fname = pieces.empty() ? std::string_view() : pieces[0];
    uint32_t fh = crc32(fname);
    // The first registration of a host function name wins; a later funcLua or funcSqu with the
    // same name changes nothing.
    if (!in.hostFunctions.count(fh)) {
      in.hostFunctions[fh] = HostFunctionEntry{std::string(fname), HostFunctionEntry::Result::None,
                                               h == kHashFuncLua ? Host::Lua : Host::Squirrel};
    }
  }
  out.addToken(rest);
}

}  // namespace

bool isCommandNameChar(uint8_t c) {
  return isLetter(c) || (c >= '0' && c <= '9') || c == '.' || c == '@' || c == '_';
}

bool isLabelChar(uint8_t c) {
  return isCommandNameChar(c) || (c >= 0xA1 && c <= 0xDF);
}

std::string_view trimSpace(std::string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && isTrimSpace(s[b])) ++b;
  while (e > b && isTrimSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::vector<std::string_view> splitQuoted(std::string_view text, char separator, bool comments) {
  std::vector<std::string_view> pieces;
  forEachQuotedPiece(text, separator, comments,
                     [&](std::string_view piece) { pieces.push_back(piece); });
  return pieces;
}

namespace {

// Parses a line whose bytes `out` already keeps.
void parseKeptLine(std::string_view line, ScriptContent& out) {
  out.beginLine();
  // A line that does not start with a letter (text, label or empty) is kept whole as its one
  // token; only a line starting with a letter is cut at ":" into statements, with ";" and "//"
  // ending it.
  if (line.empty() || !isLetter(static_cast<uint8_t>(line[0]))) {
    out.addToken(line);
    return;
  }
  forEachQuotedPiece(line, ':', true, [&](std::string_view st) {
    // Empty statements, such as the one between "a::b", add no tokens.
    if (!st.empty()) parseStatement(st, false, out);
  });
}

}  // namespace

void ScriptContent::clear() {
  forms_.clear();
  blocks_.clear();
  tokens_.clear();
  lines_.clear();
}

StatementForm* ScriptContent::makeStatementForms(size_t line) {
  const size_t page = line / kFormPageLines;
  if (forms_.size() <= page) forms_.resize(lines_.size() / kFormPageLines + 1);
  if (!forms_[page]) forms_[page] = std::make_unique<FormPage>(kFormPageLines);
  const Line& l = lines_[line];
  // A command line holds name/argument pairs, so 4 tokens give 2 statements, while a text line's
  // single token gives 1.
  const size_t statements = (l.count + 1) / 2;
  std::unique_ptr<StatementForm[]>& forms = forms_[page][line % kFormPageLines];
  // Replaces any array the line had; statementForm calls this only when there is none.
  forms = std::make_unique<StatementForm[]>(statements);
  for (size_t i = 0; i < statements; ++i) forms[i].nameHash = crc32(tokens_[l.first + 2 * i]);
  return forms.get();
}

std::string_view ScriptContent::keep(std::string_view bytes) {
  LargeBytes block = allocateLargeBytes(bytes.size());
  // A failed allocation throws, so the tokens never point into a block that was not made.
  if (!block) throw std::bad_alloc();
  std::copy(bytes.begin(), bytes.end(), block.get());
  std::string_view kept(block.get(), bytes.size());
  blocks_.push_back(std::move(block));
  return kept;
}

std::string_view ScriptContent::adopt(LargeBytes bytes, size_t size) {
  std::string_view kept(bytes.get(), size);
  blocks_.push_back(std::move(bytes));
  return kept;
}

void ScriptContent::beginLine() {
  lines_.push_back(Line{static_cast<uint32_t>(tokens_.size()), 0});
}

std::vector<std::string> tokenTexts(const ScriptLine& line) {
  return std::vector<std::string>(line.tokens.begin(), line.tokens.end());
}

void parseScriptLine(std::string_view line, ScriptContent& out) {
  // The line is copied into the content first, so its tokens stay valid after the caller's buffer
  // is gone.
  parseKeptLine(out.keep(line), out);
}

void parseScriptText(std::string_view text, ScriptContent& out) {
  std::string_view kept = out.keep(text);
  forEachScriptLine(kept, [&](std::string_view line) { parseKeptLine(line, out); });
}

bool loadLabel(const std::function<ScriptContent*(uint64_t hash)>& keepInto) {
  std::string reason;
  bool missing = false;
  if (!scriptIndex().read("script.dat", reason, missing)) {
    errord("loadLabel\nscript.dat " + reason);
    return false;
  }
  ScriptContent scratch;
  for (uint64_t hash : scriptIndex().order()) {
    // Scripts that no caller keeps are parsed in turn into one scratch content, cleared before
    // each, so only one is held at a time; their labels and already-read tables stay in the
    // globals.
    ScriptContent* kept = keepInto ? keepInto(hash) : nullptr;
    ScriptContent& content = kept ? *kept : scratch;
    content.clear();
    // The first failure ends the load; the scripts after it are neither read nor scanned.
    if (!readScript(hash, content) || !labelScan(hash, content)) return false;
  }
  return true;
}

bool readScript(uint64_t hash, ScriptContent& out) {
  const ArchiveEntry* entry = scriptIndex().find(hash);
  std::string hashText = ulltos32(hash);
  if (!entry) {
    errord(hashText + TSU_SJIS(": スクリプトファイルハッシュが不正です"));
    return false;
  }
  auto file = fs::File::open(entry->archivePath, "rb");
  if (!file) {
    errord("readScript\nscript.dat " + fs::lastErrorText());
    return false;
  }
  // The stored bytes must lie wholly within the archive file; the sum is taken in 64 bits so that
  // a large offset plus size cannot wrap.
  if (uint64_t{entry->offset} + entry->storedSize > file->size()) {
    errord(hashText + TSU_SJIS(": スクリプトの読み込みに失敗しました"));
    return false;
  }
  // The stored bytes and the text are allocated without being cleared: both are written whole
  // before they are read, and the text is inflated straight into the block the tokens point into.
  LargeBytes stored = allocateLargeBytes(entry->storedSize);
  const uint64_t size = std::min<uint64_t>(entry->size, maxInflatedSize(entry->storedSize));
  LargeBytes text = allocateLargeBytes(size);
  if (!stored || !text) {
    errord(TSU_SJIS("スクリプトのメモリを確保出来ませんでした"));
    return false;
  }
  if (!file->seek(entry->offset) ||
      file->read(stored.get(), entry->storedSize) != entry->storedSize) {
    errord(hashText + TSU_SJIS(": スクリプトの読み込みに失敗しました"));
    return false;
  }
  // The archive file is closed before decoding, since the stored bytes are all in memory by now.
  file.reset();
  // Every script is read as compressed, whatever its flags say: a raw member could not even be
  // located without its name.
  const MemberCoding coding{.flags = kMemberCompressed,
                            .key = static_cast<uint32_t>(hash) ^ scriptTitleKey(),
                            .path = {},
                            .storedSize = entry->storedSize,
                            .size = entry->size};
  const DecodedMember decoded =
      decodeMember(coding, {reinterpret_cast<uint8_t*>(stored.get()), entry->storedSize},
                   {reinterpret_cast<uint8_t*>(text.get()), size});
  if (decoded.result != MemberResult::Ok) {
    errord(hashText + TSU_SJIS(": スクリプトの読み込みに失敗しました"));
    return false;
  }
  stored.reset();
  // Reports raised while parsing name this script by its base-32 hash.
  setErrorCommandName(hashText);
  // Only the decoded length is kept as the text; the block may be longer than the text decoded
  // into it.
  std::string_view kept = out.adopt(std::move(text), decoded.data.size());
  // A command line rarely has more than one statement: two tokens a line is room enough, and
  // a line that needs more only grows the table then.
  size_t lines = 1;
  // Counts line feeds plus one; a feed that is a trail byte is counted too, which only reserves
  // more room than needed.
  for (const char* at = kept.data();
       (at = static_cast<const char*>(std::memchr(at, '\n', kept.data() + kept.size() - at)));
       ++at) {
    ++lines;
  }
  out.reserve(lines, 2 * lines);
  forEachScriptLine(kept, [&](std::string_view line) { parseKeptLine(line, out); });
  return true;
}

bool labelScan(uint64_t hash, const ScriptContent& content) {
  std::string display = ulltos32(hash);
  // operator[] makes the table on a script's first scan, and the clear makes a later scan start
  // over.
  AlreadyReadTable& table = alreadyReadTables()[hash];
  table.clear();
  auto isEmpty = [](const ScriptLine& l) { return l.tokens.empty() || l.tokens[0].empty(); };
  auto prefix = [&](size_t i) {
    // Reports name the script, the 1-based line and the line's first token.
    return display + "[" + std::to_string(i + 1) + "] " + std::string(content[i].tokens[0]);
  };
  for (size_t i = 0; i < content.size(); ++i) {
    const ScriptLine line = content[i];
    if (isEmpty(line)) continue;
    const std::string_view first = line.tokens[0];
    uint8_t c = static_cast<uint8_t>(first[0]);
    // Command lines are skipped; only labels and text blocks are registered.
    if (isLetter(c)) continue;
    if (c == '*') {
      size_t n = 1;
      while (n < first.size()) {
        uint8_t b = static_cast<uint8_t>(first[n]);
        // A lead byte takes its trail along, except as the last byte, where it is tested as a
        // label byte like any other.
        if (isSjisLead(b) && n + 1 < first.size()) {
          n += 2;
        } else if (isLabelChar(b)) {
          ++n;
        } else if (b == '\t' || b == ' ' || b == '/' || b == ':') {
          break;
        } else {
          errord(prefix(i) + TSU_SJIS(" ※ラベル名が不正です"));
          return false;
        }
      }
      std::string name(first.substr(1, n - 1));
      uint32_t h = crc32(name);
      // Labels are global, so the same name in any two scripts fails the load.
      if (g_labels.count(h)) {
        errord(prefix(i) + TSU_SJIS(" ※ラベルが重複しています"));
        return false;
      }
      g_labels[h] = LabelRecord{std::move(name), hash, static_cast<int32_t>(i)};
      continue;
    }
    // A text block: registered by its first line, runs to the next empty line.
    table[static_cast<int32_t>(i)] = 0;
    while (i + 1 < content.size() && !isEmpty(content[i + 1])) ++i;
  }
  // Entered only after the scan succeeds, so a script that failed has no directory entry and
  // scriptDisplayName computes its name.
  g_directory[hash] = display;
  return true;
}

std::string scriptDisplayName(uint64_t hash) {
  auto it = g_directory.find(hash);
  return it != g_directory.end() ? it->second : ulltos32(hash);
}

std::unordered_map<uint32_t, LabelRecord>& labelTable() {
  return g_labels;
}

const LabelRecord* findLabel(uint32_t hash) {
  auto it = g_labels.find(hash);
  return it == g_labels.end() ? nullptr : &it->second;
}

void releaseScripts() {
  // Contents that callers keep are not touched here; only the index, the directory, the labels and
  // the already-read tables are dropped.
  scriptIndex().clear();
  g_directory.clear();
  g_labels.clear();
  alreadyReadTables().clear();
}

}  // namespace tsumugi
