// The graphics device: stands where Direct3D 9 stood, shaped after what the renderer asks of it.
// Owns: the device interface (the Direct3D object, the device, textures, surfaces, pixel
// shaders), the Direct3D numeric values the engine's logs and messages show (formats, result
// codes, caps bits), and the caps profile through which tests take features away.
// Includes nothing of the engine. The one implementation is OpenGL 3.3 core (platform/gl/); with
// no window given it draws into a hidden window of its own, on SDL's offscreen driver when no
// video driver was started yet (headless runs, tests).
//
// Index: [values] [records] [objects] [device] [direct3d] [profile]
//
// Conventions kept from Direct3D 9, so the renderer reads as it was written:
// - Row 0 of every texture and surface is the picture's top row; the picture is flipped only
//   when Present puts it into the window.
// - Pixel centres lie on whole numbers: a pre-transformed vertex at x = -0.5 is the left edge of
//   pixel 0; transformed vertices go through the viewport the same way.
// - Blending uses the factors as given (no premultiplication); X8R8G8B8 targets keep no alpha
//   (it reads as 1); sampler state belongs to the stage, not to the texture.
// - Objects are reference counted (addRef / release). Every object a call hands out carries one
//   reference for the caller. A texture's level surfaces share the texture's count. Resources
//   keep their device alive.
// - Every call is made on the thread that created the device (the main thread).
//
// Device loss is simulated (simulateDeviceLoss): Present reports D3DERR_DEVICELOST, then
// TestCooperativeLevel reports D3DERR_DEVICELOST a chosen number of times and then
// D3DERR_DEVICENOTRESET; Reset refuses (D3DERR_INVALIDCALL) while any default-pool resource is
// still referenced, and re-uploads every managed texture from its CPU copy.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/rect.h"

