// The message log: a ring of 200 entries that is at once the current message buffer and the
// backlog. Owns the ring, its current index, and the origin fields the interpreter loop stores.
// The message window fills the texts; this header only holds the data.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tsumugi {

inline constexpr size_t kMessageLogSize = 200;
inline constexpr size_t kLogTextSize = 1024;
inline constexpr size_t kLogNameSize = 256;

struct LogEntry {
  std::string text;  // at most kLogTextSize - 1 bytes
  std::string name;  // speaker name, at most kLogNameSize - 1 bytes
  uint64_t originHash = 0;
  uint16_t originLine = 0;
  uint16_t originDepth = 0;  // push depth of the save stack
  uint8_t saveFlag = 0;      // value last set by setSaveFlag
};

struct MessageLog {
  std::array<LogEntry, kMessageLogSize> entries;
  size_t current = 0;
  int32_t saveFlag = 0;        // setSaveFlag's value
  int32_t saveStackDepth = 0;  // depth of the save stack (pushSave/popSave)

  LogEntry& currentEntry() { return entries[current]; }
  void reset() { *this = MessageLog(); }
};

MessageLog& messageLog();

}  // namespace tsumugi
