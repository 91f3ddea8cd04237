/*
 * Picks the process-wide clipboard: the backend last set, or SDL's when none is set.
 */
#include "platform/clipboard.h"

namespace tsumugi {

namespace {
Clipboard* g_clipboard = nullptr;
}  // namespace

Clipboard& clipboard() {
  return g_clipboard ? *g_clipboard : *sdlClipboard();
}
void setClipboardBackend(Clipboard* backend) {
  g_clipboard = backend;
}

}  // namespace tsumugi
