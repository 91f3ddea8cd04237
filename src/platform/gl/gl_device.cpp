// The device of the OpenGL backend: context and back buffer, states, drawing, copies, Present,
// the simulated raster and device loss.
//
// Index: [context] [loss] [present] [targets] [copies] [states] [draw]
#include "platform/gl/gl_device.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/clock.h"

namespace tsumugi::gfx::gl {

namespace {

GlSurface* asSurface(Surface* s) {
  return static_cast<GlSurface*>(s);
}

void colorOf(uint32_t argb, float out[4]) {
  out[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
  out[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
  out[2] = static_cast<float>(argb & 0xFF) / 255.0f;
  out[3] = static_cast<float>(argb >> 24) / 255.0f;
}

GLenum blendFactor(uint32_t d3d) {
  switch (d3d) {
    case kBlendZero:
      return GL_ZERO;
    case kBlendOne:
      return GL_ONE;
    case kBlendSrcColor:
      return GL_SRC_COLOR;
    case kBlendInvSrcColor:
      return GL_ONE_MINUS_SRC_COLOR;
    case kBlendSrcAlpha:
    case kBlendBothSrcAlpha:
      return GL_SRC_ALPHA;
    case kBlendInvSrcAlpha:
    case kBlendBothInvSrcAlpha:
      return GL_ONE_MINUS_SRC_ALPHA;
    case kBlendDestAlpha:
      return GL_DST_ALPHA;
    case kBlendInvDestAlpha:
      return GL_ONE_MINUS_DST_ALPHA;
    case kBlendDestColor:
      return GL_DST_COLOR;
    case kBlendInvDestColor:
      return GL_ONE_MINUS_DST_COLOR;
    case kBlendSrcAlphaSat:
      return GL_SRC_ALPHA_SATURATE;
    case kBlendBlendFactor:
      return GL_CONSTANT_COLOR;
    case kBlendInvBlendFactor:
      return GL_ONE_MINUS_CONSTANT_COLOR;
    default:
      return GL_ONE;
  }
}

// BOTHSRCALPHA and BOTHINVSRCALPHA as source factors also set the destination factor.
void blendFactors(uint32_t src, uint32_t dst, GLenum* glSrc, GLenum* glDst) {
  *glSrc = blendFactor(src);
  *glDst = blendFactor(dst);
  if (src == kBlendBothSrcAlpha) *glDst = GL_ONE_MINUS_SRC_ALPHA;
  if (src == kBlendBothInvSrcAlpha) {
    *glSrc = GL_ONE_MINUS_SRC_ALPHA;
    *glDst = GL_SRC_ALPHA;
  }
}

GLenum blendEquation(uint32_t op) {
  switch (op) {
    case kBlendOpSubtract:
      return GL_FUNC_SUBTRACT;
    case kBlendOpRevSubtract:
      return GL_FUNC_REVERSE_SUBTRACT;
    case kBlendOpMin:
      return GL_MIN;
    case kBlendOpMax:
      return GL_MAX;
    default:
      return GL_FUNC_ADD;
  }
}

GLint addressMode(uint32_t d3d, bool mirrorClamp) {
  switch (d3d) {
    case kAddressWrap:
      return GL_REPEAT;
    case kAddressMirror:
      return GL_MIRRORED_REPEAT;
    case kAddressBorder:
      return GL_CLAMP_TO_BORDER;
    case kAddressMirrorOnce:
      return mirrorClamp ? GL_MIRROR_CLAMP_TO_EDGE : GL_CLAMP_TO_EDGE;
    default:
      return GL_CLAMP_TO_EDGE;
  }
}

// Row-vector product a x b of two 4x4 matrices stored row by row.
std::array<float, 16> multiply(const std::array<float, 16>& a, const std::array<float, 16>& b) {
  std::array<float, 16> r{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[i * 4 + k] * b[k * 4 + j];
      r[i * 4 + j] = sum;
    }
  }
  return r;
}

constexpr std::array<float, 16> kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

bool validRect(const Rect& r, uint32_t width, uint32_t height) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
         r.right <= static_cast<int32_t>(width) && r.bottom <= static_cast<int32_t>(height);
}

bool overlaps(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

// [context]
// ----------------------------------------------------------------------------------------

GlDevice::GlDevice(GlDirect3D* direct3D, DeviceType type) : direct3D_(direct3D), type_(type) {
  direct3D_->addRef();
  caps_ = buildCaps(direct3D_->info(), type);
}

const AdapterInfo& GlDevice::adapter() const {
  return direct3D_->info();
}

HResult GlDevice::injected(std::string_view call) const {
  const auto& fail = adapter().profile.fail;
  if (!fail) return kOk;
  const HResult r = fail(call);
  return failed(r) ? r : kOk;
}

bool GlDevice::initialise(void* window, PresentParameters* parameters, HResult* result) {
  *result = kErrNotAvailable;
  // The result starts as not-available, so every early false return below reports that; only a
  // back buffer failure overrides it. Context attributes are set before any window or context
  // exists, as SDL requires.
  setContextAttributes();
  if (window) {
    // A window passed in by the caller is borrowed: ownWindow_ stays false, so the destructor
    // never destroys it and reset never resizes it.
    window_ = static_cast<SDL_Window*>(window);
  } else {
    // With no window given, a hidden one of at least 1x1 is made, since a zero back buffer size
    // would otherwise ask SDL for an empty window.
    const int w = static_cast<int>(std::max<uint32_t>(parameters->backBufferWidth, 1));
    const int h = static_cast<int>(std::max<uint32_t>(parameters->backBufferHeight, 1));
    window_ = SDL_CreateWindow("tsumugi", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                               SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window_ == nullptr) return false;
    // Marks the window as this device's, so the destructor destroys it and reset resizes it.
    ownWindow_ = true;
  }
  context_ = SDL_GL_CreateContext(window_);
  if (context_ == nullptr) return false;
  makeCurrent();
  // Kept so that createPixelShader and fixedFunctionProgram link every fragment program with the
  // same vertex stage.
  vertexSource_ = vertexShaderSource();
  glGenVertexArrays(1, &vao_);
  glBindVertexArray(vao_);
  glGenBuffers(1, &vbo_);
  // One GL sampler object per sampler stage; sampler() reprograms each one lazily from
  // samplerStates_.
  glGenSamplers(static_cast<GLsizei>(samplers_.size()), samplers_.data());
  // Present's own sampler clamps to the edge, so a scaled picture does not bleed pixels across
  // from the opposite border.
  glGenSamplers(1, &presentSampler_);
  glSamplerParameteri(presentSampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(presentSampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  {
    std::string log;
    presentProgram_ =
        compileProgram(presentVertexShaderSource(), presentFragmentShaderSource(), &log);
    if (presentProgram_ == 0) {
      // Compile errors go to the shared shader log; the caller sees only a false return with the
      // not-available result.
      lastShaderLog() = log;
      return false;
    }
    presentDest_ = glGetUniformLocation(presentProgram_, "uDest");
    presentSource_ = glGetUniformLocation(presentProgram_, "uSource");
    glUseProgram(presentProgram_);
    // The picture is always read from texture unit 0, which present binds before drawing.
    glUniform1i(glGetUniformLocation(presentProgram_, "uPicture"), 0);
  }
  // Depth testing and dithering are not switched on again anywhere in this file; culling is set
  // per draw in applyDrawState.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DITHER);

  // parameters_ is the device's working copy. Zero sizes are filled from the window's drawable
  // size, so a 1280x720 drawable turns 0x0 into 1280x720, and the filled values are written back
  // to the caller.
  parameters_ = *parameters;
  if (parameters_.backBufferWidth == 0 || parameters_.backBufferHeight == 0) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    if (parameters_.backBufferWidth == 0) parameters_.backBufferWidth = static_cast<uint32_t>(w);
    if (parameters_.backBufferHeight == 0) parameters_.backBufferHeight = static_cast<uint32_t>(h);
  }
  // Must come before resetStates, which takes a reference to the new back buffer and binds it as
  // the render target.
  if (!createBackBuffer()) {
    *result = kErrOutOfVideoMemory;
    return false;
  }
  *parameters = parameters_;
  resetStates();
  *result = kOk;
  return true;
}

// The previous overlay's release callback runs with this device's context current before both
// callbacks are replaced; passing empty functions removes the overlay.
void GlDevice::setOverlay(std::function<void()> draw, std::function<void()> release) {
  if (releaseOverlay_) {
    makeCurrent();
    releaseOverlay_();
  }
  overlay_ = std::move(draw);
  releaseOverlay_ = std::move(release);
}

// A null area makes present use the whole drawable again.
void GlDevice::setClientArea(const Rect* area) {
  if (area) {
    clientArea_ = *area;
  } else {
    clientArea_.reset();
  }
}

// Order matters: the overlay is released and the device's own bindings are dropped first, then
// each resource that is still alive is detached from the device.
GlDevice::~GlDevice() {
  makeCurrent();
  if (releaseOverlay_) releaseOverlay_();
  // Dropping these references first means the loops below meet only resources that something else
  // still holds.
  for (auto& t : boundTextures_) t.reset();
  renderTarget_.reset();
  pixelShader_.reset();
  // Resources the caller still holds lose their GL objects now and stay harmless.
  for (GlTexture* t : textures_) {
    for (auto& level : t->levels_) {
      level->releaseGl();
      // With device_ cleared, a later release of this resource finds no device to call back into.
      level->device_ = nullptr;
    }
    t->releaseGl();
    t->device_ = nullptr;
  }
  for (GlSurface* s : plainSurfaces_) {
    s->releaseGl();
    s->device_ = nullptr;
  }
  if (backBuffer_) {
    backBuffer_->releaseGl();
    backBuffer_->device_ = nullptr;
    // Gives back the device's own reference to the back buffer; a caller that still holds one
    // keeps a surface with no GL objects.
    backBuffer_->release();
  }
  for (auto& [key, program] : programs_) glDeleteProgram(program.id);
  for (auto& [id, program] : shaderPrograms_) glDeleteProgram(id);
  if (vbo_) glDeleteBuffers(1, &vbo_);
  if (vao_) glDeleteVertexArrays(1, &vao_);
  glDeleteSamplers(static_cast<GLsizei>(samplers_.size()), samplers_.data());
  if (presentSampler_) glDeleteSamplers(1, &presentSampler_);
  if (presentProgram_) glDeleteProgram(presentProgram_);
  // Their programs were deleted above; clearing device_ keeps each shader's destructor from
  // calling forgetShader on this freed device.
  for (GlPixelShader* s : shaders_) s->device_ = nullptr;
  // The context is deleted only after every GL object above, since those delete calls need it
  // current.
  if (context_) SDL_GL_DeleteContext(context_);
  if (ownWindow_ && window_) SDL_DestroyWindow(window_);
  // Matches the addRef in the constructor; this may free the Direct3D object.
  direct3D_->release();
}

// The object deletes itself when the count reaches zero. The returned value is the count left, so
// a return of 0 means this pointer is no longer valid.
uint32_t GlDevice::release() {
  const uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

void GlDevice::makeCurrent() {
  // Other contexts (dialogs, the window layer's own) may have been made current meanwhile.
  if (SDL_GL_GetCurrentContext() == context_) return;
  SDL_GL_MakeCurrent(window_, context_);
}

// Any previous back buffer is detached and the device's reference given back before a new one is
// made; a caller still holding the old one keeps a surface without GL objects.
bool GlDevice::createBackBuffer() {
  if (backBuffer_) {
    backBuffer_->releaseGl();
    backBuffer_->device_ = nullptr;
    backBuffer_->release();
    backBuffer_ = nullptr;
  }
  backBuffer_ = new GlSurface(this, SurfaceKind::BackBuffer, nullptr, parameters_.backBufferFormat,
                              Pool::Default, kUsageRenderTarget, parameters_.backBufferWidth,
                              parameters_.backBufferHeight, 0);
  // A multisample type of 2 or more is used as the sample count; 0 and 1 both give a
  // single-sampled back buffer.
  backBuffer_->samples_ = parameters_.multiSampleType >= 2 ? parameters_.multiSampleType : 0;
  backBuffer_->createStorage();
  glBindFramebuffer(GL_FRAMEBUFFER, backBuffer_->framebuffer());
  // An incomplete framebuffer is the only failure reported here; callers turn false into
  // out-of-video-memory.
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
  // Only presentation interval one waits for vertical sync; every other interval presents
  // immediately.
  SDL_GL_SetSwapInterval(parameters_.presentationInterval == kPresentIntervalOne ? 1 : 0);
  return true;
}

HResult GlDevice::getDeviceCaps(Caps* caps) {
  if (caps == nullptr) return kErrInvalidCall;
  *caps = caps_;
  return kOk;
}

// [loss]
// -------------------------------------------------------------------------------------------

void GlDevice::simulateDeviceLoss(uint32_t lostChecks) {
  // Starts a simulated loss: the next lostChecks calls to testCooperativeLevel report lost, and
  // after that the device reports not-reset until a reset succeeds. With 2 the calls return lost,
  // lost, not-reset, not-reset, and so on.
  loss_ = LossState::Lost;
  lostChecks_ = lostChecks;
}

HResult GlDevice::testCooperativeLevel() {
  switch (loss_) {
    case LossState::Working:
      return kOk;
    case LossState::Lost:
      // Only this countdown moves the simulated loss from Lost to NotReset; with a count of 0 the
      // first check already reports not-reset.
      if (lostChecks_ > 0) {
        --lostChecks_;
        return kErrDeviceLost;
      }
      loss_ = LossState::NotReset;
      return kErrDeviceNotReset;
    case LossState::NotReset:
      return kErrDeviceNotReset;
  }
  // Reached only for a value outside the three states.
  return kOk;
}

HResult GlDevice::reset(PresentParameters* parameters) {
  if (parameters == nullptr) return kErrInvalidCall;
  // While the device is still lost, a reset is refused; the caller must first see
  // testCooperativeLevel report not-reset.
  if (loss_ == LossState::Lost) return kErrDeviceLost;
  // An adapter reset hook can make the reset fail before anything changes; a device-lost failure
  // puts the device back into the lost state.
  if (const auto& hook = adapter().profile.reset) {
    if (HResult r = hook(); failed(r)) {
      if (r == kErrDeviceLost) loss_ = LossState::Lost;
      return r;
    }
  }
  // Only windowed mode is accepted, and only with a back buffer format whose pixel size is known.
  if (!parameters->windowed || bytesPerPixel(parameters->backBufferFormat) == 0) {
    return kErrInvalidCall;
  }
  makeCurrent();
  // Reset puts every state back, which lets go of what the device had bound; then no
  // default-pool resource may be left.
  for (auto& t : boundTextures_) t.reset();
  renderTarget_.reset();
  pixelShader_.reset();
  // A default-pool texture or surface the caller still holds fails the reset; in that case the
  // bindings dropped above stay dropped.
  for (GlTexture* t : textures_) {
    if (t->pool_ == Pool::Default) return kErrInvalidCall;
  }
  for (GlSurface* s : plainSurfaces_) {
    if (s->pool_ == Pool::Default) return kErrInvalidCall;
  }
  // More than the device's own reference means the caller still holds the back buffer, taken from
  // getBackBuffer or getRenderTarget.
  if (backBuffer_->refs_ > 1) return kErrInvalidCall;

  // Zero sizes are filled from the drawable, as in initialise.
  parameters_ = *parameters;
  if (parameters_.backBufferWidth == 0 || parameters_.backBufferHeight == 0) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    if (parameters_.backBufferWidth == 0) parameters_.backBufferWidth = static_cast<uint32_t>(w);
    if (parameters_.backBufferHeight == 0) parameters_.backBufferHeight = static_cast<uint32_t>(h);
  }
  // Only a window this device created is resized; a borrowed window keeps its size, and present
  // scales the picture into it.
  if (ownWindow_) {
    SDL_SetWindowSize(window_, static_cast<int>(parameters_.backBufferWidth),
                      static_cast<int>(parameters_.backBufferHeight));
  }
  if (!createBackBuffer()) return kErrOutOfVideoMemory;
  // Managed textures come back from their CPU copies (video memory is what a loss takes).
  for (GlTexture* t : textures_) {
    // Only managed textures are rebuilt here; default-pool ones were ruled out above.
    if (t->pool_ != Pool::Managed) continue;
    for (auto& level : t->levels_) level->releaseGl();
    t->releaseGl();
    // A failed rebuild returns with loss_ unchanged, so the device keeps reporting not-reset.
    if (!t->createGl()) return kErrOutOfVideoMemory;
  }
  *parameters = parameters_;
  // States return to their defaults, including the back buffer as render target, before the device
  // is marked as working again.
  resetStates();
  loss_ = LossState::Working;
  // A scene that was open before the loss is closed by the reset.
  inScene_ = false;
  return kOk;
}

// [present]
// ----------------------------------------------------------------------------------------

HResult GlDevice::present(const Rect* source, const Rect* dest, void*, const void*) {
  // Every loss state, including not-reset, makes present report device lost.
  if (loss_ != LossState::Working) return kErrDeviceLost;
  // An injected device-lost failure moves the device into the lost state; testCooperativeLevel
  // then drives recovery.
  if (HResult r = injected("Present"); failed(r)) {
    if (r == kErrDeviceLost) loss_ = LossState::Lost;
    return r;
  }
  // Presenting between beginScene and endScene is refused.
  if (inScene_) return kErrInvalidCall;
  makeCurrent();
  backBuffer_->resolvedFramebuffer();  // resolves the samples of a multisampled back buffer
  int windowWidth = 0, windowHeight = 0;
  SDL_GL_GetDrawableSize(window_, &windowWidth, &windowHeight);
  // The default source is the whole back buffer. The default destination is the client area, or
  // the whole drawable when none was set. A dest rect is relative to the client area: client
  // {100,50,...} with dest {0,0,640,480} gives {100,50,740,530}.
  const Rect src = source ? *source
                          : Rect{0, 0, static_cast<int32_t>(backBuffer_->width_),
                                 static_cast<int32_t>(backBuffer_->height_)};
  const Rect area = clientArea_ ? *clientArea_ : Rect{0, 0, windowWidth, windowHeight};
  const Rect dst = dest ? Rect{area.left + dest->left, area.top + dest->top,
                               area.left + dest->right, area.top + dest->bottom}
                        : area;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glViewport(0, 0, windowWidth, windowHeight);
  // The clear runs only when the destination leaves part of the window uncovered.
  if (dst.left > 0 || dst.top > 0 || dst.right < windowWidth || dst.bottom < windowHeight) {
    // The picture does not cover the window: the rest is black, not last frame's leftovers.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // One textured quad (drivers draw faster than they blit between formats). The window's rows
  // run bottom up: the picture is flipped here and only here.
  const bool scaled = src.width() != dst.width() || src.height() != dst.height();
  const float bw = static_cast<float>(backBuffer_->width_);
  const float bh = static_cast<float>(backBuffer_->height_);
  const float ww = static_cast<float>(windowWidth), wh = static_cast<float>(windowHeight);
  // Blending and culling may still be on from the last applyDrawState, and the picture must
  // replace window pixels, not mix with them.
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glUseProgram(presentProgram_);
  // Destination corners go to normalised device coordinates with y flipped: in an 800x600 window,
  // dst {0,0,800,600} becomes (-1, 1, 1, -1), so the rect's top lands at the top of the window.
  glUniform4f(presentDest_, 2.0f * dst.left / ww - 1.0f, 1.0f - 2.0f * dst.top / wh,
              2.0f * dst.right / ww - 1.0f, 1.0f - 2.0f * dst.bottom / wh);
  // Source corners are unflipped texture coordinates, where back buffer row 0 is texture row 0;
  // pairing that row with the window's top is the single flip. A full 640x480 source gives
  // (0,0,1,1).
  glUniform4f(presentSource_, src.left / bw, src.top / bh, src.right / bw, src.bottom / bh);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, backBuffer_->texture_);
  glSamplerParameteri(presentSampler_, GL_TEXTURE_MIN_FILTER, scaled ? GL_LINEAR : GL_NEAREST);
  glSamplerParameteri(presentSampler_, GL_TEXTURE_MAG_FILTER, scaled ? GL_LINEAR : GL_NEAREST);
  glBindSampler(0, presentSampler_);
  glBindVertexArray(vao_);
  // Draws the quad as a four-vertex strip from the bound vertex array; its corners come from uDest
  // and uSource in the present program.
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  // The overlay draws over the picture into the default framebuffer before the swap. It may make
  // another context current, so this device's context is made current again afterwards.
  if (overlay_) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, windowWidth, windowHeight);
    overlay_();
    makeCurrent();
  }
  SDL_GL_SwapWindow(window_);
  // Counts successful presents only; every failure path has already returned above.
  ++presentCount_;
  return kOk;
}

// Only swap chain 0, buffer 0 exists. The returned surface carries a new reference that the caller
// must release, and reset fails while it is held.
HResult GlDevice::getBackBuffer(uint32_t swapChain, uint32_t index, Surface** surface) {
  if (surface == nullptr || swapChain != 0 || index != 0) return kErrInvalidCall;
  if (HResult r = injected("GetBackBuffer"); failed(r)) return r;
  backBuffer_->addRef();
  *surface = backBuffer_;
  return kOk;
}

HResult GlDevice::getRasterStatus(uint32_t swapChain, RasterStatus* status) {
  if (status == nullptr || swapChain != 0) return kErrInvalidCall;
  // Raster status is available only when the caps advertise scan-line reading.
  if (!(caps_.caps & kCapsReadScanline)) return kErrInvalidCall;
  if (HResult r = injected("GetRasterStatus"); failed(r)) return r;
  // A raster that runs with the engine's clock: each refresh period begins with one millisecond
  // of vertical blank (scan line 0), then the lines are drawn.
  // In units of 1/refresh ms, a period is 1000 long and the blank its first `refresh` units.
  uint64_t refresh = adapter().displayMode.refreshRate;
  // A refresh rate of zero is read as 60 Hz.
  if (refresh == 0) refresh = 60;
  const uint64_t phase = (uint64_t{clock().now()} * refresh) % 1000;
  // At least two lines, so lines - 1 is never zero and the scan-line range is never empty.
  const uint64_t lines = std::max<uint32_t>(adapter().displayMode.height, 2);
  status->inVBlank = phase < refresh;
  status->scanLine =
      status->inVBlank
          ? 0
          : 1 + static_cast<uint32_t>((phase - refresh) * (lines - 1) / (1000 - refresh));
  return kOk;
}

// [targets]
// ----------------------------------------------------------------------------------------

HResult GlDevice::setRenderTarget(uint32_t index, Surface* surface) {
  // Only render target 0 exists, and null cannot unbind it.
  if (index != 0 || surface == nullptr) return kErrInvalidCall;
  if (HResult r = injected("SetRenderTarget"); failed(r)) return r;
  GlSurface* s = asSurface(surface);
  // The surface must belong to this device and be usable as a render target.
  if (s->device_ != this || !s->isRenderTarget()) return kErrInvalidCall;
  // A reference is taken for the new binding; replacing renderTarget_ gives the old binding's
  // reference back.
  s->addRef();
  renderTarget_ = Ref<GlSurface>(s);
  return kOk;
}

HResult GlDevice::getRenderTarget(uint32_t index, Surface** surface) {
  if (index != 0 || surface == nullptr) return kErrInvalidCall;
  // Not found is returned while no target is bound, as after a reset that failed its checks.
  if (!renderTarget_) return kErrNotFound;
  renderTarget_->addRef();
  *surface = renderTarget_.get();
  return kOk;
}

// Only the colour target is cleared; the depth and stencil arguments are ignored, and a call
// without the target flag does nothing yet succeeds.
HResult GlDevice::clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float,
                        uint32_t) {
  if ((flags & kClearTarget) == 0) return kOk;
  if (!renderTarget_) return kErrInvalidCall;
  makeCurrent();
  GlSurface& target = *renderTarget_;
  GlFormat f;
  glFormatOf(target.format_, &f);
  float c[4];
  colorOf(color, c);
  // Formats without alpha keep alpha at 1, matching what applyDrawState and stretchRect preserve.
  if (f.ignoreAlpha) c[3] = 1.0f;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.framebuffer());
  // The colour mask is GL state shared with drawing; a mask left by a draw would otherwise block
  // channels of the clear.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(c[0], c[1], c[2], c[3]);
  // No rects, or a null array, clears the whole target.
  if (count == 0 || rects == nullptr) {
    glDisable(GL_SCISSOR_TEST);
    glClear(GL_COLOR_BUFFER_BIT);
    return kOk;
  }
  glEnable(GL_SCISSOR_TEST);
  for (uint32_t i = 0; i < count; ++i) {
    Rect r = rects[i];
    // Each rect is clipped to the target, and empty results are skipped: {-10,5,50,600} on 640x480
    // becomes {0,5,50,480}, a 50x475 scissor at (0,5). Scissor y uses the top edge as is, since
    // rows share Direct3D's order.
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, static_cast<int32_t>(target.width_));
    r.bottom = std::min(r.bottom, static_cast<int32_t>(target.height_));
    if (r.left >= r.right || r.top >= r.bottom) continue;
    glScissor(r.left, r.top, r.width(), r.height());
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // Scissoring is switched off again once all the rects are done.
  glDisable(GL_SCISSOR_TEST);
  return kOk;
}

