// The system, dialog and timing commands: console output and input, error reports, message boxes
// answered by the scripted sink, local time and weekdays, timers on a virtual clock across the
// 32-bit wrap, sleep, the command line, downloads from a server on 127.0.0.1, the opener, the
// clipboard, and extension libraries (the system's zlib).
#include "core/builtins/system_commands.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/convert/convert.h"
#include "core/lang/interpreter.h"
#include "core/lang/variables.h"
#include "core/runtime/commands.h"
#include "core/runtime/host_api.h"
#include "core/runtime/program_args.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "support/command_helpers.h"
#include "support/local_http_server.h"
#include "support/test_support.h"
#include "support/vm_host_api.h"

namespace tsumugi {
namespace {

using test::sj;
using Names = std::vector<std::string>;
namespace stdfs = std::filesystem;

// The fixture presets r to -1 and s to "old" so tests can see when a command leaves its target
// untouched. It also installs a virtual clock and an in-memory clipboard in place of the real
// ones.
class SystemCommandsTest : public test::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    declareIntVariable("r") = -1;
    declareStringVariable("s") = "old";
    setClock(&clock);
    setClipboardBackend(&clipboardMemory);
  }
  void TearDown() override {
    // Extensions are released first, while the test's backends are still installed. The other
    // global state is then reset so that no test sees another's program arguments or opener
    // settings.
    releaseExtensions();
    setClipboardBackend(nullptr);
    setClock(nullptr);
    setProgramArguments({});
    process::shellExecuteDefaults() = process::ShellExecuteOptions();
    CommandTest::TearDown();
  }

  static int32_t r() { return *findIntVariable("r"); }
  static const std::string& s() { return *findStringVariable("s"); }

  // The virtual clock starts at 1000 ms; GetLocalTime and the timer tests count from there.
  VirtualClock clock{1000};
  MemoryClipboard clipboardMemory;
};

// --- console, print, error -----------------------------------------------------------------------

TEST_F(SystemCommandsTest, PrintWritesValuesWithNothingBetween) {
  declareStringVariable("s") = sj("名前");
  // The values are joined with no separators: 1.5 prints as written, 2 * 3 is evaluated to 6, and
  // both the empty string and the empty print add nothing.
  run("print", "\"a\", 1.5, 3, $s, 2 * 3, \"\"");
  run("print", "");
  EXPECT_EQ(io.console.output(), "a1.53" + sj("名前") + "6");
  io.console.clear();
  test::VmHostApi vm;
  // From the VM, print writes to the console in the same way and returns nothing, so the log stays
  // empty.
  vm.call("print", {vm.number(-0.25), vm.text("x"), vm.number(7)});
  EXPECT_EQ(io.console.output(), "-0.25x7");
  EXPECT_TRUE(vm.log.empty());
}

TEST_F(SystemCommandsTest, ConsoleCloseAsksForAKeyAndReadsALine) {
  // Two lines are queued so the test can show how many of them console 0 consumes.
  io.console.setInput("typed\nnext\n");
  // console 1 prints nothing.
  run("console", "1");
  EXPECT_EQ(io.console.output(), "");
  // console 0 prints a prompt and waits for a key by reading one line.
  run("console", "0");
  EXPECT_EQ(io.console.output(), sj("続行するには何かキーを押してください . . ."));
  std::string left;
  ASSERT_TRUE(io.console.readLine(left));
  EXPECT_EQ(left, "next");  // exactly one line was taken
  run("console", "");
  EXPECT_EQ(reports(), Names{report("引数の数が不正です", "console")});
}

TEST_F(SystemCommandsTest, ErrorShowsOrPrints) {
  // With one argument the text goes to a message box, which counts as a report. With 0 as the
  // second argument the text and location go to the console, each followed by a newline. With 2
  // the text goes to a box again.
  run("error", sj("\"見せる\""));
  run("error", "\"printed\", 0");
  // A number is printed as written, 12.5.
  run("error", "12.5, 0");
  run("error", "\"shown\", 2");
  EXPECT_EQ(reports(), (Names{report("見せる", "error"), "shown\r\nscript/0.txt[1] error"}));
  EXPECT_EQ(io.console.output(),
            "printed\r\nscript/0.txt[1] error\n12.5\r\nscript/0.txt[1] error\n");
  // Clearing the shown boxes empties reports(), so the next check sees only the two argument-count
  // errors.
  io.boxes.clear();
  run("error", "");
  run("error", "\"a\", 0, 1");
  EXPECT_EQ(reports(),
            (Names{report("引数の数が不正です", "error"), report("引数の数が不正です", "error")}));
}

