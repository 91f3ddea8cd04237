/*
 * Parses the text of an input script into an InputScript, one line at a time. parseInputScript
 * splits off blank lines, comments and an optional "at MS" prefix, then hands each instruction to
 * Parser. Dialog answers and the monitor go into their own fields. Every input instruction becomes
 * one or more InputActions appended in order, and only the first of an expanded group carries the
 * time. The first malformed line stops parsing with an error naming its line number.
 */
#include "platform/input_script.h"

#include <charconv>
#include <sstream>

#include "core/convert/convert.h"
#include "platform/window.h"

namespace tsumugi {

namespace {

using Kind = InputAction::Kind;
using Button = InputAction::Button;

// Small builders that set only the fields one kind of action uses and leave the rest at their
// defaults.
InputAction action(Kind kind, int32_t x = 0, int32_t y = 0) {
  InputAction a;
  a.kind = kind;
  a.x = x;
  a.y = y;
  return a;
}
InputAction withButton(Kind kind, Button button) {
  InputAction a = action(kind);
  a.button = button;
  return a;
}
InputAction withKey(Kind kind, int32_t key) {
  InputAction a = action(kind);
  a.key = key;
  return a;
}
InputAction withValue(Kind kind, int32_t value) {
  InputAction a = action(kind);
  a.value = value;
  return a;
}
InputAction withText(Kind kind, std::string text) {
  InputAction a = action(kind);
  a.text = std::move(text);
  return a;
}

// A whole decimal number within [lo, hi].
bool readNumber(const std::string& word, int64_t lo, int64_t hi, int64_t& out) {
  if (word.empty()) return false;
  const char* end = word.data() + word.size();
  // from_chars accepts neither leading blanks nor a '+'. The check that ptr reached the end
  // rejects trailing text, so "12px" fails.
  auto [ptr, ec] = std::from_chars(word.data(), end, out);
  return ec == std::errc() && ptr == end && out >= lo && out <= hi;
}

bool readButton(std::istringstream& words, Button& out) {
  std::string word;
  // A missing word means the left button. Any word after the button makes the instruction
  // malformed.
  if (!(words >> word) || word == "left") {
    out = Button::Left;
  } else if (word == "right") {
    out = Button::Right;
  } else if (word == "middle") {
    out = Button::Middle;
  } else {
    return false;
  }
  return !(words >> word);  // nothing after the button
}

// The rest of a line after its instruction word, without the blank before it.
std::string restOf(std::istringstream& words) {
  std::string rest;
  std::getline(words, rest);
  // An empty or blank remainder gives an empty string, which callers report as a missing text.
  const size_t start = rest.find_first_not_of(" \t");
  return start == std::string::npos ? std::string() : rest.substr(start);
}

// Holds the "at" time of the current line until its first action is added, then writes every
// result directly into the script.
class Parser {
 public:
  Parser(InputScript& out) : out_(out) {}

  // Parses one instruction (after any "at MS"); the message of a malformed one, else empty.
  std::string instruction(const std::string& op, std::istringstream& words, bool timed,
                          uint32_t at) {
    // Remembered here so that add can stamp the first action this instruction produces.
    timed_ = timed;
    at_ = at;
    if (op == "box") return box(words);
    if (op == "list") return list(words);
    if (op == "monitor") return monitor(words);
    if (op == "move") {
      int64_t x = 0, y = 0;
      if (!point(words, x, y) || !ended(words)) return "move needs X Y";
      // The range checks in point keep both casts to int32_t exact.
      return add(action(Kind::Move, int32_t(x), int32_t(y)));
    }
    if (op == "click") return click(words);
    if (op == "down" || op == "up") {
      Button b;
      if (!readButton(words, b)) return op + " takes left, right or middle";
      return add(withButton(op == "down" ? Kind::ButtonDown : Kind::ButtonUp, b));
    }
    if (op == "wheel") {
      std::string word;
      int64_t n = 0;
      // Zero notches is rejected, so every Wheel action scrolls in some direction.
      if (!(words >> word) || !readNumber(word, -1000, 1000, n) || n == 0 || !ended(words)) {
        return "wheel needs a nonzero number of notches";
      }
      return add(withValue(Kind::Wheel, int32_t(n)));
    }
    if (op == "key" || op == "keydown" || op == "keyup") {
      std::string name;
      const int32_t code = words >> name ? virtualKeyFromName(name) : -1;
      if (code < 0 || !ended(words)) return op + " needs a key name or code";
      // "key" adds a KeyDown and then a KeyUp. Only the KeyDown carries the time, so the release
      // follows at the next wait.
      if (op != "keyup") {
        std::string e = add(withKey(Kind::KeyDown, code));
        if (op == "keydown") return e;
      }
      return add(withKey(Kind::KeyUp, code));
    }
    if (op == "drop" || op == "find") {
      std::string text = restOf(words);
      if (text.empty()) return op + " needs a text";
      // The text is stored in Shift-JIS, the encoding the window messages carry.
      return add(withText(op == "drop" ? Kind::Drop : Kind::Find, utf8ToSjis(text)));
    }
    if (op == "menu" || op == "sysmenu") {
      std::string word;
      int64_t id = 0;
      if (!(words >> word) || !readNumber(word, 0, 65535, id) || !ended(words)) {
        return op + " needs a command id";
      }
      return add(withValue(op == "menu" ? Kind::Menu : Kind::SystemMenu, int32_t(id)));
    }
    // Instructions that take no arguments, each mapped directly to its action kind.
    static constexpr std::pair<const char*, Kind> kBare[] = {
        {"close", Kind::Close},     {"quit", Kind::Quit},         {"focus", Kind::Focus},
        {"blur", Kind::Blur},       {"minimise", Kind::Minimise}, {"maximise", Kind::Maximise},
        {"restore", Kind::Restore},
    };
    for (const auto& [name, kind] : kBare) {
      if (op == name) return ended(words) ? add(action(kind)) : op + " takes nothing";
    }
    return "unknown instruction \"" + op + "\"";
  }

