// The renderer's tests: every command registered, the headless window as the window system (a
// 1920 x 1080 monitor at 60 Hz), the virtual clock, and `screen` run through the window shell.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/lang/interpreter.h"
#include "platform/clock.h"
#include "platform/gfx.h"
#include "platform/headless_window.h"
#include "render/renderer.h"
#include "support/command_helpers.h"

namespace tsumugi::test {

class RenderFixture : public CommandTest {
 protected:
  void SetUp() override {
    setClock(&clock);
    setWindowSystem(&window);
    CommandTest::SetUp();
  }
  void TearDown() override {
    CommandTest::TearDown();
    gfx::resetCapsProfile();
    setWindowSystem(nullptr);
    setClock(nullptr);
  }
  // `screen` for a game of width x height; true when the device and its targets exist and
  // nothing ended the run.
  bool screen(int32_t width = 320, int32_t height = 240) {
    run("screen",
        std::to_string(width) + "," + std::to_string(height) + "," + std::to_string(width) + ",0");
    return interp().exitFlag == 0 && device() != nullptr && renderer().backBuffer;
  }

  VirtualClock clock{1000};
  HeadlessWindowSystem window;
};

}  // namespace tsumugi::test