namespace tsumugi::gfx {

// [values] ----------------------------------------------------------------------------------------

// A Direct3D result code (HRESULT): 0 success, negative failure.
using HResult = int32_t;

constexpr HResult d3dError(uint32_t code) {
  return static_cast<HResult>(0x88760000u | code);
}
inline constexpr HResult kOk = 0;                                           // D3D_OK
inline constexpr HResult kOkNoAutogen = 0x0876086F;                         // D3DOK_NOAUTOGEN
inline constexpr HResult kOutOfMemory = static_cast<HResult>(0x8007000Eu);  // E_OUTOFMEMORY
inline constexpr HResult kErrOutOfVideoMemory = d3dError(380);  // D3DERR_OUTOFVIDEOMEMORY
inline constexpr HResult kErrWasStillDrawing = d3dError(540);
inline constexpr HResult kErrWrongTextureFormat = d3dError(2072);
inline constexpr HResult kErrUnsupportedColorOperation = d3dError(2073);
inline constexpr HResult kErrUnsupportedColorArg = d3dError(2074);
inline constexpr HResult kErrUnsupportedAlphaOperation = d3dError(2075);
inline constexpr HResult kErrUnsupportedAlphaArg = d3dError(2076);
inline constexpr HResult kErrTooManyOperations = d3dError(2077);
inline constexpr HResult kErrConflictingTextureFilter = d3dError(2078);
inline constexpr HResult kErrUnsupportedFactorValue = d3dError(2079);
inline constexpr HResult kErrConflictingRenderState = d3dError(2081);
inline constexpr HResult kErrUnsupportedTextureFilter = d3dError(2082);
inline constexpr HResult kErrConflictingTexturePalette = d3dError(2086);
inline constexpr HResult kErrDriverInternalError = d3dError(2087);
inline constexpr HResult kErrNotFound = d3dError(2150);
inline constexpr HResult kErrMoreData = d3dError(2151);
inline constexpr HResult kErrDeviceLost = d3dError(2152);
inline constexpr HResult kErrDeviceNotReset = d3dError(2153);
inline constexpr HResult kErrNotAvailable = d3dError(2154);
inline constexpr HResult kErrInvalidDevice = d3dError(2155);
inline constexpr HResult kErrInvalidCall = d3dError(2156);
inline constexpr HResult kErrDriverInvalidCall = d3dError(2157);

constexpr bool failed(HResult r) {
  return r < 0;
}

// The SDK version the engine asks for.
inline constexpr uint32_t kSdkVersion = 32;

enum class Format : uint32_t {
  Unknown = 0,
  A8R8G8B8 = 21,  // bytes B, G, R, A
  X8R8G8B8 = 22,  // bytes B, G, R, unused (reads back as 0xFF)
  R5G6B5 = 23,    // 16-bit red 15-11, green 10-5, blue 4-0
  X1R5G5B5 = 24,  // not supported: named so callers can be refused with it
  A1R5G5B5 = 25,  // not supported
  A4R4G4B4 = 26,  // 16-bit alpha 15-12, red 11-8, green 7-4, blue 3-0
};
// Bytes per pixel of the supported formats, 0 for any other.
int bytesPerPixel(Format format);

enum class Pool : uint32_t { Default = 0, Managed = 1, SystemMem = 2, Scratch = 3 };

inline constexpr uint32_t kUsageRenderTarget = 0x1;
inline constexpr uint32_t kUsageDynamic = 0x200;

inline constexpr uint32_t kLockReadOnly = 0x10;
inline constexpr uint32_t kLockDiscard = 0x2000;
inline constexpr uint32_t kLockNoOverwrite = 0x1000;

enum class DeviceType : uint32_t { Hal = 1, Ref = 2, Sw = 3, NullRef = 4, ForceDword = 0x7FFFFFFF };

inline constexpr uint32_t kCreateMultithreaded = 0x4;
inline constexpr uint32_t kCreateSoftwareVertexProcessing = 0x20;
inline constexpr uint32_t kCreateHardwareVertexProcessing = 0x40;

inline constexpr uint32_t kSwapEffectDiscard = 1;
inline constexpr uint32_t kPresentIntervalOne = 0x1;
inline constexpr uint32_t kPresentIntervalImmediate = 0x80000000u;

inline constexpr uint32_t kClearTarget = 0x1;

// Caps bits (the ones the engine reads or logs).
inline constexpr uint32_t kCapsReadScanline = 0x00020000;
inline constexpr uint32_t kCaps2CanManageResource = 0x10000000;
inline constexpr uint32_t kCaps2DynamicTextures = 0x20000000;
inline constexpr uint32_t kCaps3AlphaFullscreenFlipOrDiscard = 0x20;
inline constexpr uint32_t kCaps3CopyToVidmem = 0x100;
inline constexpr uint32_t kCaps3CopyToSystemmem = 0x200;
inline constexpr uint32_t kDevCapsTextureNonLocalVidmem = 0x1000;
inline constexpr uint32_t kDevCapsDrawPrimTlVertex = 0x400;
inline constexpr uint32_t kDevCapsHwTransformAndLight = 0x10000;
inline constexpr uint32_t kDevCapsPureDevice = 0x100000;
inline constexpr uint32_t kMiscCapsBlendOp = 0x800;
inline constexpr uint32_t kMiscCapsSeparateAlphaBlend = 0x20000;
inline constexpr uint32_t kBlendCapsZero = 0x1;
inline constexpr uint32_t kBlendCapsOne = 0x2;
inline constexpr uint32_t kBlendCapsSrcColor = 0x4;
inline constexpr uint32_t kBlendCapsInvSrcColor = 0x8;
inline constexpr uint32_t kBlendCapsSrcAlpha = 0x10;
inline constexpr uint32_t kBlendCapsInvSrcAlpha = 0x20;
inline constexpr uint32_t kBlendCapsDestAlpha = 0x40;
inline constexpr uint32_t kBlendCapsInvDestAlpha = 0x80;
inline constexpr uint32_t kBlendCapsDestColor = 0x100;
inline constexpr uint32_t kBlendCapsInvDestColor = 0x200;
inline constexpr uint32_t kBlendCapsBlendFactor = 0x2000;
inline constexpr uint32_t kTextureCapsPow2 = 0x2;
inline constexpr uint32_t kTextureCapsAlpha = 0x4;
inline constexpr uint32_t kTextureCapsSquareOnly = 0x20;
inline constexpr uint32_t kTextureCapsNonPow2Conditional = 0x100;
inline constexpr uint32_t kTextureCapsMipMap = 0x4000;
inline constexpr uint32_t kFilterCapsMinPoint = 0x100;
inline constexpr uint32_t kFilterCapsMinLinear = 0x200;
inline constexpr uint32_t kFilterCapsMipPoint = 0x10000;
inline constexpr uint32_t kFilterCapsMipLinear = 0x20000;
inline constexpr uint32_t kFilterCapsMagPoint = 0x1000000;
inline constexpr uint32_t kFilterCapsMagLinear = 0x2000000;
inline constexpr uint32_t kAddressCapsWrap = 0x1;
inline constexpr uint32_t kAddressCapsMirror = 0x2;
inline constexpr uint32_t kAddressCapsClamp = 0x4;
inline constexpr uint32_t kAddressCapsBorder = 0x8;
inline constexpr uint32_t kAddressCapsMirrorOnce = 0x20;
inline constexpr uint32_t kTexOpCapsDisable = 0x1;
inline constexpr uint32_t kTexOpCapsSelectArg1 = 0x2;
inline constexpr uint32_t kTexOpCapsSelectArg2 = 0x4;
inline constexpr uint32_t kTexOpCapsModulate = 0x8;
inline constexpr uint32_t kTexOpCapsAdd = 0x40;
inline constexpr uint32_t kTexOpCapsSubtract = 0x200;
inline constexpr uint32_t kTexOpCapsBlendCurrentAlpha = 0x8000;

constexpr uint32_t shaderVersion(uint32_t major, uint32_t minor, bool pixel) {
  return (pixel ? 0xFFFF0000u : 0xFFFE0000u) | (major << 8) | minor;
}
constexpr uint32_t shaderMajor(uint32_t version) {
  return (version >> 8) & 0xFF;
}
constexpr uint32_t shaderMinor(uint32_t version) {
  return version & 0xFF;
}

// Render states (the D3DRENDERSTATETYPE numbers).
enum class RenderState : uint32_t {
  ZEnable = 7,
  ZWriteEnable = 14,
  AlphaTestEnable = 15,
  LastPixel = 16,
  SrcBlend = 19,
  DestBlend = 20,
  CullMode = 22,
  DitherEnable = 26,
  AlphaBlendEnable = 27,
  TextureFactor = 60,
  Clipping = 136,
  Lighting = 137,
  ColorVertex = 141,
  MultisampleAntialias = 161,
  BlendOp = 171,
  BlendFactor = 193,
  SeparateAlphaBlendEnable = 206,
  SrcBlendAlpha = 207,
  DestBlendAlpha = 208,
  BlendOpAlpha = 209,
};
inline constexpr uint32_t kRenderStateCount = 256;

enum Blend : uint32_t {
  kBlendZero = 1,
  kBlendOne = 2,
  kBlendSrcColor = 3,
  kBlendInvSrcColor = 4,
  kBlendSrcAlpha = 5,
  kBlendInvSrcAlpha = 6,
  kBlendDestAlpha = 7,
  kBlendInvDestAlpha = 8,
  kBlendDestColor = 9,
  kBlendInvDestColor = 10,
  kBlendSrcAlphaSat = 11,
  kBlendBothSrcAlpha = 12,
  kBlendBothInvSrcAlpha = 13,
  kBlendBlendFactor = 14,
  kBlendInvBlendFactor = 15,
};
enum BlendOp : uint32_t {
  kBlendOpAdd = 1,
  kBlendOpSubtract = 2,
  kBlendOpRevSubtract = 3,
  kBlendOpMin = 4,
  kBlendOpMax = 5,
};
enum Cull : uint32_t { kCullNone = 1, kCullCw = 2, kCullCcw = 3 };

// Texture stage states (D3DTEXTURESTAGESTATETYPE).
enum class StageState : uint32_t {
  ColorOp = 1,
  ColorArg1 = 2,
  ColorArg2 = 3,
  AlphaOp = 4,
  AlphaArg1 = 5,
  AlphaArg2 = 6,
  TexCoordIndex = 11,
  ColorArg0 = 26,
  AlphaArg0 = 27,
  ResultArg = 28,
};
inline constexpr uint32_t kStageStateCount = 33;
inline constexpr uint32_t kMaxStages = 8;

// Texture operations (D3DTEXTUREOP).
enum TextureOp : uint32_t {
  kTopDisable = 1,
  kTopSelectArg1 = 2,
  kTopSelectArg2 = 3,
  kTopModulate = 4,
  kTopModulate2x = 5,
  kTopModulate4x = 6,
  kTopAdd = 7,
  kTopAddSigned = 8,
  kTopAddSigned2x = 9,
  kTopSubtract = 10,
  kTopAddSmooth = 11,
  kTopBlendDiffuseAlpha = 12,
  kTopBlendTextureAlpha = 13,
  kTopBlendFactorAlpha = 14,
  kTopBlendTextureAlphaPm = 15,
  kTopBlendCurrentAlpha = 16,
  kTopPremodulate = 17,
  kTopModulateAlphaAddColor = 18,
  kTopModulateColorAddAlpha = 19,
  kTopModulateInvAlphaAddColor = 20,
  kTopModulateInvColorAddAlpha = 21,
  kTopBumpEnvMap = 22,
  kTopBumpEnvMapLuminance = 23,
  kTopDotProduct3 = 24,
  kTopMultiplyAdd = 25,
  kTopLerp = 26,
};
// Texture arguments (D3DTA) and their modifiers.
enum TextureArg : uint32_t {
  kTaDiffuse = 0,
  kTaCurrent = 1,
  kTaTexture = 2,
  kTaTFactor = 3,
  kTaSpecular = 4,
  kTaTemp = 5,
  kTaSelectMask = 0xF,
  kTaComplement = 0x10,
  kTaAlphaReplicate = 0x20,
};

// Sampler states (D3DSAMPLERSTATETYPE) and their values.
enum class SamplerState : uint32_t {
  AddressU = 1,
  AddressV = 2,
  AddressW = 3,
  BorderColor = 4,
  MagFilter = 5,
  MinFilter = 6,
  MipFilter = 7,
  MipMapLodBias = 8,
  MaxMipLevel = 9,
};
inline constexpr uint32_t kSamplerStateCount = 14;
inline constexpr uint32_t kMaxSamplers = 8;
enum TextureFilter : uint32_t { kFilterNone = 0, kFilterPoint = 1, kFilterLinear = 2 };
enum TextureAddress : uint32_t {
  kAddressWrap = 1,
  kAddressMirror = 2,
  kAddressClamp = 3,
  kAddressBorder = 4,
  kAddressMirrorOnce = 5,
};

enum class TransformState : uint32_t { View = 2, Projection = 3, World = 256 };

// Flexible vertex format bits. Positions are XYZ (three floats, transformed) or XYZRHW (four
// floats, already in target pixels); then the diffuse colour (a D3DCOLOR), then TEXn sets of two
// floats.
inline constexpr uint32_t kFvfXyz = 0x002;
inline constexpr uint32_t kFvfXyzRhw = 0x004;
inline constexpr uint32_t kFvfDiffuse = 0x040;
inline constexpr uint32_t kFvfTex1 = 0x100;
inline constexpr uint32_t kFvfTex2 = 0x200;
inline constexpr uint32_t kFvfTexCountMask = 0xF00;
inline constexpr uint32_t kFvfTexCountShift = 8;

enum class Primitive : uint32_t { TriangleList = 4, TriangleStrip = 5, TriangleFan = 6 };

// [records]
// ----------------------------------------------------------------------------------------

using Rect = PixelRect;

struct LockedRect {
  int32_t pitch = 0;     // bytes from one row to the next
  void* bits = nullptr;  // the first byte of the locked rectangle's top row
};

struct SurfaceDesc {
  Format format = Format::Unknown;
  uint32_t usage = 0;
  Pool pool = Pool::Default;
  uint32_t multiSampleType = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

struct DisplayMode {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t refreshRate = 0;  // 0 when the platform does not know it
  Format format = Format::Unknown;
};

struct RasterStatus {
  bool inVBlank = false;
  uint32_t scanLine = 0;
};

struct AdapterIdentifier {
  std::string driver;
  std::string description;  // the renderer's name ("llvmpipe (LLVM 15.0.6, 256 bits)")
  uint32_t vendorId = 0;
  uint32_t deviceId = 0;
};

// The fields of D3DCAPS9 the engine reads or logs.
struct Caps {
  DeviceType deviceType = DeviceType::Hal;
  uint32_t caps = 0;
  uint32_t caps2 = 0;
  uint32_t caps3 = 0;
  uint32_t presentationIntervals = 0;
  uint32_t devCaps = 0;
  uint32_t primitiveMiscCaps = 0;
  uint32_t srcBlendCaps = 0;
  uint32_t destBlendCaps = 0;
  uint32_t textureCaps = 0;
  uint32_t textureFilterCaps = 0;
  uint32_t textureAddressCaps = 0;
  uint32_t maxTextureWidth = 0;
  uint32_t maxTextureHeight = 0;
  uint32_t maxTextureRepeat = 0;
  uint32_t textureOpCaps = 0;
  uint32_t maxTextureBlendStages = 0;
  uint32_t maxSimultaneousTextures = 0;
  uint32_t vertexShaderVersion = 0;
  uint32_t maxVertexShaderConst = 0;
  uint32_t pixelShaderVersion = 0;
  float pixelShader1xMaxValue = 0;
  uint32_t numSimultaneousRTs = 0;
  uint32_t vertexTextureFilterCaps = 0;
  uint32_t stretchRectFilterCaps = 0;
};

// The 14 fields of D3DPRESENT_PARAMETERS, in their order.
struct PresentParameters {
  uint32_t backBufferWidth = 0;
  uint32_t backBufferHeight = 0;
  Format backBufferFormat = Format::Unknown;
  uint32_t backBufferCount = 1;
  uint32_t multiSampleType = 0;
  uint32_t multiSampleQuality = 0;
  uint32_t swapEffect = kSwapEffectDiscard;
  void* deviceWindow = nullptr;
  bool windowed = true;
  bool enableAutoDepthStencil = false;
  Format autoDepthStencilFormat = Format::Unknown;
  uint32_t flags = 0;
  uint32_t fullScreenRefreshRate = 0;
  uint32_t presentationInterval = kPresentIntervalImmediate;
};

// [objects]
// ----------------------------------------------------------------------------------------

class Object {
 public:
  virtual uint32_t addRef() = 0;
  // Drops one reference; the object is destroyed when none is left. Returns the count left.
  virtual uint32_t release() = 0;

