// The programs of the OpenGL backend: the one vertex shader, the fixed-function fragment shader
// generated per combination of texture stage states, the prelude of pixel shaders given as GLSL,
// and compilation.
//
// The vertex stage maps Direct3D's geometry onto GL's:
// - pre-transformed vertices (XYZRHW) are target pixels with centres on whole numbers, so
//   x_gl = x + 0.5; row 0 is GL row 0, so y is not flipped;
// - transformed vertices go through world x view x projection (row vectors); Direct3D's clip
//   space has y up with row 0 at the top, which is GL row 0 here, so y is negated; the half-pixel
//   offset is added in clip space (w / size), and z in [0, w] becomes [-w, w].
// Pixel shaders see Direct3D's register names: v0 (diffuse), t0..t7 (coordinate sets), c[0..31]
// (constants), s0..s7 (samplers), and write oC0.
#include <epoxy/gl.h>

#include <string>

#include "platform/gl/gl_device.h"

namespace tsumugi::gfx::gl {

std::string& lastShaderLog() {
  static std::string log;
  return log;
}

std::string vertexShaderSource() {
  std::string s = R"(#version 330 core
layout(location = 0) in vec4 aPos;
layout(location = 1) in vec4 aDiffuse;
)";
  for (int i = 0; i < 8; ++i) {
    s +=
        "layout(location = " + std::to_string(2 + i) + ") in vec2 aTex" + std::to_string(i) + ";\n";
  }
  s += R"(uniform int uPretransformed;
uniform vec2 uTargetSize;
uniform mat4 uWvp;
out vec4 v0;
out vec4 t0, t1, t2, t3, t4, t5, t6, t7;
void main() {
  if (uPretransformed != 0) {
    float w = aPos.w != 0.0 ? 1.0 / aPos.w : 1.0;
    vec2 ndc = (aPos.xy + 0.5) * 2.0 / uTargetSize - 1.0;
    float z = clamp(aPos.z, 0.0, 1.0) * 2.0 - 1.0;
    gl_Position = vec4(ndc * w, z * w, w);
  } else {
    vec4 p = uWvp * vec4(aPos.xyz, 1.0);
    p.y = -p.y;
    p.xy += p.w / uTargetSize;
    p.z = 2.0 * p.z - p.w;
    gl_Position = p;
  }
  v0 = aDiffuse;
  t0 = vec4(aTex0, 0.0, 1.0); t1 = vec4(aTex1, 0.0, 1.0);
  t2 = vec4(aTex2, 0.0, 1.0); t3 = vec4(aTex3, 0.0, 1.0);
  t4 = vec4(aTex4, 0.0, 1.0); t5 = vec4(aTex5, 0.0, 1.0);
  t6 = vec4(aTex6, 0.0, 1.0); t7 = vec4(aTex7, 0.0, 1.0);
}
)";
  return s;
}

std::string presentVertexShaderSource() {
  return R"(#version 330 core
uniform vec4 uDest;
uniform vec4 uSource;
out vec2 uv;
void main() {
  vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
  gl_Position = vec4(mix(uDest.xy, uDest.zw, corner), 0.0, 1.0);
  uv = mix(uSource.xy, uSource.zw, corner);
}
)";
}

std::string presentFragmentShaderSource() {
  return R"(#version 330 core
in vec2 uv;
uniform sampler2D uPicture;
out vec4 colour;
void main() {
  colour = vec4(texture(uPicture, uv).rgb, 1.0);
}
)";
}

std::string pixelShaderPrelude() {
  return R"(#version 330 core
in vec4 v0;
in vec4 t0, t1, t2, t3, t4, t5, t6, t7;
uniform sampler2D s0, s1, s2, s3, s4, s5, s6, s7;
uniform vec4 c[32];
out vec4 oC0;
#line 1
)";
}

