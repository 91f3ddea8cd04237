// The Direct3D object of the OpenGL backend: the probe context, the adapter queries, the caps the
// profile leaves, and device creation.
#include <SDL.h>
#include <epoxy/gl.h>

#include <cstring>

#include "platform/gl/gl_device.h"

namespace tsumugi::gfx {

namespace {
// A function-local static is built on first use, so the profile exists whatever the order of
// static initialisation; capsProfile hands out a mutable reference to it, and resetCapsProfile
// restores the defaults by assigning a fresh CapsProfile.
CapsProfile& profileSlot() {
  static CapsProfile profile;
  return profile;
}
}  // namespace

CapsProfile& capsProfile() {
  return profileSlot();
}
void resetCapsProfile() {
  profileSlot() = CapsProfile{};
}

// Returns 0 for any format other than the four the backend stores; checkDeviceMultiSampleType and
// createDevice take 0 as an unsupported format.
int bytesPerPixel(Format format) {
  switch (format) {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
      return 4;
    case Format::R5G6B5:
    case Format::A4R4G4B4:
      return 2;
    default:
      return 0;
  }
}

namespace gl {

// Leaves *out untouched and returns false for any other format.
bool glFormatOf(Format format, GlFormat* out) {
  switch (format) {
    case Format::A8R8G8B8:
      *out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4, false};
      return true;
    case Format::X8R8G8B8:
      *out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4, true};
      return true;
    case Format::R5G6B5:
      *out = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, true};
      return true;
    case Format::A4R4G4B4:
      *out = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, false};
      return true;
    default:
      return false;
  }
}

// SDL applies these attributes to windows and contexts made afterwards, so this must run before
// they are created; the probe calls it just before its hidden window.
void setContextAttributes() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
}

// Starts from what the backend always offers and adds or withholds bits according to the profile's
// flags, so a profile can turn features off to exercise fallbacks.
Caps buildCaps(const AdapterInfo& info, DeviceType type) {
  const CapsProfile& p = info.profile;
  Caps c;
  c.deviceType = type;
  c.caps = p.readScanline ? kCapsReadScanline : 0;
  c.caps2 = kCaps2CanManageResource | kCaps2DynamicTextures;
  c.caps3 = kCaps3CopyToVidmem | kCaps3CopyToSystemmem;
  c.presentationIntervals = kPresentIntervalImmediate | kPresentIntervalOne;
  c.devCaps = kDevCapsDrawPrimTlVertex | kDevCapsHwTransformAndLight | kDevCapsPureDevice;
  c.primitiveMiscCaps = (p.blendOp ? kMiscCapsBlendOp : 0) | kMiscCapsSeparateAlphaBlend;
  const uint32_t blend = kBlendCapsZero | kBlendCapsOne | kBlendCapsSrcColor |
                         kBlendCapsInvSrcColor | kBlendCapsSrcAlpha | kBlendCapsInvSrcAlpha |
                         kBlendCapsDestAlpha | kBlendCapsInvDestAlpha | kBlendCapsDestColor |
                         kBlendCapsInvDestColor | (p.blendFactor ? kBlendCapsBlendFactor : 0);
  c.srcBlendCaps = blend;
  c.destBlendCaps = blend;
  // nonPow2Conditional counts only together with pow2: pow2 false and nonPow2Conditional true give
  // neither bit.
  c.textureCaps = kTextureCapsAlpha | (p.mipMap ? kTextureCapsMipMap : 0) |
                  (p.pow2 ? kTextureCapsPow2 : 0) |
                  (p.pow2 && p.nonPow2Conditional ? kTextureCapsNonPow2Conditional : 0) |
                  (p.squareOnly ? kTextureCapsSquareOnly : 0);
  c.textureFilterCaps = kFilterCapsMinPoint | kFilterCapsMinLinear | kFilterCapsMagPoint |
                        kFilterCapsMagLinear |
                        (p.mipMap ? kFilterCapsMipPoint | kFilterCapsMipLinear : 0);
  c.textureAddressCaps = kAddressCapsWrap | kAddressCapsMirror | kAddressCapsClamp |
                         kAddressCapsBorder | (info.mirrorClamp ? kAddressCapsMirrorOnce : 0);
  // The smaller of the GL limit and the profile's cap, where a cap of 0 means none: GL 16384 with
  // cap 2048 gives 2048, and cap 0 gives 16384.
  uint32_t size = static_cast<uint32_t>(info.maxTextureSize);
  if (p.maxTextureSize != 0 && p.maxTextureSize < size) size = p.maxTextureSize;
  c.maxTextureWidth = size;
  c.maxTextureHeight = size;
  c.maxTextureRepeat = 8192;
  c.textureOpCaps = 0x03FFFFFF & ~(0x00200000u | 0x00400000u);  // every operation but bump maps
  c.maxTextureBlendStages = kMaxStages;
  c.maxSimultaneousTextures = kMaxSamplers;
  // Without a major version in the profile, the version reads 0.0 and the constant count and
  // maximum value are 0.
  c.vertexShaderVersion = p.vertexShaderMajor ? shaderVersion(p.vertexShaderMajor, 0, false)
                                              : shaderVersion(0, 0, false);
  c.maxVertexShaderConst = p.vertexShaderMajor ? 256 : 0;
  c.pixelShaderVersion =
      p.pixelShaderMajor ? shaderVersion(p.pixelShaderMajor, 0, true) : shaderVersion(0, 0, true);
  c.pixelShader1xMaxValue = p.pixelShaderMajor ? 65504.0f : 0.0f;
  c.numSimultaneousRTs = 1;
  c.vertexTextureFilterCaps = 0;
  // Each of the two profile flags adds both the min and the mag bit of its filter.
  c.stretchRectFilterCaps = (p.stretchPoint ? kFilterCapsMinPoint | kFilterCapsMagPoint : 0) |
                            (p.stretchLinear ? kFilterCapsMinLinear | kFilterCapsMagLinear : 0);
  return c;
}