 protected:
  virtual ~Object() = default;
};

// An owning reference: adopts the reference a call handed out, releases it on destruction.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  explicit Ref(T* adopted) : p_(adopted) {}
  Ref(const Ref& other) : p_(other.p_) {
    if (p_) p_->addRef();
  }
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Ref() { reset(); }

  void reset() {
    if (T* p = std::exchange(p_, nullptr)) p->release();
  }
  // For out parameters: the slot to receive a newly handed-out reference (the old one released).
  T** put() {
    reset();
    return &p_;
  }
  // Shares a reference (one more count).
  static Ref share(T* p) {
    if (p) p->addRef();
    return Ref(p);
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

class Surface : public Object {
 public:
  virtual HResult getDesc(SurfaceDesc* desc) = 0;
  // Locks the whole surface (rect null) or a rectangle inside it. Managed and system-memory
  // surfaces and dynamic default-pool ones can be locked; render targets cannot. A surface is
  // locked at most once at a time.
  virtual HResult lockRect(LockedRect* locked, const Rect* rect, uint32_t flags) = 0;
  virtual HResult unlockRect() = 0;
};

class Texture : public Object {
 public:
  virtual uint32_t levelCount() = 0;
  virtual HResult getLevelDesc(uint32_t level, SurfaceDesc* desc) = 0;
  // The level's surface, with one reference (shared with the texture).
  virtual HResult getSurfaceLevel(uint32_t level, Surface** surface) = 0;
  virtual HResult lockRect(uint32_t level, LockedRect* locked, const Rect* rect,
                           uint32_t flags) = 0;
  virtual HResult unlockRect(uint32_t level) = 0;
};

class PixelShader : public Object {};

// [device]
// -----------------------------------------------------------------------------------------

class Device : public Object {
 public:
  // D3D_OK, D3DERR_DEVICELOST (lost, cannot be reset yet) or D3DERR_DEVICENOTRESET.
  virtual HResult testCooperativeLevel() = 0;
  // Rebuilds the swap chain with new parameters; refused while default-pool resources live.
  virtual HResult reset(PresentParameters* parameters) = 0;
  // Shows the back buffer's source rectangle (whole when null) in the window's destination
  // rectangle (whole client area when null), then the overlay, then swaps.
  virtual HResult present(const Rect* source, const Rect* dest, void* overrideWindow,
                          const void* dirtyRegion) = 0;
  virtual HResult getBackBuffer(uint32_t swapChain, uint32_t index, Surface** surface) = 0;
  virtual HResult getRasterStatus(uint32_t swapChain, RasterStatus* status) = 0;
  virtual HResult getDeviceCaps(Caps* caps) = 0;

  virtual HResult createTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                Format format, Pool pool, Texture** texture) = 0;
  virtual HResult createOffscreenPlainSurface(uint32_t width, uint32_t height, Format format,
                                              Pool pool, Surface** surface) = 0;
  virtual HResult createPixelShader(std::string_view glslSource, PixelShader** shader) = 0;

  virtual HResult setRenderTarget(uint32_t index, Surface* surface) = 0;
  virtual HResult getRenderTarget(uint32_t index, Surface** surface) = 0;
  // Copies (scaling with the filter) between default-pool surfaces; the destination must be a
  // render target. Empty, inverted or out-of-surface rectangles are refused.
  virtual HResult stretchRect(Surface* source, const Rect* sourceRect, Surface* dest,
                              const Rect* destRect, TextureFilter filter) = 0;
  // Copies a render target into a system-memory surface of the same size and format.
  virtual HResult getRenderTargetData(Surface* renderTarget, Surface* dest) = 0;
  // Fills the whole target (rects null) or the given rectangles, inside the viewport.
  virtual HResult clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z,
                        uint32_t stencil) = 0;

