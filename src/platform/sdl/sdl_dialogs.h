// The dialogs of the SDL sink that are windows of their own (platform/ui.h has the contracts).
#pragma once

#include <string>

#include "platform/ui.h"

namespace tsumugi {

// Starts SDL's video subsystem and loads the OpenGL library, once for the life of the process;
// false with `error` when the system refuses. Every window and dialog starts video through this.
bool startSdlVideo(std::string& error);

// The file of the first face fontconfig offers for Japanese, or empty (Dear ImGui's labels).
std::string japaneseFontFile();

ListDialogChoice showSdlListDialog(const ListDialogRequest& request,
                                   const ListDialogDecision& decide);

}  // namespace tsumugi
