// The file commands in a temporary game folder: path parts, existence (loose files, archive
// members, the high-resolution variant), loadFile and saveFile, copy, move and delete, and the
// file search behind setFileList and getFileList (wildcards, case, double-byte names, recursion,
// sorting).
#include "core/builtins/file_commands.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "core/convert/convert.h"
#include "core/lang/interpreter.h"
#include "core/lang/variables.h"
#include "core/runtime/commands.h"
#include "core/runtime/hooks.h"
#include "core/runtime/host_api.h"
#include "persist/archive.h"
#include "platform/fs.h"
#include "support/archive_fixture.h"
#include "support/command_helpers.h"
#include "support/test_support.h"
#include "support/vm_host_api.h"

namespace tsumugi {
namespace {

using test::FixtureMember;
using test::sj;
using Names = std::vector<std::string>;

class FileCommandsTest : public test::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    declareIntVariable("r") = -1;
    declareStringVariable("s") = "old";
  }
  void TearDown() override {
    hooks().displayScaleFactor = nullptr;
    CommandTest::TearDown();
  }

  static int32_t r() { return *findIntVariable("r"); }
  static const std::string& s() { return *findStringVariable("s"); }

  void useArchive(const std::vector<FixtureMember>& members) {
    dir.write("arc0.dat", test::buildDataArchive(members));
    loadArchives();
    ASSERT_TRUE(archivesPresent());
  }
};

// --- Path parts ----------------------------------------------------------------------------------

TEST_F(FileCommandsTest, PathPartsThroughTheCommands) {
  // 表 is 95 5C: its trail byte is no separator, so the only "\" chooses the separator.
  const std::string path = sj("フォルダ\\表.tar.gz");
  // Quoting makes the path one string argument, and the second argument names $s, so each command
  // below overwrites s() with its own part of the same path.
  const std::string quoted = "\"" + path + "\"";
  run("getParentFolderName", quoted + ", $s");
  // The folder keeps its trailing separator, and only the last dot starts the extension:
  // "表.tar.gz" gives the base "表.tar" and the extension ".gz".
  EXPECT_EQ(s(), sj("フォルダ\\"));
  run("getBaseName", quoted + ", $s");
  EXPECT_EQ(s(), sj("表.tar"));
  run("getExtensionName", quoted + ", $s");
  EXPECT_EQ(s(), ".gz");
  run("getFileName", quoted + ", $s");
  EXPECT_EQ(s(), sj("表.tar.gz"));
  // A dot inside the folder part does not start an extension, so "dir.d/name" gives an empty
  // extension rather than ".d/name".
  run("getExtensionName", "\"dir.d/name\", $s");
  EXPECT_EQ(s(), "");
  EXPECT_TRUE(reports().empty());
}

// Three different failures, an empty path, a missing second argument and an undeclared target
// variable, each add one report naming its command.
TEST_F(FileCommandsTest, PathCommandErrors) {
  run("getBaseName", "\"\", $s");
  run("getFileName", "\"a.txt\"");
  run("getParentFolderName", "\"a/b.txt\", $nosuch");
  EXPECT_EQ(reports(), (Names{report("正常にパスが読み込めませんでした", "getBaseName"),
                              report("引数の数が不正です", "getFileName"),
                              report("第二引数の文字列変数が不正です", "getParentFolderName")}));
  // $s still holds the "old" seed from SetUp, so none of the failing commands wrote it.
  EXPECT_EQ(s(), "old");
}

// --- existFile -----------------------------------------------------------------------------------