// --- Message boxes -------------------------------------------------------------------------------

TEST_F(SystemCommandsTest, ConfirmAsksYesOrNo) {
  // Answers are used in queue order, so the first box gets No and stores 0.
  io.boxes.queueAnswer(MessageBoxAnswer::No);
  io.boxes.queueAnswer(MessageBoxAnswer::Yes);
  run("confirm", sj("\"保存しますか\", %r"));
  EXPECT_EQ(r(), 0);
  run("confirm", "\"again\", %r");
  EXPECT_EQ(r(), 1);
  // With the queue empty, the box returns its default button.
  run("confirm", "\"default\", %r");  // nothing queued: the default button, Yes
  EXPECT_EQ(r(), 1);
  ASSERT_EQ(io.boxes.shown().size(), 3u);
  const MessageBoxRequest& box = io.boxes.shown()[0];
  EXPECT_EQ(box.caption, "Confirm");
  EXPECT_EQ(box.text, sj("保存しますか"));
  EXPECT_EQ(box.buttons, MessageBoxButtons::YesNo);
  EXPECT_EQ(box.icon, MessageBoxIcon::Question);
  EXPECT_TRUE(box.topmost);

  io.boxes.clear();
  declareIntVariable("r") = -1;
  // An unknown result variable and a missing one both report, and r keeps its -1.
  run("confirm", "\"text\", %nosuch");
  run("confirm", "\"text\"");
  EXPECT_EQ(reports(), (Names{report("第二引数の数値変数が不正です", "confirm"),
                              report("引数の数が不正です", "confirm")}));
  EXPECT_EQ(r(), -1);
}

TEST_F(SystemCommandsTest, InformShowsAnInformationBox) {
  run("inform", "\"done\"");
  ASSERT_EQ(io.boxes.shown().size(), 1u);
  const MessageBoxRequest& box = io.boxes.shown()[0];
  EXPECT_EQ(box.caption, "Information");
  EXPECT_EQ(box.text, "done");
  EXPECT_EQ(box.buttons, MessageBoxButtons::Ok);
  EXPECT_EQ(box.icon, MessageBoxIcon::Information);
  EXPECT_TRUE(box.topmost);
}

// Numbers in box text are formatted as print formats them: 2.5 and -7.
TEST_F(SystemCommandsTest, BoxesShowNumbersAsPrintDoes) {
  run("inform", "2.5");
  run("confirm", "-7, %r");
  ASSERT_EQ(io.boxes.shown().size(), 2u);
  EXPECT_EQ(io.boxes.shown()[0].text, "2.5");
  EXPECT_EQ(io.boxes.shown()[1].text, "-7");
}

// --- Local time and weekdays ---------------------------------------------------------------------

// The virtual clock's calendar starts at 2001-01-01 00:00:00.000; 33 days, 4 h, 5 min, 6.789 s on.
TEST_F(SystemCommandsTest, GetLocalTimeStoresSixValuesOrReturnsAList) {
  for (const char* name : {"y", "mo", "d", "h", "mi", "se"}) declareIntVariable(name) = -1;
  // ((33 × 24 + 4) × 60 + 5) × 60000 + 6789 ms. From January 1, 33 days on is February 3; the time
  // is 04:05:06 and the 789 ms is dropped.
  clock.advance(((33 * 24 + 4) * 60 + 5) * 60000u + 6789);
  run("getLocalTime", "%y, %mo, %d, %h, %mi, %se");
  test::VmHostApi vm;
  // From the VM, getLocalTime returns a table that the log shows as "{" followed by each value and
  // its key 1 to 6.
  vm.call("getLocalTime", {});
  const std::vector<int32_t> expected = {2001, 2, 3, 4, 5, 6};
  std::vector<int32_t> stored;
  for (const char* name : {"y", "mo", "d", "h", "mi", "se"})
    stored.push_back(*findIntVariable(name));
  EXPECT_EQ(stored, expected);
  Names list = {"{"};
  for (size_t k = 0; k < 6; ++k) {
    list.push_back(std::to_string(expected[k]));
    list.push_back("[" + std::to_string(k + 1) + "]");
  }
  EXPECT_EQ(vm.log, list);
  // Five targets instead of six is an argument-count error.
  run("getLocalTime", "%y, %mo, %d, %h, %mi");
  EXPECT_EQ(reports(), Names{report("引数の数が不正です", "getLocalTime")});
}

