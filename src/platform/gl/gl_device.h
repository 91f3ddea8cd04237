// The OpenGL 3.3 core backend of platform/gfx.h: the Direct3D object, the device, textures,
// surfaces and pixel shaders.
// Checklist of what it implements: adapter queries and caps from the caps profile; device
// creation on a given SDL window or a hidden one of its own; the back buffer (a framebuffer
// object, multisampled when asked) and Present through rectangles with the flip into the window;
// textures and plain surfaces in the four formats with lock/unlock (managed ones keep a CPU copy
// per level), mip levels, render targets, StretchRect, GetRenderTargetData, Clear; the fixed-
// function stages and blend states (GLSL generated per state combination, gl_programs.cpp);
// sampler state per stage (sampler objects); pixel shaders given as GLSL; simulated raster status
// over the engine's clock; simulated device loss and Reset.
// Internal to src/platform/gl/.
#pragma once

#include <SDL.h>
#include <epoxy/gl.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/gfx.h"

namespace tsumugi::gfx::gl {

class GlDevice;
class GlTexture;

// How a format lives in OpenGL.
struct GlFormat {
  GLenum internalFormat = 0;
  GLenum format = 0;
  GLenum type = 0;
  int bytes = 0;
  bool ignoreAlpha = false;  // X8R8G8B8, R5G6B5: alpha reads as 1 and is never written
};
bool glFormatOf(Format format, GlFormat* out);

// The row pitch of CPU copies: rows start on 16-byte boundaries, as many drivers lay them out
// (so callers meet pitches wider than the row).
inline int32_t cpuPitch(uint32_t width, int bytes) {
  return static_cast<int32_t>((width * bytes + 15) & ~15u);
}

// What the Direct3D object learnt from a probe context; shared with its devices.
struct AdapterInfo {
  std::string renderer;
  std::string vendor;
  std::string version;
  GLint maxTextureSize = 0;
  GLint maxSamples = 0;
  bool mirrorClamp = false;
  DisplayMode displayMode;
  CapsProfile profile;
};

Caps buildCaps(const AdapterInfo& info, DeviceType type);

// [surface]
// ----------------------------------------------------------------------------------------

enum class SurfaceKind { TextureLevel, BackBuffer, Plain };

class GlSurface final : public Surface {
 public:
  GlSurface(GlDevice* device, SurfaceKind kind, GlTexture* owner, Format format, Pool pool,
            uint32_t usage, uint32_t width, uint32_t height, uint32_t level);
  ~GlSurface() override;

  uint32_t addRef() override;
  uint32_t release() override;
  HResult getDesc(SurfaceDesc* desc) override;
  HResult lockRect(LockedRect* locked, const Rect* rect, uint32_t flags) override;
  HResult unlockRect() override;

  // GPU storage: the texture and level this surface is (0 for system memory), and for
  // multisampled back buffers the renderbuffer drawn into.
  bool isRenderTarget() const { return (usage_ & kUsageRenderTarget) != 0; }
  bool onGpu() const { return pool_ == Pool::Default || pool_ == Pool::Managed; }
  GLuint framebuffer();          // draw/read framebuffer with this surface attached (lazy)
  GLuint resolvedFramebuffer();  // single-sampled view (resolves a multisampled back buffer)
  void releaseGl();              // deletes the GL objects (device going away)
  void createStorage();          // plain and back-buffer surfaces: allocate GL storage
  // Uploads a rectangle of the CPU copy (managed levels, dynamic locks).
  void upload(const Rect& rect);

  GlDevice* device_;
  SurfaceKind kind_;
  GlTexture* owner_;  // texture levels only
  Format format_;
  Pool pool_;
  uint32_t usage_;
  uint32_t width_;
  uint32_t height_;
  uint32_t level_;
  uint32_t samples_ = 0;  // back buffer: multisample count (0 = none)
  GLuint texture_ = 0;    // plain and back-buffer surfaces own theirs; levels use the owner's
  GLuint renderbuffer_ = 0;
  GLuint fbo_ = 0;
  GLuint resolveFbo_ = 0;
  std::vector<uint8_t> cpu_;  // managed levels, system memory, and dynamic locks
  bool locked_ = false;
  Rect lockedRect_;
  uint32_t lockFlags_ = 0;
  uint32_t refs_ = 1;

  GLuint glTexture() const;
  int32_t pitch() const;
};

// [texture]
// ----------------------------------------------------------------------------------------

class GlTexture final : public Texture {
 public:
  GlTexture(GlDevice* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
            Format format, Pool pool);
  ~GlTexture() override;