// [copies]
// -----------------------------------------------------------------------------------------

HResult GlDevice::stretchRect(Surface* source, const Rect* sourceRect, Surface* dest,
                              const Rect* destRect, TextureFilter filter) {
  if (source == nullptr || dest == nullptr) return kErrInvalidCall;
  if (HResult r = injected("StretchRect"); failed(r)) return r;
  GlSurface* src = asSurface(source);
  GlSurface* dst = asSurface(dest);
  if (src->device_ != this || dst->device_ != this) return kErrInvalidCall;
  // Only video memory, from render targets or plain surfaces, into render targets or plain
  // surfaces; never into multiple samples.
  if (src->pool_ != Pool::Default || dst->pool_ != Pool::Default) return kErrInvalidCall;
  // Texture levels take part only when they are render targets.
  if (src->kind_ == SurfaceKind::TextureLevel && !src->isRenderTarget()) return kErrInvalidCall;
  if (dst->kind_ == SurfaceKind::TextureLevel && !dst->isRenderTarget()) return kErrInvalidCall;
  // The destination may not be multisampled; a multisampled source is resolved before the blit.
  if (dst->samples_ >= 2) return kErrInvalidCall;
  const Rect s = sourceRect ? *sourceRect
                            : Rect{0, 0, static_cast<int32_t>(src->width_),
                                   static_cast<int32_t>(src->height_)};
  const Rect d =
      destRect ? *destRect
               : Rect{0, 0, static_cast<int32_t>(dst->width_), static_cast<int32_t>(dst->height_)};
  if (!validRect(s, src->width_, src->height_) || !validRect(d, dst->width_, dst->height_)) {
    return kErrInvalidCall;
  }
  // A copy within one surface is refused when the two rects overlap; disjoint rects in the same
  // surface are allowed.
  if (src == dst && overlaps(s, d)) return kErrInvalidCall;
  const uint32_t filterCaps = caps_.stretchRectFilterCaps;
  // The requested filter must be offered for both minification and magnification, or the call
  // fails.
  if (filter == kFilterPoint && (filterCaps & (kFilterCapsMinPoint | kFilterCapsMagPoint)) !=
                                    (kFilterCapsMinPoint | kFilterCapsMagPoint)) {
    return kErrInvalidCall;
  }
  if (filter == kFilterLinear && (filterCaps & (kFilterCapsMinLinear | kFilterCapsMagLinear)) !=
                                     (kFilterCapsMinLinear | kFilterCapsMagLinear)) {
    return kErrInvalidCall;
  }
  // Filter values beyond linear are refused; the blit below uses a linear filter only for
  // kFilterLinear and nearest otherwise.
  if (filter > kFilterLinear) return kErrInvalidCall;
  makeCurrent();
  // For a multisampled source, this returns the framebuffer that holds its resolved samples.
  const GLuint read = src->resolvedFramebuffer();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dst->framebuffer());
  glDisable(GL_SCISSOR_TEST);
  glBlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom,
                    GL_COLOR_BUFFER_BIT, filter == kFilterLinear ? GL_LINEAR : GL_NEAREST);
  GlFormat f;
  glFormatOf(dst->format_, &f);
  if (f.ignoreAlpha) {
    // Blits write alpha whatever the mask says: put the target's alpha back to 1.
    glEnable(GL_SCISSOR_TEST);
    // Only the copied rect gets its alpha reset, and the mask leaves its colour untouched.
    glScissor(d.left, d.top, d.width(), d.height());
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // The full mask is restored for the clears and draws that follow.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_SCISSOR_TEST);
  }
  return kOk;
}