// 0 is Sunday, since 2000-01-01 was a Saturday and gives 6. Dates outside the normal ranges roll
// over. 2023-13-1 is 2024-01-01, a Monday. 2024-3-0 is February 29, a Thursday. 2024-0-1 is
// 2023-12-01, a Friday.
TEST_F(SystemCommandsTest, GetWeek) {
  struct {
    const char* date;
    int32_t weekday;
  } cases[] = {
      {"2000, 1, 1", 6},  {"1970, 1, 1", 4},  {"1969, 12, 31", 3},
      {"2024, 2, 29", 4}, {"2038, 1, 19", 2}, {"1, 1, 1", 1},
      {"1600, 3, 1", 3},  {"2023, 13, 1", 1},  // month 13 is January of the next year
      {"2024, 3, 0", 4},                       // day 0 is the last day of the month before
      {"2024, 0, 1", 5},  // month 0 is December of the year before (2023-12-01)
  };
  for (const auto& c : cases) {
    run("getWeek", std::string(c.date) + ", %r");
    EXPECT_EQ(r(), c.weekday) << c.date;
  }
  EXPECT_TRUE(reports().empty());
}

// --- Timers and sleep ----------------------------------------------------------------------------

TEST_F(SystemCommandsTest, TimersCountAcrossTheClockWrap) {
  // The clock starts 256 ms before the 32-bit wrap.
  VirtualClock nearWrap(0xFFFFFF00u);
  setClock(&nearWrap);
  interp().startTime = timeGetTime();
  // Adding 256 + 5500 wraps the clock to 5500. getTimer computes now - start modulo 2^32 = 5756.
  nearWrap.advance(0x100 + 5500);  // past 2^32
  run("getTimer", "%r");
  EXPECT_EQ(r(), 0x100 + 5500);
  run("timeGetTime", "%r");
  EXPECT_EQ(r(), 5500);
  run("getStartTime", "%r");
  // A start of 0xFFFFFF00 read as a signed 32-bit value is -256.
  EXPECT_EQ(r(), -256);
  run("getTotalTime", "%r");  // whole seconds of this run (no settings file yet)
  // 5756 ms gives 5 whole seconds.
  EXPECT_EQ(r(), 5);
}

TEST_F(SystemCommandsTest, SleepWaitsOnTheClock) {
  // sleep advances the virtual clock by exactly the time asked, and the run's exit flag stays
  // unset.
  const uint32_t start = clock.now();
  run("sleep", "250");
  EXPECT_EQ(clock.now() - start, 250u);
  run("sleep", "-40");  // a negative time waits not at all
  EXPECT_EQ(clock.now() - start, 250u);
  EXPECT_EQ(interp().exitFlag, 0);
}

// --- Command line, existFile2, getWin64 ----------------------------------------------------------

TEST_F(SystemCommandsTest, GetArgGivesArgumentsOrEmptyText) {
  // Index 0 is the program path. Indexes past the end, below zero or very large give empty text
  // and no report.
  setProgramArguments({"/path/tsumugi", "one", sj("二")});
  struct {
    int32_t index;
    std::string expected;
  } cases[] = {{0, "/path/tsumugi"}, {1, "one"}, {2, sj("二")}, {3, ""}, {-1, ""}, {1 << 30, ""}};
  for (const auto& c : cases) {
    declareStringVariable("s") = "old";
    run("getArg", std::to_string(c.index) + ", $s");
    EXPECT_EQ(s(), c.expected) << c.index;
  }
  EXPECT_TRUE(reports().empty());
}

