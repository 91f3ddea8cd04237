// The tsumugi executable: options, the game folder, the headless seams, then the engine.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/convert/convert.h"
#include "core/lang/interpreter.h"
#include "core/runtime/program_args.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/headless_window.h"
#include "platform/input_script.h"
#include "platform/process.h"
#include "platform/ui.h"
#include "render/frame_capture.h"
#include "shell/engine_modules.h"

namespace {

// Printed to standard output by --help, and appended after the message of every usage error on
// standard error.
constexpr char kUsage[] =
    "usage: tsumugi [OPTIONS] [GAME_DIR] [-- ARGS...]\n"
    "Runs the story in GAME_DIR (default: the current folder).\n"
    "\n"
    "  --headless     no window and no audio device; virtual clock; message boxes are\n"
    "                 written to standard error and answered from the input script\n"
    "                 (or with their default button)\n"
    "  --input FILE   input script for headless runs (see README)\n"
    "  --capture DIR  save presented frames as PNG files in DIR (see README)\n"
    "  --capture-at MS[,MS...]\n"
    "                 with --capture: only the first frame presented at or after\n"
    "                 each of these times (milliseconds of the engine's clock)\n"
    "  --help         this text\n"
    "\n"
    "Arguments after \"--\" reach the story through getArg 1, 2, ...\n";

// The parsed command line; gameDir stays "." when no folder is named, and storyArgs holds
// everything after "--" in order.
struct Options {
  bool headless = false;
  std::string inputFile;
  std::string captureFolder;
  std::vector<uint32_t> captureTimes;
  std::string gameDir = ".";
  std::vector<std::string> storyArgs;
};

// 0 ok, 1 usage error, 2 help shown.
int parseOptions(int argc, char** argv, Options& o) {
  // Only one folder may be named: a second bare argument is rejected as unexpected.
  bool haveDir = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") {
      // Everything after "--" goes to the story unparsed, even arguments that look like options.
      for (++i; i < argc; ++i) o.storyArgs.push_back(argv[i]);
      break;
    }
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 2;
    }
    if (a == "--headless") {
      o.headless = true;
    } else if (a == "--input" && i + 1 < argc) {
      o.inputFile = argv[++i];
    } else if (a == "--capture" && i + 1 < argc) {
      o.captureFolder = argv[++i];
    } else if (a == "--capture-at" && i + 1 < argc) {
      std::string list = argv[++i];
      // Looping while at <= size makes an empty list or a trailing comma produce an empty item,
      // which is rejected; "100,200" yields 100 then 200, after which at is 8 and the loop ends.
      for (size_t at = 0; at <= list.size();) {
        const size_t comma = std::min(list.find(',', at), list.size());
        const std::string item = list.substr(at, comma - at);
        char* end = nullptr;
        const unsigned long long t = std::strtoull(item.c_str(), &end, 10);
        // An item is refused when it is empty, when strtoull stops before its end, or when its
        // value exceeds 32 bits.
        if (item.empty() || *end != '\0' || t > 0xFFFFFFFFull) {
          std::fprintf(stderr, "tsumugi: bad --capture-at time \"%s\"\n%s", item.c_str(), kUsage);
          return 1;
        }
        o.captureTimes.push_back(static_cast<uint32_t>(t));
        at = comma + 1;
      }
    } else if (a.rfind("--", 0) == 0 || haveDir) {
      std::fprintf(stderr, "tsumugi: unexpected argument \"%s\"\n%s", a.c_str(), kUsage);
      return 1;
    } else {
      o.gameDir = a;
      haveDir = true;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tsumugi;
  Options options;
  // Help (2) exits with 0; a usage error (1) exits with 2, the same code as the startup failures
  // below, leaving 1 for the engine's result.
  if (int rc = parseOptions(argc, argv, options)) return rc == 2 ? 0 : 2;

  InputScript input;
  if (!options.inputFile.empty()) {
    std::string text;
    std::string error;
    if (!fs::readFile(utf8ToSjis(options.inputFile), text)) {
      std::fprintf(stderr, "tsumugi: cannot read input script %s: %s\n", options.inputFile.c_str(),
                   std::strerror(errno));
      return 2;
    }
    if (!parseInputScript(text, input, error)) {
      std::fprintf(stderr, "tsumugi: %s: %s\n", options.inputFile.c_str(), error.c_str());
      return 2;
    }
  }

  // A relative capture folder is taken from where tsumugi was started.
  if (!options.captureFolder.empty()) {
    std::string folder = utf8ToSjis(options.captureFolder);
    // This must run before the chdir below, while fs::currentFolder() still names the folder
    // tsumugi was started in.
    if (folder[0] != '/') folder = fs::currentFolder() + folder;
    setFrameCapture({folder, options.captureTimes});
  }

  // The game folder becomes the current folder; every engine path is relative to it.
  if (::chdir(options.gameDir.c_str()) != 0) {
    std::fprintf(stderr, "tsumugi: cannot enter game folder %s: %s\n", options.gameDir.c_str(),
                 std::strerror(errno));
    return 2;
  }

  // argv[0] is argument 0, so the story's own arguments start at 1.
  std::vector<std::string> args{utf8ToSjis(argv[0])};
  for (const std::string& a : options.storyArgs) args.push_back(utf8ToSjis(a));
  setProgramArguments(std::move(args));

  // These objects live in main's scope so the pointers handed to the set* seams stay valid for the
  // whole of runEngine.
  VirtualClock virtualClock;
  ScriptedMessageBoxSink scriptedBoxes(&std::cerr);
  MemoryClipboard memoryClipboard;
  std::unique_ptr<HeadlessWindowSystem> headlessWindow;
  if (options.headless) {
    setClock(&virtualClock);
    headlessWindow = std::make_unique<HeadlessWindowSystem>(input);
    setWindowSystem(headlessWindow.get());
    setClipboardBackend(&memoryClipboard);
    // Scripted answers are queued in the order the input script lists them.
    for (MessageBoxAnswer a : input.boxAnswers) scriptedBoxes.queueAnswer(a);
    for (ListDialogChoice c : input.listChoices) scriptedBoxes.queueListChoice(c);
    setMessageBoxSink(&scriptedBoxes);
    process::shellExecuteDefaults().dryRun = true;  // nothing is opened on the host
  } else {
    setMessageBoxSink(sdlMessageBoxSink());
  }

  installEngineModules();
  int ok = runEngine();
  // Each seam is set back to null after the engine returns, before the objects it pointed at go
  // out of scope.
  setMessageBoxSink(nullptr);
  setWindowSystem(nullptr);
  setClipboardBackend(nullptr);
  setClock(nullptr);
  return ok ? 0 : 1;
}