  virtual HResult beginScene() = 0;
  virtual HResult endScene() = 0;

  virtual HResult setTransform(TransformState state, const float matrix[16]) = 0;
  virtual HResult setRenderState(RenderState state, uint32_t value) = 0;
  virtual HResult getRenderState(RenderState state, uint32_t* value) = 0;
  virtual HResult setTexture(uint32_t stage, Texture* texture) = 0;
  virtual HResult setTextureStageState(uint32_t stage, StageState state, uint32_t value) = 0;
  virtual HResult setSamplerState(uint32_t sampler, SamplerState state, uint32_t value) = 0;
  virtual HResult setFvf(uint32_t fvf) = 0;
  // Draws `count` primitives from memory; `stride` bytes per vertex.
  virtual HResult drawPrimitiveUp(Primitive type, uint32_t count, const void* vertices,
                                  uint32_t stride) = 0;
  virtual HResult setPixelShader(PixelShader* shader) = 0;
  virtual HResult setPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) = 0;

  // --- beyond Direct3D ---

  // `draw` is called by present() after the frame went into the window and before the buffers
  // are swapped (the window layer's menus and dialogs), with the device's context current;
  // `release` before that context goes (the overlay's GL objects go with it) and when the overlay
  // is replaced. Empty: nothing.
  virtual void setOverlay(std::function<void()> draw, std::function<void()> release) = 0;
  // The part of the window's drawable that is the client area (below a menu strip): Present's
  // destination rectangles are relative to it, and the whole of it is the default destination.
  // Null: the whole drawable.
  virtual void setClientArea(const Rect* area) = 0;
  // The window the device presents into (an SDL_Window*): the one given, or its own.
  virtual void* window() = 0;
  // Device loss, as a driver would report it: see the file comment.
  virtual void simulateDeviceLoss(uint32_t lostChecks) = 0;
  // Number of present() calls that reached the window (tests, benchmarks).
  virtual uint64_t presentCount() = 0;
};

