// The renderer: the graphics device and the frame.
// Owns: the one renderer state (device, formats, the capabilities the engine derives, pacing),
// the screen render targets with their names, device creation with its fallbacks and the
// capability log in "Information.txt", the frame (the seven frame routines over the effect
// slots), presenting with frame pacing, device loss and recovery (with the plug-ins' DeviceLost /
// DeviceReset calls), screen changes, the scaling mode and multisampling, and the render's seam
// upward (SceneHooks: what the sprite table, the text layers and the window put in a frame).
// May include core/convert, platform, core/runtime, persist, core/lang, core/builtins, image and
// render.
//
// Frames are drawn only when asked (draw commands, effects, repaint); everything runs on the main
// thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gfx.h"

namespace tsumugi {

// The frame routine of the scaling mode: the scene straight into the back buffer (Driver), or
// into g_pBackSurface followed by a stretch pass (plain, or one of the five shader passes).
enum class FrameRoutine { Driver, Plain, Sharp, Lanczos1, Quad, Cubic, Lanczos2 };

// A row converter: converts `bytes` source bytes (a multiple of 4 for writers, of 2 for the
// 16-bit reader) into `out`.
using RowConverter = void (*)(const uint8_t* in, uint8_t* out, size_t bytes);

// One pre-transformed vertex of the stretch pass (x, y, z, rhw, u, v).
struct StretchVertex {
  float x, y, z, rhw, u, v;
};

// The pixel shaders of the scaling modes, transitions and sprites, in creation order.
enum class ShaderId {
  Sharp,         // g_pSharpShader
  Lanczos1,      // g_pLanczos1Shader
  Quad,          // g_pQuadShader
  Cubic,         // g_pCubicShader
  MaskFade,      // g_pMaskFadeShader
  AlphaMask1,    // g_pAlphaMask1Shader
  AlphaMask1_4,  // g_pAlphaMask1Shader4
  AlphaMask1_7,  // g_pAlphaMask1Shader7
  Stand,         // g_pStandShader
  Stand4,        // g_pStandShader4
  Stand7,        // g_pStandShader7
  Lanczos2,      // g_pLanczos2Shader (shader model 3)
  Count
};
inline constexpr size_t kShaderCount = static_cast<size_t>(ShaderId::Count);
// The program's name for a shader ("g_pSharpShader"), as its failure messages show it.
const char* shaderName(ShaderId id);

// What the renderer needs of the display geometry (the story's screen, the monitor and the
// picture rectangles of the full-screen modes). The window shell's display geometry fills it at
// `screen` and whenever it changes (shell/device_links.cpp).
struct ScreenGeometry {
  int32_t gameWidth = 0;
  int32_t gameHeight = 0;
  int32_t renderWidth = 0;
  int32_t renderHeight = 0;
  int32_t monitorWidth = 0;
  int32_t monitorHeight = 0;
  uint32_t refreshRate = 0;               // of the monitor; 0 when the platform does not know it
  double scaleFactor = 1.0;               // S: Resolution / game width
  double hiresScale = 1.0;                // S2: Resolution / high-resolution width
  double hiresFactor = 1.0;               // K: high-resolution width / game width
  std::array<gfx::Rect, 5> sourceRect{};  // per FullMode
  std::array<gfx::Rect, 5> destRect{};
};

struct Renderer {
  gfx::Ref<gfx::Direct3D> direct3D;
  gfx::Ref<gfx::Device> device;
  void* window = nullptr;  // the main window the device was made on (null: its own)
  gfx::PresentParameters presentParameters;
  gfx::DeviceType deviceType = gfx::DeviceType::Hal;
  gfx::Format desktopFormat = gfx::Format::Unknown;
  gfx::Format backBufferFormat = gfx::Format::X8R8G8B8;
  gfx::Format textureFormat = gfx::Format::A8R8G8B8;
  RowConverter writeRowConverter = nullptr;
  RowConverter readRowConverter = nullptr;
  bool canReadScanline = false;
  bool hasBlendOp = false;
  int32_t hasBlendFactor = 0;
  int32_t texturePow2 = 0;
  int32_t textureSquare = 0;
  int32_t mipMap = 0;
  int32_t textureMax = 0;
  int32_t maxTextureWidth = 0;
  int32_t maxTextureHeight = 0;
  int32_t vertexShaderMajor = 0;
  int32_t pixelShaderMajor = 0;
  bool stretchPoint = false;
  bool stretchLinear = false;
  gfx::TextureFilter stretchFilter = gfx::kFilterNone;
  std::array<float, 256> byteToFloat{};
  FrameRoutine frameFunction = FrameRoutine::Driver;
  gfx::Surface* sceneTarget = nullptr;  // g_pBackSurface or g_pBackBuffer (not owned)
  std::optional<gfx::Rect> presentSourceRect;
  std::optional<gfx::Rect> presentDestRect;
  std::array<StretchVertex, 4> stretchQuad{};
  uint32_t lastPresentTime = 0;
  uint32_t paceError = 0;
  uint32_t paceNumerator = 3;
  uint32_t paceDenominator = 50;