TEST_F(SystemCommandsTest, ExistFile2AndGetWin64) {
  // The script path uses backslashes and a different case, yet it finds Sub/File.txt. A folder
  // name gives 0.
  dir.write("Sub/File.txt", "x");
  run("existFile2", "\"sub\\file.txt\", %r");
  EXPECT_EQ(r(), 1);
  run("existFile2", "\"sub\", %r");
  EXPECT_EQ(r(), 0);
  run("getWin64", "%r");
  EXPECT_EQ(r(), 0);
}

// --- Network -------------------------------------------------------------------------------------

class DownloadTest : public SystemCommandsTest {
 protected:
  static void SetUpTestSuite() {
    ::setenv("no_proxy", "127.0.0.1", 1);
    ::setenv("NO_PROXY", "127.0.0.1", 1);
  }
  // Downloads from a server giving `reply` and returns what $s received.
  std::string download(const std::string& reply) {
    // The local server answers with the reply as given.
    test::LocalHttpServer server({reply});
    declareStringVariable("s") = "old";
    run("fileDownload", "\"" + server.url("/news.txt") + "\", $s");
    return s();
  }
};

const std::string kOk = "HTTP/1.1 200 OK\r\nConnection: close\r\n";

TEST_F(DownloadTest, BodyAsText) {
  // Without Content-Length nothing is stored. Bytes beyond the stated length are dropped, and a
  // NUL inside the body ends the stored text at "ab".
  EXPECT_EQ(download(kOk + "Content-Length: 5\r\n\r\nhello"), "hello");
  EXPECT_EQ(download(kOk + "\r\nno length"), "");
  EXPECT_EQ(download(kOk + "Content-Length: 5\r\n\r\nhello world"), "hello");
  EXPECT_EQ(download(kOk + "Content-Length: 5\r\n\r\nab" + std::string(1, '\0') + "cd"), "ab");
  // Only the Content-Length decides, as the engine always did: an error page with one is its body.
  EXPECT_EQ(
      download("HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 4\r\n\r\ngone"),
      "gone");
  EXPECT_TRUE(reports().empty());
}

TEST_F(DownloadTest, ArgumentChecks) {
  // The checks run in argument order. Every call reports, and s keeps "old".
  run("fileDownload", "12, $s");
  run("fileDownload", "\"http://127.0.0.1/\", $nosuch");
  run("fileDownload", "\"http://127.0.0.1/\"");
  run("isNetworkAlive", "%r, %r");
  run("isNetworkAlive", "%nosuch");
  EXPECT_EQ(reports(), (Names{report("第一引数が文字列ではありません", "fileDownload"),
                              report("第二引数の文字列変数が不正です", "fileDownload"),
                              report("引数の数が不正です", "fileDownload"),
                              report("引数の数が不正です", "isNetworkAlive"),
                              report("第一引数の数値変数が不正です", "isNetworkAlive")}));
  EXPECT_EQ(s(), "old");
}

TEST_F(DownloadTest, IsNetworkAliveAnswersNativelyAndToTheVm) {
  run("isNetworkAlive", "%r");
  // The answer depends on the machine's network, so only the range is checked. The VM must return
  // the same value.
  EXPECT_TRUE(r() == 0 || r() == 1);
  test::VmHostApi vm;
  vm.call("isNetworkAlive", {});
  EXPECT_EQ(vm.log, Names{std::to_string(r())});
}

// --- shellExecute --------------------------------------------------------------------------------

class ShellExecuteTest : public SystemCommandsTest {
 protected:
  void SetUp() override {
    SystemCommandsTest::SetUp();
    // The opener is a shell script that writes its arguments, one per line, to a temporary file
    // and then renames it. opened() therefore never reads a half-written record.
    record_ = dir.path() + "/record.txt";
    // The opener: writes its arguments, one per line, and renames the file into place.
    const std::string recorder = dir.path() + "/recorder.sh";
    std::ofstream(recorder) << "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '"
                            << record_ << ".tmp' && mv '" << record_ << ".tmp' '" << record_
                            << "'\n";
    ASSERT_EQ(::chmod(recorder.c_str(), 0755), 0);
    process::shellExecuteDefaults().opener = recorder;
  }

