// A minimal OpenGL 3.3 program, the baseline the device's benchmarks measure against in the same
// run: one window and context of its own, one shader (texture times vertex colour), one vertex
// buffer filled per quad, alpha blending (source alpha, one minus source alpha), a draw per quad,
// then the swap and glFinish, so the rendering itself is inside the measured time.
//
// With throughFbo the quads go into a framebuffer object that is then copied into the window, as
// the device's back buffer is: what any presenter with an off-screen back buffer pays.
#pragma once

#include <SDL.h>
#include <epoxy/gl.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/gfx.h"

namespace tsumugi::bench {

// One textured quad: the picture's top-left corner at (x, y) in pixels (y down), turned about
// its centre by `degrees` (clockwise on the screen).
struct GlQuad {
  float x = 0, y = 0;
  float width = 0, height = 0;
  size_t texture = 0;           // an index from GlBaseline::addTexture
  uint32_t color = 0xFFFFFFFF;  // 0xAARRGGBB multiplied with the texels; alpha is the opacity
  float degrees = 0;
};

class GlBaseline {
 public:
  GlBaseline(int width, int height, bool throughFbo)
      : width_(width), height_(height), throughFbo_(throughFbo) {
    // The device's Direct3D object starts the video subsystem (and its driver) the same way.
    direct3D_ = gfx::Ref<gfx::Direct3D>(gfx::direct3DCreate9(gfx::kSdkVersion));
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    window_ =
        SDL_CreateWindow("baseline", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    context_ = window_ ? SDL_GL_CreateContext(window_) : nullptr;
    if (context_ == nullptr) return;
    SDL_GL_MakeCurrent(window_, context_);
    SDL_GL_SetSwapInterval(0);
    program_ = glCreateProgram();
    vs_ = shader(GL_VERTEX_SHADER, kVertexShader);
    fs_ = shader(GL_FRAGMENT_SHADER, kFragmentShader);
    glAttachShader(program_, vs_);
    glAttachShader(program_, fs_);
    glLinkProgram(program_);
    glUseProgram(program_);
    glUniform2f(glGetUniformLocation(program_, "halfSize"), static_cast<float>(width) / 2,
                static_cast<float>(height) / 2);
    // The framebuffer object holds the rows top down, as the device's back buffer does; the copy
    // into the window turns them over.
    glUniform1f(glGetUniformLocation(program_, "ySign"), throughFbo ? 1.0f : -1.0f);
    glGenVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
    glGenBuffers(1, &vbo_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, u)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, color)));
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glViewport(0, 0, width, height);
    if (throughFbo_) {
      glGenTextures(1, &target_);
      glBindTexture(GL_TEXTURE_2D, target_);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                   nullptr);
      glGenFramebuffers(1, &fbo_);
      glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_, 0);
    }
  }

  ~GlBaseline() {
    if (context_ != nullptr) {
      SDL_GL_MakeCurrent(window_, context_);
      glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
      if (throughFbo_) {
        glDeleteFramebuffers(1, &fbo_);
        glDeleteTextures(1, &target_);
      }
      glDeleteBuffers(1, &vbo_);
      glDeleteVertexArrays(1, &vao_);
      glDeleteProgram(program_);
      glDeleteShader(vs_);
      glDeleteShader(fs_);
      SDL_GL_DeleteContext(context_);
    }
    if (window_ != nullptr) SDL_DestroyWindow(window_);
  }
  GlBaseline(const GlBaseline&) = delete;
  GlBaseline& operator=(const GlBaseline&) = delete;

  bool ok() const { return context_ != nullptr; }

  // A texture of width x height 0xAARRGGBB pixels (the bytes B, G, R, A), rows top down, sampled
  // linearly without mip levels and clamped at the edges (as the device's sprites are); its index
  // for GlQuad::texture.
  size_t addTexture(const uint32_t* pixels, int width, int height) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    textures_.push_back(texture);
    return textures_.size() - 1;
  }

  // One frame: cleared to opaque black, the quads in order, (the copy into the window), the swap
  // and glFinish.
  void frame(std::span<const GlQuad> quads) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    for (const GlQuad& q : quads) {
      const float r = q.x + q.width, b = q.y + q.height;
      Vertex quad[4] = {{q.x, q.y, 0, 0, q.color},
                        {r, q.y, 1, 0, q.color},
                        {q.x, b, 0, 1, q.color},
                        {r, b, 1, 1, q.color}};
      if (q.degrees != 0) turn(quad, q);
      glBindTexture(GL_TEXTURE_2D, textures_[q.texture]);
      glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    if (throughFbo_) {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      glBlitFramebuffer(0, 0, width_, height_, 0, height_, width_, 0, GL_COLOR_BUFFER_BIT,
                        GL_NEAREST);
    }
    SDL_GL_SwapWindow(window_);
    glFinish();
  }

  // The last frame drawn through the framebuffer object, 0xAARRGGBB rows top down (empty
  // without one: the window's buffer is undefined after the swap).
  std::vector<uint32_t> readFrame() const {
    std::vector<uint32_t> pixels;
    if (!throughFbo_) return pixels;
    pixels.resize(static_cast<size_t>(width_) * height_);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    glReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }

 private:
  struct Vertex {
    float x, y, u, v;
    uint32_t color;
  };

  static constexpr const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform vec2 halfSize;
uniform float ySign;
out vec2 uv;
out vec4 color;
void main() {
  gl_Position = vec4(aPos.x / halfSize.x - 1.0, (aPos.y / halfSize.y - 1.0) * ySign, 0.0, 1.0);
  uv = aUv;
  color = aColor;
}
)";
  static constexpr const char* kFragmentShader = R"(#version 330 core
in vec2 uv;
in vec4 color;
uniform sampler2D picture;
out vec4 result;
void main() {
  result = texture(picture, uv) * color;
}
)";

  static GLuint shader(GLenum kind, const char* text) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
  }

  // Turns the corners about the quad's centre (clockwise on the screen, y pointing down).
  static void turn(Vertex (&quad)[4], const GlQuad& q) {
    const float radians = q.degrees * 3.14159265f / 180.0f;
    const float c = std::cos(radians), s = std::sin(radians);
    const float cx = q.x + q.width / 2, cy = q.y + q.height / 2;
    for (Vertex& v : quad) {
      const float dx = v.x - cx, dy = v.y - cy;
      v.x = cx + dx * c - dy * s;
      v.y = cy + dx * s + dy * c;
    }
  }

  int width_;
  int height_;
  bool throughFbo_;
  gfx::Ref<gfx::Direct3D> direct3D_;
  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  GLuint program_ = 0, vs_ = 0, fs_ = 0;
  GLuint vao_ = 0, vbo_ = 0;
  GLuint target_ = 0, fbo_ = 0;
  std::vector<GLuint> textures_;
};

}  // namespace tsumugi::bench