// The count is read after the decrement, so a caller that gets 0 must not touch the object again.
uint32_t GlDirect3D::release() {
  const uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

// The flags argument is ignored, and the vendor and device ids are always 0.
HResult GlDirect3D::getAdapterIdentifier(uint32_t adapter, uint32_t, AdapterIdentifier* out) {
  if (adapter != 0 || out == nullptr || !info_.profile.adapterIdentifier) return kErrInvalidCall;
  out->driver = "OpenGL " + info_.version;
  out->description = info_.renderer;
  out->vendorId = 0;
  out->deviceId = 0;
  return kOk;
}

HResult GlDirect3D::getAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) {
  if (adapter != 0 || mode == nullptr) return kErrInvalidCall;
  // The profile's hook can inject a failure for this call; a success code falls through to the
  // real answer.
  if (info_.profile.fail) {
    if (HResult r = info_.profile.fail("GetAdapterDisplayMode"); failed(r)) return r;
  }
  *mode = info_.displayMode;
  return kOk;
}

HResult GlDirect3D::getDeviceCaps(uint32_t adapter, DeviceType type, Caps* caps) {
  if (adapter != 0 || caps == nullptr) return kErrInvalidCall;
  // A profile that hides Hal or Ref caps gives NotAvailable; any other device type is an invalid
  // call.
  if (type == DeviceType::Hal && !info_.profile.halCaps) return kErrNotAvailable;
  if (type == DeviceType::Ref && !info_.profile.refCaps) return kErrNotAvailable;
  if (type != DeviceType::Hal && type != DeviceType::Ref) return kErrInvalidCall;
  *caps = buildCaps(info_, type);
  return kOk;
}

HResult GlDirect3D::checkDeviceType(uint32_t adapter, DeviceType type, Format displayFormat,
                                    Format backBufferFormat, bool) {
  if (adapter != 0) return kErrInvalidCall;
  if (type != DeviceType::Hal && type != DeviceType::Ref) return kErrInvalidCall;
  // The windowed argument is ignored; the back buffer passes only when its format matches a
  // profile flag.
  if (displayFormat != Format::X8R8G8B8 && displayFormat != Format::R5G6B5) {
    return kErrNotAvailable;
  }
  if (backBufferFormat == Format::X8R8G8B8 && info_.profile.backBuffer32) return kOk;
  if (backBufferFormat == Format::R5G6B5 && info_.profile.backBuffer16) return kOk;
  return kErrNotAvailable;
}

HResult GlDirect3D::checkDeviceMultiSampleType(uint32_t adapter, DeviceType type, Format format,
                                               bool, uint32_t multiSampleType,
                                               uint32_t* qualityLevels) {
  if (adapter != 0 || bytesPerPixel(format) == 0) return kErrInvalidCall;
  if (type != DeviceType::Hal && type != DeviceType::Ref) return kErrInvalidCall;
  // The highest sample count is the smaller of the profile's cap and GL_MAX_SAMPLES.
  const uint32_t limit =
      std::min<uint32_t>(info_.profile.maxMultiSample, static_cast<uint32_t>(info_.maxSamples));
  // Type 0 means no multisampling and always passes; type 1 never does. With a limit of 4, types
  // 0, 2, 3 and 4 get one quality level, while 1 and 5 get 0 and NotAvailable.
  if (multiSampleType == 0 || (multiSampleType >= 2 && multiSampleType <= limit)) {
    if (qualityLevels) *qualityLevels = 1;
    return kOk;
  }
  if (qualityLevels) *qualityLevels = 0;
  return kErrNotAvailable;
}