namespace {

using StageStates = std::array<uint32_t, kStageStateCount>;

uint32_t state(const StageStates& s, StageState which) {
  return s[static_cast<uint32_t>(which)];
}

// The GLSL value of a texture argument (vec4), before the operation picks colour or alpha.
std::string argument(uint32_t arg, int stage) {
  std::string base;
  switch (arg & kTaSelectMask) {
    case kTaDiffuse:
      base = "diffuse";
      break;
    case kTaCurrent:
      base = "current";
      break;
    case kTaTexture:
      base = "tex" + std::to_string(stage);
      break;
    case kTaTFactor:
      base = "uTFactor";
      break;
    case kTaTemp:
      base = "temp";
      break;
    default:  // specular and the rest: nothing of the engine's
      base = "vec4(0.0)";
      break;
  }
  if (arg & kTaAlphaReplicate) base = "vec4((" + base + ").a)";
  if (arg & kTaComplement) base = "(vec4(1.0) - " + base + ")";
  return base;
}

// The operation on arguments a0, a1, a2 (GLSL expressions of the channel type T: vec3 or float).
// `alphaOf` gives the alpha of an argument when an operation blends by it.
std::string operation(uint32_t op, const std::string& a0, const std::string& a1,
                      const std::string& a2, int stage, bool colour, const std::string& a1Alpha) {
  const std::string one = colour ? "vec3(1.0)" : "1.0";
  const std::string half = colour ? "vec3(0.5)" : "0.5";
  const std::string tex = "tex" + std::to_string(stage) + ".a";
  switch (op) {
    case kTopSelectArg1:
      return a1;
    case kTopSelectArg2:
      return a2;
    case kTopModulate:
      return a1 + " * " + a2;
    case kTopModulate2x:
      return a1 + " * " + a2 + " * 2.0";
    case kTopModulate4x:
      return a1 + " * " + a2 + " * 4.0";
    case kTopAdd:
      return a1 + " + " + a2;
    case kTopAddSigned:
      return a1 + " + " + a2 + " - " + half;
    case kTopAddSigned2x:
      return "(" + a1 + " + " + a2 + " - " + half + ") * 2.0";
    case kTopSubtract:
      return a1 + " - " + a2;
    case kTopAddSmooth:
      return a1 + " + " + a2 + " - " + a1 + " * " + a2;
    case kTopBlendDiffuseAlpha:
      return "mix(" + a2 + ", " + a1 + ", diffuse.a)";
    case kTopBlendTextureAlpha:
      return "mix(" + a2 + ", " + a1 + ", " + tex + ")";
    case kTopBlendFactorAlpha:
      return "mix(" + a2 + ", " + a1 + ", uTFactor.a)";
    case kTopBlendTextureAlphaPm:
      return a1 + " + " + a2 + " * (1.0 - " + tex + ")";
    case kTopBlendCurrentAlpha:
      return "mix(" + a2 + ", " + a1 + ", current.a)";
    case kTopModulateAlphaAddColor:
      return colour ? a1 + " + " + a1Alpha + " * " + a2 : a1;
    case kTopModulateColorAddAlpha:
      return colour ? a1 + " * " + a2 + " + " + a1Alpha : a1;
    case kTopModulateInvAlphaAddColor:
      return colour ? "(1.0 - " + a1Alpha + ") * " + a2 + " + " + a1 : a1;
    case kTopModulateInvColorAddAlpha:
      return colour ? "(" + one + " - " + a1 + ") * " + a2 + " + " + a1Alpha : a1;
    case kTopDotProduct3:
      return colour ? "vec3(clamp(4.0 * dot(" + a1 + " - vec3(0.5), " + a2 +
                          " - vec3(0.5)), 0.0, 1.0))"
                    : "1.0";
    case kTopMultiplyAdd:
      return a0 + " + " + a1 + " * " + a2;
    case kTopLerp:
      return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    default:  // pre-modulate and the bump maps: the argument as it is
      return a1;
  }
}

// A stage whose texture is not set and whose operation reads it runs as "select current"
// (what drivers do with such a stage).
bool readsMissingTexture(uint32_t op, uint32_t arg1, uint32_t arg2, uint32_t arg0) {
  if (op == kTopDisable) return false;
  if ((arg1 & kTaSelectMask) == kTaTexture && op != kTopSelectArg2) return true;
  if ((arg2 & kTaSelectMask) == kTaTexture && op != kTopSelectArg1) return true;
  if ((op == kTopMultiplyAdd || op == kTopLerp) && (arg0 & kTaSelectMask) == kTaTexture) {
    return true;
  }
  return op == kTopBlendTextureAlpha || op == kTopBlendTextureAlphaPm;
}

}  // namespace