 private:
  static bool ended(std::istringstream& words) {
    std::string more;
    return !(words >> more);
  }
  static bool point(std::istringstream& words, int64_t& x, int64_t& y) {
    std::string a, b;
    return words >> a >> b && readNumber(a, -100000, 100000, x) &&
           readNumber(b, -100000, 100000, y);
  }

  std::string add(InputAction action) {
    // Clearing timed_ means that "at 500 click 10 20" gives a Move at 500 ms, while the press and
    // the release that follow are untimed.
    action.timed = timed_;
    action.at = at_;
    timed_ = false;  // the rest of an expanded instruction follows at the next waits
    out_.actions.push_back(std::move(action));
    return {};
  }

  std::string box(std::istringstream& words) {
    std::string answer;
    // A missing word leaves `answer` empty, which falls through to the error.
    words >> answer;
    if (answer == "ok") {
      out_.boxAnswers.push_back(MessageBoxAnswer::Ok);
    } else if (answer == "cancel") {
      out_.boxAnswers.push_back(MessageBoxAnswer::Cancel);
    } else if (answer == "yes") {
      out_.boxAnswers.push_back(MessageBoxAnswer::Yes);
    } else if (answer == "no") {
      out_.boxAnswers.push_back(MessageBoxAnswer::No);
    } else {
      return "box needs ok, cancel, yes or no";
    }
    return {};
  }

  std::string list(std::istringstream& words) {
    std::string choice;
    words >> choice;
    int64_t row = 0;
    if (choice == "none") {
      out_.listChoices.push_back({true, -1});
    } else if (choice == "close") {
      out_.listChoices.push_back({false, -1});
    } else if (choice.size() < 6 && choice.find_first_not_of("0123456789") == std::string::npos &&
               readNumber(choice, 0, 99999, row)) {
      out_.listChoices.push_back({true, int32_t(row)});
    } else {
      return "list needs a row number, none or close";
    }
    return {};
  }

  std::string monitor(std::istringstream& words) {
    std::string w, h, hz;
    int64_t width = 0, height = 0, rate = 60;
    if (!(words >> w >> h) || !readNumber(w, 1, 100000, width) ||
        !readNumber(h, 1, 100000, height) || (words >> hz && !readNumber(hz, 1, 1000, rate)) ||
        !ended(words)) {
      return "monitor needs a width and a height (and a refresh rate), all positive";
    }
    out_.monitorWidth = int32_t(width);
    out_.monitorHeight = int32_t(height);
    out_.monitorRate = int32_t(rate);
    return {};
  }

  std::string click(std::istringstream& words) {
    std::vector<std::string> rest;
    // Reads all the words first, because the button's position depends on how many words there
    // are. With two or more words, the first two must be X and Y, so "click left right" fails.
    for (std::string w; words >> w;) rest.push_back(w);
    Button b = Button::Left;
    size_t buttonAt = 0;
    if (rest.size() >= 2) {
      int64_t x = 0, y = 0;
      if (!readNumber(rest[0], -100000, 100000, x) || !readNumber(rest[1], -100000, 100000, y)) {
        return "click takes X Y and a button";
      }
      add(action(Kind::Move, int32_t(x), int32_t(y)));
      buttonAt = 2;
    }
    // At most one word may follow the coordinates, and it must be a button name.
    if (rest.size() > buttonAt + 1) return "click takes X Y and a button";
    if (rest.size() == buttonAt + 1) {
      std::istringstream one(rest[buttonAt]);
      if (!readButton(one, b)) return "click takes X Y and a button";
    }
    add(withButton(Kind::ButtonDown, b));
    return add(withButton(Kind::ButtonUp, b));
  }

  InputScript& out_;
  bool timed_ = false;
  uint32_t at_ = 0;
};

}  // namespace

bool parseInputScript(std::string_view text, InputScript& out, std::string& error) {
  std::istringstream in{std::string(text)};
  std::string line;
  int number = 0;
  Parser parser(out);
  while (std::getline(in, line)) {
    ++number;
    // Lines ending in CRLF are read as if they ended in LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string op;
    // Blank lines and lines whose first word starts with '#' are skipped but still counted.
    if (!(words >> op) || op[0] == '#') continue;
    bool timed = false;
    int64_t at = 0;
    std::string message;
    if (op == "at") {
      std::string when;
      // The time must fit in uint32_t and must be followed by an instruction. Dialog answers and
      // the monitor are not input events, so a time on them is an error.
      if (!(words >> when) || !readNumber(when, 0, UINT32_MAX, at) || !(words >> op)) {
        message = "at needs a time in milliseconds and an instruction";
      } else if (op == "box" || op == "list" || op == "monitor") {
        message = op + " cannot be timed";
      }
      timed = true;
    }
    if (message.empty()) message = parser.instruction(op, words, timed, uint32_t(at));
    if (!message.empty()) {
      error = "line " + std::to_string(number) + ": " + message;
      return false;
    }
  }
  return true;
}

}  // namespace tsumugi
