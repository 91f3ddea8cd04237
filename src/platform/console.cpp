/*
 * Writes console text to standard output as UTF-8 and reads lines from standard input or, for
 * tests, from a preset text.
 */
#include "platform/console.h"

#include <cstdio>
#include <iostream>

#include "core/convert/convert.h"

namespace tsumugi {

void StdoutConsole::write(std::string_view sjis) {
  std::string utf8 = sjisToUtf8Display(sjis);
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fflush(stdout);
}

bool StdoutConsole::readLine(std::string& line) {
  return static_cast<bool>(std::getline(std::cin, line));
}

bool CapturingConsole::readLine(std::string& line) {
  // Empty input is end of input, so a preset ending in a line feed gives no extra empty line.
  if (input_.empty()) return false;
  size_t end = input_.find('\n');
  line = input_.substr(0, end);
  // A last line without a line feed is taken whole and empties the input.
  input_.erase(0, end == std::string::npos ? input_.size() : end + 1);
  return true;
}

namespace {
StdoutConsole g_stdout;
Console* g_console = &g_stdout;
}  // namespace

Console& console() {
  return *g_console;
}
void setConsole(Console* c) {
  g_console = c ? c : &g_stdout;
}

}  // namespace tsumugi
