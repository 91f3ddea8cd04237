// The input script of headless runs: what the player does, at chosen virtual times.
// Owns: parsing the script's text. One instruction per line; blank lines and lines starting with
// "#" are ignored:
//   box ANSWER        answer the next message box with ANSWER (ok, cancel, yes, no)
//   list CHOICE       answer the next list dialog: a row number (from 0) to accept that row,
//                     "none" to accept with nothing selected, "close" to close it
// Unknown instructions are errors (reported with their line number), so a script written for a
// later engine version fails loudly instead of being half obeyed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ui.h"

namespace tsumugi {

struct InputScript {
  std::vector<MessageBoxAnswer> boxAnswers;
  std::vector<ListDialogChoice> listChoices;
};

// Parses an input script; false with `error` ("line N: ...") on a malformed line.
bool parseInputScript(std::string_view text, InputScript& out, std::string& error);

}  // namespace tsumugi
