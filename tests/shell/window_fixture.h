// The window shell's tests: every command registered, the headless window as the window system
// (its monitor 1920 x 1080 unless a test changes it), the virtual clock, and helpers that run
// `screen` and pump messages.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/lang/interpreter.h"
#include "persist/settings.h"
#include "platform/clock.h"
#include "platform/headless_window.h"
#include "shell/display_geometry.h"
#include "shell/main_window.h"
#include "support/command_helpers.h"

namespace tsumugi::test {

class WindowShellTest : public CommandTest {
 protected:
  void SetUp() override {
    setClock(&clock);
    setWindowSystem(&window);
    CommandTest::SetUp();
  }
  void TearDown() override {
    CommandTest::TearDown();
    setWindowSystem(nullptr);
    setClock(nullptr);
  }

  // `screen` with its arguments; false when it set the exit flag.
  bool screen(int32_t width, int32_t height, int32_t hiresWidth = 0, int32_t flags = 0) {
    run("screen", std::to_string(width) + "," + std::to_string(height) + "," +
                      std::to_string(hiresWidth) + "," + std::to_string(flags));
    return interp().exitFlag == 0;
  }
  void setMonitor(int32_t width, int32_t height) {
    window.setMonitor(WindowRect{0, 0, width, height}, 60);
  }
  // Posts a message and runs one pump step on it.
  WindowMessage pump(WindowMessage m) {
    window.post(m);
    pumpStep();
    return mainWindow().message;
  }
  static WindowMessage message(Msg kind, int32_t key = 0, int32_t id = 0) {
    WindowMessage m;
    m.message = kind;
    m.key = key;
    m.id = id;
    return m;
  }
  static WindowMessage pointer(Msg kind, int32_t x, int32_t y) {
    WindowMessage m = message(kind);
    m.x = x;
    m.y = y;
    return m;
  }
  // Takes every pending message (the activation after showing, ...).
  void drain() {
    while (pumpStep() != PumpResult::None) {
    }
  }

  VirtualClock clock{5000};
  HeadlessWindowSystem window;
};

}  // namespace tsumugi::test
