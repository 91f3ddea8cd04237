// The console: standard output of `print`, `console` and unshown error reports.
// Owns: the process-wide output sink. Texts arrive as Shift-JIS and leave as UTF-8 (the terminal
// boundary); a capturing sink keeps the raw Shift-JIS bytes for tests.
#pragma once

#include <string>
#include <string_view>

namespace tsumugi {

class Console {
 public:
  virtual ~Console() = default;
  // Writes Shift-JIS text to standard output. Main thread only.
  virtual void write(std::string_view sjis) = 0;
  // Reads one line of input (without its line feed); false at end of input.
  virtual bool readLine(std::string& line) = 0;
};

// Writes to the process's standard output as UTF-8, flushed at every call so output interleaves
// with standard error in order.
class StdoutConsole final : public Console {
 public:
  void write(std::string_view sjis) override;
  bool readLine(std::string& line) override;
};

// Keeps everything written, byte for byte; input comes from a preset text.
class CapturingConsole final : public Console {
 public:
  void write(std::string_view sjis) override { output_.append(sjis); }
  bool readLine(std::string& line) override;
  const std::string& output() const { return output_; }
  void clear() { output_.clear(); }
  void setInput(std::string input) { input_ = std::move(input); }

 private:
  std::string output_;
  std::string input_;
};

// The process-wide console; setConsole does not take ownership, null restores standard output.
Console& console();
void setConsole(Console* console);

}  // namespace tsumugi
