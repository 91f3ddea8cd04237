// The already-read record: which text blocks the player has seen, across runs.
// Owns: the file "already.dat" in the save folder (always the compressed data-file form): one line
// "S" + the script's hash in base 32 + "=" + one digit per text block in ascending line order +
// CR LF. The tables themselves are created by the label scan (core/script).
#pragma once

#include <string>

namespace tsumugi {

// The record's text for the current tables, one line per script in script-index order.
std::string alreadyReadText();
// Applies a record's text to the tables: digits go to the blocks in line order and stop at the
// first byte that is not a digit; a script that no longer exists is reported and skipped.
void applyAlreadyReadText(const std::string& text);

// Writes "already.dat" (creating the save folder; nothing is written when that fails).
void saveAlreadyRead();
// Reads "already.dat" when it exists (part of loadSetting).
void loadAlreadyRead();

void registerAlreadyReadCommands();

}  // namespace tsumugi