  uint32_t addRef() override { return ++refs_; }
  uint32_t release() override;
  uint32_t levelCount() override { return static_cast<uint32_t>(levels_.size()); }
  HResult getLevelDesc(uint32_t level, SurfaceDesc* desc) override;
  HResult getSurfaceLevel(uint32_t level, Surface** surface) override;
  HResult lockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) override;
  HResult unlockRect(uint32_t level) override;

  bool isRenderTarget() const { return (usage_ & kUsageRenderTarget) != 0; }
  // Creates the GL texture and uploads every level (from the CPU copies when managed, zeros
  // otherwise). Also used by Reset.
  bool createGl();
  void releaseGl();

  GlDevice* device_;
  Format format_;
  Pool pool_;
  uint32_t usage_;
  GLuint texture_ = 0;
  std::vector<std::unique_ptr<GlSurface>> levels_;
  uint32_t refs_ = 1;
};

// [shader]
// -----------------------------------------------------------------------------------------

class GlPixelShader final : public PixelShader {
 public:
  GlPixelShader(GlDevice* device, GLuint program) : device_(device), program_(program) {}
  ~GlPixelShader() override;
  uint32_t addRef() override { return ++refs_; }
  uint32_t release() override;

  GlDevice* device_;
  GLuint program_;
  uint32_t refs_ = 1;
};

// A linked program and the places of its uniforms.
struct Program {
  GLuint id = 0;
  GLint pretransformed = -1;
  GLint targetSize = -1;
  GLint wvp = -1;
  GLint textureFactor = -1;
  GLint constants = -1;
};

// The program pieces (gl_programs.cpp).
std::string vertexShaderSource();
std::string pixelShaderPrelude();
// Present's quad: the back buffer's source rectangle (uSource, texture coordinates) into the
// window's destination rectangle (uDest, clip space, already flipped).
std::string presentVertexShaderSource();
std::string presentFragmentShaderSource();
// The fixed-function fragment shader for the stage states; `bound` says which stages have a
// texture.
std::string fixedFunctionSource(
    const std::array<std::array<uint32_t, kStageStateCount>, kMaxStages>& stages,
    const std::array<bool, kMaxStages>& bound);
GLuint compileProgram(const std::string& vertex, const std::string& fragment, std::string* log);
Program describeProgram(GLuint id);
// The GL log of the last failed compilation.
std::string& lastShaderLog();

// [device]
// -----------------------------------------------------------------------------------------

class GlDirect3D;

class GlDevice final : public Device {
 public:
  GlDevice(GlDirect3D* direct3D, DeviceType type);
  ~GlDevice() override;
  // Makes the context and the back buffer; false with the result in *result.
  bool initialise(void* window, PresentParameters* parameters, HResult* result);

  uint32_t addRef() override { return ++refs_; }
  uint32_t release() override;

