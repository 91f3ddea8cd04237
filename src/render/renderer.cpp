// The renderer: device creation, render targets, the frame, presenting and pacing, device loss,
// screen changes.
//
// Index: [state] [names] [creation] [capability log] [targets] [frame] [present] [changes]
#include "render/renderer.h"

#include <cstdio>
#include <numeric>

#include "core/builtins/system_commands.h"
#include "core/convert/convert.h"
#include "core/lang/interpreter.h"
#include "core/runtime/data_folder.h"
#include "core/runtime/error.h"
#include "persist/settings.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/window.h"
#include "render/frame_capture.h"
#include "render/shader_sources.h"
#include "render/textures.h"

namespace tsumugi {

using gfx::failed;
using gfx::HResult;
using gfx::Ref;

// [state]
// ------------------------------------------------------------------------------------------

namespace {

// The single renderer, effect slots and scene hooks of the process, reached through renderer(),
// effectSlot() and sceneHooks().
Renderer g_renderer;
std::array<EffectSlot, 5> g_slots;
SceneHooks g_hooks;

// The caller's text ends in a space and the result's name follows it, e.g. "CreateDevice
// D3DERR_NOTAVAILABLE".
void reportFailure(std::string_view text, HResult result) {
  errord(std::string(text) + d3dErrorName(result));
}

// A warning: the error report's box, start-up goes on.
void warn(std::string_view utf8) {
  // The text is written in UTF-8 and converted to Shift-JIS before it goes to errord.
  errord(utf8ToSjis(utf8));
}

// printf-style formatting into a 256-byte buffer. snprintf cuts longer output.
std::string formatted(const char* format, auto... values) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, values...);
  return buffer;
}

// The scaling-mode passes with pixel shaders are not in this engine yet: until they are, modes 3
// to 7 take the fallback of a device without the shaders they need.
constexpr bool kShaderStretchPasses = false;

}  // namespace

Renderer& renderer() {
  return g_renderer;
}

// Out-of-range types use slot 0: effectSlot(9) and effectSlot(-1) both return the first slot.
EffectSlot& effectSlot(int32_t type) {
  if (type < 0 || type >= static_cast<int32_t>(g_slots.size())) type = 0;
  return g_slots[static_cast<size_t>(type)];
}

SceneHooks& sceneHooks() {
  return g_hooks;
}

// Appends to Information.txt in the data folder. When the file cannot be opened, the text is
// dropped without a report.
void appendInformation(std::string_view text) {
  if (auto file = fs::File::open(dataFolder() + "Information.txt", "ab")) {
    file->write(text.data(), text.size());
    file->close();
  }
}

// [names]
// ------------------------------------------------------------------------------------------

std::string d3dErrorName(HResult result) {
  // Names a result for the failure reports and the device log.
  switch (result) {
    case gfx::kOk:
      return "D3D_OK";
    case gfx::kOkNoAutogen:
      return "D3DOK_NOAUTOGEN";
    case gfx::kOutOfMemory:
      return "E_OUTOFMEMORY";
    case gfx::kErrOutOfVideoMemory:
      return "D3DERR_OUTOFVIDEOMEMORY";
    case gfx::kErrWasStillDrawing:
      return "D3DERR_WASSTILLDRAWING";
    case gfx::kErrWrongTextureFormat:
      return "D3DERR_WRONGTEXTUREFORMAT";
    case gfx::kErrUnsupportedColorOperation:
      return "D3DERR_UNSUPPORTEDCOLOROPERATION";
    case gfx::kErrUnsupportedColorArg:
      return "D3DERR_UNSUPPORTEDCOLORARG";
    case gfx::kErrUnsupportedAlphaOperation:
      return "D3DERR_UNSUPPORTEDALPHAOPERATION";
    case gfx::kErrUnsupportedAlphaArg:
      return "D3DERR_UNSUPPORTEDALPHAARG";
    case gfx::kErrTooManyOperations:
      return "D3DERR_TOOMANYOPERATIONS";
    case gfx::kErrConflictingTextureFilter:
      return "D3DERR_CONFLICTINGTEXTUREFILTER";
    case gfx::kErrUnsupportedFactorValue:
      return "D3DERR_UNSUPPORTEDFACTORVALUE";
    case gfx::kErrConflictingRenderState:
      return "D3DERR_CONFLICTINGRENDERSTATE";
    case gfx::kErrUnsupportedTextureFilter:
      return "D3DERR_UNSUPPORTEDTEXTUREFILTER";
    case gfx::kErrConflictingTexturePalette:
      return "D3DERR_CONFLICTINGTEXTUREPALETTE";
    case gfx::kErrDriverInternalError:
      return "D3DERR_DRIVERINTERNALERROR";
    case gfx::kErrNotFound:
      return "D3DERR_NOTFOUND";
    case gfx::kErrMoreData:
      return "D3DERR_MOREDATA";
    case gfx::kErrDeviceLost:
      return "D3DERR_DEVICELOST";
    case gfx::kErrDeviceNotReset:
      return "D3DERR_DEVICENOTRESET";
    case gfx::kErrNotAvailable:
      return "D3DERR_NOTAVAILABLE";
    case gfx::kErrInvalidDevice:
      return "D3DERR_INVALIDDEVICE";
    case gfx::kErrInvalidCall:
      return "D3DERR_INVALIDCALL";
    case gfx::kErrDriverInvalidCall:
      return "D3DERR_DRIVERINVALIDCALL";
    // A value with no case is written as a fixed label followed by itos16 of the value.
    default:
      return "D3DERR_NOTFAUND " + itos16(static_cast<uint32_t>(result));
  }
}

// Modes 0 to 7 in the order of the Interpolation setting. Any other value gives an empty name,
// which createDevice replaces with the number.
const char* scalingModeName(int32_t mode) {
  static constexpr const char* kNames[] = {"Driver",        "NearestNeighbor", "BiLinear",
                                           "BiLinearSharp", "Lanczos1",        "BiQuad",
                                           "BiCubic",       "Lanczos2"};
  return mode >= 0 && mode < 8 ? kNames[mode] : "";
}

// One name per shader, listed in ShaderId order, for the failure text in createShaders.
const char* shaderName(ShaderId id) {
  static constexpr const char* kNames[] = {
      "g_pSharpShader",    "g_pLanczos1Shader",   "g_pQuadShader",        "g_pCubicShader",
      "g_pMaskFadeShader", "g_pAlphaMask1Shader", "g_pAlphaMask1Shader4", "g_pAlphaMask1Shader7",
      "g_pStandShader",    "g_pStandShader4",     "g_pStandShader7",      "g_pLanczos2Shader"};
  return kNames[static_cast<size_t>(id)];
}

// Modes 0 to 2 need no shaders and always run. Modes 3 to 7 need the shader passes, so while
// kShaderStretchPasses is false they never run. With it set, Lanczos2 (7) would need pixel shader
// 3 and the others 2. Negative modes and modes from 8 up never run.
bool scalingModeRuns(int32_t mode) {
  if (mode >= 0 && mode <= 2) return true;
  if (mode < 3 || mode > 7 || !kShaderStretchPasses) return false;
  return renderer().pixelShaderMajor >= (mode == 7 ? 3 : 2);
}

