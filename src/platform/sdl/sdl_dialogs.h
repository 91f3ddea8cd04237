// The dialogs of the SDL sink that are windows of their own (platform/ui.h has the contracts).
#pragma once

#include "platform/ui.h"

namespace tsumugi {

ListDialogChoice showSdlListDialog(const ListDialogRequest& request,
                                   const ListDialogDecision& decide);

}  // namespace tsumugi