  HResult testCooperativeLevel() override;
  HResult reset(PresentParameters* parameters) override;
  HResult present(const Rect* source, const Rect* dest, void* overrideWindow,
                  const void* dirtyRegion) override;
  HResult getBackBuffer(uint32_t swapChain, uint32_t index, Surface** surface) override;
  HResult getRasterStatus(uint32_t swapChain, RasterStatus* status) override;
  HResult getDeviceCaps(Caps* caps) override;
  HResult createTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                        Format format, Pool pool, Texture** texture) override;
  HResult createOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                      Surface** surface) override;
  HResult createPixelShader(std::string_view glslSource, PixelShader** shader) override;
  HResult setRenderTarget(uint32_t index, Surface* surface) override;
  HResult getRenderTarget(uint32_t index, Surface** surface) override;
  HResult stretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                      TextureFilter filter) override;
  HResult getRenderTargetData(Surface* renderTarget, Surface* dest) override;
  HResult clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z,
                uint32_t stencil) override;
  HResult beginScene() override;
  HResult endScene() override;
  HResult setTransform(TransformState state, const float matrix[16]) override;
  HResult setRenderState(RenderState state, uint32_t value) override;
  HResult getRenderState(RenderState state, uint32_t* value) override;
  HResult setTexture(uint32_t stage, Texture* texture) override;
  HResult setTextureStageState(uint32_t stage, StageState state, uint32_t value) override;
  HResult setSamplerState(uint32_t sampler, SamplerState state, uint32_t value) override;
  HResult setFvf(uint32_t fvf) override;
  HResult drawPrimitiveUp(Primitive type, uint32_t count, const void* vertices,
                          uint32_t stride) override;
  HResult setPixelShader(PixelShader* shader) override;
  HResult setPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) override;
  void setOverlay(std::function<void()> draw, std::function<void()> release) override;
  void setClientArea(const Rect* area) override;
  void* window() override { return window_; }
  void simulateDeviceLoss(uint32_t lostChecks) override;
  uint64_t presentCount() override { return presentCount_; }

  // Makes this device's context current (cheap when it already is).
  void makeCurrent();
  // The profile's injected failure for a call, or D3D_OK.
  HResult injected(std::string_view call) const;
  const AdapterInfo& adapter() const;
  const Caps& caps() const { return caps_; }

  // Drops a pixel shader's program (its object is going away).
  void forgetShader(GLuint program);

  // Every live resource, for Reset's checks and for orphaning them when the device goes.
  std::unordered_set<GlTexture*> textures_;
  std::unordered_set<GlSurface*> plainSurfaces_;
  std::unordered_set<GlPixelShader*> shaders_;

 private:
  enum class LossState { Working, Lost, NotReset };

  bool createBackBuffer();
  void resetStates();
  void applyDrawState();
  Program* fixedFunctionProgram();
  GLuint sampler(uint32_t stage);

  GlDirect3D* direct3D_;
  DeviceType type_;
  Caps caps_;
  uint32_t refs_ = 1;
  SDL_Window* window_ = nullptr;
  bool ownWindow_ = false;
  SDL_GLContext context_ = nullptr;
  PresentParameters parameters_;
  std::function<void()> overlay_;
  std::function<void()> releaseOverlay_;
  std::optional<Rect> clientArea_;
  uint64_t presentCount_ = 0;

  LossState loss_ = LossState::Working;
  uint32_t lostChecks_ = 0;
  bool inScene_ = false;

  GlSurface* backBuffer_ = nullptr;  // one internal reference
  Ref<GlSurface> renderTarget_;

  std::array<uint32_t, kRenderStateCount> renderStates_{};
  std::array<std::array<uint32_t, kStageStateCount>, kMaxStages> stageStates_{};
  std::array<std::array<uint32_t, kSamplerStateCount>, kMaxSamplers> samplerStates_{};
  std::array<bool, kMaxSamplers> samplerDirty_{};
  std::array<Ref<GlTexture>, kMaxSamplers> boundTextures_;
  std::array<float, 16> world_{};
  std::array<float, 16> view_{};
  std::array<float, 16> projection_{};
  std::array<float, 32 * 4> constants_{};
  Ref<GlPixelShader> pixelShader_;
  uint32_t fvf_ = 0;

  GLuint vao_ = 0;
  GLuint vbo_ = 0;
  GLuint presentProgram_ = 0;
  GLint presentDest_ = -1;
  GLint presentSource_ = -1;
  GLuint presentSampler_ = 0;
  std::array<GLuint, kMaxSamplers> samplers_{};
  std::unordered_map<std::string, Program> programs_;  // node-based: pointers stay valid
  Program* fixedProgram_ = nullptr;                    // the current states' program
  std::unordered_map<GLuint, Program> shaderPrograms_;
  std::string vertexSource_;
};

class GlDirect3D final : public Direct3D {
 public:
  explicit GlDirect3D(AdapterInfo info) : info_(std::move(info)) {}

  uint32_t addRef() override { return ++refs_; }
  uint32_t release() override;
  HResult getAdapterIdentifier(uint32_t adapter, uint32_t flags,
                               AdapterIdentifier* identifier) override;
  HResult getAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) override;
  HResult getDeviceCaps(uint32_t adapter, DeviceType type, Caps* caps) override;
  HResult checkDeviceType(uint32_t adapter, DeviceType type, Format displayFormat,
                          Format backBufferFormat, bool windowed) override;
  HResult checkDeviceMultiSampleType(uint32_t adapter, DeviceType type, Format format,
                                     bool windowed, uint32_t multiSampleType,
                                     uint32_t* qualityLevels) override;
  HResult createDevice(uint32_t adapter, DeviceType type, void* focusWindow, uint32_t behaviorFlags,
                       PresentParameters* parameters, Device** device) override;

  const AdapterInfo& info() const { return info_; }

 private:
  AdapterInfo info_;
  uint32_t refs_ = 1;
};

// Sets the GL attributes every context of the backend asks for (3.3 core, double buffered,
// 8-bit colour, no depth).
void setContextAttributes();

}  // namespace tsumugi::gfx::gl