// [direct3d]
// ---------------------------------------------------------------------------------------

class Direct3D : public Object {
 public:
  virtual HResult getAdapterIdentifier(uint32_t adapter, uint32_t flags,
                                       AdapterIdentifier* identifier) = 0;
  virtual HResult getAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) = 0;
  virtual HResult getDeviceCaps(uint32_t adapter, DeviceType type, Caps* caps) = 0;
  virtual HResult checkDeviceType(uint32_t adapter, DeviceType type, Format displayFormat,
                                  Format backBufferFormat, bool windowed) = 0;
  virtual HResult checkDeviceMultiSampleType(uint32_t adapter, DeviceType type, Format format,
                                             bool windowed, uint32_t multiSampleType,
                                             uint32_t* qualityLevels) = 0;
  // focusWindow: an SDL_Window* made with SDL_WINDOW_OPENGL, or null for a hidden window of the
  // device's own.
  virtual HResult createDevice(uint32_t adapter, DeviceType type, void* focusWindow,
                               uint32_t behaviorFlags, PresentParameters* parameters,
                               Device** device) = 0;
};

// The Direct3D object (null when no OpenGL 3.3 core context can be made). Starts SDL's video
// subsystem when it is not running, on the offscreen driver unless SDL_VIDEODRIVER names one.
Direct3D* direct3DCreate9(uint32_t sdkVersion);

