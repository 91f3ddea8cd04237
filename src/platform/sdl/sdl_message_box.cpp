// Message boxes shown through SDL. SDL_ShowMessageBox works with or without an initialised video
// subsystem and a parent window.
#include <SDL.h>

#include "core/convert/convert.h"
#include "platform/sdl/sdl_dialogs.h"
#include "platform/ui.h"

namespace tsumugi {
namespace {

class SdlMessageBoxSink final : public MessageBoxSink {
 public:
  // Each button's id is its MessageBoxAnswer value as an int, so the id SDL returns converts
  // straight back to an answer.
  MessageBoxAnswer show(const MessageBoxRequest& request) override {
    std::string caption = sjisToUtf8Display(request.caption);
    std::string text = sjisToUtf8Display(request.text);
    // There are three slots, which is the most that any case below adds (YesNoCancel).
    SDL_MessageBoxButtonData buttons[3];
    int count = 0;
    auto add = [&](MessageBoxAnswer answer, const char* label, Uint32 flags) {
      buttons[count++] = SDL_MessageBoxButtonData{flags, static_cast<int>(answer), label};
    };
    switch (request.buttons) {
      case MessageBoxButtons::Ok:
        add(MessageBoxAnswer::Ok, "OK",
            SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
        break;
      case MessageBoxButtons::YesNo:
        add(MessageBoxAnswer::Yes, "Yes", SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT);
        add(MessageBoxAnswer::No, "No", SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
        break;
      case MessageBoxButtons::YesNoCancel:
        add(MessageBoxAnswer::Yes, "Yes", SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT);
        // No is neither the Return nor the Escape default.
        add(MessageBoxAnswer::No, "No", 0);
        add(MessageBoxAnswer::Cancel, "Cancel", SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
        break;
    }
    Uint32 flags = 0;
    switch (request.icon) {
      case MessageBoxIcon::Error:
        flags = SDL_MESSAGEBOX_ERROR;
        break;
      case MessageBoxIcon::Warning:
        flags = SDL_MESSAGEBOX_WARNING;
        break;
      // Any other icon is shown as information.
      default:
        flags = SDL_MESSAGEBOX_INFORMATION;
        break;
    }
    SDL_MessageBoxData data{flags, nullptr, caption.c_str(), text.c_str(), count, buttons, nullptr};
    int chosen = -1;
    // A failed call, or closing the box without pressing a button (chosen below 0), gives
    // defaultAnswer for the button set.
    if (SDL_ShowMessageBox(&data, &chosen) != 0 || chosen < 0)
      return defaultAnswer(request.buttons);
    return static_cast<MessageBoxAnswer>(chosen);
  }

  // The list dialog is a window of its own, shown by showSdlListDialog.
  ListDialogChoice showList(const ListDialogRequest& request,
                            const ListDialogDecision& decide) override {
    return showSdlListDialog(request, decide);
  }
};

}  // namespace

// A function-local static: one sink for the process, built on the first call and returned at every
// later call.
MessageBoxSink* sdlMessageBoxSink() {
  static SdlMessageBoxSink sink;
  return &sink;
}

}  // namespace tsumugi
