// The renderer on the headless device: `screen` and the capability log under caps profiles, the
// frame's passes, the stretch pass, pacing over virtual time, draw2, device loss and recovery with
// the plug-ins' calls, screen changes, multisampling and the names of result codes.
#include "render/renderer.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/builtins/system_commands.h"
#include "persist/settings.h"
#include "platform/clock.h"
#include "render/textures.h"
#include "support/command_helpers.h"
#include "support/gfx_support.h"
#include "support/render_fixture.h"

namespace tsumugi {
namespace {

using gfx::test::pixelQuad;
using gfx::test::TlVertex;
using test::sj;
using Strings = std::vector<std::string>;

class RenderTest : public test::RenderFixture {
 protected:
  // A missing log reads as empty, so logHas is false instead of failing.
  std::string information() const {
    return dir.exists("Information.txt") ? dir.read("Information.txt") : std::string();
  }
  bool logHas(std::string_view line) const { return information().find(line) != std::string::npos; }

  // The pixels of a render target, 32-bit (16-bit ones as their raw values).
  static std::vector<uint32_t> read(gfx::Surface* surface) {
    // Render targets cannot be locked directly. The target is copied into a system-memory surface
    // of the same size and format, that copy is locked read-only, and each pixel's 2 or 4 bytes go
    // into the low bytes of a uint32_t.
    gfx::SurfaceDesc desc;
    surface->getDesc(&desc);
    gfx::Ref<gfx::Surface> copy;
    EXPECT_EQ(device()->createOffscreenPlainSurface(desc.width, desc.height, desc.format,
                                                    gfx::Pool::SystemMem, copy.put()),
              gfx::kOk);
    EXPECT_EQ(device()->getRenderTargetData(surface, copy.get()), gfx::kOk);
    gfx::LockedRect locked;
    copy->lockRect(&locked, nullptr, gfx::kLockReadOnly);
    const int bytes = gfx::bytesPerPixel(desc.format);
    std::vector<uint32_t> pixels(desc.width * desc.height);
    for (uint32_t y = 0; y < desc.height; ++y) {
      for (uint32_t x = 0; x < desc.width; ++x) {
        uint32_t v = 0;
        // Rows are addressed by pitch, which can be wider than width × bytes.
        std::memcpy(&v, static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * bytes, bytes);
        pixels[y * desc.width + x] = v;
      }
    }
    copy->unlockRect();
    return pixels;
  }