  // What the opener received; empty when it did not run within a few seconds.
  std::string opened() {
    // It waits up to 500 × 10 ms = 5 s for the record, then removes it so the next call waits for
    // a new one.
    for (int i = 0; i < 500 && !stdfs::exists(record_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(record_);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    stdfs::remove(record_);
    return text;
  }

  std::string record_;
};

TEST_F(ShellExecuteTest, DocumentsGoToTheOpenerAsNativePaths) {
  dir.write("Docs/読む.txt", "x");  // names on disk are UTF-8
  // The script path with backslashes and a different case is mapped to the real name on disk. Only
  // that path reaches the opener; the second argument is not passed on.
  run("shellExecute", sj("\"docs\\読む.TXT\", \"ignored\", %r"));
  EXPECT_EQ(r(), process::kShellExecuteOk);
  EXPECT_EQ(opened(), "Docs/読む.txt\n");
}

TEST_F(ShellExecuteTest, AddressesGoUnmapped) {
  // Addresses are passed through as written: case, backslash and query all stay unchanged.
  run("shellExecute", "\"https://example.com/A\\b?q=1\", \"\", %r");
  EXPECT_EQ(r(), process::kShellExecuteOk);
  EXPECT_EQ(opened(), "https://example.com/A\\b?q=1\n");
}

TEST_F(ShellExecuteTest, MissingFileAndHeadlessDryRun) {
  // A missing file returns kFileNotFound without starting the opener.
  run("shellExecute", "\"missing.txt\", \"\", %r");
  EXPECT_EQ(r(), process::kFileNotFound);
  dir.write("doc.txt", "x");
  // With dryRun, existing files and addresses return success without launching anything, but a
  // missing file still fails.
  process::shellExecuteDefaults().dryRun = true;
  declareIntVariable("r") = -1;
  run("shellExecute", "\"doc.txt\", \"\", %r");
  EXPECT_EQ(r(), process::kShellExecuteOk);
  run("shellExecute", "\"http://example.com/\", \"\", %r");
  EXPECT_EQ(r(), process::kShellExecuteOk);
  run("shellExecute", "\"missing.txt\", \"\", %r");
  EXPECT_EQ(r(), process::kFileNotFound);
  // The 200 ms wait gives a stray opener time to write a record before the check that none exists.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(stdfs::exists(record_));  // nothing was opened
}

TEST_F(ShellExecuteTest, ArgumentChecks) {
  run("shellExecute", "\"a\", \"b\"");
  run("shellExecute", "1, \"b\", %r");
  run("shellExecute", "\"a\", 2, %r");
  run("shellExecute", "\"a\", \"b\", %nosuch");
  EXPECT_EQ(reports(), (Names{report("引数の数が不正です", "shellExecute"),
                              report("第一引数が文字列ではありません", "shellExecute"),
                              report("第二引数が文字列ではありません", "shellExecute"),
                              report("第三引数の数値変数が不正です", "shellExecute")}));
  // None of the failing calls stores a result, so r keeps -1.
  EXPECT_EQ(r(), -1);
}

// --- Clipboard -----------------------------------------------------------------------------------

class RefusingClipboard final : public Clipboard {
 public:
  // setText always fails with a fixed message. setClipboard reports that message followed by the
  // script location.
  bool setText(std::string_view, std::string& error) override {
    error = "SDL_Init: No available video device";
    return false;
  }
};

TEST_F(SystemCommandsTest, SetClipboardPutsTheTextThereOrReports) {
  run("setClipboard", sj("\"写す text\""));
  EXPECT_EQ(clipboardMemory.text(), sj("写す text"));
  RefusingClipboard refusing;
  setClipboardBackend(&refusing);
  run("setClipboard", "\"x\"");
  EXPECT_EQ(reports(),
            Names{"SDL_Init: No available video device\r\nscript/0.txt[1] setClipboard"});
}

// --- Extension libraries -------------------------------------------------------------------------

class LibraryTest : public SystemCommandsTest {
 protected:
  // The file the system's zlib was loaded from.
  static std::string zlibPath() {
    // dladdr on the address of zlibVersion names the shared object that defines it. An empty
    // result makes the tests stop at their ASSERT.
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&zlibVersion), &info) || !info.dli_fname) return {};
    return info.dli_fname;
  }
};