TEST_F(FileCommandsTest, ExistFileLooseFilesThroughThePathMapper) {
  // Files are written under lower-case UTF-8 names, while the lookups below use other letter case,
  // backslashes and the bytes from sj, so a result of 1 shows the path mapper matched the two
  // forms.
  dir.write("data/Pic.png", "x");
  dir.write("表/名前.txt", "x");  // names on disk are UTF-8
  dir.write("folder/inner.txt", "x");
  struct {
    std::string path;
    int32_t expected;
  } cases[] = {
      {"data/Pic.png", 1},
      {"DATA\\pic.PNG", 1},     // "\" and letter case as a story on Windows wrote them
      {sj("表\\名前.txt"), 1},  // a trail byte 5C stays part of its character
      {"folder", 0},            // a folder is not a file
      {"folder/", 0},
      {"data/missing.png", 0},
  };
  // Seeding r with -1 before each run means a command that stored nothing fails against both
  // expected values, 0 and 1.
  for (const auto& c : cases) {
    declareIntVariable("r") = -1;
    run("existFile", "\"" + c.path + "\", %r");
    // On failure the path is printed as UTF-8 so its double-byte characters can be read.
    EXPECT_EQ(r(), c.expected) << sjisToUtf8(c.path);
  }
  EXPECT_TRUE(reports().empty());
}

// The member is stored as "arc/only.txt" and the query uses a backslash, so a 1 shows the
// backslash is turned into "/" before the member is looked up.
TEST_F(FileCommandsTest, ExistFileFindsArchiveMembersByTheirForwardSlashName) {
  useArchive({{"arc/only.txt", "member"}});
  run("existFile", "\"arc\\only.txt\", %r");
  EXPECT_EQ(r(), 1);
  // Member names are hashed as written: another letter case is not the same member.
  run("existFile", "\"ARC/only.txt\", %r");
  EXPECT_EQ(r(), 0);
}

// hi.png exists only under z/ and both.png only at the top level; at the default scale only the
// plain name is checked, so hi.png reads as 0 until the scale factor is set to 2.0.
TEST_F(FileCommandsTest, ExistFileTakesTheHighResolutionVariantAboveScaleOne) {
  dir.write("z/hi.png", "x");
  dir.write("both.png", "x");
  run("existFile", "\"hi.png\", %r");
  EXPECT_EQ(r(), 0);
  hooks().displayScaleFactor = [] { return 2.0; };
  run("existFile", "\"hi.png\", %r");
  EXPECT_EQ(r(), 1);
  run("existFile", "\"both.png\", %r");
  EXPECT_EQ(r(), 1);
  // With a z/ copy present the choice is that copy; both.png has none, so the plain name is kept.
  EXPECT_EQ(highResolutionChoice("hi.png"), "z/hi.png");
  EXPECT_EQ(highResolutionChoice("both.png"), "both.png");
}

// --- loadFile and saveFile -----------------------------------------------------------------------

TEST_F(FileCommandsTest, LoadFileDeliversEveryByteOfMembersAndLooseFiles) {
  // The content holds a NUL, a CR LF pair, double-byte text and a 300-byte run, so a loader that
  // stopped at NUL, changed line ends or read only a prefix would fail the comparison.
  const std::string bytes = std::string("a\0b\r\n", 5) + sj("日本語") + std::string(300, 'z');
  // One member for each storage flag (compressed, scrambled, none), plus a loose file with the
  // same bytes.
  useArchive({{"packed.bin", bytes, kMemberCompressed},
              {"scrambled.bin", bytes, kMemberScrambled},
              {"raw.bin", bytes, 0}});
  dir.write("loose.bin", bytes);
  for (const char* path : {"packed.bin", "scrambled.bin", "raw.bin", "loose.bin"}) {
    // Reset before each load so that a failed load cannot pass on the bytes left by the previous
    // path.
    declareStringVariable("s") = "old";
    run("loadFile", std::string("\"") + path + "\", $s");
    EXPECT_EQ(s(), bytes) << path;
  }
  EXPECT_TRUE(reports().empty());
}