// The filter of the stretch pass. Mode 1 uses point when stretchRect supports it both ways, else
// none. Mode 2 uses linear when supported, else mode 1's choice. Shader modes keep the current
// stretchFilter.
gfx::TextureFilter stretchFilterFor(int32_t mode) {
  const Renderer& r = renderer();
  auto point = [&] { return r.stretchPoint ? gfx::kFilterPoint : gfx::kFilterNone; };
  switch (mode) {
    case 0:
      return gfx::kFilterNone;
    case 1:
      return point();
    case 2:
      return r.stretchLinear ? gfx::kFilterLinear : point();
    default:
      return r.stretchFilter;
  }
}

// The frame period as a fraction of 1000 ms reduced by the gcd. 60 Hz: gcd(1000, 60) = 20, so
// denominator 50 and numerator 3, and a frame is due once elapsed × 3 reaches 50. 144 Hz gives 125
// and 18. With no limit and no known rate, 60 is used.
void updatePace(uint32_t refreshRate) {
  Renderer& r = renderer();
  const int32_t limit = settings().LimitFPS;
  const uint32_t rate = limit > 0 ? static_cast<uint32_t>(limit) : (refreshRate ? refreshRate : 60);
  const uint32_t g = std::gcd(1000u, rate);
  r.paceDenominator = 1000 / g;
  r.paceNumerator = rate / g;
}

// [creation]
// ---------------------------------------------------------------------------------------

namespace {

// The present size: the render size for Driver or "Full1", else the monitor.
std::pair<uint32_t, uint32_t> presentSize() {
  const Settings& s = settings();
  const ScreenGeometry& g = renderer().geometry;
  if (s.Interpolation == 0 || (s.FullScreen && s.FullMode == 0)) {
    return {static_cast<uint32_t>(g.renderWidth), static_cast<uint32_t>(g.renderHeight)};
  }
  // Every other case uses a back buffer the size of the monitor, and the scene is stretched into
  // it.
  return {static_cast<uint32_t>(g.monitorWidth), static_cast<uint32_t>(g.monitorHeight)};
}

void fillPresentParameters() {
  Renderer& r = renderer();
  gfx::PresentParameters& pp = r.presentParameters;
  const auto [width, height] = presentSize();
  // Only the multisample type and quality survive the rebuild; every other field starts from the
  // defaults.
  const uint32_t samples = pp.multiSampleType, quality = pp.multiSampleQuality;
  pp = gfx::PresentParameters{};
  pp.backBufferWidth = width;
  pp.backBufferHeight = height;
  pp.backBufferFormat = r.backBufferFormat;
  pp.backBufferCount = 1;
  pp.multiSampleType = samples;
  pp.multiSampleQuality = quality;
  pp.swapEffect = gfx::kSwapEffectDiscard;
  pp.windowed = true;
  // Bit 0 of VSyncWait asks for the hardware wait for the vertical blank. Bit 1 is the software
  // pacing in presentFrame.
  pp.presentationInterval =
      (settings().VSyncWait & 1) ? gfx::kPresentIntervalOne : gfx::kPresentIntervalImmediate;
}

// 16-bit pairs an R5G6B5 back buffer with A4R4G4B4 textures. The row converters are picked to
// match, so uploads and the readback in captureSceneImage convert between the right formats.
void useFormats(bool sixteenBit) {
  Renderer& r = renderer();
  r.backBufferFormat = sixteenBit ? gfx::Format::R5G6B5 : gfx::Format::X8R8G8B8;
  r.textureFormat = sixteenBit ? gfx::Format::A4R4G4B4 : gfx::Format::A8R8G8B8;
  r.writeRowConverter = sixteenBit ? convertRowToA4R4G4B4 : copyRow;
  r.readRowConverter = sixteenBit ? convertRowFromR5G6B5 : copyRow;
}

// The colour depth by ColorMode, with the other depth as a warned fallback.
bool chooseColorDepth(gfx::DeviceType type) {
  Renderer& r = renderer();
  Settings& s = settings();
  const gfx::Format desktop = r.desktopFormat;
  auto check = [&](gfx::Format display, gfx::Format back) {
    return r.direct3D->checkDeviceType(0, type, display, back, true);
  };
  const bool sixteenFirst = s.ColorMode == 1;
  const gfx::Format first = sixteenFirst ? gfx::Format::R5G6B5 : gfx::Format::X8R8G8B8;
  const gfx::Format other = sixteenFirst ? gfx::Format::X8R8G8B8 : gfx::Format::R5G6B5;
  const char* firstText = sixteenFirst ? "CheckDeviceType 16bit " : "CheckDeviceType 32bit ";
  const char* otherText = sixteenFirst ? "CheckDeviceType 32bit " : "CheckDeviceType 16bit ";
  // Example: ColorMode 1 on an X8R8G8B8 desktop. The check of (X8R8G8B8, R5G6B5) fails and the
  // desktop is the other format, so (X8R8G8B8, X8R8G8B8) is checked, 32-bit is used, and ColorMode
  // becomes 0.
  HResult hr = check(desktop, first);
  if (!failed(hr)) {
    useFormats(sixteenFirst);
    return true;
  }
  // A fallback is tried only when the desktop already runs in the other depth. Otherwise the
  // failure of the preferred depth ends creation.
  if (desktop != other) {
    reportFailure(firstText, hr);
    return false;
  }
  hr = check(other, other);
  if (failed(hr)) {
    reportFailure(otherText, hr);
    return false;
  }
  useFormats(!sixteenFirst);
  // ColorMode is rewritten to the depth in use, so later reads of the setting match the formats
  // chosen.
  s.ColorMode = sixteenFirst ? 0 : 1;
  warn(sixteenFirst ? "16bit カラーが使用出来ないので 32bit カラーで起動します。\n"
                      "(このエラーはゲームの動作には影響ありません)"
                    : "32bit カラーが使用出来ないので 16bit カラーで起動します。\n"
                      "(このエラーはゲームの動作には影響ありません)");
  return true;
}

}  // namespace

// [capability log]
// ---------------------------------------------------------------------------------

