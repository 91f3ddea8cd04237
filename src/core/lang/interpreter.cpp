// The interpreter loop, start-up and shutdown.
//
// Index:
//   [state]     the process-wide interpreter, the native error context
//   [text]      text lines: speaker names, already-read bookkeeping, message hand-off
//   [loop]      the loop over token pairs and script switches
//   [engine]    runEngine: start-up in order, the loop, shutdown; the module and its reset
#include "core/lang/interpreter.h"

#include "core/convert/convert.h"
#include "core/lang/control.h"
#include "core/lang/native_host_api.h"
#include "core/lang/random.h"
#include "core/lang/variables.h"
#include "core/runtime/commands.h"
#include "core/runtime/error.h"
#include "core/runtime/hooks.h"
#include "core/runtime/message_log.h"
#include "platform/clock.h"

namespace tsumugi {

// [state] ----------------------------------------------------------------------------------------

Interpreter interpreter_detail::interpreter;

namespace {
Interpreter& g_interp = interpreter_detail::interpreter;
}  // namespace

void endJump() {
  if (hooks().jumpEnd) {
    hooks().jumpEnd();
  } else {
    g_interp.jumpMode = JumpMode::Off;
    restoreCompletion();
  }
}

namespace {

// The native script's context of an errorc report: the subroutine name, the message, then one
// line per active call from the outermost, then the current position and the command name.
std::string nativeErrorContext(std::string_view message) {
  const Interpreter& in = g_interp;
  std::string text;
  if (in.subroutineName) text += *in.subroutineName + " ";
  text.append(message);
  text += "\r\n";
  for (const CallFrame& frame : in.callStack) {
    text +=
        scriptDisplayName(frame.callerHash) + "[" + std::to_string(frame.callerLine + 1) + "]\r\n";
  }
  text +=
      in.slots[in.slot].displayName + "[" + std::to_string(in.line + 1) + "] " + errorCommandName();
  return text;
}

uint64_t slotHash() {
  return g_interp.slots[g_interp.slot].hash;
}

uint32_t firstTokenLength(int32_t lineIndex) {
  const ScriptContent& lines = g_interp.slots[g_interp.slot].lines;
  if (lineIndex < 0 || lineIndex >= static_cast<int32_t>(lines.size())) return 0;
  const ScriptLine l = lines[lineIndex];
  return l.tokens.empty() ? 0 : static_cast<uint32_t>(l.tokens[0].size());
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
    if (text.size() >= 2 && static_cast<uint8_t>(text[0]) == 0x81 &&
        static_cast<uint8_t>(text[1]) == 0x79) {
      size_t close = std::string::npos;
      for (size_t i = 2; i + 1 < text.size(); i += sjis::charLength(text, i)) {
        if (static_cast<uint8_t>(text[i]) == 0x81 && static_cast<uint8_t>(text[i + 1]) == 0x7A) {
          close = i;
          break;
        }
      }
      if (close != std::string::npos) {
        entry.name = sjis::cutToBufferSize(text.substr(2, close - 2), kLogNameSize);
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
      errord(TSU_SJIS("既読チェックミス ") + std::to_string(metLine) + "/" +
             std::to_string(table.size()));
    } else if (in.restoreHash != 0) {
      if (in.restoreHash == in.jumpFileHash && in.restoreLine <= in.line) {
        endJump();
        in.restoreHash = 0;
      }
      if (hooks().publishReadFlag) hooks().publishReadFlag(it->second);
    } else {
      if (hooks().publishReadFlag) hooks().publishReadFlag(it->second);
      if (it->second == 0) {
        it->second = 1;
        if (hooks().unreadText) hooks().unreadText();
        if (in.jumpMode != JumpMode::Off) endJump();
      } else if (hooks().readText) {
        hooks().readText();
      }
    }

    // Origin of the current log entry.
    MessageLog& log = messageLog();
    entry.originHash = in.jumpFileHash;
    entry.originLine = static_cast<uint32_t>(in.line);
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
  if (!hooks().messageLine) {
    in.resumePosition = 0;  // no message window: the line is finished as it stands
    return true;
  }
  const std::string_view text = lines[in.line].tokens[0];
  MessageLineResult r = hooks().messageLine(text, firstTokenLength(in.line + 1),
                                            firstTokenLength(in.line + 2), in.resumePosition);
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
    if (in.pendingLabel && in.resumeFlag == Resume::AtTokenWithLabel) {
      uint32_t label = in.pendingLabel;
      in.pendingLabel = 0;
      in.switchRequest = 0;
      in.resumeFlag = Resume::AtToken;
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

// `form` is the statement's kept form (null when the statement has none: a name at an odd token
// index). The command the name finds is kept while the dispatch table is unchanged; the for-skip
// state, the defined commands and the host functions are asked at every statement, as they
// change between two runs of one statement.
void dispatch(StatementForm* form, std::string_view name, std::string_view args) {
  Interpreter& in = g_interp;
  const uint32_t h = form ? form->nameHash : crc32(name);
  if (in.forSkip) {
    static const uint32_t kNext = crc32("next");
    static const uint32_t kFor = crc32("for");
    if (h == kNext) {
      if (--in.forSkipNesting < 0) {
        in.forSkipNesting = 0;
        if (const CommandEntry* next = findCommand(kNext)) runCommand(*next, std::string_view());
      }
    } else if (h == kFor) {
      ++in.forSkipNesting;
    }
    return;
  }
  const CommandEntry* entry;
  if (!form) {
    entry = findCommand(h);
  } else {
    if (form->dispatchGeneration != dispatchGeneration()) {
      form->command = findCommand(h);
      form->dispatchGeneration = dispatchGeneration();
    }
    entry = form->command;
  }
  if (entry) {
    runCommand(*entry, args, form);
    return;
  }
  if (in.subroutines.count(h)) {
    setErrorCommandName(name);
    callDefinedCommand(h, args);
    return;
  }
  if (auto it = in.hostFunctions.find(h);
      it != in.hostFunctions.end() && hooks().callHostFunction) {
    hooks().callHostFunction(it->second, args);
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
      if (in.resumeFlag != Resume::NextLine) {
        in.resumeFlag = Resume::NextLine;
      } else {
        in.token = 0;
      }
      in.tokenCount = static_cast<int32_t>(line.tokens.size());
      while (in.token < in.tokenCount) {
        // The slot may be replaced by a script switch below; the line reference is not kept
        // across one.
        ScriptContent& content = in.slots[in.slot].lines;
        const ScriptLine current = content[in.line];
        const std::string_view name = current.tokens[in.token];
        uint8_t c = name.empty() ? 0 : static_cast<uint8_t>(name[0]);
        if (isLetter(c)) {
          const std::string_view args = in.token + 1 < static_cast<int32_t>(current.tokens.size())
                                            ? current.tokens[in.token + 1]
                                            : std::string_view();
          // Names sit at even token indexes; a resume at an odd one reads an argument as a name,
          // which gets no form.
          StatementForm* form =
              in.token % 2 == 0 ? &content.statementForm(in.line, in.token / 2) : nullptr;
          dispatch(form, name, args);
          if (in.exitFlag) return;
        } else if (c != 0 && c != '*' && !in.forSkip) {
          if (!handleTextLine()) return;
          if (in.exitFlag) return;
        }
        if (in.switchRequest) processScriptSwitches();
        if (in.resumeFlag != Resume::NextLine) break;
        in.token += 2;
      }
    }
    ++in.line;
  }
}

// [engine] ---------------------------------------------------------------------------------------

void resetInterpreter() {
  g_interp = Interpreter();
  clearVariables();
  releaseScripts();
  releaseArchives();
  messageLog().reset();
  hooks().errorContext = nativeErrorContext;
}

const EngineModule kInterpreterModule{
    .name = "interpreter", .commands = {}, .reset = resetInterpreter};

bool startEngine() {
  Interpreter& in = g_interp;
  hooks().errorContext = nativeErrorContext;
  seedRandom(static_cast<uint32_t>(secondsSinceEpoch()));
  loadArchives();
  messageLog().reset();
  registerAllCommands();
  // The label scan parses every script once; the two start scripts stay in their slots.
  ScriptSlot& first = in.slots[0];
  ScriptSlot& second = in.slots[1];
  auto keepStartScripts = [&](uint64_t hash) -> ScriptContent* {
    if (hash == startScriptHash()) return &first.lines;
    if (hash == secondScriptHash()) return &second.lines;
    return nullptr;
  };
  if (!loadLabel(keepStartScripts) || in.exitFlag) return false;
  if (!scriptIndex().find(startScriptHash())) {
    errord(TSU_SJIS("開始スクリプトが読み込めませんでした"));
    return false;
  }
  first.hash = startScriptHash();
  first.displayName = "script/0.txt";
  if (scriptIndex().find(secondScriptHash())) {
    second.hash = secondScriptHash();
    second.displayName = "script/1.txt";
  }
  // The name reports carry until the first command: the last start script read.
  setErrorCommandName(ulltos32(second.hash ? second.hash : first.hash));
  in.startTime = timeGetTime();
  in.slot = 0;
  in.line = 0;
  in.token = 0;
  return true;
}

void shutdownEngine() {
  runShutdownSteps();
  resetEngine();
}

int runEngine() {
  if (!startEngine()) return 0;
  runInterpreterLoop();
  shutdownEngine();
  return 1;
}

}  // namespace tsumugi