  // A scene of one opaque quad over the pixels [left, right) x [top, bottom) of the scene.
  static void drawQuadInScene(float left, float top, float right, float bottom, uint32_t color) {
    // The hook outlives this call, so the bounds are captured by value. Blend ONE/ZERO makes the
    // quad replace whatever lies under it, whatever blend state the earlier passes left.
    sceneHooks().drawScreenSprites = [=](int32_t, bool nonNegative) {
      if (!nonNegative) return;
      const auto quad = pixelQuad(left, top, right, bottom, color);
      device()->setRenderState(gfx::RenderState::SrcBlend, gfx::kBlendOne);
      device()->setRenderState(gfx::RenderState::DestBlend, gfx::kBlendZero);
      device()->setFvf(gfx::test::kTlFvf);
      device()->drawPrimitiveUp(gfx::Primitive::TriangleStrip, 2, quad.data(), sizeof(TlVertex));
    };
  }
};

// [names]
// ------------------------------------------------------------------------------------------

TEST(D3dErrorName, NamesEveryCodeAndHexForTheRest) {
  // Known codes map to their D3D names. Any other value gives the fixed prefix shown followed by
  // the code in eight upper-case hex digits.
  const std::pair<gfx::HResult, const char*> cases[] = {
      {gfx::kOk, "D3D_OK"},
      {gfx::kOkNoAutogen, "D3DOK_NOAUTOGEN"},
      {gfx::kOutOfMemory, "E_OUTOFMEMORY"},
      {gfx::kErrOutOfVideoMemory, "D3DERR_OUTOFVIDEOMEMORY"},
      {gfx::kErrWasStillDrawing, "D3DERR_WASSTILLDRAWING"},
      {gfx::kErrWrongTextureFormat, "D3DERR_WRONGTEXTUREFORMAT"},
      {gfx::kErrUnsupportedColorOperation, "D3DERR_UNSUPPORTEDCOLOROPERATION"},
      {gfx::kErrUnsupportedColorArg, "D3DERR_UNSUPPORTEDCOLORARG"},
      {gfx::kErrUnsupportedAlphaOperation, "D3DERR_UNSUPPORTEDALPHAOPERATION"},
      {gfx::kErrUnsupportedAlphaArg, "D3DERR_UNSUPPORTEDALPHAARG"},
      {gfx::kErrTooManyOperations, "D3DERR_TOOMANYOPERATIONS"},
      {gfx::kErrConflictingTextureFilter, "D3DERR_CONFLICTINGTEXTUREFILTER"},
      {gfx::kErrUnsupportedFactorValue, "D3DERR_UNSUPPORTEDFACTORVALUE"},
      {gfx::kErrConflictingRenderState, "D3DERR_CONFLICTINGRENDERSTATE"},
      {gfx::kErrUnsupportedTextureFilter, "D3DERR_UNSUPPORTEDTEXTUREFILTER"},
      {gfx::kErrConflictingTexturePalette, "D3DERR_CONFLICTINGTEXTUREPALETTE"},
      {gfx::kErrDriverInternalError, "D3DERR_DRIVERINTERNALERROR"},
      {gfx::kErrNotFound, "D3DERR_NOTFOUND"},
      {gfx::kErrMoreData, "D3DERR_MOREDATA"},
      {gfx::kErrDeviceLost, "D3DERR_DEVICELOST"},
      {gfx::kErrDeviceNotReset, "D3DERR_DEVICENOTRESET"},
      {gfx::kErrNotAvailable, "D3DERR_NOTAVAILABLE"},
      {gfx::kErrInvalidDevice, "D3DERR_INVALIDDEVICE"},
      {gfx::kErrInvalidCall, "D3DERR_INVALIDCALL"},
      {gfx::kErrDriverInvalidCall, "D3DERR_DRIVERINVALIDCALL"},
      {static_cast<gfx::HResult>(0x80004005u), "D3DERR_NOTFAUND 80004005"},
      {static_cast<gfx::HResult>(0x8876086Eu), "D3DERR_NOTFAUND 8876086E"},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(d3dErrorName(code), name);
  // These pin the numeric values of two codes the renderer's loss handling compares against.
  EXPECT_EQ(static_cast<uint32_t>(gfx::kErrDeviceLost), 0x88760868u);
  EXPECT_EQ(static_cast<uint32_t>(gfx::kErrInvalidCall), 0x8876086Cu);
}

// [capability log]
// ---------------------------------------------------------------------------------

std::string adapterDescription() {
  // The description comes from the same headless Direct3D the renderer asks. If creation fails, id
  // stays default-constructed.
  gfx::Ref<gfx::Direct3D> d3d(gfx::direct3DCreate9(gfx::kSdkVersion));
  gfx::AdapterIdentifier id;
  if (d3d) d3d->getAdapterIdentifier(0, 0, &id);
  return id.description;
}

TEST_F(RenderTest, ScreenWritesTheCapabilityLogLineForLine) {
  ASSERT_TRUE(screen());
  // Each caps group is followed by its flags as 1 or 0, then come the device-creation attempt with
  // its result and the settings the start-up settled on.
  const std::string expected =
      "GetAdapterIdentifier\n\tDescription " + adapterDescription() + "\n" +
      "CheckDeviceType\n\tScreenColor D3DFMT_X8R8G8B8\nGetDeviceCaps\n\tDeviceType D3DDEVTYPE_HAL\n"
      "\tCaps\n\t\tD3DCAPS_READ_SCANLINE 1\n"
      "\tCaps2\n\t\tD3DCAPS2_CANMANAGERESOURCE 1\n\t\tD3DCAPS2_DYNAMICTEXTURES 1\n"
      "\tCaps3\n\t\tD3DCAPS3_ALPHA_FULLSCREEN_FLIP_OR_DISCARD 0\n\t\tD3DCAPS3_COPY_TO_VIDMEM 1\n"
      "\t\tD3DCAPS3_COPY_TO_SYSTEMMEM 1\n"
      "\tPresentationIntervals\n\t\tD3DPRESENT_INTERVAL_IMMEDIATE 1\n"
      "\t\tD3DPRESENT_INTERVAL_ONE 1\n"
      "\tDevCaps\n\t\tD3DDEVCAPS_DRAWPRIMTLVERTEX 1\n\t\tD3DDEVCAPS_HWTRANSFORMANDLIGHT 1\n"
      "\t\tD3DDEVCAPS_PUREDEVICE 1\n\t\tD3DDEVCAPS_TEXTURENONLOCALVIDMEM 0\n"
      "\tPrimitiveMiscCaps\n\t\tD3DPMISCCAPS_BLENDOP 1\n\t\tD3DPMISCCAPS_SEPARATEALPHABLEND 1\n"
      "\tSrcBlendCaps\n\t\tD3DPBLENDCAPS_BLENDFACTOR 1\n\t\tD3DPBLENDCAPS_INVDESTCOLOR 1\n"
      "\t\tD3DPBLENDCAPS_INVSRCALPHA 1\n\t\tD3DPBLENDCAPS_INVSRCCOLOR 1\n\t\tD3DPBLENDCAPS_ONE 1\n"
      "\t\tD3DPBLENDCAPS_SRCALPHA 1\n\t\tD3DPBLENDCAPS_SRCCOLOR 1\n\t\tD3DPBLENDCAPS_ZERO 1\n"
      "\tDestBlendCaps\n\t\tD3DPBLENDCAPS_BLENDFACTOR 1\n\t\tD3DPBLENDCAPS_INVDESTCOLOR 1\n"
      "\t\tD3DPBLENDCAPS_INVSRCALPHA 1\n\t\tD3DPBLENDCAPS_INVSRCCOLOR 1\n\t\tD3DPBLENDCAPS_ONE 1\n"
      "\t\tD3DPBLENDCAPS_SRCALPHA 1\n\t\tD3DPBLENDCAPS_SRCCOLOR 1\n\t\tD3DPBLENDCAPS_ZERO 1\n"
      "\tTextureCaps\n\t\tD3DPTEXTURECAPS_ALPHA 1\n\t\tD3DPTEXTURECAPS_MIPMAP 1\n"
      "\t\tD3DPTEXTURECAPS_NONPOW2CONDITIONAL 0\n\t\tD3DPTEXTURECAPS_POW2 0\n"
      "\t\tD3DPTEXTURECAPS_SQUAREONLY 0\n"
      "\tTextureFilterCaps\n\t\tD3DPTFILTERCAPS_MAGFPOINT 1\n\t\tD3DPTFILTERCAPS_MINFPOINT 1\n"
      "\t\tD3DPTFILTERCAPS_MIPFPOINT 1\n\t\tD3DPTFILTERCAPS_MAGFLINEAR 1\n"
      "\t\tD3DPTFILTERCAPS_MINFLINEAR 1\n\t\tD3DPTFILTERCAPS_MIPFLINEAR 1\n"
      "\tTextureAddressCaps\n\t\tD3DPTADDRESSCAPS_MIRROR 1\n\t\tD3DPTADDRESSCAPS_CLAMP 1\n"
      "\t\tD3DPTADDRESSCAPS_MIRRORONCE 1\n"
      "\tMaxTextureWidth 16384\n\tMaxTextureHeight 16384\n\tMaxTextureRepeat 8192\n"
      "\tTextureOpCaps\n\t\tD3DTEXOPCAPS_BLENDCURRENTALPHA 1\n\t\tD3DTEXOPCAPS_DISABLE 1\n"
      "\t\tD3DTEXOPCAPS_SELECTARG1 1\n\t\tD3DTEXOPCAPS_ADD 1\n\t\tD3DTEXOPCAPS_SUBTRACT 1\n"
      "\t\tD3DTEXOPCAPS_MODULATE 1\n"
      "\tMaxTextureBlendStages 8\n\tMaxSimultaneousTextures 8\n\tVertexShaderVersion 3.0\n"
      "\tMaxVertexShaderConst 256\n\tPixelShaderVersion 3.0\n\tPixelShader1xMaxValue 65504\n"
      "\tNumSimultaneousRTs 1\n"
      "\tStretchRectFilterCaps\n\t\tD3DPTFILTERCAPS_MINFPOINT 1\n\t\tD3DPTFILTERCAPS_MAGFPOINT 1\n"
      "\t\tD3DPTFILTERCAPS_MINFLINEAR 1\n\t\tD3DPTFILTERCAPS_MAGFLINEAR 1\n"
      "\tVertexTextureFilterCaps 0\n"
      "D3DDEVTYPE_HAL D3DCREATE_HARDWARE_VERTEXPROCESSING D3D_OK\n"
      "FullScreen0 FullMode3 WindowWidth320 VSyncWait2\n"
      "Resolution320 ScreenAspect1 CacheMaxSize0 LookaHead1\n"  // a 4:3 game
      "Interpolation0 TextureMax16384 ColorMode0 ColorBlend1\n";
  // The largest texture is what the driver offers; the expectation above assumes llvmpipe's.
  // The window shell's own lines (the caption and the picture rectangles) come first.
  const std::string log = information();
  // The whole tail is compared only when the texture limit is the one assumed; otherwise the test
  // checks just that the first creation attempt succeeded. If the marker is missing, find returns
  // npos, min turns it into log.size(), and substr gives an empty string, so the comparison fails
  // instead of throwing.
  if (renderer().maxTextureWidth == 16384) {
    EXPECT_EQ(log.substr(std::min(log.find("GetAdapterIdentifier\n"), log.size())), expected);
  } else {
    EXPECT_NE(information().find("D3DDEVTYPE_HAL D3DCREATE_HARDWARE_VERTEXPROCESSING D3D_OK\n"),
              std::string::npos);
  }
  EXPECT_TRUE(reports().empty());
  // Every shader slot must have been created.
  EXPECT_TRUE(renderer().allVersion2Shaders);
  for (const auto& shader : renderer().shaders) EXPECT_TRUE(shader);
}

// One caps profile and settings, and what the start-up makes of them.
struct ProfileCase {
  const char* name;
  // Edits the caps profile and settings after the fixture is set up and before screen() runs.
  std::function<void(gfx::CapsProfile&, Settings&)> setUp;
  // Whether screen() succeeds; exitFlag is expected to be 0 if it does and 1 if not.
  bool starts;
  // Reports are compared in full and in order, after conversion from Shift-JIS.
  Strings reports;              // UTF-8
  Strings logLines;             // each must be in the log
  Strings absentLogLines;       // none of these may be
  std::function<void()> check;  // further expectations after start-up
};

TEST_F(RenderTest, CapsProfilesChangeTheStartUpAsDescribed) {
  const std::string notAvailable = "D3DERR_NOTAVAILABLE";
  const ProfileCase cases[] = {
      {"16-bit desktop without 32-bit back buffers",
       [](gfx::CapsProfile& p, Settings&) {
         // With no 32-bit back buffer on a 16-bit desktop the start-up falls back to 16-bit colour
         // and reports it. ColorMode becomes 1, textures become A4R4G4B4, and rows are read back
         // from R5G6B5.
         p.desktopFormat = gfx::Format::R5G6B5;
         p.backBuffer32 = false;
       },
       true,
       {"32bit カラーが使用出来ないので 16bit カラーで起動します。\n"
        "(このエラーはゲームの動作には影響ありません)"},
       {"\tScreenColor D3DFMT_R5G6B5\n", "ColorMode1 ColorBlend1\n"},
       {},
       [] {
         EXPECT_EQ(settings().ColorMode, 1);
         EXPECT_EQ(renderer().textureFormat, gfx::Format::A4R4G4B4);
         EXPECT_EQ(renderer().writeRowConverter, &convertRowToA4R4G4B4);
         EXPECT_EQ(renderer().readRowConverter, &convertRowFromR5G6B5);
       }},
      {"16 bits first without them",
       [](gfx::CapsProfile& p, Settings& s) {
         // A request for 16-bit colour where none is offered goes the other way, to 32-bit and
         // ColorMode 0.
         s.ColorMode = 1;
         p.backBuffer16 = false;
       },
       true,
       {"16bit カラーが使用出来ないので 32bit カラーで起動します。\n"
        "(このエラーはゲームの動作には影響ありません)"},
       {"\tScreenColor D3DFMT_X8R8G8B8\n"},
       {},
       [] { EXPECT_EQ(settings().ColorMode, 0); }},
      {"no 32-bit back buffers on a 32-bit desktop",
       [](gfx::CapsProfile& p, Settings&) { p.backBuffer32 = false; },
       false,
       {"CheckDeviceType 32bit D3DERR_NOTAVAILABLE"},
       {},
       {"CheckDeviceType\n"},
       nullptr},
      {"no blend factor",
       [](gfx::CapsProfile& p, Settings&) { p.blendFactor = false; },
       true,
       {},
       {"\tSrcBlendCaps\n\t\tD3DPBLENDCAPS_BLENDFACTOR 0\n", "ColorBlend0\n"},
       {},
       [] {
         // Without a blend factor, ColorBlend is forced to 0.
         EXPECT_EQ(settings().ColorBlend, 0);
         EXPECT_EQ(renderer().hasBlendFactor, 0);
       }},
      {"no blend operation",
       [](gfx::CapsProfile& p, Settings&) { p.blendOp = false; },
       true,
       {},
       {"\t\tD3DPMISCCAPS_BLENDOP 0\n"},
       {},
       [] { EXPECT_FALSE(renderer().hasBlendOp); }},
      {"powers of two required",
       [](gfx::CapsProfile& p, Settings&) { p.pow2 = true; },
       false,  // the screen targets are not powers of two
       {"CreateTexture g_pBackTexture D3DERR_INVALIDCALL"},
       {"\t\tD3DPTEXTURECAPS_MIPMAP 0\n\t\tD3DPTEXTURECAPS_NONPOW2CONDITIONAL 0\n"
        "\t\tD3DPTEXTURECAPS_POW2 1\n",
        "TextureMax256 "},
       {},
       [] { EXPECT_EQ(renderer().texturePow2, 1); }},
      {"powers of two with conditional support",
       [](gfx::CapsProfile& p, Settings&) {
         // Unlike the plain power-of-two case above, which caps textures at 256 and fails on the
         // non-power-of-two back texture, conditional support counts as no requirement.
         // texturePow2 is 0, mipmaps are off, there is no 256 cap, and the start succeeds.
         p.pow2 = true;
         p.nonPow2Conditional = true;
       },
       true,
       {},
       {"\t\tD3DPTEXTURECAPS_MIPMAP 0\n\t\tD3DPTEXTURECAPS_NONPOW2CONDITIONAL 1\n"
        "\t\tD3DPTEXTURECAPS_POW2 0\n"},
       {"TextureMax256 "},
       [] {
         EXPECT_EQ(renderer().texturePow2, 0);
         EXPECT_EQ(renderer().mipMap, 0);
       }},
      {"a small texture limit and square textures",
       [](gfx::CapsProfile& p, Settings&) {
         // The 512 limit shows in the log and in TextureMax512, and the 320 x 240 back texture is
         // refused for not being square.
         p.maxTextureSize = 512;
         p.squareOnly = true;
       },
       false,  // 320 x 240 targets are not square
       {"CreateTexture g_pBackTexture D3DERR_INVALIDCALL"},
       {"\tMaxTextureWidth 512\n\tMaxTextureHeight 512\n", "\t\tD3DPTEXTURECAPS_SQUAREONLY 1\n",
        "TextureMax512 "},
       {},
       [] { EXPECT_EQ(renderer().textureSquare, 1); }},
      {"no pixel shaders",
       [](gfx::CapsProfile& p, Settings&) { p.pixelShaderMajor = 0; },
       true,
       {},
       {"\tPixelShaderVersion 0.0\n"},
       {},
       [] {
         // With no pixel shaders the PixelShader setting drops to 0 and not even the first shader
         // is made.
         EXPECT_EQ(settings().PixelShader, 0);
         EXPECT_EQ(renderer().pixelShaderMajor, 0);
         EXPECT_FALSE(renderer().shaders[0]);
         EXPECT_FALSE(renderer().allVersion2Shaders);
       }},
      {"shader model 2 only",
       [](gfx::CapsProfile& p, Settings&) { p.pixelShaderMajor = 2; },
       true,
       {},
       {"\tPixelShaderVersion 2.0\n"},
       {},
       [] {
         // Model 2 still makes all the version-2 shaders, but Lanczos2 stays null.
         EXPECT_TRUE(renderer().allVersion2Shaders);
         EXPECT_FALSE(renderer().shaders[static_cast<size_t>(ShaderId::Lanczos2)]);
       }},
      {"shaders switched off by the setting",
       [](gfx::CapsProfile&, Settings& s) { s.PixelShader = 0; },
       true,
       {},
       {"\tPixelShaderVersion 3.0\n"},
       {},
       [] { EXPECT_EQ(renderer().pixelShaderMajor, 0); }},
      {"no scan line for software sync",
       [](gfx::CapsProfile& p, Settings&) { p.readScanline = false; },
       true,
       {"Software が使えないので Hardware で起動します。\n"
        "(このエラーはゲームの動作には影響ありません)"},
       {"\t\tD3DCAPS_READ_SCANLINE 0\n", "VSyncWait1\n"},
       {},
       [] { EXPECT_EQ(settings().VSyncWait, 1); }},
      {"no hardware caps: the reference device",
       [](gfx::CapsProfile& p, Settings&) { p.halCaps = false; },
       true,
       {},
       {"\tDeviceType D3DDEVTYPE_REF\n"},
       {"\tDeviceType D3DDEVTYPE_HAL\n"},
       nullptr},
      {"no caps at all",
       [](gfx::CapsProfile& p, Settings&) {
         // With neither hardware nor reference caps, the start-up fails at GetDeviceCaps.
         p.halCaps = false;
         p.refCaps = false;
       },
       false,
       {"GetDeviceCaps D3DERR_NOTAVAILABLE"},
       {},
       {},
       nullptr},
      {"HardwareVertex 0 skips the first attempt",
       [](gfx::CapsProfile&, Settings& s) { s.HardwareVertex = 0; },
       true,
       {},
       {"D3DDEVTYPE_HAL D3DCREATE_SOFTWARE_VERTEXPROCESSING D3D_OK\n"},
       {"HARDWARE_VERTEXPROCESSING"},
       nullptr},
      {"the chain falls back to the reference device",
       [](gfx::CapsProfile& p, Settings&) {
         // The chain tries HAL with hardware vertex processing, then HAL with software, then the
         // reference device with software, logging each try and its result.
         p.createDevice = [](gfx::DeviceType type, uint32_t) {
           return type == gfx::DeviceType::Hal ? gfx::kErrNotAvailable : gfx::kOk;
         };
       },
       true,
       {},
       {"D3DDEVTYPE_HAL D3DCREATE_HARDWARE_VERTEXPROCESSING D3DERR_NOTAVAILABLE\n"
        "D3DDEVTYPE_HAL D3DCREATE_SOFTWARE_VERTEXPROCESSING D3DERR_NOTAVAILABLE\n"
        "D3DDEVTYPE_REF D3DCREATE_SOFTWARE_VERTEXPROCESSING D3D_OK\n"},
       {},
       [] { EXPECT_EQ(renderer().deviceType, gfx::DeviceType::Ref); }},
      {"every attempt fails",
       [](gfx::CapsProfile& p, Settings&) {
         // When every try fails, the report names CreateDevice with the last error and the
         // settings line is never written.
         p.createDevice = [](gfx::DeviceType, uint32_t) { return gfx::kErrOutOfVideoMemory; };
       },
       false,
       {"CreateDevice D3DERR_OUTOFVIDEOMEMORY"},
       {"D3DDEVTYPE_REF D3DCREATE_SOFTWARE_VERTEXPROCESSING D3DERR_OUTOFVIDEOMEMORY\n"},
       {"FullScreen"},
       nullptr},
      {"a shader that cannot be made",
       [](gfx::CapsProfile& p, Settings&) {
         // fail intercepts device calls by name, and here only CreatePixelShader is refused, which
         // stops the start-up.
         p.fail = [](std::string_view call) {
           return call == "CreatePixelShader" ? gfx::kErrInvalidCall : gfx::kOk;
         };
       },
       false,
       {"CreatePixelShader g_pSharpShader D3DERR_INVALIDCALL"},
       {},
       {},
       nullptr},
      {"a scaling mode without its shader pass",
       [](gfx::CapsProfile&, Settings& s) { s.Interpolation = 5; },
       true,
       {"画面拡大縮小補間の BiQuad は未対応の環境です、他の設定で起動します。\n"
        "(このエラーはゲームの動作には影響ありません)"},
       {"Interpolation2 "},
       {},
       [] {
         // Interpolation 5 has no shader pass, so it falls back to 2: the Plain routine with
         // linear stretching, plus a report.
         EXPECT_EQ(settings().Interpolation, 2);
         EXPECT_EQ(renderer().frameFunction, FrameRoutine::Plain);
         EXPECT_EQ(renderer().stretchFilter, gfx::kFilterLinear);
       }},
      {"no direct3D object",
       [](gfx::CapsProfile& p, Settings&) { p.createDirect3D = false; },
       false,
       {"Direct3DCreate9"},
       {},
       {"GetAdapterIdentifier"},
       nullptr},
      {"no adapter identifier",
       [](gfx::CapsProfile& p, Settings&) { p.adapterIdentifier = false; },
       false,
       {"GetAdapterIdentifier D3DERR_INVALIDCALL"},
       {},
       {},
       nullptr},
      {"a back buffer that cannot be had",
       [](gfx::CapsProfile& p, Settings&) {
         p.fail = [](std::string_view call) {
           // Only GetBackBuffer is refused, and the start-up stops there.
           return call == "GetBackBuffer" ? gfx::kErrInvalidCall : gfx::kOk;
         };
       },
       false,
       {"GetBackBuffer g_pBackBuffer D3DERR_INVALIDCALL"},
       {},
       {},
       nullptr},
  };
  for (const ProfileCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is torn down and set up again for each case. The log is deleted and the message
    // boxes cleared in between, because logHas and reports() read those.
    TearDown();
    std::filesystem::remove("Information.txt");
    io.boxes.clear();
    SetUp();
    // Runs before screen(), so its changes are what the start-up sees.
    c.setUp(gfx::capsProfile(), settings());
    EXPECT_EQ(screen(), c.starts);
    EXPECT_EQ(interp().exitFlag, c.starts ? 0 : 1);
    Strings shown;
    // Reports are Shift-JIS and are converted so the cases can list them in UTF-8.
    for (const std::string& r : reports()) shown.push_back(sjisToUtf8(r));
    EXPECT_EQ(shown, c.reports);
    for (const std::string& line : c.logLines) EXPECT_TRUE(logHas(line)) << line;
    for (const std::string& line : c.absentLogLines) EXPECT_FALSE(logHas(line)) << line;
    if (c.check) c.check();
  }
}

// [frame]
// ------------------------------------------------------------------------------------------

TEST_F(RenderTest, FramePassesRunInTheirOrder) {
  // Each frame runs commit, update, group surfaces, sprites with non-negative keys, text layers
  // while the message window is shown, and then sprites with negative keys. The preview argument
  // is 0 throughout.
  ASSERT_TRUE(screen());
  Strings calls;
  SceneHooks& h = sceneHooks();
  h.updateFrame = [&] { calls.push_back("update"); };
  h.drawGroupSurfaces = [&](int32_t preview) {
    calls.push_back("groups " + std::to_string(preview));
  };
  h.drawScreenSprites = [&](int32_t preview, bool nonNegative) {
    calls.push_back(std::string(nonNegative ? "keys>=0 " : "keys<0 ") + std::to_string(preview));
  };
  bool shown = false;
  h.messageWindowShown = [&] { return shown; };
  h.drawTextLayers = [&] { calls.push_back("text"); };
  hooks().commitAll = [&] { calls.push_back("commit"); };
  run("draw", "");
  EXPECT_EQ(calls, (Strings{"commit", "update", "groups 0", "keys>=0 0", "keys<0 0"}));
  calls.clear();
  shown = true;
  run("draw", "");
  EXPECT_EQ(calls, (Strings{"commit", "update", "groups 0", "keys>=0 0", "text", "keys<0 0"}));
  // An inactive window with SystemActive set stops the per-frame update.
  calls.clear();
  // An inactive window with SystemActive set skips update but still draws the groups.
  h.windowActive = [] { return false; };
  settings().SystemActive = 1;
  run("draw", "");
  EXPECT_EQ(calls.front(), "commit");
  EXPECT_EQ(calls[1], "groups 0");
  // Suspended frames only commit.
  calls.clear();
  renderer().frameSuspended = true;
  run("draw", "");
  EXPECT_EQ(calls, Strings{"commit"});
  run("draw3", "");
  EXPECT_EQ(calls, (Strings{"commit", "commit"}));
  // The three presents come from the first three draws; the suspended draw and draw3 add none.
  EXPECT_EQ(renderer().presentedFrames, 3u);
}

TEST_F(RenderTest, GroupSurfacesAreClearedDrawnAndLeft) {
  ASSERT_TRUE(screen());
  SpriteTarget group;
  ASSERT_TRUE(createRenderTargetTexture(group, 8, 8));
  sceneHooks().drawGroupSurfaces = [&](int32_t) {
    // The target surface is cleared to transparent black before the callback draws, and the frame
    // returns to the back buffer afterwards.
    drawIntoGroupSurface(group.surface.get(), 3, [] {
      const auto quad = pixelQuad(0, 0, 4, 8, 0xFF00FF00);
      device()->setFvf(gfx::test::kTlFvf);
      device()->drawPrimitiveUp(gfx::Primitive::TriangleStrip, 2, quad.data(), sizeof(TlVertex));
    });
    // A null surface reports "RenderTextureA" with the owner number and "Not Found", and its
    // callback never runs.
    drawIntoGroupSurface(nullptr, 7, [] { ADD_FAILURE() << "an owner without an image draws"; });
  };
  run("draw", "");
  const auto px = read(group.surface.get());
  EXPECT_EQ(px[0], 0xFF00FF00u);
  // The quad is 4 pixels wide, so px[7], the end of the first row, stays cleared.
  EXPECT_EQ(px[7], 0u);  // cleared to transparent black
  EXPECT_EQ(reports(), Strings{"RenderTextureA 7 Not Found"});
  gfx::Ref<gfx::Surface> current;
  device()->getRenderTarget(0, current.put());
  EXPECT_EQ(current.get(), renderer().backBuffer.get());  // the frame ended on the back buffer
}

TEST_F(RenderTest, DriverModeDrawsStraightIntoTheBackBuffer) {
  ASSERT_TRUE(screen());
  // With the default interpolation the Driver routine draws the scene straight into the back
  // buffer and sets no present source rectangle.
  EXPECT_EQ(renderer().frameFunction, FrameRoutine::Driver);
  EXPECT_EQ(renderer().sceneTarget, renderer().backBuffer.get());
  EXPECT_FALSE(renderer().presentSourceRect);
  drawQuadInScene(0, 0, 160, 120, 0xFFFF0000);
  run("draw", "");
  std::vector<uint32_t> image(320 * 240);
  ASSERT_TRUE(getRenderImage(image.data(), 320, 240));
  EXPECT_EQ(image[0], 0xFFFF0000u);
  // The 160 x 120 quad ends at (159, 119), so (160, 120) is black.
  EXPECT_EQ(image[119 * 320 + 159], 0xFFFF0000u);
  EXPECT_EQ(image[120 * 320 + 160], 0xFF000000u);
}

TEST_F(RenderTest, StretchPassScalesTheSceneIntoTheClientRectangle) {
  settings().Interpolation = 1;     // nearest neighbour
  settings().ResolutionWindow = 0;  // the window keeps its size
  settings().WindowWidth = 640;
  settings().WindowHeight = 480;
  ASSERT_TRUE(screen());
  Renderer& r = renderer();
  EXPECT_EQ(r.frameFunction, FrameRoutine::Plain);
  // The Plain routine draws the scene into backSurface and then stretches it onto a monitor-sized
  // back buffer, presenting its 640 x 480 part.
  EXPECT_EQ(r.sceneTarget, r.backSurface.get());
  EXPECT_EQ(r.presentSourceRect, (gfx::Rect{0, 0, 640, 480}));
  EXPECT_EQ(r.presentDestRect, (gfx::Rect{0, 0, 640, 480}));
  EXPECT_EQ(r.stretchFilter, gfx::kFilterPoint);
  // The last corner sits at 640 − 0.5, with u just below 1.
  EXPECT_FLOAT_EQ(r.stretchQuad[3].x, 639.5f);
  EXPECT_FLOAT_EQ(r.stretchQuad[3].u, 0.9999f);
  drawQuadInScene(0, 0, 1, 1, 0xFFFF0000);  // the scene's top-left pixel
  run("draw", "");
  const auto px = read(r.backBuffer.get());
  gfx::SurfaceDesc desc;
  r.backBuffer->getDesc(&desc);
  EXPECT_EQ(desc.width, 1920u);  // the monitor
  EXPECT_EQ(px[0], 0xFFFF0000u);
  // Doubling turns one scene pixel into a 2 x 2 block: (0, 0) and (1, 1) are red, while (2, 0) and
  // (0, 2) are black.
  EXPECT_EQ(px[1 * desc.width + 1], 0xFFFF0000u);  // doubled
  EXPECT_EQ(px[2], 0xFF000000u);
  EXPECT_EQ(px[2 * desc.width], 0xFF000000u);
}

TEST_F(RenderTest, SixteenBitReadBackLeavesTheLowBitsEmpty) {
  settings().ColorMode = 1;
  ASSERT_TRUE(screen());
  EXPECT_EQ(renderer().backBufferFormat, gfx::Format::R5G6B5);
  drawQuadInScene(0, 0, 320, 240, 0xFFFFFFFF);
  run("draw", "");
  std::vector<uint32_t> image(320 * 240);
  ASSERT_TRUE(getRenderImage(image.data(), 320, 240));
  // White read back from R5G6B5 keeps only the top 5, 6 and 5 bits of the channels, giving F8, FC
  // and F8.
  EXPECT_EQ(image[0], 0xFFF8FCF8u);
}

// [pacing]
// -----------------------------------------------------------------------------------------

TEST_F(RenderTest, SixtyFramesPerSecondTakeFiftyMillisecondsPerThreeFrames) {
  settings().LimitFPS = 60;
  ASSERT_TRUE(screen());
  // 60 frames per 1000 ms reduces to 3 per 50.
  EXPECT_EQ(renderer().paceNumerator, 3u);
  EXPECT_EQ(renderer().paceDenominator, 50u);
  run("draw", "");  // the first frame only sets the pace's start
  const uint32_t start = timeGetTime();
  std::vector<uint32_t> waits;
  for (int i = 0; i < 6; ++i) {
    const uint32_t before = timeGetTime();
    run("draw", "");
    waits.push_back(timeGetTime() - before);
  }
  EXPECT_EQ(timeGetTime() - start, 100u);  // the error carries over: 50 ms per three
  // 50 / 3 ms is not whole, so single waits are 16 or 17 ms and the remainder carries over, making
  // six frames exactly 100 ms.
  for (uint32_t w : waits) EXPECT_TRUE(w == 16 || w == 17) << w;
}

TEST_F(RenderTest, PaceFractionsComeFromTheLimitOrTheRefreshRate) {
  // A positive limit wins: 30 gives 30/1000 = 3/100. Otherwise the refresh rate decides: 75 gives
  // 3/40 and 144 gives 18/125. With no refresh rate the result is 3/50, and a negative limit
  // defers to the refresh rate just as 0 does.
  const struct {
    int32_t limit;
    uint32_t refresh;
    uint32_t numerator, denominator;
  } cases[] = {
      {60, 0, 3, 50}, {30, 75, 3, 100},  {0, 0, 3, 50},
      {0, 75, 3, 40}, {0, 144, 18, 125}, {-5, 60, 3, 50},
  };
  for (const auto& c : cases) {
    settings().LimitFPS = c.limit;
    updatePace(c.refresh);
    EXPECT_EQ(renderer().paceNumerator, c.numerator) << c.limit << " " << c.refresh;
    EXPECT_EQ(renderer().paceDenominator, c.denominator) << c.limit << " " << c.refresh;
  }
}

TEST_F(RenderTest, HardwareOrNoSyncDoesNotWait) {
  for (int32_t sync : {0, 1}) {
    // Neither 0 nor 1 sleeps on the virtual clock. 1 presents at interval one, 0 immediately.
    settings().VSyncWait = sync;
    settings().LimitFPS = 60;
    ASSERT_TRUE(screen());
    const uint32_t before = timeGetTime();
    for (int i = 0; i < 3; ++i) run("draw", "");
    EXPECT_EQ(timeGetTime(), before) << sync;
    EXPECT_EQ(renderer().presentParameters.presentationInterval,
              sync ? gfx::kPresentIntervalOne : gfx::kPresentIntervalImmediate);
  }
}

// [draw2]
// ------------------------------------------------------------------------------------------

TEST_F(RenderTest, Draw2DrawsOnlyWhenSomethingMovesOrAFreshWasAsked) {
  // draw2 neither commits nor presents when nothing moves and no fresh was asked for, and it
  // sleeps 1 ms instead. Any number of fresh requests are consumed by one frame, which sets
  // freshCount back to 0. While animating, each draw2 draws without sleeping, so the two commits
  // come from the fresh frame and the animating one.
  settings().VSyncWait = 0;
  ASSERT_TRUE(screen());
  int commits = 0;
  hooks().commitAll = [&] { ++commits; };
  const uint64_t frames = renderer().presentedFrames;
  uint32_t before = timeGetTime();
  run("draw2", "");
  EXPECT_EQ(renderer().presentedFrames, frames);
  EXPECT_EQ(commits, 0);
  EXPECT_EQ(timeGetTime() - before, 1u);  // slept 1 ms
  run("fresh", "");
  run("fresh", "");
  run("draw2", "");
  EXPECT_EQ(renderer().presentedFrames, frames + 1);
  EXPECT_EQ(renderer().freshCount, 0);
  run("draw2", "");
  EXPECT_EQ(renderer().presentedFrames, frames + 1);
  bool moving = true;
  sceneHooks().animating = [&] { return moving; };
  before = timeGetTime();
  run("draw2", "");
  EXPECT_EQ(renderer().presentedFrames, frames + 2);
  EXPECT_EQ(timeGetTime(), before);
  EXPECT_EQ(commits, 2);
}

// [loss]
// -------------------------------------------------------------------------------------------

// The test plug-in, loaded through loadLibrary from a short path (the record holds 31 bytes).
class DevicePlugin {
 public:
  // mkdtemp fills in the X's to give a short unique folder, and the plug-in is linked into it as
  // p.so to keep the path short. If mkdtemp fails, path stays empty.
  DevicePlugin() {
    folder_ = "/tmp/tsdXXXXXX";
    if (::mkdtemp(folder_.data()) == nullptr) return;
    path_ = folder_ + "/p.so";
    std::filesystem::create_symlink(TEST_DEVICE_PLUGIN, path_);
  }
  ~DevicePlugin() { std::filesystem::remove_all(folder_); }
  const std::string& path() const { return path_; }
  int counter(const char* name) const {
    // RTLD_NOLOAD only finds a copy that is already loaded, giving -1 if there is none. dlclose
    // drops the reference this dlopen added.
    void* handle = ::dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return -1;
    const int value = *static_cast<int*>(::dlsym(handle, name));
    ::dlclose(handle);
    return value;
  }

 private:
  std::string folder_;
  std::string path_;
};

TEST_F(RenderTest, LostDeviceKeepsRunningAndGetsItsTargetsBack) {
  settings().VSyncWait = 0;
  DevicePlugin plugin;
  run("loadLibrary", "\"" + plugin.path() + "\"");
  ASSERT_EQ(extensionRecords().size(), 1u);
  ASSERT_TRUE(screen());
  // The plug-in's reset hook already ran once, when the first targets were made.
  EXPECT_EQ(plugin.counter("deviceResetCalls"), 1);  // the first targets
  // A blank sprite's surface, made again after every reset.
  SpriteTarget sprite;
  Strings events;
  sceneHooks().releaseSpriteTargets = [&] {
    events.push_back("release sprites");
    sprite = SpriteTarget{};
  };
  sceneHooks().recreateSpriteTargets = [&] {
    events.push_back("recreate sprites");
    EXPECT_TRUE(createRenderTargetTexture(sprite, 16, 16));
  };
  ASSERT_TRUE(createRenderTargetTexture(sprite, 16, 16));
  device()->setRenderTarget(0, sprite.surface.get());
  device()->clear(0, nullptr, gfx::kClearTarget, 0xFF123456, 0, 0);
  device()->setRenderTarget(0, renderer().backBuffer.get());

  // While the device is lost, draws present nothing and the run continues. Sprite targets are
  // released and made again once around the reset, the plug-in sees one loss and a second reset,
  // and the remade texture is empty rather than the earlier clear colour.
  device()->simulateDeviceLoss(2);
  const uint64_t frames = renderer().presentedFrames;
  for (int i = 0; i < 3; ++i) run("draw", "");  // lost: nothing shown, the run goes on
  EXPECT_EQ(renderer().presentedFrames, frames);
  EXPECT_EQ(interp().exitFlag, 0);
  EXPECT_EQ(events, (Strings{"release sprites", "recreate sprites"}));
  EXPECT_EQ(plugin.counter("deviceLostCalls"), 1);
  EXPECT_EQ(plugin.counter("deviceResetCalls"), 2);
  ASSERT_TRUE(sprite.surface);
  EXPECT_EQ(read(sprite.surface.get())[0], 0u);  // back, empty and transparent
  run("draw", "");
  EXPECT_EQ(renderer().presentedFrames, frames + 1);
  EXPECT_TRUE(reports().empty());
  releaseRenderer();  // while the hooks' captures live
  run("freeLibrary", "\"" + plugin.path() + "\"");
}

TEST_F(RenderTest, FailedResetEndsTheRun) {
  settings().VSyncWait = 0;
  ASSERT_TRUE(screen());
  device()->simulateDeviceLoss(0);
  // Reset refused for another reason than loss: the render targets are still held here.
  gfx::Ref<gfx::Surface> held = gfx::Ref<gfx::Surface>::share(renderer().backSurface.get());
  gfx::Ref<gfx::Texture> heldTexture = gfx::Ref<gfx::Texture>::share(renderer().backTexture.get());
  run("draw", "");
  EXPECT_EQ(interp().exitFlag, 1);
  EXPECT_EQ(reports(), Strings{"DeviceReset D3DERR_INVALIDCALL"});
}

TEST_F(RenderTest, ResetRefusedAsLostIsTriedAgainByTheNextFrames) {
  settings().VSyncWait = 0;
  // The lambda is not mutable and std::function may copy it, so the count lives behind a shared
  // pointer and every copy decrements the same value. The first two resets are refused as lost.
  gfx::capsProfile().reset = [refusals = std::make_shared<int>(2)] {
    return (*refusals)-- > 0 ? gfx::kErrDeviceLost : gfx::kOk;
  };
  ASSERT_TRUE(screen());
  device()->simulateDeviceLoss(0);
  const uint64_t frames = renderer().presentedFrames;
  run("draw", "");  // lost; the reset is refused as lost: the targets are gone
  EXPECT_FALSE(renderer().backBuffer);
  run("draw", "");  // refused again
  EXPECT_FALSE(renderer().backBuffer);
  // The frame that takes the reset only brings the targets back, without presenting; the next one
  // presents.
  run("draw", "");  // taken: the targets are back
  EXPECT_TRUE(renderer().backBuffer);
  EXPECT_EQ(renderer().presentedFrames, frames);
  run("draw", "");
  EXPECT_EQ(renderer().presentedFrames, frames + 1);
  EXPECT_EQ(interp().exitFlag, 0);
  EXPECT_TRUE(reports().empty());
}

TEST_F(RenderTest, PresentFailingOtherwiseEndsTheRun) {
  settings().VSyncWait = 0;
  // A Present failure other than loss is reported as DeviceReset2 with the code and ends the run.
  gfx::capsProfile().fail = [](std::string_view call) {
    return call == "Present" ? gfx::kErrDriverInternalError : gfx::kOk;
  };
  ASSERT_TRUE(screen());
  run("draw", "");
  EXPECT_EQ(interp().exitFlag, 1);
  EXPECT_EQ(reports(), Strings{"DeviceReset2 D3DERR_DRIVERINTERNALERROR"});
}

// [changes]
// ----------------------------------------------------------------------------------------

TEST_F(RenderTest, ScalingModeChangesRebuildThePresentSize) {
  settings().ResolutionWindow = 0;
  settings().WindowWidth = 640;
  settings().WindowHeight = 480;
  ASSERT_TRUE(screen());
  // Driver mode presents at the render size; the Plain routine needs a monitor-sized back buffer.
  EXPECT_EQ(renderer().presentParameters.backBufferWidth, 320u);  // Driver: the render size
  setInterpolation(1);
  EXPECT_EQ(settings().Interpolation, 1);
  EXPECT_EQ(renderer().presentParameters.backBufferWidth, 1920u);  // the monitor
  EXPECT_EQ(renderer().frameFunction, FrameRoutine::Plain);
  EXPECT_EQ(renderer().stretchFilter, gfx::kFilterPoint);
  // A mode without a shader pass falls back to 2 with one report, as at start-up.
  setInterpolation(7);  // no shader pass yet: the fallback
  EXPECT_EQ(settings().Interpolation, 2);
  EXPECT_EQ(renderer().stretchFilter, gfx::kFilterLinear);
  EXPECT_EQ(reports().size(), 1u);
  setInterpolation(0);
  EXPECT_EQ(renderer().frameFunction, FrameRoutine::Driver);
  EXPECT_EQ(renderer().presentParameters.backBufferWidth, 320u);
  EXPECT_EQ(interp().exitFlag, 0);
}

TEST_F(RenderTest, FailedScreenChangeReportsAndEnds) {
  ASSERT_TRUE(screen());
  // The held back texture makes the screen change fail, which is reported and ends the run.
  gfx::Ref<gfx::Texture> held = gfx::Ref<gfx::Texture>::share(renderer().backTexture.get());
  EXPECT_FALSE(changeScreen());
  EXPECT_EQ(reports(), Strings{"Screen Change D3DERR_INVALIDCALL"});
  EXPECT_EQ(interp().exitFlag, 1);
}

TEST_F(RenderTest, MultiSampleTakesTheLargestTypeOffered) {
  gfx::capsProfile().maxMultiSample = 2;
  ASSERT_TRUE(screen());
  run("int", "n");
  // A request above what the caps offer is lowered to the largest offered, 2, with quality 0, and
  // 0 turns multisampling off.
  run("setMultiSample", "4");
  run("getMultiSample", "%n");
  EXPECT_EQ(*findIntVariable("n"), 2);
  EXPECT_EQ(renderer().presentParameters.multiSampleQuality, 0u);
  run("draw", "");
  EXPECT_EQ(interp().exitFlag, 0);
  run("setMultiSample", "0");
  run("getMultiSample", "%n");
  EXPECT_EQ(*findIntVariable("n"), 0);
  EXPECT_TRUE(reports().empty());
}

TEST_F(RenderTest, ScreenSizesFollowTheResolution) {
  settings().Resolution = 480;
  ASSERT_TRUE(screen(320, 240));
  EXPECT_EQ(getScreenWidth(), 480);
  // 320 x 240 scaled to width 480 keeps its aspect: 240 × 480 / 320 = 360.
  EXPECT_EQ(getScreenHeight(), 360);
  gfx::SurfaceDesc desc;
  renderer().backSurface->getDesc(&desc);
  EXPECT_EQ(desc.width, 480u);
  EXPECT_EQ(desc.height, 360u);
  void* d3d = nullptr;
  void* dev = nullptr;
  // Either pointer may be null, and only the other one is filled.
  getDirect3D9(&d3d, nullptr);
  getDirect3D9(nullptr, &dev);
  EXPECT_EQ(d3d, renderer().direct3D.get());
  EXPECT_EQ(dev, device());
}

TEST_F(RenderTest, ReleaseLeavesFullScreenFirstAndCallsThePlugIns) {
  ASSERT_TRUE(screen());
  Strings calls;
  settings().FullScreen = 1;
  settings().FullMode = 0;
  sceneHooks().leaveFullScreen = [&] { calls.push_back("leave full screen"); };
  sceneHooks().releaseGlyphCaches = [&] { calls.push_back("glyphs"); };
  sceneHooks().releaseSprites = [&] { calls.push_back("sprites"); };
  sceneHooks().releaseSpriteTargets = [&] { calls.push_back("sprite targets"); };
  releaseRenderer();
  // Full screen is left before any caches, sprites or sprite targets are released, and the device
  // is gone afterwards.
  EXPECT_EQ(calls, (Strings{"leave full screen", "glyphs", "sprites", "sprite targets"}));
  EXPECT_EQ(device(), nullptr);
}

}  // namespace
}  // namespace tsumugi