namespace {

struct Flag {
  const char* name;
  bool on;
};

// Adds one group to the log: a tab and the group name, then for each flag two tabs, its name and 1
// or 0.
void logGroup(std::string& log, const char* group, std::initializer_list<Flag> flags) {
  log += "\t";
  log += group;
  log += "\n";
  for (const Flag& f : flags) {
    log += "\t\t";
    log += f.name;
    log += f.on ? " 1\n" : " 0\n";
  }
}

// The capability log; `derived` holds the values that replace raw bits.
struct Derived {
  // Texture and blend capabilities as the renderer interprets them. deriveCapabilities fills them,
  // and the log shows them in place of the raw bits.
  bool mipMap, nonPow2Conditional, pow2, squareOnly, blendOp;
};

// Builds the text appended to Information.txt: the chosen back-buffer format, then the device type
// and each capability group, as 0/1 flags or as numbers.
std::string capabilityLog(const gfx::Caps& c, const Derived& d) {
  using namespace gfx;
  const Renderer& r = renderer();
  std::string log = "CheckDeviceType\n";
  log += r.backBufferFormat == Format::R5G6B5 ? "\tScreenColor D3DFMT_R5G6B5\n"
                                              : "\tScreenColor D3DFMT_X8R8G8B8\n";
  log += "GetDeviceCaps\n";
  switch (c.deviceType) {
    case DeviceType::Hal:
      log += "\tDeviceType D3DDEVTYPE_HAL\n";
      break;
    case DeviceType::Ref:
      log += "\tDeviceType D3DDEVTYPE_REF\n";
      break;
    case DeviceType::Sw:
      log += "\tDeviceType D3DDEVTYPE_SW\n";
      break;
    case DeviceType::NullRef:
      log += "\tDeviceType D3DDEVTYPE_NULLREF\n";
      break;
    case DeviceType::ForceDword:
      log += "\tDeviceType D3DDEVTYPE_FORCE_DWORD\n";
      break;
  }
  auto on = [](uint32_t bits, uint32_t bit) { return (bits & bit) != 0; };
  logGroup(log, "Caps", {{"D3DCAPS_READ_SCANLINE", on(c.caps, kCapsReadScanline)}});
  logGroup(log, "Caps2",
           {{"D3DCAPS2_CANMANAGERESOURCE", on(c.caps2, kCaps2CanManageResource)},
            {"D3DCAPS2_DYNAMICTEXTURES", on(c.caps2, kCaps2DynamicTextures)}});
  logGroup(log, "Caps3",
           {{"D3DCAPS3_ALPHA_FULLSCREEN_FLIP_OR_DISCARD",
             on(c.caps3, kCaps3AlphaFullscreenFlipOrDiscard)},
            {"D3DCAPS3_COPY_TO_VIDMEM", on(c.caps3, kCaps3CopyToVidmem)},
            {"D3DCAPS3_COPY_TO_SYSTEMMEM", on(c.caps3, kCaps3CopyToSystemmem)}});
  logGroup(
      log, "PresentationIntervals",
      {{"D3DPRESENT_INTERVAL_IMMEDIATE", on(c.presentationIntervals, kPresentIntervalImmediate)},
       {"D3DPRESENT_INTERVAL_ONE", on(c.presentationIntervals, kPresentIntervalOne)}});
  logGroup(log, "DevCaps",
           {{"D3DDEVCAPS_DRAWPRIMTLVERTEX", on(c.devCaps, kDevCapsDrawPrimTlVertex)},
            {"D3DDEVCAPS_HWTRANSFORMANDLIGHT", on(c.devCaps, kDevCapsHwTransformAndLight)},
            {"D3DDEVCAPS_PUREDEVICE", on(c.devCaps, kDevCapsPureDevice)},
            {"D3DDEVCAPS_TEXTURENONLOCALVIDMEM", on(c.devCaps, kDevCapsTextureNonLocalVidmem)}});
  logGroup(
      log, "PrimitiveMiscCaps",
      {{"D3DPMISCCAPS_BLENDOP", d.blendOp},
       {"D3DPMISCCAPS_SEPARATEALPHABLEND", on(c.primitiveMiscCaps, kMiscCapsSeparateAlphaBlend)}});
  // The same eight flags are listed once for the source blend bits and once for the destination
  // blend bits.
  for (const auto& [group, bits] :
       {std::pair{"SrcBlendCaps", c.srcBlendCaps}, std::pair{"DestBlendCaps", c.destBlendCaps}}) {
    logGroup(log, group,
             {{"D3DPBLENDCAPS_BLENDFACTOR", on(bits, kBlendCapsBlendFactor)},
              {"D3DPBLENDCAPS_INVDESTCOLOR", on(bits, kBlendCapsInvDestColor)},
              {"D3DPBLENDCAPS_INVSRCALPHA", on(bits, kBlendCapsInvSrcAlpha)},
              {"D3DPBLENDCAPS_INVSRCCOLOR", on(bits, kBlendCapsInvSrcColor)},
              {"D3DPBLENDCAPS_ONE", on(bits, kBlendCapsOne)},
              {"D3DPBLENDCAPS_SRCALPHA", on(bits, kBlendCapsSrcAlpha)},
              {"D3DPBLENDCAPS_SRCCOLOR", on(bits, kBlendCapsSrcColor)},
              {"D3DPBLENDCAPS_ZERO", on(bits, kBlendCapsZero)}});
  }
  logGroup(log, "TextureCaps",
           {{"D3DPTEXTURECAPS_ALPHA", on(c.textureCaps, kTextureCapsAlpha)},
            {"D3DPTEXTURECAPS_MIPMAP", d.mipMap},
            {"D3DPTEXTURECAPS_NONPOW2CONDITIONAL", d.nonPow2Conditional},
            {"D3DPTEXTURECAPS_POW2", d.pow2},
            {"D3DPTEXTURECAPS_SQUAREONLY", d.squareOnly}});
  const uint32_t tf = c.textureFilterCaps;
  logGroup(log, "TextureFilterCaps",
           {{"D3DPTFILTERCAPS_MAGFPOINT", on(tf, kFilterCapsMagPoint)},
            {"D3DPTFILTERCAPS_MINFPOINT", on(tf, kFilterCapsMinPoint)},
            {"D3DPTFILTERCAPS_MIPFPOINT", on(tf, kFilterCapsMipPoint)},
            {"D3DPTFILTERCAPS_MAGFLINEAR", on(tf, kFilterCapsMagLinear)},
            {"D3DPTFILTERCAPS_MINFLINEAR", on(tf, kFilterCapsMinLinear)},
            {"D3DPTFILTERCAPS_MIPFLINEAR", on(tf, kFilterCapsMipLinear)}});
  logGroup(log, "TextureAddressCaps",
           {{"D3DPTADDRESSCAPS_MIRROR", on(c.textureAddressCaps, kAddressCapsMirror)},
            {"D3DPTADDRESSCAPS_CLAMP", on(c.textureAddressCaps, kAddressCapsClamp)},
            {"D3DPTADDRESSCAPS_MIRRORONCE", on(c.textureAddressCaps, kAddressCapsMirrorOnce)}});
  log += formatted("\tMaxTextureWidth %d\n\tMaxTextureHeight %d\n",
                   static_cast<int>(c.maxTextureWidth), static_cast<int>(c.maxTextureHeight));
  log += formatted("\tMaxTextureRepeat %d\n", static_cast<int>(c.maxTextureRepeat));
  const uint32_t op = c.textureOpCaps;
  logGroup(log, "TextureOpCaps",
           {{"D3DTEXOPCAPS_BLENDCURRENTALPHA", on(op, kTexOpCapsBlendCurrentAlpha)},
            {"D3DTEXOPCAPS_DISABLE", on(op, kTexOpCapsDisable)},
            {"D3DTEXOPCAPS_SELECTARG1", on(op, kTexOpCapsSelectArg1)},
            {"D3DTEXOPCAPS_ADD", on(op, kTexOpCapsAdd)},
            {"D3DTEXOPCAPS_SUBTRACT", on(op, kTexOpCapsSubtract)},
            {"D3DTEXOPCAPS_MODULATE", on(op, kTexOpCapsModulate)}});
  log += formatted("\tMaxTextureBlendStages %d\n", static_cast<int>(c.maxTextureBlendStages));
  log += formatted("\tMaxSimultaneousTextures %d\n", static_cast<int>(c.maxSimultaneousTextures));
  log += formatted("\tVertexShaderVersion %d.%d\n",
                   static_cast<int>(shaderMajor(c.vertexShaderVersion)),
                   static_cast<int>(shaderMinor(c.vertexShaderVersion)));
  log += formatted("\tMaxVertexShaderConst %d\n", static_cast<int>(c.maxVertexShaderConst));
  log +=
      formatted("\tPixelShaderVersion %d.%d\n", static_cast<int>(shaderMajor(c.pixelShaderVersion)),
                static_cast<int>(shaderMinor(c.pixelShaderVersion)));
  log += formatted("\tPixelShader1xMaxValue %g\n", static_cast<double>(c.pixelShader1xMaxValue));
  log += formatted("\tNumSimultaneousRTs %d\n", static_cast<int>(c.numSimultaneousRTs));
  const uint32_t sf = c.stretchRectFilterCaps;
  logGroup(log, "StretchRectFilterCaps",
           {{"D3DPTFILTERCAPS_MINFPOINT", on(sf, kFilterCapsMinPoint)},
            {"D3DPTFILTERCAPS_MAGFPOINT", on(sf, kFilterCapsMagPoint)},
            {"D3DPTFILTERCAPS_MINFLINEAR", on(sf, kFilterCapsMinLinear)},
            {"D3DPTFILTERCAPS_MAGFLINEAR", on(sf, kFilterCapsMagLinear)}});
  log += formatted("\tVertexTextureFilterCaps %d\n", c.vertexTextureFilterCaps != 0 ? 1 : 0);
  return log;
}

// The capability fields of the renderer, from the caps and the settings.
Derived deriveCapabilities(const gfx::Caps& c) {
  using namespace gfx;
  Renderer& r = renderer();
  Settings& s = settings();
  Derived d{};
  // POW2 together with NONPOW2CONDITIONAL means sizes that are not powers of two work under
  // conditions, so only POW2 alone counts as a strict power-of-two limit. Mipmaps count only on
  // devices without the POW2 bit.
  const bool pow2Raw = (c.textureCaps & kTextureCapsPow2) != 0;
  const bool conditional = (c.textureCaps & kTextureCapsNonPow2Conditional) != 0;
  d.pow2 = pow2Raw && !conditional;
  d.nonPow2Conditional = pow2Raw && conditional;
  d.squareOnly = (c.textureCaps & kTextureCapsSquareOnly) != 0;
  d.mipMap = (c.textureCaps & kTextureCapsMipMap) != 0 && !pow2Raw;
  d.blendOp = (c.primitiveMiscCaps & kMiscCapsBlendOp) != 0;

  r.canReadScanline = (c.caps & kCapsReadScanline) != 0;
  r.hasBlendOp = d.blendOp;
  const bool blendFactor =
      (c.srcBlendCaps & kBlendCapsBlendFactor) && (c.destBlendCaps & kBlendCapsBlendFactor);
  // Blend factors need both source and destination support. Without them, ColorBlend is also
  // turned off in the settings.
  r.hasBlendFactor = blendFactor ? s.ColorBlend : 0;
  if (!blendFactor) s.ColorBlend = 0;
  // A device limit forces the power-of-two and square-only flags on; otherwise the settings
  // choose.
  r.texturePow2 = d.pow2 ? 1 : s.TexturePow2;
  r.textureSquare = d.squareOnly ? 1 : s.TextureSquare;
  r.mipMap = d.mipMap && s.MipMap ? 1 : 0;
  r.maxTextureWidth = static_cast<int32_t>(c.maxTextureWidth);
  r.maxTextureHeight = static_cast<int32_t>(c.maxTextureHeight);
  int32_t textureMax = s.TextureMax;
  // TextureMax -1 means 256 with power-of-two textures, else 0. 0 means the device's maximum
  // width. Example: -1 with texturePow2 0 becomes 0, and then maxTextureWidth.
  if (textureMax == -1) textureMax = r.texturePow2 ? 256 : 0;
  if (textureMax == 0) textureMax = r.maxTextureWidth;
  r.textureMax = textureMax;
  // A shader version counts only when the settings allow it. A device with no pixel shaders also
  // clears the PixelShader setting.
  r.vertexShaderMajor =
      s.VertexShader ? static_cast<int32_t>(shaderMajor(c.vertexShaderVersion)) : 0;
  const int32_t pixelMajor = static_cast<int32_t>(shaderMajor(c.pixelShaderVersion));
  r.pixelShaderMajor = s.PixelShader ? pixelMajor : 0;
  if (pixelMajor == 0) s.PixelShader = 0;
  const uint32_t sf = c.stretchRectFilterCaps;
  // Point or linear stretching counts as available only when both the minifying and the magnifying
  // bit are set.
  r.stretchPoint = (sf & (kFilterCapsMinPoint | kFilterCapsMagPoint)) ==
                   (kFilterCapsMinPoint | kFilterCapsMagPoint);
  r.stretchLinear = (sf & (kFilterCapsMinLinear | kFilterCapsMagLinear)) ==
                    (kFilterCapsMinLinear | kFilterCapsMagLinear);
  return d;
}

// Logs the resolved textureMax, not the setting, so the size in use appears in place of -1 or 0.
std::string settingsLines() {
  const Settings& s = settings();
  return formatted("FullScreen%d FullMode%d WindowWidth%d VSyncWait%d\n", s.FullScreen, s.FullMode,
                   s.WindowWidth, s.VSyncWait) +
         formatted("Resolution%d ScreenAspect%d CacheMaxSize%d LookaHead%d\n", s.Resolution,
                   s.ScreenAspect, s.CacheMaxSize, s.LookaHead) +
         formatted("Interpolation%d TextureMax%d ColorMode%d ColorBlend%d\n", s.Interpolation,
                   renderer().textureMax, s.ColorMode, s.ColorBlend);
}

// Shaders are made only from pixel shader 2 up; below that the call succeeds with none. Lanczos2
// is skipped below version 3. The first failure is reported and ends creation. allVersion2Shaders
// becomes true only after every shader attempted was made.
bool createShaders() {
  Renderer& r = renderer();
  r.allVersion2Shaders = false;
  if (r.pixelShaderMajor < 2) return true;
  for (size_t i = 0; i < kShaderCount; ++i) {
    const auto id = static_cast<ShaderId>(i);
    if (id == ShaderId::Lanczos2 && r.pixelShaderMajor < 3) continue;
    const HResult hr = r.device->createPixelShader(shaderSource(id), r.shaders[i].put());
    if (failed(hr)) {
      reportFailure(std::string("CreatePixelShader ") + shaderName(id) + " ", hr);
      return false;
    }
  }
  r.allVersion2Shaders = true;
  return true;
}

}  // namespace