HResult GlDevice::getRenderTargetData(Surface* renderTarget, Surface* dest) {
  if (renderTarget == nullptr || dest == nullptr) return kErrInvalidCall;
  // Read-back is refused in every loss state.
  if (loss_ != LossState::Working) return kErrDeviceLost;
  if (HResult r = injected("GetRenderTargetData"); failed(r)) return r;
  GlSurface* src = asSurface(renderTarget);
  GlSurface* dst = asSurface(dest);
  if (src->device_ != this || dst->device_ != this) return kErrInvalidCall;
  // The source must be a single-sampled render target, and the destination an unlocked
  // system-memory surface of identical size and format, so rows copy without conversion.
  if (!src->isRenderTarget() || src->samples_ >= 2) return kErrInvalidCall;
  if (dst->pool_ != Pool::SystemMem || dst->locked_) return kErrInvalidCall;
  if (src->width_ != dst->width_ || src->height_ != dst->height_ || src->format_ != dst->format_) {
    return kErrInvalidCall;
  }
  makeCurrent();
  GlFormat f;
  glFormatOf(src->format_, &f);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, src->framebuffer());
  // Byte alignment and a row length in pixels let rows land at the surface's pitch: a pitch of
  // 2560 with 4-byte pixels gives a row length of 640.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, dst->pitch() / f.bytes);
  glReadPixels(0, 0, static_cast<GLsizei>(src->width_), static_cast<GLsizei>(src->height_),
               f.format, f.type, dst->cpu_.data());
  // The row length goes back to 0, its default, for other pack operations.
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  return kOk;
}

