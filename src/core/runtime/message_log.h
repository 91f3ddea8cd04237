// The message log: a ring of 200 entries that is at once the current message buffer and the
// backlog. Owns the ring, its current index, and the origin fields the interpreter loop stores.
// The message window fills the texts; this header only holds the data.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tsumugi {

inline constexpr size_t kMessageLogSize = 200;
inline constexpr size_t kLogTextSize = 1024;
inline constexpr size_t kLogNameSize = 256;

// One image log record of the backlog (the sprites shown when the message was committed).
using ImageLogRecord = std::array<char, 260>;

struct LogEntry {
  std::string text;       // at most kLogTextSize - 1 bytes
  std::string name;       // speaker name, at most kLogNameSize - 1 bytes
  uint8_t lineCount = 0;  // lines of the page when the message stopped at a wait
  uint64_t originHash = 0;
  // The line index in the origin script. Kept in 32 bits: a 16-bit field would send a backlog
  // jump past line 65,535 elsewhere.
  uint32_t originLine = 0;
  uint16_t originDepth = 0;              // push depth of the save stack
  uint8_t saveFlag = 0;                  // value last set by setSaveFlag
  std::array<int16_t, 4> screenRect{};   // scroll position and size at the commit (x, y, w, h)
  std::vector<ImageLogRecord> imageLog;  // at most 16, filled at the commit
};

struct MessageLog {
  std::array<LogEntry, kMessageLogSize> entries;
  size_t current = 0;
  int32_t used = 1;            // entries in use, 1 to 200
  int32_t saveFlag = 0;        // setSaveFlag's value
  int32_t saveStackDepth = 0;  // depth of the save stack (pushSave/popSave)

  LogEntry& currentEntry() { return entries[current]; }
  void reset() { *this = MessageLog(); }
};

MessageLog& messageLog();

}  // namespace tsumugi
