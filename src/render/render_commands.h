// The frame commands: `screen`, `draw`, `draw2`, `draw3`, `fresh`, `setMultiSample` and
// `getMultiSample`, written once against HostApi.
// May include what render/renderer.h may.
//
// Decided here:
// - A second `screen` releases the renderer and builds it again.
// - `getMultiSample` (listed with the setting commands) reads the renderer's multisample type, so
//   it is served here.
#pragma once

#include "core/runtime/commands.h"

namespace tsumugi {

// The commands; the reset releases the renderer and forgets its state, the shutdown step
// releases the renderer (after the settings were saved: this module comes after them).
extern const EngineModule kRenderModule;

}  // namespace tsumugi
