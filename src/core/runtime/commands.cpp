/*
 * Keeps the installed module list, the native dispatch table keyed by a name's CRC-32 and the VM
 * command list, and fills both tables from the modules' static command tables. registerAllCommands
 * registers every table before any install step runs, and resetEngine empties the hooks and both
 * tables before resetting each module in list order.
 */
#include "core/runtime/commands.h"

#include <unordered_map>

#include "core/convert/convert.h"
#include "core/runtime/hooks.h"

namespace tsumugi {

namespace {
std::vector<const EngineModule*> g_modules;
std::unordered_map<uint32_t, const CommandEntry*> g_dispatch;
std::vector<const CommandEntry*> g_vmCommands;
}  // namespace

// Starts above 0 so that a cache made with generation 0 is never taken for a valid one.
uint64_t commands_detail::dispatchGeneration = 1;

void installModules(std::vector<const EngineModule*> modules) {
  g_modules = std::move(modules);
}
const std::vector<const EngineModule*>& installedModules() {
  return g_modules;
}

void registerCommand(const CommandEntry& entry) {
  if (entry.hosts != CommandHosts::Vms) {
    // A repeated name, or any two names with the same hash, overwrites the earlier entry, and the
    // generation bump marks lookups made before it as stale.
    g_dispatch[crc32_hash(entry.name)] = &entry;
    ++commands_detail::dispatchGeneration;
  }
  // Vms entries skipped the dispatch table above and Native ones stop here, so only Vms and All
  // entries reach the VM list.
  if (entry.hosts == CommandHosts::Native) return;
  // The linear search lets a re-registered name keep its original position in the VM list.
  for (const CommandEntry*& registered : g_vmCommands) {
    if (std::string_view(registered->name) == entry.name) {
      registered = &entry;
      return;
    }
  }
  g_vmCommands.push_back(&entry);
}

void registerAllCommands() {
  for (const EngineModule* module : g_modules) {
    for (const CommandEntry& entry : module->commands) registerCommand(entry);
  }
  for (const EngineModule* module : g_modules) {
    if (module->install) module->install();
  }
}

const CommandEntry* findCommand(uint32_t nameHash) {
  auto it = g_dispatch.find(nameHash);
  return it == g_dispatch.end() ? nullptr : it->second;
}

const CommandEntry* findCommand(std::string_view name) {
  return findCommand(crc32(name));
}

const std::vector<const CommandEntry*>& vmCommands() {
  return g_vmCommands;
}

const CommandEntry* findVmCommand(std::string_view name) {
  for (const CommandEntry* entry : g_vmCommands) {
    if (name == entry->name) return entry;
  }
  return nullptr;
}

void runShutdownSteps() {
  for (const EngineModule* module : g_modules) {
    if (module->shutdown) module->shutdown();
  }
}

void resetEngine() {
  hooks() = EngineHooks();
  g_dispatch.clear();
  // Bumped because the dispatch table changed, so an entry found before the reset is not taken as
  // still current.
  ++commands_detail::dispatchGeneration;
  g_vmCommands.clear();
  for (const EngineModule* module : g_modules) {
    if (module->reset) module->reset();
  }
}

}  // namespace tsumugi
