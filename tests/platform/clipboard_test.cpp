// The clipboard backends: the in-memory one keeps Shift-JIS bytes; SDL's (on the offscreen video
// driver the tests run with) initialises its video subsystem by itself on first use.
#include "platform/clipboard.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/convert/convert.h"

namespace tsumugi {
namespace {

TEST(ClipboardTest, ProcessWideBackendIsReplaceable) {
  MemoryClipboard memory;
  setClipboardBackend(&memory);
  std::string error;
  EXPECT_TRUE(clipboard().setText(utf8ToSjis("写す"), error));
  EXPECT_EQ(memory.text(), utf8ToSjis("写す"));
  setClipboardBackend(nullptr);
  EXPECT_EQ(&clipboard(), sdlClipboard());
}

TEST(ClipboardTest, SdlClipboardInitialisesVideoItself) {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
  std::string error;
  EXPECT_TRUE(sdlClipboard()->setText(utf8ToSjis("テキスト and text"), error)) << error;
  EXPECT_TRUE(sdlClipboard()->setText("again", error)) << error;  // already initialised
}

}  // namespace
}  // namespace tsumugi