// Creates the Direct3D object and the device for the window in a fixed order. The order is:
// adapter and display mode, caps (HAL, else the reference device), colour depth, derived
// capabilities with their setting fallbacks, present parameters, device attempts, shaders, stretch
// filter, pace. Each hard failure is reported and returns false; each fallback warns and goes on.
bool createDevice(void* window) {
  using namespace gfx;
  Renderer& r = renderer();
  Settings& s = settings();
  r.window = window;
  r.direct3D = Ref<Direct3D>(direct3DCreate9(kSdkVersion));
  if (!r.direct3D) {
    errord("Direct3DCreate9");
    return false;
  }
  AdapterIdentifier identifier;
  HResult hr = r.direct3D->getAdapterIdentifier(0, 0, &identifier);
  if (failed(hr)) {
    reportFailure("GetAdapterIdentifier ", hr);
    return false;
  }
  // The data folder is made first so that the appends to Information.txt have a place to go.
  if (!dataFolder().empty()) fs::createDirectories(dataFolder());
  appendInformation("GetAdapterIdentifier\n\tDescription " + identifier.description + "\n");
  DisplayMode mode;
  hr = r.direct3D->getAdapterDisplayMode(0, &mode);
  if (failed(hr)) {
    reportFailure("GetAdapterDisplayMode ", hr);
    return false;
  }
  r.desktopFormat = mode.format;
  Caps caps;
  DeviceType type = DeviceType::Hal;
  hr = r.direct3D->getDeviceCaps(0, type, &caps);
  if (failed(hr)) {
    type = DeviceType::Ref;
    hr = r.direct3D->getDeviceCaps(0, type, &caps);
    if (failed(hr)) {
      reportFailure("GetDeviceCaps ", hr);
      return false;
    }
  }
  if (!chooseColorDepth(type)) return false;

  const Derived derived = deriveCapabilities(caps);
  // Software pacing (VSyncWait 2) waits on the raster's scan line. Without READ_SCANLINE it falls
  // back to the hardware wait, 1.
  if (s.VSyncWait == 2 && !r.canReadScanline) {
    warn(
        "Software が使えないので Hardware で起動します。\n"
        "(このエラーはゲームの動作には影響ありません)");
    s.VSyncWait = 1;
  }
  appendInformation(capabilityLog(caps, derived));

  if (!scalingModeRuns(s.Interpolation)) {
    const std::string name = scalingModeName(s.Interpolation)[0]
                                 ? std::string(scalingModeName(s.Interpolation))
                                 : std::to_string(s.Interpolation);
    warn("画面拡大縮小補間の " + name +
         " は未対応の環境です、他の設定で起動します。\n("
         "このエラーはゲームの動作には影響ありません)");
    // Falls back to BiLinear (2), which scalingModeRuns always accepts.
    s.Interpolation = 2;
  }

  fillPresentParameters();
  struct Attempt {
    DeviceType type;
    uint32_t flags;
    const char* text;
  };
  const Attempt attempts[] = {
      {DeviceType::Hal, kCreateHardwareVertexProcessing | kCreateMultithreaded,
       "D3DDEVTYPE_HAL D3DCREATE_HARDWARE_VERTEXPROCESSING "},
      {DeviceType::Hal, kCreateSoftwareVertexProcessing | kCreateMultithreaded,
       "D3DDEVTYPE_HAL D3DCREATE_SOFTWARE_VERTEXPROCESSING "},
      {DeviceType::Ref, kCreateSoftwareVertexProcessing | kCreateMultithreaded,
       "D3DDEVTYPE_REF D3DCREATE_SOFTWARE_VERTEXPROCESSING "},
  };
  // Attempts run in order: HAL with hardware vertex processing, HAL with software, then the
  // reference device. HardwareVertex 0 skips the first. Each attempt gets its own copy of the
  // present parameters, which createDevice can fill in. Only the successful attempt's copy is
  // kept, and each result is logged.
  hr = kErrNotAvailable;
  for (const Attempt& a : attempts) {
    if ((a.flags & kCreateHardwareVertexProcessing) && s.HardwareVertex == 0) continue;
    PresentParameters pp = r.presentParameters;
    hr = r.direct3D->createDevice(0, a.type, window, a.flags, &pp, r.device.put());
    appendInformation(a.text + d3dErrorName(hr) + "\n");
    if (!failed(hr)) {
      r.presentParameters = pp;
      r.deviceType = a.type;
      break;
    }
  }
  if (failed(hr)) {
    reportFailure("CreateDevice ", hr);
    return false;
  }
  appendInformation(settingsLines());
  // A lookup from byte to a float from 0 to 1: byteToFloat[255] is 1.0 and byteToFloat[51] is 0.2.
  for (int i = 0; i < 256; ++i)
    r.byteToFloat[static_cast<size_t>(i)] = static_cast<float>(i) / 255.0f;
  if (!createShaders()) return false;
  r.stretchFilter = stretchFilterFor(s.Interpolation);
  // Pacing uses the screen geometry's refresh rate when it is known, else the adapter's display
  // mode.
  updatePace(r.geometry.refreshRate ? r.geometry.refreshRate : mode.refreshRate);
  return true;
}