// The compiler's log of the last shader that failed to compile (fixed-function or given).
const std::string& lastShaderLog();

// [profile]
// ----------------------------------------------------------------------------------------

// What the device offers. The defaults are what the OpenGL backend can do; tests take features
// away before direct3DCreate9 (the Direct3D object copies the profile when it is created).
struct CapsProfile {
  bool createDirect3D = true;     // false: direct3DCreate9 fails
  bool adapterIdentifier = true;  // false: GetAdapterIdentifier fails
  bool halCaps = true;            // false: GetDeviceCaps(HAL) fails
  bool refCaps = true;            // false: GetDeviceCaps(REF) fails
  Format desktopFormat = Format::X8R8G8B8;
  bool backBuffer32 = true;       // CheckDeviceType accepts X8R8G8B8
  bool backBuffer16 = true;       // CheckDeviceType accepts R5G6B5
  bool blendOp = true;            // D3DPMISCCAPS_BLENDOP
  bool blendFactor = true;        // D3DPBLENDCAPS_BLENDFACTOR (both source and destination)
  uint32_t pixelShaderMajor = 3;  // 0: no pixel shaders
  uint32_t vertexShaderMajor = 3;
  bool pow2 = false;                // D3DPTEXTURECAPS_POW2
  bool nonPow2Conditional = false;  // D3DPTEXTURECAPS_NONPOW2CONDITIONAL (with pow2)
  bool squareOnly = false;          // D3DPTEXTURECAPS_SQUAREONLY
  bool mipMap = true;               // D3DPTEXTURECAPS_MIPMAP
  uint32_t maxTextureSize = 0;      // 0: the OpenGL limit
  bool readScanline = true;         // D3DCAPS_READ_SCANLINE (GetRasterStatus works)
  bool stretchPoint = true;         // StretchRectFilterCaps MIN/MAG POINT
  bool stretchLinear = true;        // StretchRectFilterCaps MIN/MAG LINEAR
  int32_t refreshRate = -1;         // the display's refresh rate; -1: what the platform reports
  uint32_t maxMultiSample = 8;      // CheckDeviceMultiSampleType accepts 2..this (and what GL has)
  // CreateDevice's answer per attempt (D3D_OK to create); empty: every attempt succeeds.
  std::function<HResult(DeviceType type, uint32_t behaviorFlags)> createDevice;
  // Reset's answer before it does anything (D3D_OK to go on); empty: go on.
  std::function<HResult()> reset;
  // Any other call by name ("CreateTexture", "GetBackBuffer", "SetRenderTarget", "LockRect",
  // "UnlockRect", "StretchRect", "GetRenderTargetData", "CreateOffscreenPlainSurface",
  // "GetSurfaceLevel", "CreatePixelShader", "BeginScene", "Present", "GetRasterStatus",
  // "GetAdapterDisplayMode"): a failure code makes the call fail with it; empty or D3D_OK: the
  // call goes on.
  std::function<HResult(std::string_view call)> fail;
};

// The profile the next direct3DCreate9 uses. Tests set it and put the default back after.
CapsProfile& capsProfile();
void resetCapsProfile();

}  // namespace tsumugi::gfx
