// tsumugi-pack: archives built by the tool are read back through the engine's own readers
// (loadArchives/loadFile, readScript), and through the tool's list and extract.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/convert/convert.h"
#include "core/lang/script.h"
#include "persist/archive.h"
#include "support/test_support.h"

// The tool's logic is built into the executable only; the tests compile it in directly.
#include "../../tools/pack/pack.cpp"
#include "../../tools/pack/unpack.cpp"

namespace tsumugi::pack {
namespace {

namespace stdfs = std::filesystem;
using test::sj;

// One file to pack: its path relative to the source folder and the exact bytes every reader must
// give back for it.
struct Sample {
  std::string path;  // UTF-8, "/" separators
  std::string bytes;
};

// Deterministic bytes that cover every byte value. The seed shifts the pattern so that two samples
// of equal length still differ. For example, with seed 1, index 0 gives 7 and index 8 gives (1048
// + 7 + 1) & 0xFF = 32.
std::string binaryBytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 3)) & 0xFF);
  return s;
}

// Japanese names, nesting, an empty file, a file shorter than one word, binary bytes, and a
// name whose Shift-JIS form has 0x5C as a trail byte ("ソ" is 83 5C).
const std::vector<Sample>& samples() {
  // Built once on the first call and kept for the whole run, so the returned reference stays valid
  // in every test and in parameter lists.
  static const std::vector<Sample> files = {
      {"bg/夜空.png", binaryBytes(1000, 1)},
      {"empty.txt", ""},
      {"top.dat", "abc"},
      {"深い/ネスト/ソ.bin", binaryBytes(257, 2)},
      {"深い/text.txt", std::string(3000, 'x') + "tail"},
  };
  return files;
}

// The samples inside a folder, which get a second spelling.
size_t nestedCount() {
  // For the samples above this is 3 ("bg/夜空.png", "深い/ネスト/ソ.bin" and "深い/text.txt"), so the
  // default separator gives 5 + 3 = 8 index entries.
  size_t n = 0;
  // A name counts as nested as soon as it holds one '/', however deep it goes.
  for (const Sample& s : samples()) n += s.path.find('/') != std::string::npos;
  return n;
}

// The engine keeps its loaded archives and scripts in process-wide state. Releasing them both
// before and after each test keeps one test's archives from answering another test's lookups.
class PackTest : public ::testing::Test {
 protected:
  PackTest() {
    releaseArchives();
    releaseScripts();
  }
  ~PackTest() override {
    releaseArchives();
    releaseScripts();
  }

  // Paths are relative because the tests later remove and read these folders by relative name,
  // inside the temporary game folder.
  void writeSources(const std::string& dir, const std::vector<Sample>& files) const {
    for (const Sample& s : files) game.write(dir + "/" + s.path, s.bytes);
  }
  // Both streams are cleared first, so each check on out or err sees only the text of this one
  // run.
  int run(std::vector<std::string> args) {
    out.str("");
    err.str("");
    return packMain(std::move(args), out, err);
  }
  // Packs, then removes the sources so nothing can be read as a loose file.
  void packData(std::vector<std::string> options, const std::vector<Sample>& files = samples()) {
    writeSources("src", files);
    std::vector<std::string> args = {"data", "src", "arc0.dat"};
    args.insert(args.end(), options.begin(), options.end());
    // An ASSERT here leaves only packData; the calling test goes on, and its later checks then
    // fail on the missing archive.
    ASSERT_EQ(run(args), kExitOk) << err.str();
    stdfs::remove_all("src");
  }

  // Fields are built in declaration order, so the game folder exists before the captured streams
  // and the message-box capture.
  test::TempGameDir game;
  test::CaptureIo io;
  std::ostringstream out;
  std::ostringstream err;
};

// A backslash spelling is made after the Shift-JIS conversion with the double-byte-aware
// replacement, so the 0x5C trail byte of "ソ" in "深い/ネスト/ソ.bin" stays as it is.
std::string engineName(const std::string& utf8Path, char separator) {
  std::string name = sj(utf8Path);
  return separator == '/' ? name : sjis::replaceSeparator(name, '/', '\\');
}