// [targets]
// ----------------------------------------------------------------------------------------

bool createRenderTargets() {
  using namespace gfx;
  // Makes the render-sized targets after a device is made or reset. The order is: the back buffer
  // reference, the back texture and its surface (the scene target outside Driver mode), the render
  // texture and its surface, then the managed mask texture. A failure is reported and returns
  // false; what was already made stays until releaseRenderTargets.
  Renderer& r = renderer();
  Device* d = r.device.get();
  if (d == nullptr) return false;
  const auto w = static_cast<uint32_t>(r.geometry.renderWidth);
  const auto h = static_cast<uint32_t>(r.geometry.renderHeight);
  HResult hr = d->getBackBuffer(0, 0, r.backBuffer.put());
  if (failed(hr)) {
    reportFailure("GetBackBuffer g_pBackBuffer ", hr);
    return false;
  }
  hr = d->createTexture(w, h, 1, kUsageRenderTarget, r.backBufferFormat, Pool::Default,
                        r.backTexture.put());
  if (failed(hr)) {
    reportFailure("CreateTexture g_pBackTexture ", hr);
    return false;
  }
  hr = r.backTexture->getSurfaceLevel(0, r.backSurface.put());
  if (failed(hr)) {
    reportFailure("GetSurfaceLevel g_pBackSurface ", hr);
    return false;
  }
  hr = d->createTexture(w, h, 1, kUsageRenderTarget, r.backBufferFormat, Pool::Default,
                        r.renderTexture.put());
  if (failed(hr)) {
    reportFailure("CreateTexture g_pRenderTexture ", hr);
    return false;
  }
  hr = r.renderTexture->getSurfaceLevel(0, r.renderSurface.put());
  if (failed(hr)) {
    reportFailure("GetSurfaceLevel g_pRenderSurface ", hr);
    return false;
  }
  hr = d->createTexture(w, h, 1, 0, r.textureFormat, Pool::Managed, r.maskTexture.put());
  if (failed(hr)) {
    reportFailure("CreateTexture g_pMaskTexture ", hr);
    return false;
  }
  // updatePresentRects must run after the targets exist, because it points sceneTarget at
  // backBuffer or backSurface. The sprite targets are remade after it.
  updatePresentRects();
  if (g_hooks.recreateSpriteTargets) g_hooks.recreateSpriteTargets();

  // The fixed device state every drawing starts from.
  auto rs = [d](RenderState state, uint32_t value) { d->setRenderState(state, value); };
  // The fixed state is set again on every call, because a device reset drops device state.
  rs(RenderState::CullMode, kCullNone);
  rs(RenderState::ZWriteEnable, 0);
  rs(RenderState::ZEnable, 0);
  rs(RenderState::Lighting, 0);
  rs(RenderState::ColorVertex, 0);
  rs(RenderState::Clipping, 0);
  rs(RenderState::LastPixel, 0);
  rs(RenderState::MultisampleAntialias, 0);
  rs(RenderState::DitherEnable, 0);
  // Blending on with ONE/ZERO copies the source as it is, until a drawing changes the factors.
  rs(RenderState::AlphaBlendEnable, 1);
  rs(RenderState::BlendOp, kBlendOpAdd);
  rs(RenderState::SrcBlend, kBlendOne);
  rs(RenderState::DestBlend, kBlendZero);
  auto ts = [d](uint32_t stage, StageState state, uint32_t value) {
    d->setTextureStageState(stage, state, value);
  };
  // Stage 0 takes colour from the texture and alpha as texture times vertex diffuse. Stage 1 is
  // disabled.
  ts(0, StageState::ColorOp, kTopSelectArg1);
  ts(0, StageState::ColorArg1, kTaTexture);
  ts(0, StageState::AlphaOp, kTopModulate);
  ts(0, StageState::AlphaArg1, kTaTexture);
  ts(0, StageState::AlphaArg2, kTaDiffuse);
  ts(1, StageState::ColorOp, kTopDisable);
  ts(1, StageState::ColorArg1, kTaTexture);
  ts(1, StageState::ColorArg2, kTaDiffuse);
  ts(1, StageState::AlphaOp, kTopDisable);
  ts(1, StageState::AlphaArg1, kTaTexture);
  ts(1, StageState::AlphaArg2, kTaCurrent);
  for (uint32_t sampler = 0; sampler < 2; ++sampler) {
    d->setSamplerState(sampler, SamplerState::AddressU, kAddressClamp);
    d->setSamplerState(sampler, SamplerState::AddressV, kAddressClamp);
  }
  d->setRenderTarget(0, r.backBuffer.get());
  // The back buffer starts opaque black. Then each extension's deviceReset runs against the new
  // targets.
  d->clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
  for (const ExtensionRecord& e : extensionRecords()) {
    if (e.deviceReset) e.deviceReset();
  }
  return true;
}