std::string fixedFunctionSource(const std::array<StageStates, kMaxStages>& stages,
                                const std::array<bool, kMaxStages>& bound) {
  std::string s = pixelShaderPrelude();
  s += "uniform vec4 uTFactor;\nvoid main() {\n";
  s += "  vec4 diffuse = v0;\n  vec4 current = diffuse;\n  vec4 temp = vec4(0.0);\n";
  for (uint32_t i = 0; i < kMaxStages; ++i) {
    const StageStates& st = stages[i];
    uint32_t colorOp = state(st, StageState::ColorOp);
    if (colorOp == kTopDisable) break;
    uint32_t c0 = state(st, StageState::ColorArg0), c1 = state(st, StageState::ColorArg1),
             c2 = state(st, StageState::ColorArg2);
    uint32_t alphaOp = state(st, StageState::AlphaOp);
    uint32_t a0 = state(st, StageState::AlphaArg0), a1 = state(st, StageState::AlphaArg1),
             a2 = state(st, StageState::AlphaArg2);
    if (!bound[i]) {
      if (readsMissingTexture(colorOp, c1, c2, c0)) {
        colorOp = kTopSelectArg1;
        c1 = kTaCurrent;
      }
      if (readsMissingTexture(alphaOp, a1, a2, a0)) {
        alphaOp = kTopSelectArg1;
        a1 = kTaCurrent;
      }
    }
    const int stage = static_cast<int>(i);
    const std::string n = std::to_string(i);
    const uint32_t coordinates = state(st, StageState::TexCoordIndex) & 7;
    s += "  {\n";
    s += bound[i] ? "    vec4 tex" + n + " = texture(s" + n + ", t" + std::to_string(coordinates) +
                        ".xy);\n"
                  : "    vec4 tex" + n + " = vec4(1.0);\n";
    s += "    vec4 c0 = " + argument(c0, stage) + ", c1 = " + argument(c1, stage) +
         ", c2 = " + argument(c2, stage) + ";\n";
    s += "    vec3 rgb = clamp(" +
         operation(colorOp, "c0.rgb", "c1.rgb", "c2.rgb", stage, true, "c1.a") + ", 0.0, 1.0);\n";
    if (alphaOp == kTopDisable) {
      s += "    float alpha = current.a;\n";
    } else {
      s += "    float x0 = (" + argument(a0, stage) + ").a, x1 = (" + argument(a1, stage) +
           ").a, x2 = (" + argument(a2, stage) + ").a;\n";
      s += "    float alpha = clamp(" + operation(alphaOp, "x0", "x1", "x2", stage, false, "x1") +
           ", 0.0, 1.0);\n";
    }
    const bool toTemp = (state(st, StageState::ResultArg) & kTaSelectMask) == kTaTemp;
    s += toTemp ? "    temp = vec4(rgb, alpha);\n" : "    current = vec4(rgb, alpha);\n";
    s += "  }\n";
  }
  s += "  oC0 = current;\n}\n";
  return s;
}

namespace {

GLuint compile(GLenum kind, const std::string& source, std::string* log) {
  GLuint shader = glCreateShader(kind);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string text(static_cast<size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, text.data());
    if (log) *log = text;
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

GLuint compileProgram(const std::string& vertex, const std::string& fragment, std::string* log) {
  const GLuint vs = compile(GL_VERTEX_SHADER, vertex, log);
  if (vs == 0) return 0;
  const GLuint fs = compile(GL_FRAGMENT_SHADER, fragment, log);
  if (fs == 0) {
    glDeleteShader(vs);
    return 0;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string text(static_cast<size_t>(std::max(length, 1)), '\0');
    glGetProgramInfoLog(program, length, nullptr, text.data());
    if (log) *log = text;
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

Program describeProgram(GLuint id) {
  Program p;
  p.id = id;
  p.pretransformed = glGetUniformLocation(id, "uPretransformed");
  p.targetSize = glGetUniformLocation(id, "uTargetSize");
  p.wvp = glGetUniformLocation(id, "uWvp");
  p.textureFactor = glGetUniformLocation(id, "uTFactor");
  p.constants = glGetUniformLocation(id, "c");
  glUseProgram(id);
  for (int i = 0; i < static_cast<int>(kMaxSamplers); ++i) {
    const GLint at = glGetUniformLocation(id, ("s" + std::to_string(i)).c_str());
    if (at >= 0) glUniform1i(at, i);
  }
  return p;
}

}  // namespace tsumugi::gfx::gl

namespace tsumugi::gfx {
const std::string& lastShaderLog() {
  return gl::lastShaderLog();
}
}  // namespace tsumugi::gfx
