#include "core/runtime/commands.h"

#include <unordered_map>

#include "core/convert/convert.h"
#include "core/runtime/hooks.h"

namespace tsumugi {

namespace {
std::vector<const EngineModule*> g_modules;
std::unordered_map<uint32_t, const CommandSpec*> g_dispatch;
std::vector<const CommandSpec*> g_vmCommands;
}  // namespace

// Starts above 0 so that a cache made with generation 0 is never taken for a valid one.
uint64_t commands_detail::dispatchGeneration = 1;

void installModules(std::vector<const EngineModule*> modules) {
  g_modules = std::move(modules);
}
const std::vector<const EngineModule*>& installedModules() {
  return g_modules;
}

void registerCommand(const CommandSpec& spec) {
  if (spec.hosts != CommandHosts::Vms) {
    g_dispatch[crc32_hash(spec.name)] = &spec;
    ++commands_detail::dispatchGeneration;
  }
  if (spec.hosts == CommandHosts::Native) return;
  for (const CommandSpec*& entry : g_vmCommands) {
    if (std::string_view(entry->name) == spec.name) {
      entry = &spec;
      return;
    }
  }
  g_vmCommands.push_back(&spec);
}

void registerAllCommands() {
  for (const EngineModule* module : g_modules) {
    for (const CommandSpec& spec : module->commands) registerCommand(spec);
  }
}

const CommandSpec* findCommand(uint32_t nameHash) {
  auto it = g_dispatch.find(nameHash);
  return it == g_dispatch.end() ? nullptr : it->second;
}

const CommandSpec* findCommand(std::string_view name) {
  return findCommand(crc32(name));
}

const std::vector<const CommandSpec*>& vmCommands() {
  return g_vmCommands;
}

const CommandSpec* findVmCommand(std::string_view name) {
  for (const CommandSpec* spec : g_vmCommands) {
    if (name == spec->name) return spec;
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
  ++commands_detail::dispatchGeneration;
  g_vmCommands.clear();
  for (const EngineModule* module : g_modules) {
    if (module->reset) module->reset();
  }
}

}  // namespace tsumugi