// Undoes createRenderTargets before a reset or a release. Sprite targets go first, then the
// renderer's surfaces. sceneTarget is cleared because it pointed at one of them, and the
// extensions get deviceLost last. drawFrame and recoverDevice read a null backBuffer as a reset
// still owed.
void releaseRenderTargets() {
  Renderer& r = renderer();
  if (g_hooks.releaseSpriteTargets) g_hooks.releaseSpriteTargets();
  r.maskTexture.reset();
  r.renderSurface.reset();
  r.renderTexture.reset();
  r.backSurface.reset();
  r.backTexture.reset();
  r.backBuffer.reset();
  r.sceneTarget = nullptr;
  for (const ExtensionRecord& e : extensionRecords()) {
    if (e.deviceLost) e.deviceLost();
  }
}

// A second call returns at once, because both references are then null. Leaving a FullMode 0 full
// screen comes first, while the device still exists. Glyph caches and sprites go before the
// targets, shaders and device.
void releaseRenderer() {
  Renderer& r = renderer();
  if (!r.direct3D && !r.device) return;  // nothing was made (no `screen`), or already released
  const Settings& s = settings();
  if (s.FullScreen && s.FullMode == 0 && g_hooks.leaveFullScreen) g_hooks.leaveFullScreen();
  if (g_hooks.releaseGlyphCaches) g_hooks.releaseGlyphCaches();
  if (g_hooks.releaseSprites) g_hooks.releaseSprites();
  if (r.device) releaseRenderTargets();
  for (auto& shader : r.shaders) shader.reset();
  r.device.reset();
  r.direct3D.reset();
}

// [frame]
// ------------------------------------------------------------------------------------------

void drawIntoGroupSurface(gfx::Surface* surface, int32_t group,
                          const std::function<void()>& drawMembers) {
  // A null group surface is reported by group number and nothing is drawn. Otherwise the surface
  // is cleared to transparent black, the members are drawn into it, and the target goes back to
  // sceneTarget. With no sceneTarget, the group surface stays the target.
  if (surface == nullptr) {
    errord("RenderTextureA " + itos10(group) + " Not Found");
    return;
  }
  gfx::Device* d = device();
  d->setRenderTarget(0, surface);
  d->clear(0, nullptr, gfx::kClearTarget, 0x00000000, 1.0f, 0);
  drawMembers();
  if (renderer().sceneTarget) d->setRenderTarget(0, renderer().sceneTarget);
}

namespace {

// Linear min, mag and mip filtering on samplers 0 and 1.
void linearSamplers(gfx::Device* d) {
  for (uint32_t s = 0; s < 2; ++s) {
    d->setSamplerState(s, gfx::SamplerState::MinFilter, gfx::kFilterLinear);
    d->setSamplerState(s, gfx::SamplerState::MagFilter, gfx::kFilterLinear);
    d->setSamplerState(s, gfx::SamplerState::MipFilter, gfx::kFilterLinear);
  }
}

// A slot without a draw function draws the plain scene with preview 0.
void drawSlot(const EffectSlot& slot, int32_t elapsed, int32_t duration, int32_t parameter) {
  if (slot.draw) {
    slot.draw(elapsed, duration, parameter);
  } else {
    drawPlainScene(0);
  }
}

// A frame failure that ends the run: the report, then one more on the exit flag.
bool frameFailure(std::string_view text, HResult hr) {
  // Returns false so that drawFrame's caller sees the failure. exitFlag is raised by one, not set.
  reportFailure(text, hr);
  interp().exitFlag += 1;
  return false;
}

}  // namespace

// Draws the scene layers in order: group surfaces, the sprites drawn with true, text layers only
// while the message window is shown, then the sprites drawn with false. Samplers are set to linear
// first and again after the text layers.
void drawPlainScene(int32_t preview) {
  gfx::Device* d = device();
  linearSamplers(d);
  if (g_hooks.drawGroupSurfaces) g_hooks.drawGroupSurfaces(preview);
  if (g_hooks.drawScreenSprites) g_hooks.drawScreenSprites(preview, true);
  if (g_hooks.messageWindowShown && g_hooks.messageWindowShown()) {
    if (g_hooks.drawTextLayers) g_hooks.drawTextLayers();
    linearSamplers(d);
  }
  if (g_hooks.drawScreenSprites) g_hooks.drawScreenSprites(preview, false);
}