// Splits on whitespace only. An empty string gives no arguments at all, which is how the default
// case passes no options and the first refusal case runs with none.
std::vector<std::string> splitArgs(const std::string& text) {
  std::vector<std::string> args;
  std::istringstream s(text);
  for (std::string a; s >> a;) args.push_back(a);
  return args;
}

// --- Data archives through the engine's loadFile ------------------------------------------------

struct MemberCase {
  // Options as typed on the command line, and the flags byte every index entry must then carry.
  const char* options;
  uint8_t flags;
};

// Lets gtest print a parameter readably; the empty option string is shown as "(default)".
std::ostream& operator<<(std::ostream& os, const MemberCase& c) {
  return os << (*c.options ? c.options : "(default)");
}

class DataRoundTrip : public PackTest, public ::testing::WithParamInterface<MemberCase> {};

// Each sample is looked up under both spellings, whatever the separator option. The default "both"
// registers both, and a name without a folder has one spelling that both lookups produce.
TEST_P(DataRoundTrip, EveryMemberLoadsThroughTheEngineUnderBothSpellings) {
  packData(splitArgs(GetParam().options));
  loadArchives();
  ASSERT_TRUE(archivesPresent());
  for (const Sample& s : samples()) {
    for (char separator : {'/', '\\'}) {
      std::string name = engineName(s.path, separator);
      SCOPED_TRACE(s.path + " " + separator);
      // The engine finds members only by the CRC-64 of the Shift-JIS name, so this lookup checks
      // that the tool hashed exactly that form.
      const ArchiveEntry* entry = archiveIndex().find(crc64(name));
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->flags, GetParam().flags);
      std::string got;
      ASSERT_TRUE(loadFileToString(name, got));
      EXPECT_EQ(got, s.bytes);
    }
  }
  // No message box means the engine met no error while loading or reading.
  EXPECT_TRUE(io.boxes.shown().empty());
}

// The untagged cases reuse the tagged flags, since the index form does not change how members are
// encoded.
INSTANTIATE_TEST_SUITE_P(Kinds, DataRoundTrip,
                         ::testing::Values(MemberCase{"", kMemberCompressed},
                                           MemberCase{"--raw", 0},
                                           MemberCase{"--scramble", kMemberScrambled},
                                           MemberCase{"--compressed --untagged", kMemberCompressed},
                                           MemberCase{"--scramble --untagged", kMemberScrambled}));

// Which spellings of a nested name must be in the index after packing with the given --separator
// value.
struct SeparatorCase {
  const char* option;
  bool slash;
  bool backslash;
};

TEST_F(PackTest, SeparatorChoosesTheSpellingsRegistered) {
  const SeparatorCase cases[] = {
      {"slash", true, false},
      {"backslash", false, true},
      {"both", true, true},
  };
  for (const SeparatorCase& c : cases) {
    SCOPED_TRACE(c.option);
    // The loop packs and loads several times in one test. Clearing the index keeps an earlier
    // iteration's entries from being found.
    releaseArchives();
    packData({"--separator", c.option});
    loadArchives();
    EXPECT_EQ(archiveIndex().find(crc64(engineName("bg/夜空.png", '/'))) != nullptr, c.slash);
    EXPECT_EQ(archiveIndex().find(crc64(engineName("bg/夜空.png", '\\'))) != nullptr, c.backslash);
    // A name without a folder has one spelling whatever the choice.
    EXPECT_NE(archiveIndex().find(crc64("top.dat")), nullptr);
    // With "slash" or "backslash" each of the 5 samples has one entry. With "both" the 3 nested
    // ones add a second, giving 8.
    size_t expected = samples().size() + (c.slash && c.backslash ? nestedCount() : 0);
    EXPECT_EQ(archiveIndex().size(), expected);
  }
}