// [states]
// -----------------------------------------------------------------------------------------

void GlDevice::resetStates() {
  // Every render state not named below defaults to 0.
  renderStates_.fill(0);
  auto rs = [&](RenderState s, uint32_t v) { renderStates_[static_cast<uint32_t>(s)] = v; };
  // The depth test is on by default only when the device was created with an automatic
  // depth-stencil buffer.
  rs(RenderState::ZEnable, parameters_.enableAutoDepthStencil ? 1 : 0);
  rs(RenderState::ZWriteEnable, 1);
  rs(RenderState::LastPixel, 1);
  rs(RenderState::SrcBlend, kBlendOne);
  rs(RenderState::DestBlend, kBlendZero);
  rs(RenderState::CullMode, kCullCcw);
  rs(RenderState::TextureFactor, 0xFFFFFFFF);
  rs(RenderState::Clipping, 1);
  rs(RenderState::Lighting, 1);
  rs(RenderState::ColorVertex, 1);
  rs(RenderState::MultisampleAntialias, 1);
  rs(RenderState::BlendOp, kBlendOpAdd);
  rs(RenderState::BlendFactor, 0xFFFFFFFF);
  rs(RenderState::SrcBlendAlpha, kBlendOne);
  rs(RenderState::DestBlendAlpha, kBlendZero);
  rs(RenderState::BlendOpAlpha, kBlendOpAdd);
  for (uint32_t i = 0; i < kMaxStages; ++i) {
    auto& st = stageStates_[i];
    st.fill(0);
    // Stage 0 modulates its texture with the current colour and takes alpha from the texture;
    // every later stage starts disabled, which ends the stage chain after stage 0.
    st[static_cast<uint32_t>(StageState::ColorOp)] = i == 0 ? kTopModulate : kTopDisable;
    st[static_cast<uint32_t>(StageState::ColorArg1)] = kTaTexture;
    st[static_cast<uint32_t>(StageState::ColorArg2)] = kTaCurrent;
    st[static_cast<uint32_t>(StageState::AlphaOp)] = i == 0 ? kTopSelectArg1 : kTopDisable;
    st[static_cast<uint32_t>(StageState::AlphaArg1)] = kTaTexture;
    st[static_cast<uint32_t>(StageState::AlphaArg2)] = kTaCurrent;
    // Each stage reads its own texture coordinate set by default.
    st[static_cast<uint32_t>(StageState::TexCoordIndex)] = i;
    st[static_cast<uint32_t>(StageState::ColorArg0)] = kTaCurrent;
    st[static_cast<uint32_t>(StageState::AlphaArg0)] = kTaCurrent;
    st[static_cast<uint32_t>(StageState::ResultArg)] = kTaCurrent;
  }
  for (uint32_t i = 0; i < kMaxSamplers; ++i) {
    auto& sm = samplerStates_[i];
    sm.fill(0);
    sm[static_cast<uint32_t>(SamplerState::AddressU)] = kAddressWrap;
    sm[static_cast<uint32_t>(SamplerState::AddressV)] = kAddressWrap;
    sm[static_cast<uint32_t>(SamplerState::AddressW)] = kAddressWrap;
    sm[static_cast<uint32_t>(SamplerState::MagFilter)] = kFilterPoint;
    sm[static_cast<uint32_t>(SamplerState::MinFilter)] = kFilterPoint;
    sm[static_cast<uint32_t>(SamplerState::MipFilter)] = kFilterNone;
    // The dirty flags make sampler() reprogram every GL sampler on the next draw.
    samplerDirty_[i] = true;
  }
  for (auto& t : boundTextures_) t.reset();
  // The cached fixed-function program is dropped, since the stage states and texture bindings have
  // just changed.
  fixedProgram_ = nullptr;
  pixelShader_.reset();
  world_ = view_ = projection_ = kIdentity;
  constants_.fill(0);
  fvf_ = 0;
  // The back buffer becomes the render target again with its own reference; this needs backBuffer_
  // to exist already.
  backBuffer_->addRef();
  renderTarget_ = Ref<GlSurface>(backBuffer_);
}

