// Starting programs and handing documents to the opener, with recorder scripts as the children.
#include "platform/process.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tsumugi::process {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// --- Command-line splitting --------------------------------------------------------------------

struct SplitCase {
  // Test name, printed by PrintTo and used as the suffix of the instantiated test.
  const char* name;
  const char* line;
  // Expected arguments in order; an empty vector means no argument at all, which is not the same
  // as one empty argument as in EmptyQuotes.
  std::vector<std::string> args;
};
// Lets gtest name a failing case instead of dumping the struct's raw bytes.
void PrintTo(const SplitCase& c, std::ostream* out) {
  *out << c.name;
}

class SplitCommandLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, MatchesTheWindowsRuntime) {
  EXPECT_EQ(splitCommandLine(GetParam().line), GetParam().args) << "line: " << GetParam().line;
}

// Each name becomes a test suffix through the lambda, so names must be unique identifiers. Trace
// of DoubledQuoteInsideQuotes: a is plain, the first quote opens quoting, b is taken, then a
// doubled quote inside quotes gives one literal quote and quoting goes on, so " c d" stays in the
// same argument: ab" c d.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitCommandLineTest,
    ::testing::Values(
        SplitCase{"Empty", "", {}}, SplitCase{"Blanks", " \t ", {}},
        SplitCase{"TwoWords", "a b", {"a", "b"}},
        SplitCase{"RunsOfBlanks", "  a \t b  ", {"a", "b"}},
        SplitCase{"QuotedBlank", R"("a b" c)", {"a b", "c"}},
        SplitCase{"EmptyQuotes", R"("")", {""}},
        SplitCase{"EmptyBetween", R"(a "" b)", {"a", "", "b"}},
        SplitCase{"QuotesInsideArgument", R"(x"a b"y)", {"xa by"}},
        SplitCase{"UnclosedQuote", R"("a b)", {"a b"}},  // runs to the end
        SplitCase{"PlainBackslashes", R"(C:\dir\file.txt)", {R"(C:\dir\file.txt)"}},
        SplitCase{"OneBackslashQuote", R"(a\"b)", {R"(a"b)"}},          // literal quote
        SplitCase{"TwoBackslashesQuote", R"(a\\"b c")", {R"(a\b c)"}},  // one "\", quote acts
        SplitCase{"ThreeBackslashesQuote", R"(a\\\"b)", {R"(a\"b)"}},   // "\" and a quote
        SplitCase{"QuotedTrailingBackslash", R"("dir\\" next)", {R"(dir\)", "next"}},
        SplitCase{"DoubledQuoteInsideQuotes", R"(a"b"" c d)", {R"(ab" c d)"}},
        SplitCase{"Utf8", "日本 \"語 です\"", {"日本", "語 です"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Spawning ----------------------------------------------------------------------------------

struct Children {
  // Counts every state other than Z, sleeping included, so it only reaches zero once each child
  // has exited.
  int running = 0;
  int zombies = 0;  // exited and not reaped
};

// The children of this process, from /proc.
Children children() {
  Children result;
  // Compared as text with the parent-pid field of each stat line.
  const std::string self = std::to_string(::getpid());
  DIR* proc = ::opendir("/proc");
  // Without /proc both counts stay zero.
  if (!proc) return result;
  // Entries with no readable stat file, such as non-process names or a process that exited after
  // readdir, are skipped by the check below.
  while (dirent* e = ::readdir(proc)) {
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string text;
    if (!stat || !std::getline(stat, text)) continue;
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    // After the last ')' come the state letter and then the parent pid, read as the first two
    // words.
    std::istringstream rest(text.substr(close + 1));
    std::string state, parent;
    rest >> state >> parent;
    if (parent != self) continue;
    ++(state == "Z" ? result.zombies : result.running);
  }
  ::closedir(proc);
  return result;
}

class ProcessTest : public ::testing::Test {
 protected:
  // mkdtemp rewrites the XXXXXX in place, which is why it gets pattern.data() and dir_ is only set
  // afterwards.
  void SetUp() override {
    // A space and a ";" in the folder name: paths must reach the system untouched.
    std::string pattern = (stdfs::temp_directory_path() / "tsumugi process;XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    record_ = dir_ / "record.txt";
    recorder_ = dir_ / "recorder";
    // Writes argv[0] and each argument on a line of its own, then renames the file into place so
    // the test never reads it half-written.
    std::string script = R"(#!/bin/sh
out='RECORD'
{ printf '%s\n' "$0"; for a in "$@"; do printf '%s\n' "$a"; done; } > "$out.tmp" && mv "$out.tmp" "$out"
)";
    // The six letters of RECORD are replaced by the path, which sits inside single quotes in the
    // script and so needs no further escaping unless it holds a single quote.
    script.replace(script.find("RECORD"), 6, record_.string());
    // Mode 0755 lets the script be started directly through its #! line.
    writeFile(recorder_, script, 0755);
  }

  // The error_code overload keeps a failed removal from throwing during TearDown.
  void TearDown() override {
    std::error_code ignored;
    stdfs::remove_all(dir_, ignored);
  }

  // The ofstream temporary is closed at the end of its statement, so the content is flushed before
  // chmod runs.
  static void writeFile(const stdfs::path& path, const std::string& content, mode_t mode) {
    std::ofstream(path, std::ios::binary) << content;
    // An ASSERT in a void helper returns only from the helper; the calling test goes on.
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  }

  // The lines the recorder wrote: argv[0], then the arguments. Empty when it never ran.
  std::vector<std::string> waitForRecord() {
    // Polls at most 500 times at 10 ms, about 5 s; since the script renames into place, existence
    // means the file is complete.
    for (int i = 0; i < 500 && !stdfs::exists(record_); ++i) std::this_thread::sleep_for(10ms);
    std::vector<std::string> lines;
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  stdfs::path dir_;
  stdfs::path record_;
  stdfs::path recorder_;
};

TEST_F(ProcessTest, StartsProgramWithSplitArguments) {
  // A return above 32 counts as success, as with the Windows codes this module reports.
  EXPECT_GT(shellExecute(recorder_.string(), R"(one "two three" "" C:\x)"), 32);
  // argv[0] is the recorder's full path, the empty quotes give an empty argument and the backslash
  // is kept as it is.
  const std::vector<std::string> expected = {recorder_.string(), "one", "two three", "", R"(C:\x)"};
  EXPECT_EQ(waitForRecord(), expected);
}

TEST_F(ProcessTest, ParametersNeverReachAShell) {
  const stdfs::path victim = dir_ / "victim";
  writeFile(victim, "", 0644);
  const std::string parameters = "x; rm \"" + victim.string() + "\" && echo $(id) `id` | cat > \"" +
                                 (dir_ / "out").string() + "\" *";
  // Had a shell seen these parameters, rm would delete victim and the redirection would create
  // out; the last two checks catch either.
  EXPECT_GT(shellExecute(recorder_.string(), parameters), 32);
  const std::vector<std::string> record = waitForRecord();
  ASSERT_FALSE(record.empty());
  // Drops argv[0], the recorder's own path.
  const std::vector<std::string> args(record.begin() + 1, record.end());
  // Only blanks split words, so "x;" stays whole, the quotes around the victim path are removed,
  // and $(id), `id` and * come through unexpanded.
  const std::vector<std::string> expected = {
      "x;",  "rm", victim.string(),         "&&", "echo", "$(id)", "`id`", "|",
      "cat", ">",  (dir_ / "out").string(), "*"};
  EXPECT_EQ(args, expected);
  EXPECT_TRUE(stdfs::exists(victim));
  EXPECT_FALSE(stdfs::exists(dir_ / "out"));
}

TEST_F(ProcessTest, ChildrenAreReaped) {
  // Three children, each of which writes the record and exits.
  for (int i = 0; i < 3; ++i) EXPECT_GT(shellExecute(recorder_.string(), "x"), 32);
  // Wait until every child has exited; a zombie is then one nobody reaped.
  Children now = children();
  // Polls up to about 5 s while any child still runs or stays unreaped.
  for (int i = 0; i < 500 && (now.running > 0 || now.zombies > 0); ++i) {
    std::this_thread::sleep_for(10ms);
    now = children();
  }
  EXPECT_EQ(now.running, 0);
  EXPECT_EQ(now.zombies, 0);
}

TEST_F(ProcessTest, FailuresGiveWindowsCodes) {
  const stdfs::path badImage = dir_ / "bad_image";
  // A valid ELF magic followed by junk, so the system finds an executable header it cannot load.
  writeFile(badImage,
            std::string("\x7f"
                        "ELF") +
                "not really a program",
            0755);
  const stdfs::path noInterpreter = dir_ / "no_interpreter";
  // A #! line naming an interpreter that does not exist.
  writeFile(noInterpreter, "#!" + (dir_ / "missing_shell").string() + "\n", 0755);
  struct Case {
    std::string file;
    int code;
  };
  const Case cases[] = {
      {"", kFileNotFound},
      {(dir_ / "missing.exe").string(), kFileNotFound},
      {(dir_ / "missing_folder" / "missing.exe").string(), kPathNotFound},
      {(record_ / "below_a_file").string(), kPathNotFound},  // a file used as a folder
      {badImage.string(), kBadFormat},
      {noInterpreter.string(), kFileNotFound},  // the system reports the missing interpreter
      {"gopher://example.invalid/", kNoAssociation},
  };
  // Each case runs with empty parameters and default options.
  for (const Case& c : cases) EXPECT_EQ(shellExecute(c.file, "", {}), c.code) << c.file;
}

// Addresses and documents go to the opener as its one argument; a test opener records it.
TEST_F(ProcessTest, AddressesAndDocumentsGoToTheOpener) {
  const stdfs::path document = dir_ / "readme.txt";
  writeFile(document, "text", 0644);
  // Marked executable as everything is on FAT or NTFS, but no program.
  const stdfs::path markedDocument = dir_ / "notes.txt";
  writeFile(markedDocument, "text", 0755);
  // The recorder is given as the opener, so its record shows exactly what the opener was handed.
  const ShellExecuteOptions options{recorder_.string()};
  for (const std::string& target :
       std::vector<std::string>{"https://example.invalid/a?b=c&d", "HTTP://example.invalid/",
                                "mailto:someone@example.invalid", document.string(),
                                markedDocument.string(), dir_.string()}) {
    // Removing the record each round makes waitForRecord wait for this target's run instead of
    // reading the previous one.
    stdfs::remove(record_);
    // The parameters are not passed on; the expected record holds only the target.
    EXPECT_GT(shellExecute(target, "ignored parameters", options), 32) << target;
    const std::vector<std::string> expected = {recorder_.string(), target};
    EXPECT_EQ(waitForRecord(), expected) << target;
  }
}

// Headless runs: the file is examined as usual, nothing is started or opened.
TEST_F(ProcessTest, DryRunStartsNothing) {
  const stdfs::path document = dir_ / "readme.txt";
  writeFile(document, "text", 0644);
  ShellExecuteOptions options{recorder_.string()};
  options.dryRun = true;
  for (const std::string& target :
       {recorder_.string(), document.string(), std::string("https://example.invalid/")}) {
    // A dry run reports success for a program, a document and an address alike.
    EXPECT_EQ(shellExecute(target, "x", options), kShellExecuteOk) << target;
  }
  // Errors found while examining the file are still reported in a dry run.
  EXPECT_EQ(shellExecute((dir_ / "missing.txt").string(), "", options), kFileNotFound);
  EXPECT_EQ(shellExecute("gopher://example.invalid/", "", options), kNoAssociation);
  // Gives any child that was started anyway time to write the record before the check.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(stdfs::exists(record_));
}

TEST_F(ProcessTest, DashNamedDocumentIsNotAnOption) {
  // The relative name -help is resolved against the working directory, so it is switched to dir_
  // and saved for restoring.
  const stdfs::path saved = stdfs::current_path();
  stdfs::current_path(dir_);
  writeFile(dir_ / "-help", "text", 0644);
  EXPECT_GT(shellExecute("-help", "", ShellExecuteOptions{recorder_.string()}), 32);
  // Restored before the record is read and before TearDown removes dir_.
  stdfs::current_path(saved);
  // The ./ prefix keeps the opener from reading -help as one of its options.
  const std::vector<std::string> expected = {recorder_.string(), "./-help"};
  EXPECT_EQ(waitForRecord(), expected);
}

TEST_F(ProcessTest, MissingOpenerMeansNoAssociation) {
  // An opener path that does not exist.
  const ShellExecuteOptions options{(dir_ / "no_such_opener").string()};
  EXPECT_EQ(shellExecute("https://example.invalid/", "", options), kNoAssociation);
  // A bare command name for which no such command exists.
  const ShellExecuteOptions unknownCommand{"tsumugi-no-such-opener-command"};
  EXPECT_EQ(shellExecute("https://example.invalid/", "", unknownCommand), kNoAssociation);
}

}  // namespace
}  // namespace tsumugi::process