// Draws and presents one frame, returning presentFrame's result. Returns true when nothing is
// drawn (no device, or beginScene refused), and false on a failure that ends the run. In Driver
// mode the slot draws straight into the back buffer. Otherwise it draws into backSurface at render
// size, and a stretch quad copies that into the back buffer.
bool drawFrame(int32_t effectType, int32_t elapsed, int32_t duration, int32_t parameter) {
  using namespace gfx;
  Renderer& r = renderer();
  Device* d = r.device.get();
  if (d == nullptr) return true;  // no `screen` yet
  // The targets went with a reset the device refused as lost: no drawing until it takes one.
  if (!r.backBuffer) return recoverDevice();
  if (failed(d->beginScene())) return true;
  const bool inactive = g_hooks.windowActive && !g_hooks.windowActive();
  // updateFrame is skipped while the window is inactive and SystemActive is set; the frame is
  // still drawn.
  if (!(inactive && settings().SystemActive) && g_hooks.updateFrame) g_hooks.updateFrame();
  const EffectSlot& slot = effectSlot(effectType);

  if (r.frameFunction == FrameRoutine::Driver) {
    drawSlot(slot, elapsed, duration, parameter);
    // Textures are unbound before Present on both routes.
    d->setTexture(0, nullptr);
    d->setTexture(1, nullptr);
    return presentFrame();
  }
  // On a failed target switch the scene is ended before the failure is reported, so no scene stays
  // open.
  HResult hr = d->setRenderTarget(0, r.backSurface.get());
  if (failed(hr)) {
    d->endScene();
    return frameFailure("SetRenderTarget g_pBackSurface ", hr);
  }
  drawSlot(slot, elapsed, duration, parameter);
  hr = d->setRenderTarget(0, r.backBuffer.get());
  if (failed(hr)) {
    d->endScene();
    return frameFailure("SetRenderTarget g_pBackBuffer ", hr);
  }
  // The stretch pass, from the plain blend state. (The shader passes of modes 3 to 7 come with
  // the scaling filters; until then those modes never become active, see scalingModeRuns.)
  d->setRenderState(RenderState::BlendOp, kBlendOpAdd);
  d->setRenderState(RenderState::SrcBlend, kBlendOne);
  d->setRenderState(RenderState::DestBlend, kBlendZero);
  d->setTextureStageState(1, StageState::ColorOp, kTopDisable);
  d->setPixelShader(nullptr);
  // The filter from stretchFilterFor samples backTexture without mipmaps.
  d->setSamplerState(0, SamplerState::MinFilter, r.stretchFilter);
  d->setSamplerState(0, SamplerState::MagFilter, r.stretchFilter);
  d->setSamplerState(0, SamplerState::MipFilter, kFilterNone);
  d->setTexture(0, r.backTexture.get());
  d->setFvf(kFvfXyzRhw | kFvfTex1);
  // Two triangles cover the quad that updatePresentRects built from the destination rectangle.
  d->drawPrimitiveUp(Primitive::TriangleStrip, 2, r.stretchQuad.data(), sizeof(StretchVertex));
  d->setTexture(0, nullptr);
  d->setTexture(1, nullptr);
  return presentFrame();
}

// [present]
// ----------------------------------------------------------------------------------------

namespace {

// Software vertical sync: waits over the raster until the pace fraction says the frame is due
// (idling the window, so the events that come meanwhile are kept).
void paceFrame() {
  // The check adds paceError to elapsed × numerator, so the rounding left by each frame carries
  // into the next.
  Renderer& r = renderer();
  gfx::Device* d = r.device.get();
  // An error larger than one frame's worth is dropped, so a long stall does not let several frames
  // through without a wait.
  if (r.paceError > r.paceDenominator) r.paceError = 0;
  gfx::RasterStatus raster;
  while ((timeGetTime() - r.lastPresentTime) * r.paceNumerator + r.paceError < r.paceDenominator) {
    bool ok;
    while ((ok = !failed(d->getRasterStatus(0, &raster))) && raster.inVBlank &&
           raster.scanLine == 0) {
      windowSystem().idle(1);
    }
    if (!ok) break;
    while ((ok = !failed(d->getRasterStatus(0, &raster))) && !raster.inVBlank &&
           raster.scanLine != 0) {
      windowSystem().idle(1);
    }
    if (!ok) break;
  }
  const uint32_t now = timeGetTime();
  // 60 Hz, numerator 3, denominator 50: frames come after 17, 17 and 16 ms, leaving errors of 1, 2
  // and 0, which is 50 ms per three frames.
  r.paceError += (now - r.lastPresentTime) * r.paceNumerator - r.paceDenominator;
  r.lastPresentTime = now;
}

}  // namespace

// Ends the scene and paces in software when VSyncWait bit 1 is set. It captures before Present, so
// the capture sees the scene target's frame, then presents with the optional rects (null means the
// whole buffer). presentedFrames counts only frames that were presented.
bool presentFrame() {
  using namespace gfx;
  Renderer& r = renderer();
  Device* d = r.device.get();
  d->endScene();
  if (settings().VSyncWait & 2) paceFrame();
  captureFrameIfDue();
  HResult hr = d->present(r.presentSourceRect ? &*r.presentSourceRect : nullptr,
                          r.presentDestRect ? &*r.presentDestRect : nullptr, nullptr, nullptr);
  if (!failed(hr)) {
    ++r.presentedFrames;
    return true;
  }
  // A lost device goes to recoverDevice; any other Present failure ends the run.
  if (hr != kErrDeviceLost) return frameFailure("DeviceReset2 ", hr);
  return recoverDevice();
}

// Returns true while the device is lost, or after a successful reset and rebuild of the targets;
// the frame is simply missed. A device that reports OK but has no back buffer still owes a reset,
// because an earlier reset was refused as lost.
bool recoverDevice() {
  using namespace gfx;
  Renderer& r = renderer();
  Device* d = r.device.get();
  HResult hr = d->testCooperativeLevel();
  if (hr == kOk && !r.backBuffer) hr = kErrDeviceNotReset;  // a reset is still owed
  if (hr == kOk || hr == kErrDeviceLost) return true;
  if (hr == kErrDeviceNotReset) {
    releaseRenderTargets();
    hr = d->reset(&r.presentParameters);
    // If the device is lost again during the reset, the targets stay released, and the next
    // drawFrame comes back here because backBuffer is null.
    if (hr == kErrDeviceLost) return true;
    if (!failed(hr)) return createRenderTargets();
    return frameFailure("DeviceReset ", hr);
  }
  // Any other result ends the run. It is reported with the low byte of the result in decimal.
  errord("TestCooperativeLevel " + std::to_string(static_cast<uint32_t>(hr) & 0xFF));
  interp().exitFlag += 1;
  return false;
}

