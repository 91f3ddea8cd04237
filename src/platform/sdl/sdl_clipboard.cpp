// The clipboard through SDL. SDL keeps the text itself when the video driver has no system
// clipboard (the offscreen driver of headless runs), so the call succeeds there too.
// The process-wide choice lives here as well: SDL's clipboard is the build's default, and keeping
// the choice beside it leaves tsumugi_platform free of SDL.
#include <SDL.h>

#include "core/convert/convert.h"
#include "platform/clipboard.h"
#include "platform/sdl/sdl_dialogs.h"

namespace tsumugi {
namespace {

class SdlClipboard final : public Clipboard {
 public:
  bool setText(std::string_view sjis, std::string& error) override {
    if (!startSdlVideo(error)) return false;
    const std::string utf8 = sjisToUtf8Display(sjis);
    if (SDL_SetClipboardText(utf8.c_str()) != 0) {
      error = std::string("SDL_SetClipboardText: ") + SDL_GetError();
      return false;
    }
    return true;
  }
};

Clipboard* g_clipboard = nullptr;

}  // namespace

Clipboard* sdlClipboard() {
  static SdlClipboard clipboard;
  return &clipboard;
}

Clipboard& clipboard() {
  return g_clipboard ? *g_clipboard : *sdlClipboard();
}
void setClipboardBackend(Clipboard* backend) {
  g_clipboard = backend;
}

}  // namespace tsumugi
