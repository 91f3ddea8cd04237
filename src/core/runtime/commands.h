// Command tables, the engine's module list and the dispatch table registration fills.
// Owns: `CommandEntry` (one command: name, argument shape, handler, the hosts that get it),
// `EngineModule` (a module's command table, reset and shutdown step), the installed module list,
// the native dispatch table (name CRC-32 -> entry) and the VM command list the host bridges read.
// May include core/convert and core/runtime.
//
// A module declares its commands once, as a table:
//
//   constexpr CommandEntry kSystemCommands[] = {
//       hostCommand("getWeek", "vvv%", getWeekCommand),   // checked before the handler runs
//       piecesCommand("len", 2, 2, lenCommand),            // native only, 2 pieces
//       textCommand("cal", calCommand),                    // native only, reads its own text
//   };
//   const EngineModule kSystemModule{"system", kSystemCommands, resetSystemCommands};
//
// The dispatcher names the command for reports (so reports from evaluating its arguments name it
// too) and checks the shape or piece count before the handler runs: a handler never repeats it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace tsumugi {

class HostApi;

// A command written against the host operation table: one implementation serves the native
// script, the Lua host and the Squirrel host.
using CommandImpl = void (*)(HostApi& api);

// A handler's parsed form of one statement's argument text (its own derived type), made on the
// statement's first execution and kept with the script line until the script is released.
struct ParsedArguments {
  virtual ~ParsedArguments() = default;
};

// A native-only command that reads the statement's text: `text` is the argument text as written
// (its length governs; not NUL-terminated in general) and `pieces` its comma-separated pieces
// when the entry asks for a piece count (empty otherwise). `parsed` is set when the text is a
// statement of a loaded script: the handler may keep its parsed form of `text` there (empty on
// the first execution; only this handler ever puts a form there for this statement). The text
// never changes while the form lives, but what it refers to does: a form keeps no value a later
// statement can change (a variable's contents, its existence, a label) unless it checks it again.
// Null otherwise: the text is read as it is.
struct NativeCall {
  std::string_view text;
  std::span<const std::string_view> pieces;
  std::unique_ptr<ParsedArguments>* parsed = nullptr;
};
using NativeHandler = void (*)(const NativeCall& call);

enum class CommandKind : uint8_t {
  Core,    // the language's own commands (and the VM-only variable functions)
  Engine,  // the engine commands of the command index
};

enum class CommandHosts : uint8_t {
  Native,  // the native script only
  Vms,     // the Lua and Squirrel hosts only
  All,
};

inline constexpr int16_t kAnyPieces = INT16_MAX;

struct CommandEntry {
  const char* name = "";
  CommandKind kind = CommandKind::Engine;
  CommandHosts hosts = CommandHosts::All;
  // The host-operation form: `impl`, run after `shape` (see checkShape in host_api.h) holds;
  // a null shape is not checked (the command takes any number of values).
  const char* shape = nullptr;
  CommandImpl impl = nullptr;
  // The native-text form: `native`, run after the piece count lies in [minPieces, maxPieces]
  // ("引数の数が不正です" otherwise); minPieces < 0 leaves the text to the handler.
  NativeHandler native = nullptr;
  int16_t minPieces = -1;
  int16_t maxPieces = -1;
};

constexpr CommandEntry hostCommand(const char* name, const char* shape, CommandImpl impl,
                                   CommandKind kind = CommandKind::Engine) {
  return CommandEntry{
      .name = name, .kind = kind, .hosts = CommandHosts::All, .shape = shape, .impl = impl};
}
constexpr CommandEntry coreHostCommand(const char* name, const char* shape, CommandImpl impl) {
  return hostCommand(name, shape, impl, CommandKind::Core);
}
constexpr CommandEntry vmCommand(const char* name, const char* shape, CommandImpl impl) {
  return CommandEntry{.name = name,
                      .kind = CommandKind::Core,
                      .hosts = CommandHosts::Vms,
                      .shape = shape,
                      .impl = impl};
}
constexpr CommandEntry textCommand(const char* name, NativeHandler handler) {
  return CommandEntry{
      .name = name, .kind = CommandKind::Core, .hosts = CommandHosts::Native, .native = handler};
}
constexpr CommandEntry piecesCommand(const char* name, int16_t minPieces, int16_t maxPieces,
                                     NativeHandler handler) {
  return CommandEntry{.name = name,
                      .kind = CommandKind::Core,
                      .hosts = CommandHosts::Native,
                      .native = handler,
                      .minPieces = minPieces,
                      .maxPieces = maxPieces};
}

// One module of the engine: its commands in registration order, and its state's life cycle.
struct EngineModule {
  const char* name = "";
  std::span<const CommandEntry> commands;
  // Returns the module's state to what it is before start-up (engine shutdown, tests).
  void (*reset)() = nullptr;
  // Runs at engine shutdown before any module is reset (e.g. writing the settings file).
  void (*shutdown)() = nullptr;
  // Runs at start-up once the commands are registered: installs the module's hooks (with
  // installHook, so a hook a test installed before start-up stays).
  void (*install)() = nullptr;
};

// The module list, in registration order. The top of the engine installs it once before start-up
// (main, and the test fixtures); registration and resets walk it.
void installModules(std::vector<const EngineModule*> modules);
const std::vector<const EngineModule*>& installedModules();

// Registers one command (entries must outlive the registration: tables are static). A name
// registered again replaces the earlier entry: in the dispatch table by hash, in the VM list in
// place.
void registerCommand(const CommandEntry& entry);
// Registers every installed module's table in order, then runs their install steps.
void registerAllCommands();

// The native dispatch table: the entry registered under a name's CRC-32, or null.
const CommandEntry* findCommand(uint32_t nameHash);
const CommandEntry* findCommand(std::string_view name);
// Changes whenever the dispatch table changes (a registration, a reset), never otherwise: a entry
// found while the generation had a value is what findCommand gives while it keeps that value.
namespace commands_detail {
extern uint64_t dispatchGeneration;
}
inline uint64_t dispatchGeneration() {
  return commands_detail::dispatchGeneration;
}
// The commands the VMs get, in registration order.
const std::vector<const CommandEntry*>& vmCommands();
const CommandEntry* findVmCommand(std::string_view name);

// Every module's shutdown step, in order.
void runShutdownSteps();
// The one reset: empties the hooks, the dispatch table and the VM list, then resets every
// installed module in order.
void resetEngine();

}  // namespace tsumugi
