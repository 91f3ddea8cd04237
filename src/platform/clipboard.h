// The clipboard: the layer that stands where the Win32 clipboard stood for `setClipboard`.
// Owns: the process-wide clipboard backend (SDL's clipboard in a desktop run; an in-memory one for
// tests). Texts cross this interface as Shift-JIS bytes; a backend converts them for the system.
// Includes nothing of the engine. The window layer may take this over once it exists; until then
// the SDL backend initialises SDL's video subsystem itself, on first use.
#pragma once

#include <string>
#include <string_view>

namespace tsumugi {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Replaces the clipboard's content with the text, as plain text. Main thread only. False when
  // the system refused; `error` then names the failing call and the system's reason (ASCII or
  // UTF-8 from the system, for the report).
  virtual bool setText(std::string_view sjis, std::string& error) = 0;
};

// Keeps the last text set, byte for byte.
class MemoryClipboard final : public Clipboard {
 public:
  bool setText(std::string_view sjis, std::string& error) override {
    text_.assign(sjis);
    return true;
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// SDL's clipboard (UTF-8). SDL_SetClipboardText needs the video subsystem: it is initialised on
// the first call when nobody has done it yet, and a failure is returned as "SDL_Init: <reason>".
Clipboard* sdlClipboard();

// The process-wide clipboard: the SDL one unless another is set. setClipboardBackend does not
// take ownership; null restores the SDL one. Both are defined with the SDL backend
// (tsumugi_platform_sdl), the build's default.
Clipboard& clipboard();
void setClipboardBackend(Clipboard* backend);

}  // namespace tsumugi
