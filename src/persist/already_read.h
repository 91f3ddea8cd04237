// The already-read record: which text blocks the player has seen, across runs.
// Owns: the file "already.dat" in the save folder (always the compressed data-file form): one line
// "S" + the script's hash in base 32 + "=" + one digit per text block in ascending line order +
// CR LF; and the per-script tables, which the label scan creates and the interpreter marks.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

#include "core/runtime/commands.h"

namespace tsumugi {

// Per-script already-read flags: first line of each text block -> 0 unread / 1 read.
using AlreadyReadTable = std::map<int32_t, uint8_t>;
// The tables by script hash.
std::unordered_map<uint64_t, AlreadyReadTable>& alreadyReadTables();

// The record's text for the current tables, one line per script in script-index order.
std::string alreadyReadText();
// Applies a record's text to the tables: digits go to the blocks in line order and stop at the
// first byte that is not a digit; a script that no longer exists is reported and skipped.
void applyAlreadyReadText(const std::string& text);

// Writes "already.dat" (creating the save folder; nothing is written when that fails).
void saveAlreadyRead();
// Reads "already.dat" when it exists (part of loadSetting).
void loadAlreadyRead();

extern const EngineModule kAlreadyReadModule;  // saveAlready

}  // namespace tsumugi
