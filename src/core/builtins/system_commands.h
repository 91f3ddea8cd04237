// The system, dialog and timing commands: `console`, `print`, `error`, `confirm`, `inform`,
// `getLocalTime`, `getWeek`, `loadLibrary`, `freeLibrary` (core commands) and `isNetworkAlive`,
// `fileDownload`, `shellExecute`, `setClipboard`, `getStartTime`, `getTotalTime`, `getTimer`,
// `timeGetTime`, `sleep`, `existFile2`, `getWin64`, `getArg` (engine commands), all written once
// against HostApi.
// Owns: the list of loaded extension libraries and the preparation every message box shares.
// May include core/runtime (host_api, error, hooks, program_args), core/lang (interpreter),
// core/builtins/file_commands, persist and the platform layers (console, ui, clock, net, process,
// clipboard, dynlib, fs).
//
// Not here: `findText` belongs with the main window (its dialog and the window procedure that
// handles its messages).
//
// Decided here:
// - `loadLibrary` refuses a path longer than the 31 bytes an extension record holds, with
//   "<path> のパスが長すぎます(31バイトまで)", and a record whose library did not load is removed
//   again (the engine kept it, with a handle that could never be freed).
// - `fileDownload` stores at most the announced Content-Length (the network layer stops there).
// - `getArg` with a negative index gives the empty text, like an index beyond the count.
// - `sleep` with a negative time sleeps 0 ms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/runtime/commands.h"
#include "platform/dynlib.h"
#include "platform/ui.h"

namespace tsumugi {

// The commands above; the reset unloads every extension.
extern const EngineModule kSystemModule;

// Shows a topmost message box after the main window's preparation (every box of the engine's
// commands goes through here). Main thread only.
MessageBoxAnswer showBox(std::string_view caption, std::string text, MessageBoxButtons buttons,
                         MessageBoxIcon icon);

// One loaded extension: the library, the path it was loaded with (at most 31 bytes) and its
// optional entry points, called with no arguments by the renderer around a device reset.
struct ExtensionRecord {
  dynlib::DynamicLibrary library;
  std::string path;
  void (*deviceLost)() = nullptr;
  void (*deviceReset)() = nullptr;
};

// The loaded extensions in load order; the renderer walks them around a device reset.
const std::vector<ExtensionRecord>& extensionRecords();
// Unloads every extension (engine shutdown, tests).
void releaseExtensions();

}  // namespace tsumugi