// A missing file gives two reports, the first naming the file; the boxes are then cleared so that
// the argument errors below are compared on their own.
TEST_F(FileCommandsTest, LoadFileFailuresLeaveTheVariable) {
  dir.write("there.txt", "x");
  run("loadFile", "\"missing.txt\", $s");
  EXPECT_EQ(s(), "old");
  ASSERT_EQ(reports().size(), 2u);  // the loading routine reports the open and the load
  EXPECT_NE(reports()[0].find("missing.txt"), std::string::npos);
  io.boxes.clear();
  run("loadFile", "\"there.txt\", $nosuch");
  run("loadFile", "\"there.txt\"");
  EXPECT_EQ(reports(), (Names{report("文字列変数が不正です", "loadFile"),
                              report("引数の数が不正です", "loadFile")}));
}

// The saved string has a NUL inside, so a byte-exact read-back shows the whole string was written.
// The second save names the folder as "OUT", yet it lands in the existing "out" folder, creates no
// "OUT", and the shorter text replaces the file rather than writing over its start.
TEST_F(FileCommandsTest, SaveFileCreatesFoldersAndReplacesTheFile) {
  declareStringVariable("s") = sj("本文") + std::string("\0tail", 5);
  run("saveFile", sj("\"out\\下\\f.txt\", $s"));
  EXPECT_EQ(dir.read("out/下/f.txt"), s());
  run("saveFile", sj("\"OUT/下/f.txt\", \"short\""));  // the existing folder, in another case
  EXPECT_EQ(dir.read("out/下/f.txt"), "short");
  EXPECT_FALSE(dir.exists("OUT"));
  EXPECT_TRUE(reports().empty());
}

// Three failures, one report each: an empty path; "blocker" is a file, so a folder of that name
// cannot be made; "folder" is a directory, so opening it for writing fails with EISDIR.
TEST_F(FileCommandsTest, SaveFileFailures) {
  dir.write("blocker", "a file where a folder should be");
  dir.write("folder/keep.txt", "x");
  run("saveFile", "\"\", \"x\"");
  run("saveFile", "\"blocker\\x.txt\", \"x\"");
  run("saveFile", "\"folder\", \"x\"");  // opening a folder for writing fails
  ASSERT_EQ(reports().size(), 3u);
  EXPECT_EQ(reports()[0], report("正常にパスが読み込めませんでした", "saveFile"));
  EXPECT_EQ(reports()[1], report("フォルダを作成出来ませんでした", "saveFile"));
  // rfind with position 0 returns 0 only when the report begins with the path, the system text for
  // EISDIR and CR LF; anything after that is allowed.
  EXPECT_EQ(reports()[2].rfind("folder " + fs::systemErrorText(EISDIR) + "\r\n", 0), 0u)
      << sjisToUtf8(reports()[2]);
  // The failed folder creation did not remove or change the file that was in the way.
  EXPECT_EQ(dir.read("blocker"), "a file where a folder should be");
}

// --- copyFile, moveFile, deleteFile --------------------------------------------------------------

TEST_F(FileCommandsTest, CopyMoveAndDelete) {
  dir.write("src.txt", "content");
  dir.write("old/dst.txt", "previous");
  // "SRC.TXT" reaches src.txt through the case mapping, and the existing destination is
  // overwritten with the source's bytes.
  run("copyFile", "\"SRC.TXT\", \"old\\dst.txt\", %r");  // replaces the destination
  EXPECT_EQ(r(), 1);
  EXPECT_EQ(dir.read("old/dst.txt"), "content");
  run("copyFile", sj("\"src.txt\", \"新\\深い\\copy.txt\", %r"));  // creates its folders
  EXPECT_EQ(r(), 1);
  EXPECT_EQ(dir.read("新/深い/copy.txt"), "content");
  // A missing source gives 0 through %r and, as the final check shows, adds no report.
  run("copyFile", "\"missing.txt\", \"x.txt\", %r");
  EXPECT_EQ(r(), 0);

  run("moveFile", "\"src.txt\", \"moved/m.txt\", %r");
  EXPECT_EQ(r(), 1);
  EXPECT_FALSE(dir.exists("src.txt"));
  EXPECT_EQ(dir.read("moved/m.txt"), "content");
  // The first move removed src.txt, so moving it again finds nothing and gives 0.
  run("moveFile", "\"src.txt\", \"moved/again.txt\", %r");
  EXPECT_EQ(r(), 0);
  // A move never replaces: the destination keeps its bytes and the source stays.
  dir.write("other.txt", "other");
  run("moveFile", "\"other.txt\", \"old/dst.txt\", %r");
  EXPECT_EQ(r(), 0);
  EXPECT_EQ(dir.read("old/dst.txt"), "content");
  EXPECT_EQ(dir.read("other.txt"), "other");

  // deleteFile maps the upper-case letters and the backslash to the file written as moved/m.txt.
  run("deleteFile", "\"Moved\\M.txt\", %r");
  EXPECT_EQ(r(), 1);
  EXPECT_FALSE(dir.exists("moved/m.txt"));
  run("deleteFile", "\"moved/m.txt\", %r");
  EXPECT_EQ(r(), 0);
  run("deleteFile", "\"moved\", %r");  // a folder is not deleted
  EXPECT_EQ(r(), 0);
  // None of the 0 results above, whether from a missing source, a refused move or a folder, adds a
  // report.
  EXPECT_TRUE(reports().empty());
}