  // The screen render targets.
  gfx::Ref<gfx::Surface> backBuffer;     // g_pBackBuffer
  gfx::Ref<gfx::Texture> backTexture;    // g_pBackTexture
  gfx::Ref<gfx::Surface> backSurface;    // g_pBackSurface
  gfx::Ref<gfx::Texture> renderTexture;  // g_pRenderTexture
  gfx::Ref<gfx::Surface> renderSurface;  // g_pRenderSurface
  gfx::Ref<gfx::Texture> maskTexture;    // g_pMaskTexture

  std::array<gfx::Ref<gfx::PixelShader>, kShaderCount> shaders;
  bool allVersion2Shaders = false;  // slot 3 runs the shader form of the rule transition

  ScreenGeometry geometry;
  int32_t freshCount = 0;       // `fresh` requests the next draw2 honours
  bool frameSuspended = false;  // set by the skip modes: draw and draw2 only commit
  uint64_t presentedFrames = 0;
};

Renderer& renderer();
// The device, or null before `screen` (and after releaseRenderer).
inline gfx::Device* device() {
  return renderer().device.get();
}

// The effect slots (0 plain scene, 1 fade, 2 named transition, 3 rule image, 4 mosaic): the
// transitions fill 1 to 4. A slot without a draw routine draws the plain scene.
struct EffectSlot {
  bool (*prepare)(std::string_view name) = nullptr;
  void (*draw)(int32_t elapsed, int32_t duration, int32_t parameter) = nullptr;
  void (*finish)() = nullptr;
};
EffectSlot& effectSlot(int32_t type);

// The render's seam upward: what the layers above put into a frame. Each member is installed by
// the layer named, on the main thread; empty means that layer is not there and gives the default.
struct SceneHooks {
  // Per-frame update of animation tracks, quakes, scroll and movies (the sprite table, the
  // movies). None: nothing moves.
  std::function<void()> updateFrame;
  // Whether anything animates (a track, shake, scroll, timed sound start or movie): draw2 draws
  // only then. Installed by the sprite table (it asks sound and movies). None: nothing.
  std::function<bool()> animating;
  // The plain scene's passes (the sprite table and the text layers; preview 0 = the displayed
  // state, 1 = the pending changes). Group surfaces go through drawIntoGroupSurface.
  std::function<void(int32_t preview)> drawGroupSurfaces;
  std::function<void(int32_t preview, bool nonNegativeKeys)> drawScreenSprites;
  std::function<bool()> messageWindowShown;  // bit 1 of the message-window state
  // Bit 0 of the message-window state: window-layer sprites (flags 0x01) are drawn only while it
  // is set. Installed by the message window. None: shown.
  std::function<bool()> windowLayerShown;
  // Whether the sprite's movie is still starting up (such sprites are not drawn while EffectSkip
  // bit 0 is set). Installed by the movies. None: no sprite has a movie.
  std::function<bool(int32_t sprite)> movieStartingUp;
  std::function<void()> drawTextLayers;
  // Sprite render targets around a reset (the sprite table): released first in
  // releaseRenderTargets, made again (empty) by createRenderTargets.
  std::function<void()> releaseSpriteTargets;
  std::function<void()> recreateSpriteTargets;
  // releaseRenderer's first steps: the glyph caches (text) and the sprite structures (sprites).
  std::function<void()> releaseGlyphCaches;
  std::function<void()> releaseSprites;
  // The main window (window shell): whether the per-frame update runs (inactive with
  // SystemActive set stops it; none: active), leaving full screen before the release, the menu
  // and background brush a scaling-mode change renews, and the window's destruction after a
  // failed screen change (none: the exit flag is set instead).
  std::function<bool()> windowActive;
  std::function<void()> leaveFullScreen;
  std::function<void()> renewAfterInterpolation;
  std::function<void()> destroyMainWindow;
};
SceneHooks& sceneHooks();

// --- the device and its targets ---

// Creates the Direct3D object and the device on `window` (an SDL_Window*, or null for a hidden
// one), with the colour-depth choice, the capability log, the scaling-mode check, the fallback
// chain and the pixel shaders. False after the error report.
bool createDevice(void* window);
// The screen render targets, the present rectangles and frame routine, the sprites' targets, the
// fixed device state; then the plug-ins' DeviceReset. False after the error report.
bool createRenderTargets();
// Releases the sprites' targets and the screen targets, then calls the plug-ins' DeviceLost.
void releaseRenderTargets();
// The whole renderer at the end of the run (after the settings were saved).
void releaseRenderer();

// --- the frame ---

// One frame with the effect slot's draw; false when the device failed for good.
bool drawFrame(int32_t effectType, int32_t elapsed, int32_t duration, int32_t parameter);
// The end of every frame: EndScene, pacing, Present, loss handling.
bool presentFrame();
// The loss handling after a Present that found the device lost: TestCooperativeLevel, and when
// the device can be reset, the render targets released, Reset, the targets made again. Frames
// run it instead of drawing while a refused reset left them without targets.
bool recoverDevice();
// The plain scene (slot 0) into sceneTarget.
void drawPlainScene(int32_t preview);
// Makes `surface` the target, clears it to transparent black, runs `drawMembers`, then makes
// sceneTarget the target again. A null surface (an owner without an image) reports
// "RenderTextureA <group> Not Found".
void drawIntoGroupSurface(gfx::Surface* surface, int32_t group,
                          const std::function<void()>& drawMembers);

// --- screen changes ---

// Recomputes the present rectangles, the stretch quad, the frame routine and sceneTarget from the
// geometry and the settings.
void updatePresentRects();
// Recomputes the present size; unchanged and keepIfSame: only the rectangles; else changeScreen.
void updatePresentSize(bool keepIfSame);
// Rebuilds after a change of present parameters. False after the report.
bool changeScreen();
// Changes the scaling mode (falling back when the device cannot run it) and draws a frame.
void setInterpolation(int32_t mode);
// The multisample type: n, or the largest k < n the device offers; 0 switches it off.
void setMultiSample(int32_t samples);
// The pacing fraction for LimitFPS, or for the refresh rate (0 taken as 60) when it is 0.
void updatePace(uint32_t refreshRate);

// --- names ---

// "D3D_OK", "D3DERR_DEVICELOST", ... or "D3DERR_NOTFAUND " + hexadecimal code.
std::string d3dErrorName(gfx::HResult result);
// The stretch filter of a scaling mode (Part of the device's capabilities).
gfx::TextureFilter stretchFilterFor(int32_t mode);
// Whether the device can run a scaling mode; modes that cannot are replaced at start-up.
bool scalingModeRuns(int32_t mode);
// The menu and warning name of a scaling mode ("Driver", "NearestNeighbor", ...).
const char* scalingModeName(int32_t mode);

// Appends text to "Information.txt" in the data folder.
void appendInformation(std::string_view text);

}  // namespace tsumugi