TEST_F(LibraryTest, LoadByAbsolutePathAndFreeByTheSameName) {
  const std::string zlib = zlibPath();
  ASSERT_FALSE(zlib.empty());
  // A short absolute path to it (the record holds 31 bytes), whatever the temporary folder is.
  std::string shortDir = "/tmp/tszXXXXXX";
  ASSERT_NE(::mkdtemp(shortDir.data()), nullptr);
  const std::string link = shortDir + "/z.so";
  stdfs::create_symlink(zlib, link);

  run("loadLibrary", "\"" + link + "\"");
  ASSERT_EQ(extensionRecords().size(), 1u);
  EXPECT_EQ(extensionRecords()[0].path, link);
  EXPECT_TRUE(extensionRecords()[0].library.isOpen());
  EXPECT_EQ(extensionRecords()[0].deviceLost, nullptr);  // zlib has neither entry point
  EXPECT_EQ(extensionRecords()[0].deviceReset, nullptr);

  // Names must match the loaded path byte for byte, so the base name frees nothing and reports.
  run("freeLibrary", "\"z.so\"");  // names are compared byte for byte
  EXPECT_EQ(extensionRecords().size(), 1u);
  run("freeLibrary", "\"" + link + "\"");
  EXPECT_TRUE(extensionRecords().empty());
  run("freeLibrary", "\"" + link + "\"");  // already freed
  EXPECT_EQ(reports(),
            (Names{report("z.so は読み込まれていないので解放出来ませんでした", "freeLibrary"),
                   sj(link + " は読み込まれていないので解放出来ませんでした") +
                       "\r\nscript/0.txt[1] freeLibrary"}));
  stdfs::remove_all(shortDir);
}

TEST_F(LibraryTest, ScriptDllNamesAreLookedForInThePluginFolder) {
  const std::string zlib = zlibPath();
  ASSERT_FALSE(zlib.empty());
  stdfs::create_directories(dir.path() + "/plugin");
  stdfs::copy_file(zlib, dir.path() + "/plugin/zlib.so");
  // The script name ZLIB.DLL is found as plugin/zlib.so, but the record keeps the name as written,
  // and freeLibrary matches that name.
  run("loadLibrary", "\"ZLIB.DLL\"");
  ASSERT_EQ(extensionRecords().size(), 1u);
  EXPECT_EQ(extensionRecords()[0].path, "ZLIB.DLL");
  run("freeLibrary", "\"ZLIB.DLL\"");
  EXPECT_TRUE(extensionRecords().empty());
  EXPECT_TRUE(reports().empty());
}

TEST_F(LibraryTest, FailedLoadsKeepARecordThatFreeLibraryRemovesQuietly) {
  dir.write("plugin/broken.so", "not a library");
  // 32 bytes is one more than the 31 allowed.
  const std::string tooLong(32, 'a');
  run("loadLibrary", "\"missing.dll\"");
  run("loadLibrary", "\"broken.dll\"");
  run("loadLibrary", "\"" + tooLong + "\"");
  run("loadLibrary", "");
  EXPECT_EQ(reports(), (Names{report("missing.dll 読み込ませんでした", "loadLibrary"),
                              report("broken.dll 読み込ませんでした", "loadLibrary"),
                              tooLong + report(" のパスが長すぎます(31バイトまで)", "loadLibrary"),
                              report("引数の数が不正です", "loadLibrary")}));
  // The missing and broken libraries each leave a record with no open library. The over-long path
  // and the empty call leave none, so there are two records.
  ASSERT_EQ(extensionRecords().size(), 2u);
  EXPECT_FALSE(extensionRecords()[0].library.isOpen());
  io.boxes.clear();
  // Freeing a failed record removes it with no report; only a name with no record at all reports.
  run("freeLibrary", "\"missing.dll\"");
  run("freeLibrary", "\"broken.dll\"");
  EXPECT_TRUE(reports().empty());
  EXPECT_TRUE(extensionRecords().empty());
  run("freeLibrary", "\"missing.dll\"");
  EXPECT_EQ(reports(), Names{report("missing.dll は読み込まれていないので解放出来ませんでした",
                                    "freeLibrary")});
}

}  // namespace
}  // namespace tsumugi
