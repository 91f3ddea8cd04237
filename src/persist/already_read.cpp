/*
 * Keeps the per-script already-read flags in one process-wide map keyed by script hash, and turns
 * them into and out of the text of already.dat. alreadyReadText walks scriptIndex order and writes
 * only scripts that have a table; applyAlreadyReadText finds each '=', looks up the hash before it
 * and assigns digits to that table. saveAlreadyRead and loadAlreadyRead wrap these with the
 * compressed data-file calls, and the saveAlready command triggers a save.
 */
#include "persist/already_read.h"

#include "core/convert/convert.h"
#include "core/runtime/data_folder.h"
#include "core/runtime/error.h"
#include "core/runtime/host_api.h"
#include "persist/archive.h"
#include "platform/fs.h"

namespace tsumugi {

std::unordered_map<uint64_t, AlreadyReadTable>& alreadyReadTables() {
  static std::unordered_map<uint64_t, AlreadyReadTable> tables;
  return tables;
}

std::string alreadyReadText() {
  std::string text;
  auto& tables = alreadyReadTables();
  for (uint64_t hash : scriptIndex().order()) {
    auto it = tables.find(hash);
    if (it == tables.end()) continue;
    text += "S" + ulltos32(hash) + "=";
    // Flags come out in ascending line order because AlreadyReadTable is a std::map, one digit '0'
    // + flag per block.
    for (const auto& [line, flag] : it->second) text += static_cast<char>('0' + flag);
    text += "\r\n";
  }
  return text;
}

void applyAlreadyReadText(const std::string& text) {
  auto& tables = alreadyReadTables();
  size_t lineStart = 0;
  size_t i = 0;
  while (i < text.size()) {
    // A two-byte Shift-JIS character is skipped whole, so its second byte is never taken for '='
    // or a line feed.
    if (sjis::charLength(text, i) == 2) {
      i += 2;
      continue;
    }
    if (text[i] == '\n') {
      lineStart = ++i;
      continue;
    }
    if (text[i] != '=') {
      ++i;
      continue;
    }
    // The key runs from the character after "S" to the "=".
    size_t keyStart =
        lineStart < text.size() ? lineStart + sjis::charLength(text, lineStart) : lineStart;
    // Using min(keyStart, i) keeps the substring valid on a line such as "=..." where the computed
    // key start lies past the '='.
    std::string key = text.substr(std::min(keyStart, i), i - std::min(keyStart, i));
    auto it = tables.find(atoull32(key.c_str()));
    ++i;
    if (it == tables.end()) {
      errord(key + TSU_SJIS(" が存在しなくなっています"));
    } else {
      // A carriage return (or anything else that is not a digit) ends the digits.
      for (auto& [line, flag] : it->second) {
        // Fewer digits than blocks leave the remaining flags unchanged; surplus digits are passed
        // over by the search for the next line feed below.
        if (i >= text.size() || text[i] < '0' || text[i] > '9') break;
        flag = static_cast<uint8_t>(text[i++] - '0');
      }
    }
    size_t next = text.find('\n', i);
    if (next == std::string::npos) break;
    lineStart = i = next + 1;
  }
}

void saveAlreadyRead() {
  if (!fs::createDirectories(saveFolder())) return;
  saveDataZlib(saveFolder() + "already.dat", true, alreadyReadText());
}

void loadAlreadyRead() {
  std::string path = saveFolder() + "already.dat";
  if (!fs::isFile(path)) return;
  std::string text;
  if (loadDataZlib(path, true, text) != 0 || text.empty()) return;
  applyAlreadyReadText(text);
}

namespace {

void saveAlreadyCommand(HostApi&) {
  saveAlreadyRead();
}

constexpr CommandEntry kCommands[] = {hostCommand("saveAlready", "", saveAlreadyCommand)};

}  // namespace

const EngineModule kAlreadyReadModule{.name = "already-read", .commands = kCommands};

}  // namespace tsumugi
