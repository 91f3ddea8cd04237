// The interpreter loop, start-up and shutdown.
//
// Index:
//   [state]     the process-wide interpreter and its tables
//   [text]      text lines: speaker names, already-read bookkeeping, message hand-off
//   [loop]      the loop over token pairs and script switches
//   [engine]    runEngine: start-up in order, the loop, shutdown
#include "core/lang/interpreter.h"

#include "core/runtime/commands.h"
#include "core/lang/control.h"
#include "core/lang/random.h"
#include "core/lang/variables.h"
#include "core/convert/convert.h"
#include "core/runtime/error.h"
#include "platform/clock.h"
#include "core/runtime/message_log.h"

namespace tsumugi {

// [state] ----------------------------------------------------------------------------------------

namespace {
Interpreter g_interp;
MessageLineRoutine g_messageLine;
ModeHooks g_modeHooks;
}  // namespace

Interpreter& interp() { return g_interp; }
void setMessageLineRoutine(MessageLineRoutine routine) { g_messageLine = std::move(routine); }
ModeHooks& modeHooks() { return g_modeHooks; }

void endJump() {
  if (g_modeHooks.jumpEnd) {
    g_modeHooks.jumpEnd();
  } else {
    g_interp.jumpMode = 0;
    restoreCompletion();
  }
}

void registerCommand(const char* name, NativeHandler handler) { g_interp.commands[crc32_hash(name)] = handler; }

namespace {

uint64_t slotHash() { return g_interp.slots[g_interp.slot].hash; }

uint32_t firstTokenLength(int32_t lineIndex) {
  const ScriptContent& lines = g_interp.slots[g_interp.slot].lines;
  if (lineIndex < 0 || lineIndex >= static_cast<int32_t>(lines.size())) return 0;
  const ScriptLine l = lines[lineIndex];
  return l.tokens.empty() ? 0 : static_cast<uint32_t>(l.tokens[0].size());
}

// Copies at most `limit` - 1 bytes, cut at a character boundary.
std::string cutAtCharacter(std::string_view s, size_t limit) {
  size_t n = 0;
  while (n < s.size()) {
    size_t step = isSjisLead(s[n]) && n + 1 < s.size() ? 2 : 1;
    if (n + step > limit - 1) break;
    n += step;
  }
  return std::string(s.substr(0, n));
}

// [text] -----------------------------------------------------------------------------------------

// Returns false when the message-line routine asks the interpreter to stop.
bool handleTextLine() {
  Interpreter& in = g_interp;
  LogEntry& entry = messageLog().currentEntry();
  const ScriptContent& lines = in.slots[in.slot].lines;

  if (in.line != in.lastPreMessagedLine && entry.text.empty()) {
    const int32_t metLine = in.line;
    in.lastPreMessagedLine = in.line;
    in.lastTextLine = in.line;

    // Speaker name between 【 and 】.
    const std::string_view text = lines[in.line].tokens[0];
    if (text.size() >= 2 && static_cast<uint8_t>(text[0]) == 0x81 && static_cast<uint8_t>(text[1]) == 0x79) {
      size_t close = std::string::npos;
      for (size_t i = 2; i + 1 < text.size(); i += isSjisLead(text[i]) ? 2 : 1) {
        if (static_cast<uint8_t>(text[i]) == 0x81 && static_cast<uint8_t>(text[i + 1]) == 0x7A) {
          close = i;
          break;
        }
      }
      if (close != std::string::npos) {
        entry.name = cutAtCharacter(text.substr(2, close - 2), kLogNameSize);
      }
      if (close != std::string::npos && close + 2 < text.size()) {
        in.resumePosition = static_cast<uint32_t>(close + 2);
      } else {
        // A name line: the next line is that speaker's text.
        in.resumePosition = 0;
        ++in.line;
        in.lastPreMessagedLine = in.line;
        if (in.line >= static_cast<int32_t>(lines.size())) return true;
      }
    }

    // Already-read bookkeeping, by the block's first line (the line met).
    AlreadyReadTable& table = alreadyReadTables()[slotHash()];
    auto it = table.find(metLine);
    if (it == table.end()) {
      errord(TSU_SJIS("既読チェックミス ") + std::to_string(metLine) + "/" + std::to_string(table.size()));
    } else if (in.restoreHash != 0) {
      if (in.restoreHash == in.jumpFileHash && in.restoreLine <= in.line) {
        endJump();
        in.restoreHash = 0;
      }
      if (g_modeHooks.publishReadFlag) g_modeHooks.publishReadFlag(it->second);
    } else {
      if (g_modeHooks.publishReadFlag) g_modeHooks.publishReadFlag(it->second);
      if (it->second == 0) {
        it->second = 1;
        if (g_modeHooks.unreadText) g_modeHooks.unreadText();
        if (in.jumpMode != 0) endJump();
      } else if (g_modeHooks.readText) {
        g_modeHooks.readText();
      }
    }

    // Origin of the current log entry.
    MessageLog& log = messageLog();
    entry.originHash = in.jumpFileHash;
    entry.originLine = static_cast<uint16_t>(in.line);
    entry.originDepth = static_cast<uint16_t>(log.saveStackDepth);
    entry.saveFlag = static_cast<uint8_t>(log.saveFlag);
    if (in.preMessLabel) {
      if (const LabelRecord* label = findLabel(in.preMessLabel)) {
        --in.line;
        in.token = 0;
        in.tokenCount = 1;
        callLabel(*label);
        return true;
      }
    }
  }

  in.lastPreMessagedLine = -1;
  if (!g_messageLine) {
    in.resumePosition = 0;  // no message window: the line is finished as it stands
    return true;
  }
  const std::string_view text = lines[in.line].tokens[0];
  MessageLineResult r = g_messageLine(text, firstTokenLength(in.line + 1), firstTokenLength(in.line + 2),
                                      in.resumePosition);
  if (!r.goOn) return false;
  if (in.sufMessLabel && r.shown) {
    if (const LabelRecord* label = findLabel(in.sufMessLabel)) {
      if (in.resumePosition != 0) --in.line;
      in.token = 0;
      in.tokenCount = 1;
      callLabel(*label);
    }
  }
  return true;
}

// [loop] -----------------------------------------------------------------------------------------

void callDefinedCommand(uint32_t hash, std::string_view args) {
  Interpreter& in = g_interp;
  const LabelRecord* label = findLabel(hash);
  if (!label) {
    errorc(std::string(errorCommandName()) + TSU_SJIS("ラベルが存在しません"));
    return;
  }
  if (args.size() > 255) {
    errorc(TSU_SJIS("引数が長すぎます(255バイトまで)"));
    return;
  }
  in.subroutineArgs.assign(args);
  if (callLabel(*label)) in.subroutineName = &label->name;
}

void processScriptSwitches() {
  Interpreter& in = g_interp;
  while (in.switchRequest) {
    if (in.pendingLabel && in.resumeFlag == 2) {
      uint32_t label = in.pendingLabel;
      in.pendingLabel = 0;
      in.switchRequest = 0;
      in.resumeFlag = 1;
      callLabel(label);
      continue;
    }
    int32_t request = in.switchRequest;
    in.switchRequest = 0;
    if (request == 4) {
      ScriptSlot& slot2 = in.slots[2];
      slot2.lines.clear();
      slot2.hash = 0;
      if (readScript(in.jumpFileHash, slot2.lines)) slot2.hash = in.jumpFileHash;
      in.slot = 2;
    } else {
      in.slot = request - 1;
    }
    if (in.pendingLabel) {
      uint32_t label = in.pendingLabel;
      in.pendingLabel = 0;
      callLabel(label);
    }
  }
}

void dispatch(std::string_view name, std::string_view args) {
  Interpreter& in = g_interp;
  uint32_t h = crc32(name);
  if (in.forSkip) {
    static const uint32_t kNext = crc32("next");
    static const uint32_t kFor = crc32("for");
    if (h == kNext) {
      if (--in.forSkipNesting < 0) {
        in.forSkipNesting = 0;
        auto it = in.commands.find(kNext);
        if (it != in.commands.end()) it->second(std::string_view());
      }
    } else if (h == kFor) {
      ++in.forSkipNesting;
    }
    return;
  }
  if (auto it = in.commands.find(h); it != in.commands.end()) {
    it->second(args);
    return;
  }
  if (in.subroutines.count(h)) {
    setErrorCommandName(name);
    callDefinedCommand(h, args);
    return;
  }
  if (auto it = in.hostFunctions.find(h); it != in.hostFunctions.end() && hostFunctionBridge()) {
    hostFunctionBridge()(it->second, args);
    return;
  }
  setErrorCommandName(name);
  errorc(TSU_SJIS("未対応の命令です"));
}

}  // namespace

void runInterpreterLoop() {
  Interpreter& in = g_interp;
  while (in.line >= 0 && in.line < static_cast<int32_t>(in.slots[in.slot].lines.size())) {
    const ScriptLine line = in.slots[in.slot].lines[in.line];
    if (!line.tokens.empty() && !line.tokens[0].empty()) {
      if (in.resumeFlag) {
        in.resumeFlag = 0;
      } else {
        in.token = 0;
      }
      in.tokenCount = static_cast<int32_t>(line.tokens.size());
      while (in.token < in.tokenCount) {
        // The slot may be replaced by a script switch below; the line reference is not kept
        // across one.
        const ScriptLine current = in.slots[in.slot].lines[in.line];
        const std::string_view name = current.tokens[in.token];
        uint8_t c = name.empty() ? 0 : static_cast<uint8_t>(name[0]);
        if (isLetter(c)) {
          const std::string_view args =
              in.token + 1 < static_cast<int32_t>(current.tokens.size()) ? current.tokens[in.token + 1] : std::string_view();
          dispatch(name, args);
          if (in.exitFlag) return;
        } else if (c != 0 && c != '*' && !in.forSkip) {
          if (!handleTextLine()) return;
          if (in.exitFlag) return;
        }
        processScriptSwitches();
        if (in.resumeFlag) break;
        in.token += 2;
      }
    }
    ++in.line;
  }
}

// [engine] ---------------------------------------------------------------------------------------

namespace {
HostFunctionBridge g_hostBridge = nullptr;
std::vector<void (*)()> g_shutdownSteps;
}  // namespace

HostFunctionBridge hostFunctionBridge() { return g_hostBridge; }
void setHostFunctionBridge(HostFunctionBridge bridge) { g_hostBridge = bridge; }
void addShutdownStep(void (*step)()) { g_shutdownSteps.push_back(step); }

void resetInterpreter() {
  g_interp = Interpreter();
  clearVariables();
  releaseScripts();
  releaseArchives();
  messageLog().reset();
}

namespace {

bool loadSlot(int slot, const char* path) {
  ScriptSlot& s = g_interp.slots[slot];
  s.hash = crc64(path);
  s.displayName = path;
  s.lines.clear();
  return readScript(s.hash, s.lines);
}

}  // namespace

bool startEngine() {
  Interpreter& in = g_interp;
  seedRandom(static_cast<uint32_t>(secondsSinceEpoch()));
  loadArchives();
  messageLog().reset();
  registerAllCommands();
  if (!loadLabel() || in.exitFlag) return false;
  if (!scriptIndex().find(startScriptHash())) {
    errord(TSU_SJIS("開始スクリプトが読み込めませんでした"));
    return false;
  }
  if (!loadSlot(0, "script/0.txt")) return false;
  if (scriptIndex().find(secondScriptHash()) && !loadSlot(1, "script/1.txt")) return false;
  in.startTime = timeGetTime();
  in.slot = 0;
  in.line = 0;
  in.token = 0;
  return true;
}

void shutdownEngine() {
  for (auto step : g_shutdownSteps) step();
  resetInterpreter();
}

int runEngine() {
  if (!startEngine()) return 0;
  runInterpreterLoop();
  shutdownEngine();
  return 1;
}

}  // namespace tsumugi