// [changes]
// ----------------------------------------------------------------------------------------

void updatePresentRects() {
  // Chooses the frame routine, sceneTarget and the Present rectangles from the settings and the
  // geometry. FullMode is clamped to 0..4 because it indexes the geometry's rect arrays.
  Renderer& r = renderer();
  const Settings& s = settings();
  const ScreenGeometry& g = r.geometry;
  const bool fullScreen = s.FullScreen != 0;
  const int32_t fullMode = std::clamp(s.FullMode, 0, 4);
  const bool driver = s.Interpolation == 0 || (fullScreen && fullMode == 0);
  // Driver: the scene is drawn straight into the back buffer. Only FullMode 2 to 4 in full screen
  // present a sub-rectangle.
  if (driver) {
    r.frameFunction = FrameRoutine::Driver;
    r.sceneTarget = r.backBuffer.get();
    if (fullScreen && fullMode >= 2) {
      r.presentSourceRect = g.sourceRect[static_cast<size_t>(fullMode)];
      r.presentDestRect = g.destRect[static_cast<size_t>(fullMode)];
    } else {
      r.presentSourceRect.reset();
      r.presentDestRect.reset();
    }
    return;
  }
  // Otherwise the scene goes to backSurface and is stretched into dest, which serves as both
  // Present rects. A window uses WindowWidth × WindowHeight from the top-left corner.
  const gfx::Rect dest = fullScreen ? g.destRect[static_cast<size_t>(fullMode)]
                                    : gfx::Rect{0, 0, s.WindowWidth, s.WindowHeight};
  r.presentSourceRect = dest;
  r.presentDestRect = dest;
  r.sceneTarget = r.backSurface.get();
  // No shader routine when dest is as wide as the game in a window, or in full screen with
  // FullMode 2.
  const bool oneToOne =
      (!fullScreen && dest.width() == g.gameWidth) || (fullScreen && fullMode == 2);
  const int32_t mode = s.Interpolation;
  static constexpr FrameRoutine kShaderRoutines[] = {FrameRoutine::Sharp, FrameRoutine::Lanczos1,
                                                     FrameRoutine::Quad, FrameRoutine::Cubic,
                                                     FrameRoutine::Lanczos2};
  // A shader routine is used only for a mode from 3 to 7 that scalingModeRuns accepts: 3 maps to
  // Sharp, 7 to Lanczos2. Every other case uses Plain.
  r.frameFunction = mode >= 3 && mode <= 7 && !oneToOne && scalingModeRuns(mode)
                        ? kShaderRoutines[mode - 3]
                        : FrameRoutine::Plain;
  // Positions move by half a pixel so texel centres fall on pixel centres, as Direct3D 9 requires.
  // Texture coordinates stop just short of 1. Example: dest 0,0,800,600 gives corners (-0.5, -0.5)
  // and (799.5, 599.5).
  constexpr float kEnd = 1.0f - 0.0001f;
  const float left = static_cast<float>(dest.left) - 0.5f,
              top = static_cast<float>(dest.top) - 0.5f;
  const float right = static_cast<float>(dest.right) - 0.5f;
  const float bottom = static_cast<float>(dest.bottom) - 0.5f;
  r.stretchQuad = {{{left, top, 0, 1, 0, 0},
                    {right, top, 0, 1, kEnd, 0},
                    {left, bottom, 0, 1, 0, kEnd},
                    {right, bottom, 0, 1, kEnd, kEnd}}};
}

// Re-reads the VSyncWait interval, resets the device with the current present parameters, then
// rebuilds the targets. Returns false without a device. If the reset is refused, the main window
// is destroyed through the hook, or exitFlag is set to 1 when there is no hook.
bool changeScreen() {
  Renderer& r = renderer();
  if (!r.device) return false;
  r.presentParameters.presentationInterval =
      (settings().VSyncWait & 1) ? gfx::kPresentIntervalOne : gfx::kPresentIntervalImmediate;
  releaseRenderTargets();
  const HResult hr = r.device->reset(&r.presentParameters);
  if (!failed(hr)) return createRenderTargets();
  reportFailure("Screen Change ", hr);
  if (g_hooks.destroyMainWindow) {
    g_hooks.destroyMainWindow();
  } else {
    interp().exitFlag = 1;
  }
  return false;
}

// With keepIfSame and an unchanged back-buffer size, only the rects are recomputed and the reset
// is skipped. Otherwise the new size goes into the present parameters and changeScreen resets the
// device.
void updatePresentSize(bool keepIfSame) {
  Renderer& r = renderer();
  const auto [width, height] = presentSize();
  if (keepIfSame && width == r.presentParameters.backBufferWidth &&
      height == r.presentParameters.backBufferHeight) {
    updatePresentRects();
    return;
  }
  r.presentParameters.backBufferWidth = width;
  r.presentParameters.backBufferHeight = height;
  changeScreen();
}

// Asking for the current mode does nothing. An unsupported mode warns and becomes BiLinear (2),
// unless that is already the mode. Without a device only the setting and the filter change. With
// one, the present size is updated, the hook renews, and one frame is drawn.
void setInterpolation(int32_t mode) {
  Renderer& r = renderer();
  Settings& s = settings();
  if (mode == s.Interpolation) return;
  if (!scalingModeRuns(mode)) {
    warn("画面拡大縮小補間の " + std::string(scalingModeName(mode)) +
         " は未対応の環境です、他の設定で起動します。\n("
         "このエラーはゲームの動作には影響ありません)");
    mode = 2;
    if (mode == s.Interpolation) return;
  }
  s.Interpolation = mode;
  r.stretchFilter = stretchFilterFor(mode);
  if (!r.device) return;
  updatePresentSize(true);
  if (g_hooks.renewAfterInterpolation) g_hooks.renewAfterInterpolation();
  drawFrame(0, 0, 0, 0);
}

void setMultiSample(int32_t samples) {
  Renderer& r = renderer();
  gfx::PresentParameters& pp = r.presentParameters;
  // A request equal to the current type does nothing. 0 turns multisampling off with a screen
  // change.
  if (samples == static_cast<int32_t>(pp.multiSampleType)) return;
  if (samples == 0) {
    pp.multiSampleType = 0;
    pp.multiSampleQuality = 0;
    changeScreen();
    return;
  }
  if (!r.direct3D) return;
  // Steps down from the requested count until the HAL accepts one, taking the highest quality
  // level. Example: a request of 8 with only 4 supported checks 8, 7, 6 and 5, then takes 4. If no
  // count from the request down to 1 is accepted, nothing changes.
  for (int32_t k = samples; k >= 1; --k) {
    uint32_t levels = 0;
    if (!failed(r.direct3D->checkDeviceMultiSampleType(0, gfx::DeviceType::Hal, r.backBufferFormat,
                                                       true, static_cast<uint32_t>(k), &levels))) {
      pp.multiSampleType = static_cast<uint32_t>(k);
      pp.multiSampleQuality = levels > 0 ? levels - 1 : 0;
      changeScreen();
      return;
    }
  }
}

}  // namespace tsumugi