HResult GlDevice::beginScene() {
  // Scenes do not nest: a second beginScene before endScene is refused.
  if (inScene_) return kErrInvalidCall;
  if (HResult r = injected("BeginScene"); failed(r)) return r;
  inScene_ = true;
  return kOk;
}

HResult GlDevice::endScene() {
  // endScene has no injection point; it only checks that a scene is open.
  if (!inScene_) return kErrInvalidCall;
  inScene_ = false;
  return kOk;
}

HResult GlDevice::setTransform(TransformState state, const float matrix[16]) {
  if (matrix == nullptr) return kErrInvalidCall;
  std::array<float, 16>* target = nullptr;
  switch (state) {
    case TransformState::World:
      target = &world_;
      break;
    case TransformState::View:
      target = &view_;
      break;
    case TransformState::Projection:
      target = &projection_;
      break;
  }
  // Transform states other than world, view and projection leave target null and are refused.
  if (target == nullptr) return kErrInvalidCall;
  // The sixteen floats are copied row by row; the combined product is formed at draw time in
  // drawPrimitiveUp.
  std::copy(matrix, matrix + 16, target->begin());
  return kOk;
}

HResult GlDevice::setRenderState(RenderState state, uint32_t value) {
  const uint32_t at = static_cast<uint32_t>(state);
  // Out-of-range states are refused; values are stored as given and interpreted at draw time.
  if (at >= kRenderStateCount) return kErrInvalidCall;
  renderStates_[at] = value;
  return kOk;
}

