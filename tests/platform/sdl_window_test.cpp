// The SDL main window on whatever video driver the run has: SDL's offscreen driver in the
// ordinary test run, a real X server when run under Xvfb (the platform_x11 entry). Creation with
// its checks, placement and resizing, the menu strip, a cursor picture, the clipboard, and the
// overlay drawn into a GL context of the test's own on the window, as the graphics device will.
#include "platform/sdl/sdl_window.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "core/convert/convert.h"
#include "platform/clipboard.h"
#include "platform/single_instance.h"
#include "platform/window.h"

namespace tsumugi {
namespace {

class SdlWindowTest : public ::testing::Test {
 protected:
  void TearDown() override { system.destroy(); }

  std::string className = utf8ToSjis("つむぎ window test " + std::to_string(::getpid()));
  WindowSystem& system = *sdlWindowSystem();
};

MenuEntry entry(MenuEntry::Kind kind, int32_t id, const std::string& label, bool checked = false,
                bool radio = false, bool greyed = false) {
  MenuEntry e;
  e.kind = kind;
  e.id = id;
  e.label = label;
  e.checked = checked;
  e.radio = radio;
  e.greyed = greyed;
  return e;
}

// Pumps for a while so the window system's answers (size changes, focus) arrive.
void settle(WindowSystem& system) {
  WindowMessage m;
  for (int i = 0; i < 20; ++i) {
    while (system.nextMessage(m)) {
    }
    system.waitMessage(5);
  }
}

TEST_F(SdlWindowTest, CreatesPlacesResizesAndDrawsItsOverlay) {
  std::string error;
  ASSERT_EQ(system.create(className, error), CreateResult::Created) << error;
  ASSERT_NE(sdlMainWindow(), nullptr);
  EXPECT_EQ(system.nativeHandle(), sdlMainWindow());
  EXPECT_TRUE(SDL_GetWindowFlags(sdlMainWindow()) & SDL_WINDOW_OPENGL);
  EXPECT_FALSE(system.status().visible) << "hidden until placed";

  WindowRect monitor;
  int32_t rate = 0;
  ASSERT_TRUE(system.monitor(monitor, rate));
  EXPECT_GT(monitor.width(), 0);

  WindowPlacement p;
  p.outer = {20, 20, 20 + 8 + 320, 20 + 23 + 4 + 240};
  p.clientWidth = 320;
  p.clientHeight = 240;
  system.place(p);
  settle(system);
  EXPECT_TRUE(system.status().visible);
  int w = 0, h = 0;
  SDL_GetWindowSize(sdlMainWindow(), &w, &h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);

  // A fixed menu strip: the SDL window grows by it and the client keeps its place on the screen.
  const WindowPoint before = system.clientOrigin();
  system.setMenuBar({entry(MenuEntry::Kind::Command, 99, "+")}, MenuBarMode::Strip);
  settle(system);
  SDL_GetWindowSize(sdlMainWindow(), &w, &h);
  EXPECT_EQ(h, 240 + system.frameMetrics(false).menuHeight);
  EXPECT_EQ(system.clientOrigin().y, before.y);
  EXPECT_EQ(system.clientArea(), (WindowRect{0, system.frameMetrics(false).menuHeight, 320,
                                             240 + system.frameMetrics(false).menuHeight}));

  // Resizing: the client size follows.
  p.clientWidth = 400;
  p.clientHeight = 300;
  system.place(p);
  settle(system);
  SDL_GetWindowSize(sdlMainWindow(), &w, &h);
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 300 + system.frameMetrics(false).menuHeight);

  system.setTitle(utf8ToSjis("題名"));
  EXPECT_STREQ(SDL_GetWindowTitle(sdlMainWindow()), "題名");

  CursorImage cursor;
  cursor.width = 3;
  cursor.height = 2;
  cursor.pixels.assign(6, 0xFFFF0000u);
  cursor.mask.assign(static_cast<size_t>(cursor.maskStride() * 2), 0x20);
  system.setCursor(&cursor);
  system.setCursor(nullptr);

  std::string clipError;
  EXPECT_TRUE(clipboard().setText(utf8ToSjis("写し"), clipError)) << clipError;
  char* text = SDL_GetClipboardText();
  EXPECT_STREQ(text, "写し");
  SDL_free(text);

  // The overlay in a GL context of our own, as the device's Present will draw it.
  SDL_GLContext gl = SDL_GL_CreateContext(sdlMainWindow());
  if (gl == nullptr) GTEST_SKIP() << "no OpenGL here: " << SDL_GetError();
  MenuEntry sub = entry(MenuEntry::Kind::Submenu, 0, utf8ToSjis("画面"));
  sub.children = {entry(MenuEntry::Kind::Command, 1, utf8ToSjis("ウィンドウ"), true, true),
                  entry(MenuEntry::Kind::Separator, 0, ""),
                  entry(MenuEntry::Kind::Command, 62, "Software", false, true, true)};
  system.setMenuBar({sub}, MenuBarMode::Popup);
  system.setTooltip(utf8ToSjis("説明"), WindowRect{0, 0, 10, 10});
  system.openFindDialog(79);
  system.showSystemMenu();
  for (int frame = 0; frame < 3; ++frame) {
    system.renderOverlay();
    SDL_GL_SwapWindow(sdlMainWindow());
  }
  EXPECT_TRUE(system.findDialogOpen());
  WindowMessage m;
  while (system.nextMessage(m)) {
    EXPECT_NE(m.message, Msg::Command) << "nothing was chosen";
  }
  system.releaseOverlayGl();  // as the device does before its context goes
  SDL_GL_DeleteContext(gl);
}

TEST_F(SdlWindowTest, ASecondCopyAndTheSettingsProgramAreRefused) {
  std::string error;
  {
    InstanceLock settingsTool;
    if (settingsTool.acquire("Engine Setting", error) != InstanceLock::Result::Acquired) {
      GTEST_SKIP() << "a settings program's name is held here already";
    }
    EXPECT_EQ(system.create(className, error), CreateResult::SettingsToolRunning);
    EXPECT_EQ(sdlMainWindow(), nullptr);
    EXPECT_TRUE(settingsTool.raiseRequested()) << "the settings program was brought forward";
  }
  ASSERT_EQ(system.create(className, error), CreateResult::Created) << error;
  // Another process's copy would find the name held and ask this one to come forward.
  InstanceLock other;
  EXPECT_EQ(other.acquire(className, error), InstanceLock::Result::HeldElsewhere);
  WindowMessage m;
  system.nextMessage(m);  // takes the request (and raises the window)
}

}  // namespace
}  // namespace tsumugi
