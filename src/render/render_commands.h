// The frame commands: `draw`, `draw2`, `draw3`, `fresh`, `setMultiSample` and `getMultiSample`,
// written once against HostApi. (`screen` is the window shell's: it makes the main window, runs
// the start-up step and then the device through shell/device_links.cpp.)
// May include what render/renderer.h may.
//
// Decided here:
// - `getMultiSample` (listed with the setting commands) reads the renderer's multisample type, so
//   it is served here.
#pragma once

#include "core/runtime/commands.h"

namespace tsumugi {

// The commands; the reset releases the renderer and forgets its state, the shutdown step
// releases the renderer (after the settings were saved: this module comes after them).
extern const EngineModule kRenderModule;

}  // namespace tsumugi