HResult GlDirect3D::createDevice(uint32_t adapter, DeviceType type, void* focusWindow,
                                 uint32_t behaviorFlags, PresentParameters* parameters,
                                 Device** device) {
  if (device == nullptr || parameters == nullptr || adapter != 0) return kErrInvalidCall;
  *device = nullptr;
  if (type != DeviceType::Hal && type != DeviceType::Ref) return kErrInvalidCall;
  if ((behaviorFlags & (kCreateHardwareVertexProcessing | kCreateSoftwareVertexProcessing)) == 0) {
    return kErrInvalidCall;
  }
  // An injected failure comes before the windowed and format checks, so it wins over them.
  if (info_.profile.createDevice) {
    if (HResult r = info_.profile.createDevice(type, behaviorFlags); failed(r)) return r;
  }
  if (!parameters->windowed) return kErrNotAvailable;  // full screen is a window over a mode
  if (bytesPerPixel(parameters->backBufferFormat) == 0) return kErrInvalidCall;
  auto* created = new GlDevice(this, type);
  HResult result = kOk;
  // The device window in the parameters is used before the focus window.
  void* window = parameters->deviceWindow ? parameters->deviceWindow : focusWindow;
  if (!created->initialise(window, parameters, &result)) {
    // Drops the only reference, which deletes the half-made device.
    created->release();
    return result;
  }
  *device = created;
  return kOk;
}

}  // namespace gl

Direct3D* direct3DCreate9(uint32_t sdkVersion) {
  using namespace gl;
  AdapterInfo info;
  // The profile is copied now, so later changes to capsProfile do not reach this object.
  info.profile = capsProfile();
  if (sdkVersion != kSdkVersion || !info.profile.createDirect3D) return nullptr;

  if (!SDL_WasInit(SDL_INIT_VIDEO)) {
    // Headless runs and tests: the offscreen driver, unless SDL_VIDEODRIVER names another one
    // (the environment outranks a hint of normal priority).
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    // The hint is reset at once, so later initialisation elsewhere is not steered to the offscreen
    // driver.
    const bool ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    if (!ok) return nullptr;
  }
  // The video subsystem and the GL library stay for the rest of the process, whoever started
  // them: a device may be made again (tests, a second Direct3D object), and a driver unloaded
  // and loaded again each time would leave its allocations without a name to account for.
  static const bool kept = [] {
    // This runs once per process; the extra SDL_InitSubSystem takes its own reference on the video
    // subsystem, which keeps it up even if the caller shuts it down.
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    return SDL_GL_LoadLibrary(nullptr) == 0;
  }();
  if (!kept) return nullptr;

  // A probe context tells what the adapter is and offers; the answer holds for the process.
  static AdapterInfo probed;
  static bool haveProbe = false;
  if (!haveProbe) {
    setContextAttributes();
    SDL_Window* probe =
        SDL_CreateWindow("tsumugi-probe", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = probe ? SDL_GL_CreateContext(probe) : nullptr;
    // A failed probe leaves haveProbe false, so the next call tries again.
    if (context == nullptr) {
      if (probe) SDL_DestroyWindow(probe);
      return nullptr;
    }
    auto text = [](GLenum name) {
      const GLubyte* s = glGetString(name);
      return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
    };
    probed.renderer = text(GL_RENDERER);
    probed.vendor = text(GL_VENDOR);
    probed.version = text(GL_VERSION);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &probed.maxTextureSize);
    glGetIntegerv(GL_MAX_SAMPLES, &probed.maxSamples);
    // epoxy reports the version as ten times major plus minor, so 44 is GL 4.4, where mirror clamp
    // is core; older versions need one of the extensions.
    probed.mirrorClamp = epoxy_gl_version() >= 44 ||
                         epoxy_has_gl_extension("GL_ARB_texture_mirror_clamp_to_edge") ||
                         epoxy_has_gl_extension("GL_EXT_texture_mirror_clamp");
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(probe);
    haveProbe = true;
  }
  // Only the probed GL fields are copied; the profile and the display mode stay per object.
  info.renderer = probed.renderer;
  info.vendor = probed.vendor;
  info.version = probed.version;
  info.maxTextureSize = probed.maxTextureSize;
  info.maxSamples = probed.maxSamples;
  info.mirrorClamp = probed.mirrorClamp;

  SDL_DisplayMode desktop{};
  // If the desktop mode cannot be read, 1024x768 with an unknown refresh rate of 0 is used.
  if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) {
    desktop.w = 1024;
    desktop.h = 768;
    desktop.refresh_rate = 0;
  }
  info.displayMode.width = static_cast<uint32_t>(desktop.w);
  info.displayMode.height = static_cast<uint32_t>(desktop.h);
  // A profile refresh rate of 0 or more overrides the desktop's, and a negative one defers to it;
  // a negative desktop value is clamped to 0.
  info.displayMode.refreshRate = info.profile.refreshRate >= 0
                                     ? static_cast<uint32_t>(info.profile.refreshRate)
                                     : static_cast<uint32_t>(std::max(desktop.refresh_rate, 0));
  info.displayMode.format = info.profile.desktopFormat;
  return new GlDirect3D(std::move(info));
}

}  // namespace tsumugi::gfx
