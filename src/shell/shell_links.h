// What the window shell asks of the parts that join it later: the graphics device, the sprite
// table, the start-up settings dialog and the system report. `screen` (or the
// engine's set-up) fills the members as those parts exist; an empty member does nothing or gives
// the default its comment names, so the shell runs headless and in tests with none installed.
// Main thread only; emptied by the shell's reset.
#pragma once

#include <cstdint>
#include <functional>

namespace tsumugi {

struct ShellLinks {
  // `screen` after its start-up step: the device and its render targets. False ends the run.
  // None: no device (headless without rendering).
  std::function<bool()> createDevice;
  // The device's frame for a repaint of the client area (WM_PAINT). None: nothing drawn.
  std::function<void()> drawFrame;
  // A transition's loop is running (Alt+Enter and the full-screen menu items wait for it to end).
  // None: false.
  std::function<bool()> effectRunning;
  // The window's size or mode changed: the device's present size follows. None: nothing.
  std::function<void(bool keepIfSame)> updatePresentSize;
  // The client size changed: the device chooses its present rectangles and frame routine.
  std::function<void()> clientSizeChanged;
  // `VSyncWait` changed: the device is reset with the new presentation interval.
  std::function<void()> changeScreen;
  // `LimitFPS` is 0: the frame pacing follows the monitor's refresh rate (0 when unknown).
  std::function<void(int32_t refreshRate)> paceByRefreshRate;
  // The pixel shader model the device offers: 0, 2 or 3 (which scaling modes the menu offers).
  // None: 3.
  std::function<int32_t()> pixelShaderModel;
  // The device can read the scan line (the software vertical sync). None: false.
  std::function<bool()> canReadScanLine;
  // The aspect ratio changed: every sprite's matrices are rebuilt.
  std::function<void()> aspectChanged;
  // The background around the picture in full screen is renewed (the `WallPaper` picture).
  std::function<void()> renewBackground;
  // The start-up step of `screen`: the system report, and the start-up settings dialog with the
  // game width, height, high-resolution width and flags bit 0.
  std::function<void()> writeSystemReport;
  std::function<void(int32_t width, int32_t height, int32_t hiresWidth, bool flag)> startupDialog;
};

ShellLinks& shellLinks();

}  // namespace tsumugi