// Raw members need no key, so the two spellings of a nested file have equal stored bytes and share
// one copy. The archive is therefore the index for 8 entries plus 1000 + 0 + 3 + 257 + 3004 = 4264
// data bytes, counted once.
TEST_F(PackTest, RawSpellingsShareOneCopyOfTheData) {
  packData({"--raw"});
  uint64_t data = 0;
  for (const Sample& s : samples()) data += s.bytes.size();
  size_t entries = samples().size() + nestedCount();
  EXPECT_EQ(stdfs::file_size("arc0.dat"), archiveIndexSize(ArchiveForm::Tagged, entries) + data);
}

// The two archives also differ in member kind, so the engine must pick the later archive's raw
// member over the earlier compressed one.
TEST_F(PackTest, LaterArchiveOverridesEarlierThroughTheEngine) {
  writeSources("a", {{"same.txt", "from arc0"}});
  writeSources("b", {{"same.txt", "from arc3"}});
  ASSERT_EQ(run({"data", "a", "arc0.dat"}), kExitOk);
  ASSERT_EQ(run({"data", "b", "arc3.dat", "--raw"}), kExitOk);
  stdfs::remove_all("a");
  stdfs::remove_all("b");
  loadArchives();
  std::string got;
  ASSERT_TRUE(loadFileToString("same.txt", got));
  EXPECT_EQ(got, "from arc3");
}

// --- Script archives through readScript --------------------------------------------------------

struct ScriptCase {
  // Options for the scripts command, the source file's bytes, and the second line as the engine
  // should see it.
  const char* options;
  std::string source;
  std::string textLine;  // the second line as the engine parses it (Shift-JIS)
};

TEST_F(PackTest, ScriptsReadBackThroughReadScript) {
  // CR LF line ends, so the cases show whether the CR survives packing.
  const std::string utf8Text = "*start\r\nこんにちは\r\nmov %0,1:goto *start\r\n";
  const ScriptCase cases[] = {
      {"--utf8", utf8Text, sj("こんにちは")},
      {"--utf8 --keep-crlf", utf8Text, sj("こんにちは") + "\r"},
      {"--utf8", "\xEF\xBB\xBF" + utf8Text, sj("こんにちは")},  // a byte order mark is dropped
      {"", sj(utf8Text), sj("こんにちは")},                     // Shift-JIS sources as they are
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.options);
    releaseScripts();
    game.write("scr/script/0.txt", c.source);
    std::vector<std::string> args = {"scripts", "scr", "script.dat"};
    for (std::string& a : splitArgs(c.options)) args.push_back(a);
    ASSERT_EQ(run(args), kExitOk) << err.str();
    std::string reason;
    bool missing = false;
    // Loads "script.dat" into the engine's script index. On failure reason carries the text shown
    // by the assertion.
    ASSERT_TRUE(scriptIndex().read("script.dat", reason, missing)) << reason;
    ScriptContent content;
    // The default separator for scripts is slash, so the member is found under "script/0.txt".
    ASSERT_TRUE(readScript(crc64("script/0.txt"), content));
    ASSERT_EQ(content.size(), 3u);
    // Only with --keep-crlf does the first line keep its CR as part of its text.
    std::string cr = std::string(c.options).find("keep-crlf") != std::string::npos ? "\r" : "";
    EXPECT_EQ(tokenTexts(content[0]), std::vector<std::string>{"*start" + cr});
    EXPECT_EQ(tokenTexts(content[1]), std::vector<std::string>{c.textLine});
    // The third line splits at ':' into two commands, and each argument keeps its leading space.
    std::vector<std::string> command = {"mov", " %0,1", "goto", " *start"};
    EXPECT_EQ(tokenTexts(content[2]), command);
  }
  EXPECT_TRUE(io.boxes.shown().empty());
}

// With backslash only, the slash hash must be absent, which proves that a single spelling was
// registered.
TEST_F(PackTest, ScriptSeparatorBackslashNamesScriptsThatWay) {
  game.write("scr/script/1.txt", sj("「台詞」\n"));
  ASSERT_EQ(run({"scripts", "scr", "script.dat", "--separator", "backslash"}), kExitOk)
      << err.str();
  std::string reason;
  bool missing = false;
  ASSERT_TRUE(scriptIndex().read("script.dat", reason, missing));
  EXPECT_EQ(scriptIndex().find(crc64("script/1.txt")), nullptr);
  ScriptContent content;
  ASSERT_TRUE(readScript(crc64("script\\1.txt"), content));
  EXPECT_EQ(tokenTexts(content.at(0)), std::vector<std::string>{sj("「台詞」")});
}

