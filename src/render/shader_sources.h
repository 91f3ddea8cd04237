// The pixel shaders' GLSL texts, embedded from src/render/shaders/ at build time.
// May include what render/renderer.h may.
#pragma once

#include <string>

#include "render/renderer.h"

namespace tsumugi {

// The text handed to the device for a shader: its first line names the shader model
// ("// ps_2_0"), then COLOR_OP is defined (0, 4 or 7) for the variants that share a file.
std::string shaderSource(ShaderId id);

}  // namespace tsumugi