HResult GlDevice::getRenderState(RenderState state, uint32_t* value) {
  const uint32_t at = static_cast<uint32_t>(state);
  if (at >= kRenderStateCount || value == nullptr) return kErrInvalidCall;
  *value = renderStates_[at];
  return kOk;
}

HResult GlDevice::setTexture(uint32_t stage, Texture* texture) {
  // Textures bind to sampler stages, so the limit here is kMaxSamplers, not kMaxStages.
  if (stage >= kMaxSamplers) return kErrInvalidCall;
  auto* t = static_cast<GlTexture*>(texture);
  if (t && t->device_ != this) return kErrInvalidCall;
  // System-memory textures cannot be bound and are refused; a null texture unbinds the stage.
  if (t && t->pool_ == Pool::SystemMem) return kErrInvalidCall;
  // The fixed-function key records only whether a stage has a texture, so swapping one texture for
  // another keeps the cached program; binding or unbinding drops it.
  if (static_cast<bool>(boundTextures_[stage]) != (t != nullptr)) fixedProgram_ = nullptr;
  boundTextures_[stage] = Ref<GlTexture>::share(t);
  return kOk;
}

HResult GlDevice::setTextureStageState(uint32_t stage, StageState state, uint32_t value) {
  const uint32_t at = static_cast<uint32_t>(state);
  if (stage >= kMaxStages || at >= kStageStateCount) return kErrInvalidCall;
  // Only a real change drops the cached program, so repeating identical calls costs nothing.
  if (stageStates_[stage][at] != value) fixedProgram_ = nullptr;
  stageStates_[stage][at] = value;
  return kOk;
}

HResult GlDevice::setSamplerState(uint32_t sampler, SamplerState state, uint32_t value) {
  const uint32_t at = static_cast<uint32_t>(state);
  if (sampler >= kMaxSamplers || at >= kSamplerStateCount) return kErrInvalidCall;
  // Likewise, only a changed value marks the GL sampler for reprogramming.
  if (samplerStates_[sampler][at] != value) samplerDirty_[sampler] = true;
  samplerStates_[sampler][at] = value;
  return kOk;
}

HResult GlDevice::setFvf(uint32_t fvf) {
  // Stored without checks; drawPrimitiveUp validates the vertex layout at draw time.
  fvf_ = fvf;
  return kOk;
}

HResult GlDevice::setPixelShader(PixelShader* shader) {
  auto* s = static_cast<GlPixelShader*>(shader);
  // A shader from another device is refused; null returns drawing to the fixed-function path.
  if (s && s->device_ != this) return kErrInvalidCall;
  pixelShader_ = Ref<GlPixelShader>::share(s);
  return kOk;
}

HResult GlDevice::setPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) {
  // There are 32 four-float registers, and start + count beyond 32 is refused. For example, start
  // 30 with count 2 fills floats 120 to 127.
  if (data == nullptr || start + count > 32) return kErrInvalidCall;
  std::copy(data, data + count * 4, constants_.begin() + start * 4);
  return kOk;
}

HResult GlDevice::createPixelShader(std::string_view glslSource, PixelShader** shader) {
  if (shader == nullptr) return kErrInvalidCall;
  *shader = nullptr;
  if (HResult r = injected("CreatePixelShader"); failed(r)) return r;
  // The source names the shader model it was written for on its first line ("// ps_3_0").
  uint32_t needed = 2;
  // rfind at position 0 can match only at the very start, so this is a prefix test; any other
  // first line counts as model 2.
  if (glslSource.rfind("// ps_3_0", 0) == 0) needed = 3;
  // The major version of the caps' pixel shader model must reach the model the source asks for.
  if (shaderMajor(caps_.pixelShaderVersion) < needed) return kErrInvalidCall;
  makeCurrent();
  std::string log;
  // Each shader is linked with the shared vertex stage, and a prelude is placed before the
  // caller's GLSL.
  const GLuint program =
      compileProgram(vertexSource_, pixelShaderPrelude() + std::string(glslSource), &log);
  // A compile or link failure leaves *shader null and puts the log in lastShaderLog.
  if (program == 0) {
    lastShaderLog() = log;
    return kErrInvalidCall;
  }
  // The program's uniform locations are recorded under its GL id, which drawPrimitiveUp finds
  // through the bound shader.
  shaderPrograms_[program] = describeProgram(program);
  auto* created = new GlPixelShader(this, program);
  // Tracked so the device can detach the shader if the device is destroyed first.
  shaders_.insert(created);
  *shader = created;
  return kOk;
}