// Each case expects exit status 1 and a message naming the file, the line counted from 1, and
// either the code point or the malformed byte.
TEST_F(PackTest, UnconvertibleScriptTextNamesFileAndLine) {
  struct Case {
    std::string text;
    const char* expected;
  };
  const Case cases[] = {
      {"first\nsecond ☃\n", "script/0.txt:2: U+2603"},
      {"ok\nok\nbad \xFF\n", "script/0.txt:3: malformed UTF-8"},
      {"😀\n", "script/0.txt:1: U+1F600"},
  };
  for (const Case& c : cases) {
    // The same file is overwritten each time, so every iteration packs just one script.
    game.write("scr/script/0.txt", c.text);
    // Conversion fails while members are being written, after the temporary output is open; its
    // destructor removes the partial file, so no archive is left.
    EXPECT_EQ(run({"scripts", "scr", "script.dat", "--utf8"}), kExitUsage);
    EXPECT_NE(err.str().find(c.expected), std::string::npos) << err.str();
    EXPECT_FALSE(game.exists("script.dat"));
  }
}

// --- Refusals ---------------------------------------------------------------------------------

TEST_F(PackTest, RefusesBadCommandLinesAndSources) {
  game.write("src/a.txt", "a");
  // An existing folder with nothing in it, for the "holds no files" refusal.
  stdfs::create_directory("emptydir");
  struct Case {
    const char* args;
    int code;
    const char* message;
  };
  // "--utf8" is a scripts-only switch and so is unknown for data. "nowhere/out.dat" fails when the
  // temporary file beside it cannot be created, which is an I/O error with status 2.
  const Case cases[] = {
      {"", kExitUsage, "usage"},
      {"pack src out.dat", kExitUsage, "unknown command"},
      {"data src", kExitUsage, "usage"},
      {"data missing out.dat", kExitUsage, "does not exist"},
      {"data src/a.txt out.dat", kExitUsage, "is not a folder"},
      {"data emptydir out.dat", kExitUsage, "holds no files"},
      {"data src out.dat --utf8", kExitUsage, "unknown option"},
      {"data src out.dat --raw --scramble", kExitUsage, "choose one"},
      {"data src out.dat --separator sideways", kExitUsage, "--separator"},
      {"data src out.dat --separator", kExitUsage, "needs a value"},
      {"scripts src out.dat --separator both", kExitUsage, "one spelling"},
      {"data src nowhere/out.dat", kExitIo, "cannot write"},
      {"list missing.dat", kExitUsage, "is not a file"},
      {"list src/a.txt", kExitUsage, "not an archive"},
      {"list src/a.txt --scripts --data", kExitUsage, "choose one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(run(splitArgs(c.args)), c.code);
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    // No refusal, usage or I/O error, may leave an output archive behind.
    EXPECT_FALSE(game.exists("out.dat"));
  }
}

TEST_F(PackTest, RefusesTwoFilesUnderOneName) {
  // "a\b.txt" is a plain file name here, and also the backslash spelling of "a/b.txt".
  game.write("src/a/b.txt", "nested");
  // On a file system where a backslash is an ordinary name character, this is a separate file at
  // the top of src.
  game.write("src/a\\b.txt", "flat");
  // Sorted by bytes, "a/b.txt" ('/' is 0x2F) comes before "a\b.txt" ('\' is 0x5C), so it is named
  // first in the message.
  EXPECT_EQ(run({"data", "src", "arc0.dat"}), kExitUsage);
  EXPECT_NE(err.str().find("\"a/b.txt\" and \"a\\b.txt\" would both be stored as \"a\\b.txt\""),
            std::string::npos)
      << err.str();
  EXPECT_FALSE(game.exists("arc0.dat"));
  // With one spelling the two names differ and both files are reachable.
  ASSERT_EQ(run({"data", "src", "arc0.dat", "--separator", "slash"}), kExitOk) << err.str();
  stdfs::remove_all("src");
  loadArchives();
  std::string nested;
  std::string flat;
  ASSERT_TRUE(loadFileToString("a/b.txt", nested));
  ASSERT_TRUE(loadFileToString("a\\b.txt", flat));
  EXPECT_EQ(nested, "nested");
  EXPECT_EQ(flat, "flat");
}

// The refusal must name the whole relative path and the code point that has no CP932 form.
TEST_F(PackTest, RefusesUnspellableFileNames) {
  game.write("src/ok.txt", "a");
  game.write("src/bg/雪だるま☃.png", "b");
  EXPECT_EQ(run({"data", "src", "arc0.dat"}), kExitUsage);
  EXPECT_NE(err.str().find("bg/雪だるま☃.png"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("U+2603"), std::string::npos) << err.str();
}

// The hashes are given by hand, so 7 forces a collision between two different names. The message
// then shows both names, their sources, and 7 padded to 16 hex digits.
TEST(PackNames, FindNameConflictNamesBothSides) {
  EXPECT_EQ(findNameConflict({{"a.png", 1, "a.png"}, {"b.png", 2, "b.png"}}), "");
  std::string collision =
      findNameConflict({{"a.png", 1, "a.png"}, {"x.png", 7, "x.png"}, {"y.png", 7, "sub/y.png"}});
  EXPECT_NE(collision.find("\"x.png\" (from \"x.png\")"), std::string::npos) << collision;
  EXPECT_NE(collision.find("\"y.png\" (from \"sub/y.png\")"), std::string::npos) << collision;
  EXPECT_NE(collision.find("CRC-64 0000000000000007"), std::string::npos) << collision;
  // An empty name is refused before its hash is even compared.
  EXPECT_NE(findNameConflict({{"", crc64(""), "somewhere"}}).find("empty member path"),
            std::string::npos);
}

TEST(PackNames, SpellingsKeepDoubleByteTrailBytes) {
  // "ソ" is 83 5C in Shift-JIS: its trail byte is not a backslash to turn into "/".
  std::string so = sj("ソ/ソ");
  // The backslash spelling replaces only the real separator; the 0x5C trail bytes of both "ソ" stay
  // as they are.
  EXPECT_EQ(memberSpellings(so, Separator::Both),
            (std::vector<std::string>{so, sj("ソ") + "\\" + sj("ソ")}));
  EXPECT_EQ(sjis::replaceSeparator(sj("ソ\\x"), '\\', '/'), sj("ソ/x"));
  // Without a folder the two spellings are equal and collapse to one.
  EXPECT_EQ(memberSpellings("top.dat", Separator::Both), std::vector<std::string>{"top.dat"});
}

// what is a phrase the refusal message must contain; files is the folder to pack.
struct LimitCase {
  const char* what;
  std::vector<Sample> files;
};

// Calls packArchive directly, because the command line never sets fieldLimit. Lowering it to 500
// makes small files reach the limit.
TEST_F(PackTest, RefusesFieldsPastTheLimitAndKeepsThePreviousArchive) {
  // 600 bytes is past the limit of 500, so the size check refuses first. In the offset case the
  // members start at 92, 292, 492 and 692; only 692 is at or past 500.
  const LimitCase cases[] = {
      {"a size", {{"big.bin", binaryBytes(600, 3)}}},
      // Four members of 200 bytes after an index of 92: the fourth would start at 692.
      {"an offset",
       {{"a.bin", binaryBytes(200, 4)},
        {"b.bin", binaryBytes(200, 5)},
        {"c.bin", binaryBytes(200, 6)},
        {"d.bin", binaryBytes(200, 7)}}},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the second case would also contain big.bin and be refused for its size instead.
    stdfs::remove_all("src");
    writeSources("src", c.files);
    // Output goes to a temporary file that is renamed only on commit, so an existing archive must
    // survive a refusal.
    game.write("arc0.dat", "previous");
    PackOptions options;
    options.member = MemberKind::Raw;
    options.fieldLimit = 500;
    try {
      packArchive(options, "src", "arc0.dat", err);
      ADD_FAILURE() << "no refusal";
    } catch (const ToolError& e) {
      EXPECT_EQ(e.code(), kExitUsage);
      EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
    }
    EXPECT_EQ(game.read("arc0.dat"), "previous");
    size_t leftovers = 0;
    // Temporary files are named after the target with ".tmp-" added; any left over would mean the
    // destructor did not clean up.
    for (const auto& entry : stdfs::directory_iterator(".")) {
      leftovers += entry.path().filename().string().find(".tmp-") != std::string::npos;
    }
    EXPECT_EQ(leftovers, 0u);
  }
}

// The first run's archive lies inside src. The second run must exclude it, or the archive would
// grow by its own size.
TEST_F(PackTest, ArchiveInsideItsSourceIsNotPackedIntoItself) {
  writeSources("src", samples());
  ASSERT_EQ(run({"data", "src", "src/arc0.dat"}), kExitOk);
  uintmax_t first = stdfs::file_size("src/arc0.dat");
  ASSERT_EQ(run({"data", "src", "src/arc0.dat"}), kExitOk);
  EXPECT_EQ(stdfs::file_size("src/arc0.dat"), first);
}

// 201 files is one past the 200 the help names for progress. The step is 201 / 20 = 10, and the
// last line reads 201/201.
TEST_F(PackTest, ProgressShowsOnlyForLargeFoldersAndNotWhenQuiet) {
  for (int i = 0; i < 201; ++i)
    game.write("many/f" + std::to_string(i) + ".txt", std::to_string(i));
  game.write("few/f.txt", "x");
  ASSERT_EQ(run({"data", "many", "a.dat"}), kExitOk);
  EXPECT_NE(err.str().find("201/201 files (100%)"), std::string::npos) << err.str();
  EXPECT_NE(out.str().find("201 files"), std::string::npos);
  ASSERT_EQ(run({"data", "many", "a.dat", "--quiet"}), kExitOk);
  // --quiet silences both the progress on err and the summary on out.
  EXPECT_EQ(err.str() + out.str(), "");
  ASSERT_EQ(run({"data", "few", "b.dat"}), kExitOk);
  EXPECT_EQ(err.str(), "");
}

// --- list and extract -------------------------------------------------------------------------

std::string hexOf(const std::string& utf8Path, char separator) {
  // Uses the same 16-digit form the tool gives unnamed members.
  return hashName(crc64(engineName(utf8Path, separator)));
}

TEST_F(PackTest, ListShowsNamesWhenGivenAndHashesOtherwise) {
  packData({});
  // The default is compressed with both spellings, so the 5 samples give 8 entries.
  ASSERT_EQ(run({"list", "arc0.dat"}), kExitOk);
  EXPECT_NE(out.str().find("data archive, tagged index, 8 entries"), std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find(hexOf("bg/夜空.png", '\\') + "  (name unknown)"), std::string::npos)
      << out.str();
  // Without names only hashes can be printed, so no part of any path may appear.
  EXPECT_EQ(out.str().find("夜空"), std::string::npos);

  writeSources("names", samples());
  // A folder given as names offers its relative paths, and both spellings of each are tried, so
  // all 8 entries are named.
  ASSERT_EQ(run({"list", "arc0.dat", "--names", "names"}), kExitOk);
  EXPECT_NE(out.str().find("bg/夜空.png\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("bg\\夜空.png\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("8 named, 0 unnamed"), std::string::npos) << out.str();
}

TEST_F(PackTest, ListMarksRawMembersWithoutNamesAsUnlocatable) {
  packData({"--scramble", "--separator", "slash"});
  // The file has CR LF and LF endings, a blank line and a name not in the archive. Only "top.dat"
  // matches one of the 5 slash-only entries.
  game.write("names.txt", "top.dat\r\n\r\nunknown/else.png\n");
  ASSERT_EQ(run({"list", "arc0.dat", "--names", "names.txt"}), kExitOk);
  // The row for "top.dat" shows its member kind, then 3 and 3 for its stored and plain sizes.
  EXPECT_NE(out.str().find("scrambled" + std::string(12, ' ') + "3" + std::string(10, ' ') +
                           "3  top.dat\n"),
            std::string::npos)
      << out.str();
  EXPECT_NE(
      out.str().find(hexOf("bg/夜空.png", '/') + "  (name unknown: a raw member cannot be located"),
      std::string::npos)
      << out.str();
  // Scrambled members are raw, and their offsets are keyed by the path, so the 4 unnamed ones
  // cannot even be located.
  EXPECT_NE(out.str().find("1 named, 0 unnamed, 4 unnamed raw"), std::string::npos) << out.str();
}

class ExtractRoundTrip : public PackTest, public ::testing::WithParamInterface<MemberCase> {};

TEST_P(ExtractRoundTrip, ExtractWithNamesGivesBackEveryFile) {
  packData(splitArgs(GetParam().options));
  std::string list;
  // Only slash paths are listed; extract tries the backslash spelling itself.
  for (const Sample& s : samples()) list += s.path + "\n";
  game.write("names.txt", list);
  ASSERT_EQ(run({"extract", "arc0.dat", "out", "--names", "names.txt"}), kExitOk) << err.str();
  EXPECT_EQ(err.str(), "");
  size_t count = 0;
  // Counting regular files under out shows that a file stored under two spellings is written only
  // once: 5 files, not 8 entries.
  for (const auto& entry : stdfs::recursive_directory_iterator("out"))
    count += entry.is_regular_file();
  EXPECT_EQ(count, samples().size());
  for (const Sample& s : samples()) EXPECT_EQ(game.read("out/" + s.path), s.bytes) << s.path;
}

INSTANTIATE_TEST_SUITE_P(Kinds, ExtractRoundTrip,
                         ::testing::Values(MemberCase{"", kMemberCompressed},
                                           MemberCase{"--raw", 0},
                                           MemberCase{"--scramble --untagged", kMemberScrambled}));

TEST_F(PackTest, ExtractWithoutNamesWritesCompressedUnderHashesAndSkipsRaw) {
  // A compressed member's key comes from the hash in the index, so it decodes without its name and
  // is written under its hash.
  packData({"--separator", "slash"});
  ASSERT_EQ(run({"extract", "arc0.dat", "out"}), kExitOk) << err.str();
  for (const Sample& s : samples())
    EXPECT_EQ(game.read("out/" + hexOf(s.path, '/')), s.bytes) << s.path;

  // This overwrites both src and arc0.dat, now with raw members under one spelling each.
  packData({"--raw", "--separator", "slash"});
  ASSERT_EQ(run({"extract", "arc0.dat", "raw"}), kExitOk);
  EXPECT_NE(err.str().find("warning: skipped " + hexOf("top.dat", '/')), std::string::npos)
      << err.str();
  EXPECT_NE(out.str().find("(5 raw members skipped"), std::string::npos) << out.str();
  // All 5 raw members are skipped, so the output folder stays empty.
  EXPECT_TRUE(stdfs::is_empty("raw"));
}

TEST_F(PackTest, ExtractDetectsScriptArchivesAndGivesBackUtf8) {
  const std::string source = "*start\r\n雪の夜\r\n";
  game.write("scr/script/0.txt", source);
  game.write("scr/script/1.txt", "end\n");
  ASSERT_EQ(run({"scripts", "scr", "script.dat", "--utf8"}), kExitOk) << err.str();
  ASSERT_EQ(run({"list", "script.dat"}), kExitOk);
  EXPECT_NE(out.str().find("script archive"), std::string::npos) << out.str();
  ASSERT_EQ(run({"extract", "script.dat", "plain", "--names", "scr"}), kExitOk) << err.str();
  // Without --utf8 the text comes back in Shift-JIS, with CR LF already turned into LF at pack
  // time.
  EXPECT_EQ(game.read("plain/script/0.txt"), sj("*start\n雪の夜\n"));
  ASSERT_EQ(run({"extract", "script.dat", "utf8", "--names", "scr", "--utf8"}), kExitOk)
      << err.str();
  EXPECT_EQ(game.read("utf8/script/0.txt"), "*start\n雪の夜\n");
  EXPECT_EQ(game.read("utf8/script/1.txt"), "end\n");
  // Forced to the data key, the script members do not inflate.
  EXPECT_EQ(run({"extract", "script.dat", "wrong", "--data"}), kExitIo);
  EXPECT_NE(err.str().find("damaged"), std::string::npos) << err.str();
}

TEST_F(PackTest, ExtractKeepsNamesThatLeaveTheFolderInside) {
  // An archive made by hand holding a raw member named "../evil.txt".
  const std::string name = "../evil.txt";
  const std::string data = "payload";
  // Builds the index by hand the same way packArchive does: a raw member's offset and stored size
  // are XORed with keys taken from its name.
  std::vector<ArchiveIndexEntry> entries(1);
  entries[0].hash = crc64(name);
  // A single tagged entry, with the data starting right after the index.
  entries[0].offset =
      static_cast<uint32_t>(archiveIndexSize(ArchiveForm::Tagged, 1)) ^ rawOffsetKey(name);
  entries[0].storedSize = static_cast<uint32_t>(data.size()) ^ rawSizeKey(name);
  entries[0].size = static_cast<uint32_t>(data.size());
  std::string archive;
  writeArchiveIndex(archive, ArchiveForm::Tagged, entries);
  game.write("arc0.dat", archive + data);
  game.write("names.txt", name + "\n");
  // The name list holds the dangerous name, so the member is located by name.
  ASSERT_EQ(run({"extract", "arc0.dat", "out", "--names", "names.txt"}), kExitOk) << err.str();
  // Nothing may be written outside out; the member goes under its hash instead, with a warning.
  EXPECT_FALSE(game.exists("evil.txt"));
  EXPECT_EQ(game.read("out/" + hashName(crc64(name))), data);
  EXPECT_NE(err.str().find("would leave the output folder"), std::string::npos) << err.str();
}

TEST_F(PackTest, ExtractReportsDamagedMembersAndGoesOn) {
  packData({"--raw", "--separator", "slash"});
  std::string archive = game.read("arc0.dat");
  // Files are packed in byte order of their UTF-8 paths. "深い/text.txt" ('t' is 0x74) sorts before
  // "深い/ネスト/ソ.bin" ('ネ' starts with 0xE3), so "ソ.bin" is last and loses its final bytes.
  archive.resize(archive.size() - 2);  // the last member in path order is cut short
  game.write("arc0.dat", archive);
  writeSources("names", samples());
  // One damaged member makes the status 2, but the members before it are still written out.
  EXPECT_EQ(run({"extract", "arc0.dat", "out", "--names", "names"}), kExitIo);
  EXPECT_NE(err.str().find("深い/ネスト/ソ.bin: the member is damaged"), std::string::npos)
      << err.str();
  EXPECT_EQ(game.read("out/bg/夜空.png"), samples()[0].bytes);
}

TEST_F(PackTest, UndecodableCompressedMembersAreReported) {
  packData({"--separator", "slash"});
  std::string archive = game.read("arc0.dat");
  // With slash only there are 5 entries. The bytes right after the index belong to the first
  // member in path order, "bg/夜空.png".
  size_t data = archiveIndexSize(ArchiveForm::Tagged, samples().size());
  for (size_t i = data; i < data + 8; ++i) archive[i] = static_cast<char>(archive[i] ^ 0x5A);
  game.write("arc0.dat", archive);
  // A member that cannot be decoded is shown in the listing, and listing still succeeds.
  ASSERT_EQ(run({"list", "arc0.dat"}), kExitOk);
  EXPECT_NE(out.str().find("undecodable"), std::string::npos) << out.str();
  EXPECT_EQ(run({"extract", "arc0.dat", "out"}), kExitIo);
  EXPECT_NE(err.str().find("decode neither"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace tsumugi::pack