// Destination path errors differ from plain failures: they add a report and leave %r at its seed
// of -1, and the refused move keeps src.txt in place.
TEST_F(FileCommandsTest, CopyAndMoveCheckTheDestinationPath) {
  dir.write("src.txt", "content");
  dir.write("blocker", "x");
  declareIntVariable("r") = -1;
  run("copyFile", "\"src.txt\", \"\", %r");
  run("moveFile", "\"src.txt\", \"blocker/x.txt\", %r");
  EXPECT_EQ(reports(), (Names{report("正常にパスが読み込めませんでした", "copyFile"),
                              report("フォルダを作成出来ませんでした", "moveFile")}));
  EXPECT_EQ(r(), -1);
  EXPECT_TRUE(dir.exists("src.txt"));
}

// --- Wildcards -----------------------------------------------------------------------------------

struct WildcardCase {
  const char* name;
  std::string pattern;
  std::string text;
  bool matches;
};
// gtest calls this to print a failing parameter, so the case name is shown instead of the struct's
// raw bytes.
void PrintTo(const WildcardCase& c, std::ostream* out) {
  *out << c.name;
}

class WildcardTest : public ::testing::TestWithParam<WildcardCase> {};

TEST_P(WildcardTest, Matches) {
  EXPECT_EQ(wildcardMatch(GetParam().pattern, GetParam().text), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WildcardTest,
    ::testing::Values(WildcardCase{"StarExtension", "*.png", "a.png", true},
                      WildcardCase{"LetterCase", "*.PNG", "Abc.png", true},
                      WildcardCase{"StarNeedsTheDot", "*.png", "png", false},
                      WildcardCase{"StarDotStarMatchesAll", "*.*", "noextension", true},
                      WildcardCase{"StarAlone", "*", ".anything", true},
                      WildcardCase{"QuestionOneByte", "a?c", "abc", true},
                      WildcardCase{"QuestionOneDoubleByte", "a?c", sj("a表c"), true},
                      WildcardCase{"TwoQuestionsOneCharacter", "a??c", sj("a表c"), false},
                      WildcardCase{"StarsAroundDoubleByte", sj("*表*"), sj("x表y"), true},
                      WildcardCase{"StarBacktracks", "*ab*ab", "xabyabab", true},
                      WildcardCase{"TrailingText", "*a", "ab", false},
                      // ア is 83 41: its trail byte is "A" but is never folded to "a".
                      WildcardCase{"TrailByteNotFolded", sj("ア"), "\x83\x61", false},
                      WildcardCase{"TrailByteNotAQuestion", "?", sj("ア"), true},
                      WildcardCase{"EmptyPattern", "", "a", false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The file search -----------------------------------------------------------------------------

class FileSearchTest : public FileCommandsTest {
 protected:
  // The tree holds files with mixed letter case, a dot name, a name without an extension and a
  // double-byte name, plus a sub folder, two dot folders with png files, and top.png at the root;
  // no dot file or anything in a dot folder shows up in the results below, even recursive ones.
  void SetUp() override {
    FileCommandsTest::SetUp();
    for (const std::string& f :
         {std::string("img/b.PNG"), std::string("img/a.png"), std::string("img/C.txt"),
          std::string("img/.hidden.png"), std::string("img/noext"), std::string("img/表.png"),
          std::string("img/sub/d.png"), std::string("img/sub/a.png"),
          std::string("img/sub/.dot/e.png"), std::string("img/.git/f.png"),
          std::string("top.png")}) {
      dir.write(f, "x");
    }
  }
};

struct SearchCase {
  const char* name;
  std::string folder;
  std::string pattern;
  int32_t flags;
  Names expected;
};
void PrintTo(const SearchCase& c, std::ostream* out) {
  *out << c.name;
}

class FileSearchTableTest : public FileSearchTest,
                            public ::testing::WithParamInterface<SearchCase> {};

// Each result joins the folder as given with the name, using the folder's own separator, so
// "img\\" gives "img\\sub\\d.png".
TEST_P(FileSearchTableTest, Finds) {
  const SearchCase& c = GetParam();
  EXPECT_EQ(searchFiles(c.folder, c.pattern, c.flags), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileSearchTableTest,
    ::testing::Values(
        // Byte order: "a" 61 < "b" 62 < 表 95 5C; hidden names and folders are left out.
        SearchCase{"Pattern", "img", "*.png", 0, {"img/a.png", "img/b.PNG", sj("img/表.png")}},
        SearchCase{"Descending",
                   "img/",
                   "*.png",
                   kFileSearchDescending,
                   {sj("img/表.png"), "img/b.PNG", "img/a.png"}},
        SearchCase{"ByteOrderPutsCapitalsFirst",
                   "img",
                   "*",
                   0,
                   {"img/C.txt", "img/a.png", "img/b.PNG", "img/noext", sj("img/表.png")}},
        SearchCase{"IgnoreCaseOrder",
                   "img",
                   "*",
                   kFileSearchIgnoreCase,
                   {"img/a.png", "img/b.PNG", "img/C.txt", "img/noext", sj("img/表.png")}},
        SearchCase{"Recursive",
                   "img",
                   "*.png",
                   kFileSearchRecursive,
                   {"img/a.png", "img/b.PNG", "img/sub/a.png", "img/sub/d.png", sj("img/表.png")}},
        // Without a wildcard the search does not go into sub-folders (img/sub/a.png exists).
        SearchCase{"NoWildcardNoRecursion", "img", "A.PNG", kFileSearchRecursive, {"img/a.png"}},
        SearchCase{"BackslashFolder", "img\\", "d*", kFileSearchRecursive, {"img\\sub\\d.png"}},
        SearchCase{
            "FolderCaseAsGiven", "IMG", "?.png", 0, {"IMG/a.png", "IMG/b.PNG", sj("IMG/表.png")}},
        SearchCase{"EmptyFolderIsCurrent", "", "*.png", 0, {"./top.png"}},
        SearchCase{"PatternWithSubFolder", "img", "sub/*.png", 0, {"img/a.png", "img/d.png"}},
        SearchCase{"FolderNamingAFile", "img/a.png", "*", kFileSearchRecursive, {"img/a.png"}},
        SearchCase{"FileWithTrailingSeparator", "img\\a.png\\", "*", 0, {"img\\a.png\\"}},
        SearchCase{"MissingFolder", "nowhere", "*", kFileSearchRecursive, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The engine tested a copy of at most 255 bytes of the folder: longer folders are cut for that
// test only.
TEST_F(FileSearchTest, FolderFileTestLooksAtTheFirst255Bytes) {
  // The file name is exactly 255 bytes, and the searched folder is that name plus "/more"; only
  // those first 255 bytes are tested, they name a file, so the whole folder string comes back as
  // the single result.
  const std::string file = "d/" + std::string(253, 'x');
  ASSERT_EQ(file.size(), 255u);
  dir.write(file, "x");
  const std::string folder = file + "/more";
  EXPECT_EQ(searchFiles(folder, "*", 0), Names{folder});
}

// The flag value 8 appends to the current list instead of replacing it, so %r gets the new total,
// 4, not the 1 file found; a later call with 0 replaces the list again.
TEST_F(FileSearchTest, SetFileListReplacesOrAppendsAndGetFileListReads) {
  run("setFileList", "\"img\", \"*.png\", 0, %r");
  EXPECT_EQ(r(), 3);
  run("setFileList", "\"\", \"top.png\", 8, %r");
  EXPECT_EQ(r(), 4);
  EXPECT_EQ(fileNameList(), (Names{"img/a.png", "img/b.PNG", sj("img/表.png"), "./top.png"}));
  // Indexes count from 0, so 3 reads the fourth entry, the appended ./top.png.
  run("getFileList", "$s, 3");
  EXPECT_EQ(s(), "./top.png");
  run("getFileList", "$s, 1");
  EXPECT_EQ(s(), "img/b.PNG");
  run("setFileList", "\"img\", \"*.txt\", 0, %r");
  EXPECT_EQ(r(), 1);
  EXPECT_EQ(fileNameList(), Names{"img/C.txt"});
  EXPECT_TRUE(reports().empty());
}

// After a search finds 3 files, index 3 and index -1 are both out of range, and each reports
// without writing $s.
TEST_F(FileSearchTest, FileListErrors) {
  run("setFileList", "\"img\", \"*.png\", 0, %r");
  declareStringVariable("s") = "old";
  run("getFileList", "$s, 3");
  run("getFileList", "$s, -1");
  run("getFileList", "$nosuch, 0");
  run("setFileList", "\"img\", \"*\", 0, %nosuch");
  // Only three arguments, so the count check fails; like the bad variable above, it leaves the
  // 3-entry list from the first search.
  run("setFileList", "\"img\", \"*\", %r");
  EXPECT_EQ(reports(), (Names{report("リストの範囲を超えています", "getFileList"),
                              report("リストの範囲を超えています", "getFileList"),
                              report("文字列変数が不正です", "getFileList"),
                              report("数値変数が不正です", "setFileList"),
                              report("引数の数が不正です", "setFileList")}));
  EXPECT_EQ(s(), "old");
  EXPECT_EQ(fileNameList().size(), 3u);
}

// The VM form returns a table instead of storing a list: the log shows the opening brace, then
// each value followed by its key, starting from 1, here in descending order.
TEST_F(FileSearchTest, VmGetFileListReturnsAListFromKeyOne) {
  test::VmHostApi vm;
  vm.call("getFileList", {vm.text("img"), vm.text("*.png"), vm.number(kFileSearchDescending)});
  EXPECT_EQ(vm.log, (Names{"{", "'" + sj("img/表.png") + "'", "[1]", "'img/b.PNG'", "[2]",
                           "'img/a.png'", "[3]"}));
  vm.call("getFileList", {vm.text("nowhere"), vm.text("*"), vm.number(0)});
  EXPECT_EQ(vm.log, Names{"{"});        // an empty list
  EXPECT_TRUE(fileNameList().empty());  // the native list is not touched
}

TEST_F(FileCommandsTest, VmFormsReturnTheirResults) {
  dir.write("here.txt", "x");
  test::VmHostApi vm;
  vm.call("existFile", {vm.text("HERE.TXT")});
  EXPECT_EQ(vm.log, Names{"1"});
  vm.call("getExtensionName", {vm.text("a/b.c")});
  EXPECT_EQ(vm.log, Names{"'.c'"});
}

}  // namespace
}  // namespace tsumugi