// A shader that outlives its device has device_ cleared and touches nothing; otherwise it
// unregisters itself and has its program deleted.
GlPixelShader::~GlPixelShader() {
  if (device_) {
    device_->shaders_.erase(this);
    device_->forgetShader(program_);
  }
}

// The shader deletes itself when the count reaches zero; a return of 0 means the pointer is gone.
uint32_t GlPixelShader::release() {
  const uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

void GlDevice::forgetShader(GLuint program) {
  // The context must be current for glDeleteProgram, since the shader may be released while
  // another context is current.
  makeCurrent();
  shaderPrograms_.erase(program);
  glDeleteProgram(program);
}

// [draw]
// -------------------------------------------------------------------------------------------

Program* GlDevice::fixedFunctionProgram() {
  // The stage states and which stages have a texture pick the program; it is looked up again only
  // after one of them changed.
  if (fixedProgram_) return fixedProgram_;
  std::array<bool, kMaxStages> bound{};
  std::string key;
  // The key holds, for each stage, its ten states comma-separated, then "t;" or "-;" for whether a
  // texture is bound. It stops after the first disabled stage, so the states of later stages do
  // not create separate programs.
  for (uint32_t i = 0; i < kMaxStages; ++i) {
    bound[i] = static_cast<bool>(boundTextures_[i]);
    const auto& st = stageStates_[i];
    for (StageState s :
         {StageState::ColorOp, StageState::ColorArg0, StageState::ColorArg1, StageState::ColorArg2,
          StageState::AlphaOp, StageState::AlphaArg0, StageState::AlphaArg1, StageState::AlphaArg2,
          StageState::TexCoordIndex, StageState::ResultArg}) {
      key += std::to_string(st[static_cast<uint32_t>(s)]) + ",";
    }
    key += bound[i] ? "t;" : "-;";
    if (st[static_cast<uint32_t>(StageState::ColorOp)] == kTopDisable) break;
  }
  auto found = programs_.find(key);
  // On a hit, the pointer to the stored entry is cached until a state change clears it.
  if (found != programs_.end()) return fixedProgram_ = &found->second;
  std::string log;
  const GLuint id = compileProgram(vertexSource_, fixedFunctionSource(stageStates_, bound), &log);
  // A failed compile leaves fixedProgram_ null, so the next draw tries again; drawPrimitiveUp then
  // reports an internal driver error.
  if (id == 0) {
    lastShaderLog() = log;
    return nullptr;
  }
  // Stores the program under its key and caches a pointer to the stored entry.
  return fixedProgram_ = &(programs_[key] = describeProgram(id));
}

GLuint GlDevice::sampler(uint32_t stage) {
  const GLuint id = samplers_[stage];
  // A clean sampler is returned as it is; only a state change or resetStates leads to the GL calls
  // below.
  if (!samplerDirty_[stage]) return id;
  samplerDirty_[stage] = false;
  const auto& sm = samplerStates_[stage];
  auto get = [&](SamplerState s) { return sm[static_cast<uint32_t>(s)]; };
  const bool magLinear = get(SamplerState::MagFilter) == kFilterLinear;
  const bool minLinear = get(SamplerState::MinFilter) == kFilterLinear;
  GLint min = minLinear ? GL_LINEAR : GL_NEAREST;
  // A mip filter of none keeps a non-mip minification filter; point or linear mip filtering
  // combines with the min filter, so linear min with point mip gives GL_LINEAR_MIPMAP_NEAREST.
  switch (get(SamplerState::MipFilter)) {
    case kFilterPoint:
      min = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
      break;
    case kFilterLinear:
      min = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
      break;
    default:
      break;
  }
  glSamplerParameteri(id, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
  glSamplerParameteri(id, GL_TEXTURE_MIN_FILTER, min);
  const bool mirror = adapter().mirrorClamp;
  glSamplerParameteri(id, GL_TEXTURE_WRAP_S, addressMode(get(SamplerState::AddressU), mirror));
  glSamplerParameteri(id, GL_TEXTURE_WRAP_T, addressMode(get(SamplerState::AddressV), mirror));
  float border[4];
  colorOf(get(SamplerState::BorderColor), border);
  glSamplerParameterfv(id, GL_TEXTURE_BORDER_COLOR, border);
  // MaxMipLevel becomes GL's minimum LOD: a value of 2 keeps the two largest levels from being
  // sampled.
  glSamplerParameterf(id, GL_TEXTURE_MIN_LOD, static_cast<float>(get(SamplerState::MaxMipLevel)));
  float bias;
  const uint32_t biasBits = get(SamplerState::MipMapLodBias);
  // The bias state holds a float's bit pattern in a uint32_t; memcpy reinterprets those bits
  // without breaking aliasing rules.
  std::memcpy(&bias, &biasBits, sizeof bias);
  glSamplerParameterf(id, GL_TEXTURE_LOD_BIAS, bias);
  return id;
}

void GlDevice::applyDrawState() {
  auto rs = [&](RenderState s) { return renderStates_[static_cast<uint32_t>(s)]; };
  GlSurface& target = *renderTarget_;
  GlFormat f;
  glFormatOf(target.format_, &f);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.framebuffer());
  glViewport(0, 0, static_cast<GLsizei>(target.width_), static_cast<GLsizei>(target.height_));
  glDisable(GL_SCISSOR_TEST);
  // Alpha writes are masked for formats without alpha, so their alpha stays at 1.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, f.ignoreAlpha ? GL_FALSE : GL_TRUE);
  // With blending off, the blend states are kept but not applied.
  if (rs(RenderState::AlphaBlendEnable)) {
    glEnable(GL_BLEND);
    GLenum src, dst, srcAlpha, dstAlpha;
    blendFactors(rs(RenderState::SrcBlend), rs(RenderState::DestBlend), &src, &dst);
    GLenum op = blendEquation(rs(RenderState::BlendOp));
    // Without separate alpha blending, the alpha channel reuses the colour factors and the colour
    // operation.
    GLenum opAlpha = op;
    srcAlpha = src;
    dstAlpha = dst;
    if (rs(RenderState::SeparateAlphaBlendEnable)) {
      blendFactors(rs(RenderState::SrcBlendAlpha), rs(RenderState::DestBlendAlpha), &srcAlpha,
                   &dstAlpha);
      opAlpha = blendEquation(rs(RenderState::BlendOpAlpha));
    }
    glBlendFuncSeparate(src, dst, srcAlpha, dstAlpha);
    glBlendEquationSeparate(op, opAlpha);
    float factor[4];
    // The blend factor state feeds GL's constant colour, which the BlendFactor and InvBlendFactor
    // factors read.
    colorOf(rs(RenderState::BlendFactor), factor);
    glBlendColor(factor[0], factor[1], factor[2], factor[3]);
  } else {
    glDisable(GL_BLEND);
  }
  const uint32_t cull = rs(RenderState::CullMode);
  if (cull == kCullNone) {
    glDisable(GL_CULL_FACE);
  } else {
    // Window coordinates equal Direct3D's screen coordinates (row 0 is GL row 0), but Direct3D
    // reads winding with y down and GL with y up: Direct3D's clockwise is GL's counter-clockwise.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(cull == kCullCw ? GL_CW : GL_CCW);
  }
  // Every sampler unit is rebound on each draw; a stage with no texture binds texture 0.
  for (uint32_t i = 0; i < kMaxSamplers; ++i) {
    glActiveTexture(GL_TEXTURE0 + i);
    GlTexture* t = boundTextures_[i].get();
    glBindTexture(GL_TEXTURE_2D, t ? t->texture_ : 0);
    glBindSampler(i, sampler(i));
  }
  // Unit 0 is left active for later texture calls.
  glActiveTexture(GL_TEXTURE0);
}

HResult GlDevice::drawPrimitiveUp(Primitive type, uint32_t count, const void* vertices,
                                  uint32_t stride) {
  if (vertices == nullptr || count == 0 || stride == 0 || !renderTarget_) return kErrInvalidCall;
  GLenum mode;
  uint32_t vertexCount;
  switch (type) {
    case Primitive::TriangleList:
      mode = GL_TRIANGLES;
      // Counts are primitives, not vertices: 2 triangles take 6 list vertices, or 4 strip or fan
      // vertices.
      vertexCount = count * 3;
      break;
    case Primitive::TriangleStrip:
      mode = GL_TRIANGLE_STRIP;
      vertexCount = count + 2;
      break;
    case Primitive::TriangleFan:
      mode = GL_TRIANGLE_FAN;
      vertexCount = count + 2;
      break;
    default:
      return kErrInvalidCall;
  }
  // Pre-transformed positions carry rhw and skip the world-view-projection product; otherwise
  // untransformed positions are required.
  const bool pretransformed = (fvf_ & kFvfXyzRhw) != 0;
  if (!pretransformed && (fvf_ & kFvfXyz) == 0) return kErrInvalidCall;
  const uint32_t sets = (fvf_ & kFvfTexCountMask) >> kFvfTexCountShift;
  // Vertex layout: position (12 bytes, or 16 with rhw), an optional 4-byte diffuse colour, then
  // sets of two floats. Pre-transformed with diffuse and one set puts diffuse at 16 and texture at
  // 20, for a size of 28, so the stride must be at least 28.
  uint32_t size = pretransformed ? 16 : 12;
  const uint32_t diffuseAt = size;
  if (fvf_ & kFvfDiffuse) size += 4;
  const uint32_t texAt = size;
  size += sets * 8;
  // At most 8 coordinate sets, matching attributes 2 to 9.
  if (stride < size || sets > 8) return kErrInvalidCall;

  makeCurrent();
  Program* program = nullptr;
  if (pixelShader_) {
    // If the shader's program is not registered, program stays null and the draw fails with an
    // internal driver error.
    auto found = shaderPrograms_.find(pixelShader_->program_);
    if (found != shaderPrograms_.end()) program = &found->second;
  } else {
    program = fixedFunctionProgram();
  }
  if (program == nullptr) return kErrDriverInternalError;
  // Draw state is applied first; the uniforms below go to the program bound next.
  applyDrawState();
  glUseProgram(program->id);
  GlSurface& target = *renderTarget_;
  // The program receives whether positions are pre-transformed and the current target's size in
  // pixels.
  glUniform1i(program->pretransformed, pretransformed ? 1 : 0);
  glUniform2f(program->targetSize, static_cast<float>(target.width_),
              static_cast<float>(target.height_));
  if (!pretransformed) {
    // World x view x projection, so each vertex goes through world first, then view, then
    // projection.
    const auto wvp = multiply(multiply(world_, view_), projection_);
    // Row-vector matrices stored row by row are the column-major transposes GL multiplies
    // column vectors with: uploading them as they are gives v x M.
    glUniformMatrix4fv(program->wvp, 1, GL_FALSE, wvp.data());
  }
  // A uniform the program lacks has location -1 and is skipped.
  if (program->textureFactor >= 0) {
    float factor[4];
    colorOf(renderStates_[static_cast<uint32_t>(RenderState::TextureFactor)], factor);
    glUniform4fv(program->textureFactor, 1, factor);
  }
  // All 32 constant registers are uploaded on every draw.
  if (program->constants >= 0) glUniform4fv(program->constants, 32, constants_.data());

  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  const size_t bytes = static_cast<size_t>(vertexCount) * stride;
  // The whole vertex array is copied into the stream buffer on every draw, with new storage
  // allocated each time.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), vertices, GL_STREAM_DRAW);
  const auto offset = [](uint32_t at) {
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(at));
  };
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, pretransformed ? 4 : 3, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride),
                        offset(0));
  if (fvf_ & kFvfDiffuse) {
    glEnableVertexAttribArray(1);
    // Size GL_BGRA reads the 4-byte colour in B, G, R, A byte order, normalised to 0..1, which
    // matches the 0xAARRGGBB packing that colorOf decodes.
    glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, static_cast<GLsizei>(stride),
                          offset(diffuseAt));
  } else {
    glDisableVertexAttribArray(1);
    // Without a diffuse component, the colour attribute is constant white.
    glVertexAttrib4f(1, 1, 1, 1, 1);
  }
  for (uint32_t i = 0; i < 8; ++i) {
    if (i < sets) {
      glEnableVertexAttribArray(2 + i);
      glVertexAttribPointer(2 + i, 2, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride),
                            offset(texAt + i * 8));
    } else {
      glDisableVertexAttribArray(2 + i);
      // Coordinate sets the vertex lacks read as the constant (0,0,0,1).
      glVertexAttrib4f(2 + i, 0, 0, 0, 1);
    }
  }
  glDrawArrays(mode, 0, static_cast<GLsizei>(vertexCount));
  return kOk;
}

}  // namespace tsumugi::gfx::gl
