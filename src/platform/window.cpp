/*
 * Maps the key names used by input scripts to Windows virtual-key codes and converts between the
 * generic and the left/right modifier codes. It also keeps the down state of each key from the
 * window messages taken, and picks the message a key press becomes. virtualKeyFromName works on a
 * lowercase copy of the name and tries, in order, the named table, single letters, function keys
 * and numbers. KeyState::note turns each message into set calls, and set keeps each generic
 * modifier in step with its two sides.
 */
#include "platform/window.h"

#include <cctype>

namespace tsumugi {

namespace {

// One entry of the name table: a lowercase name and its code. Several names can share a code, as
// "esc" and "escape" do.
struct NamedKey {
  const char* name;
  int32_t code;
};

constexpr NamedKey kNamedKeys[] = {
    {"enter", vk::Return},    {"return", vk::Return},   {"escape", vk::Escape},
    {"esc", vk::Escape},      {"space", vk::Space},     {"tab", vk::Tab},
    {"backspace", vk::Back},  {"shift", vk::Shift},     {"ctrl", vk::Control},
    {"control", vk::Control}, {"alt", vk::Menu},        {"left", vk::Left},
    {"up", vk::Up},           {"right", vk::Right},     {"down", vk::Down},
    {"pageup", vk::Prior},    {"pagedown", vk::Next},   {"home", vk::Home},
    {"end", vk::End},         {"insert", vk::Insert},   {"delete", vk::Delete},
    {"pause", vk::Pause},     {"lshift", vk::LShift},   {"rshift", vk::RShift},
    {"lctrl", vk::LControl},  {"rctrl", vk::RControl},  {"lalt", vk::LMenu},
    {"ralt", vk::RMenu},      {"lbutton", vk::LButton}, {"rbutton", vk::RButton},
    {"mbutton", vk::MButton},
};

// Lowercases byte by byte. Non-ASCII bytes pass to tolower as unsigned char, so Shift-JIS bytes
// are never passed as negative values.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

int32_t genericKey(int32_t code) {
  switch (code) {
    case vk::LShift:
    case vk::RShift:
      return vk::Shift;
    case vk::LControl:
    case vk::RControl:
      return vk::Control;
    case vk::LMenu:
    case vk::RMenu:
      return vk::Menu;
    default:
      return code;
  }
}

int32_t sidedKey(int32_t code) {
  switch (code) {
    case vk::Shift:
      return vk::LShift;
    case vk::Control:
      return vk::LControl;
    case vk::Menu:
      return vk::LMenu;
    default:
      return code;
  }
}

int32_t virtualKeyFromName(std::string_view name) {
  if (name.empty()) return -1;
  const std::string key = lower(name);
  for (const NamedKey& k : kNamedKeys) {
    if (key == k.name) return k.code;
  }
  if (key.size() == 1 && std::isalpha(static_cast<unsigned char>(key[0]))) {
    return std::toupper(static_cast<unsigned char>(key[0]));  // VK_A .. VK_Z are 'A' .. 'Z'
  }
  // The letter f followed by one or two digits: "f5" gives n 5, so vk::F1 + 4 = 0x74. "f0" and
  // "f25" give -1. A lone "f" was already taken as the letter F above.
  if (key[0] == 'f' && key.size() <= 3 && key.size() >= 2 &&
      key.find_first_not_of("0123456789", 1) == std::string::npos) {
    const int n = std::stoi(key.substr(1));
    if (n >= 1 && n <= 24) return vk::F1 + n - 1;
    return -1;
  }
  // At most three digits: "7" is the digit key (0x37) and "65" is code 65. "00" and "256" are out
  // of range and give -1.
  if (key.find_first_not_of("0123456789") == std::string::npos && key.size() <= 3) {
    // One digit is the digit key ('0' .. '9' are VK 0x30 .. 0x39); longer numbers are codes.
    if (key.size() == 1) return key[0];
    const int n = std::stoi(key);
    return n >= 1 && n <= 255 ? n : -1;
  }
  return -1;
}

// Codes outside 0..255 are ignored. Example: LShift down, RShift down, then LShift up leaves Shift
// down, because RShift is still held.
void KeyState::set(int32_t code, bool down) {
  if (code < 0 || code >= 256) return;
  down_[static_cast<size_t>(code)] = down;
  const int32_t generic = genericKey(code);
  if (generic != code) {
    // The generic key is down while either side is.
    const bool either =
        code == vk::LShift || code == vk::RShift       ? down_[vk::LShift] || down_[vk::RShift]
        : code == vk::LControl || code == vk::RControl ? down_[vk::LControl] || down_[vk::RControl]
                                                       : down_[vk::LMenu] || down_[vk::RMenu];
    down_[static_cast<size_t>(generic)] = either;
  }
}

void KeyState::note(const WindowMessage& m, int32_t sided) {
  // When the caller knows no side, a generic modifier is recorded as its left side: Shift becomes
  // LShift, and set then marks Shift from it.
  const int32_t code = sided >= 0 ? sided : sidedKey(m.key);
  switch (m.message) {
    case Msg::KeyDown:
    case Msg::SysKeyDown:
      set(code, true);
      break;
    case Msg::KeyUp:
    case Msg::SysKeyUp:
      set(code, false);
      break;
    case Msg::LButtonDown:
      set(vk::LButton, true);
      break;
    case Msg::LButtonUp:
      set(vk::LButton, false);
      break;
    case Msg::RButtonDown:
      set(vk::RButton, true);
      break;
    case Msg::RButtonUp:
      set(vk::RButton, false);
      break;
    case Msg::MButtonDown:
      set(vk::MButton, true);
      break;
    case Msg::MButtonUp:
      set(vk::MButton, false);
      break;
    case Msg::Activate:
      if (m.id == 0) clear();  // keys released elsewhere never reach this window
      break;
    default:
      break;
  }
}

Msg keyMessage(int32_t code, bool down, bool altHeld, bool controlHeld) {
  const bool alt = genericKey(code) == vk::Menu;
  // Alt+X gives SysKeyDown. Ctrl+Alt+X (altHeld and controlHeld both true) gives KeyDown. Alt
  // itself and F10 are system keys whatever is held.
  const bool sys = alt || code == vk::F10 || (altHeld && !controlHeld);
  if (sys) return down ? Msg::SysKeyDown : Msg::SysKeyUp;
  return down ? Msg::KeyDown : Msg::KeyUp;
}

}  // namespace tsumugi
