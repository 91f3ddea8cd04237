// Index:
//   [sizes]        presets, game size, frame sizes, client size
//   [geometry]     monitor, full-screen rectangles, the largest client size
//   [sizing]       the sizing rules
//   [aspect]       the 16:9 / 4:3 switch
//   [mapping]      client <-> game coordinates
//   [start-up]     the start-up step of `screen`
//   [commands]
#include "shell/display_geometry.h"

#include <cstdio>
#include <numeric>

#include "core/convert/convert.h"
#include "core/lang/interpreter.h"
#include "core/runtime/data_folder.h"
#include "core/runtime/error.h"
#include "core/runtime/hooks.h"
#include "core/runtime/host_api.h"
#include "persist/settings.h"
#include "platform/fs.h"
#include "shell/main_window.h"
#include "shell/screen_mode.h"
#include "shell/shell_links.h"

namespace tsumugi {

namespace {

// The single display geometry, reached through geometry() and cleared by resetDisplayGeometry at
// reset.
DisplayGeometry g_geometry;

// trunc(a / b + 0.5) for a >= 0, b > 0, exactly.
int64_t roundedQuotient(int64_t a, int64_t b) {
  return (2 * a + b) / (2 * b);
}

// Ten client-size presets for each family, read by preset index in buildSizePresets.
constexpr Size kWide[10] = {{480, 270},  {640, 360},  {800, 450},  {960, 540},  {1024, 576},
                            {1280, 720}, {1366, 768}, {1440, 810}, {1600, 900}, {1920, 1080}};
constexpr Size kStandard[10] = {{400, 300},  {640, 480},  {800, 600},   {960, 720},   {1024, 768},
                                {1200, 900}, {1280, 960}, {1400, 1050}, {1440, 1080}, {1600, 1200}};

Size swapped(Size s) {
  return {s.height, s.width};
}

// Appends to Information.txt in the data folder; a file that cannot be opened is silently skipped.
void appendInformation(const std::string& text) {
  if (auto file = fs::File::open(dataFolder() + "Information.txt", "ab")) {
    file->write(text.data(), text.size());
    file->close();
  }
}

// For a 1920-wide monitor and a 1280-wide picture, left = 320. For a 2000-wide picture, (-80) >> 1
// = -40.
WindowRect centred(const WindowRect& monitor, Size picture) {
  // Arithmetic shifts: a larger picture gets negative offsets, rounded down.
  const int32_t left = (monitor.width() - picture.width) >> 1;
  const int32_t top = (monitor.height() - picture.height) >> 1;
  return {left, top, left + picture.width, top + picture.height};
}

}  // namespace

DisplayGeometry& geometry() {
  return g_geometry;
}

bool fullScreen() {
  return settings().FullScreen != 0;
}

Size outerSize() {
  const Settings& s = settings();
  return {s.WindowWidth + g_geometry.frameWidth, s.WindowHeight + g_geometry.frameHeight};
}

// [sizes] ----------------------------------------------------------------------------------------

void buildSizePresets(int32_t width, int32_t height, bool choice) {
  DisplayGeometry& g = g_geometry;
  // The ratio is found after dividing by the gcd: 1280x720 has gcd 80, so 16:9. A 0x0 size has gcd
  // 0 and is taken as Other.
  const int32_t d = std::gcd(width, height);
  const int32_t rw = d ? width / d : 0;
  const int32_t rh = d ? height / d : 0;
  Settings& s = settings();
  const Size* list = nullptr;
  bool swap = false;
  if (rw == 16 && rh == 9) {
    g.ratio = GameRatio::Wide16x9;
    // A 16:9 game shows the 4:3 presets once ScreenAspect is set.
    list = s.ScreenAspect == 0 ? kWide : kStandard;
  } else if (rw == 4 && rh == 3) {
    g.ratio = GameRatio::Standard4x3;
    list = kStandard;
  } else if (rw == 9 && rh == 16) {
    g.ratio = GameRatio::Tall9x16;
    // The tall ratios reuse the wide or standard list with width and height swapped.
    list = kWide;
    swap = true;
  } else if (rw == 3 && rh == 4) {
    g.ratio = GameRatio::Tall3x4;
    list = kStandard;
    swap = true;
  } else {
    g.ratio = GameRatio::Other;
  }
  // With choice, every ratio except 16:9 forces ScreenAspect to 1, and setGameSize then takes the
  // height from the width as 3/4.
  if ((g.ratio == GameRatio::Standard4x3 || g.ratio == GameRatio::Tall3x4 ||
       g.ratio == GameRatio::Other) &&
      choice) {
    s.ScreenAspect = 1;
  }
  for (size_t i = 0; i < g.presets.size(); ++i) {
    // A ratio outside the four gets the game size itself in every preset.
    const Size size = list ? (swap ? swapped(list[i]) : list[i]) : Size{width, height};
    char text[32];
    // The label is padded as "%4dx%4d", so 800x600 gives " 800x 600". The preset whose width
    // equals Resolution gets the same-size suffix.
    std::snprintf(text, sizeof text, "%4dx%4d", size.width, size.height);
    std::string label = text;
    if (size.width == s.Resolution) label += TSU_SJIS("(等倍)");
    g.presets[i] = SizePreset{size, label};
  }
}

void computeFrameSizes() {
  DisplayGeometry& g = g_geometry;
  const FrameMetrics m = windowSystem().frameMetrics(settings().WindowChange != 0);
  g.borderWidth = m.borderWidth;
  g.borderHeight = m.borderHeight;
  g.menuHeight = m.menuHeight;
  // The frame width is both side borders. The frame height adds the caption (which includes one
  // border), the bottom border, and the menu height only when menuFixed is set.
  g.frameWidth = 2 * m.borderWidth;
  g.captionHeight = m.borderHeight + m.captionHeight;
  g.frameHeight = m.menuHeight * mainWindow().menuFixed + m.borderHeight + g.captionHeight;
}

// A zero leaves that side unchanged. The menu is refreshed only when both sides are given and the
// window exists.
void setClientSize(int32_t width, int32_t height) {
  Settings& s = settings();
  if (width != 0) s.WindowWidth = width;
  if (height != 0) s.WindowHeight = height;
  // The size presets' check marks and the fixed-size label follow the client size.
  if (width != 0 && height != 0 && mainWindow().created) refreshMenuBar();
  if (shellLinks().clientSizeChanged) shellLinks().clientSizeChanged();
}

void setGameSize(int32_t width, int32_t height, bool choice) {
  DisplayGeometry& g = g_geometry;
  Settings& s = settings();
  buildSizePresets(width, height, choice);
  // With choice and ScreenAspect 1 the height becomes 3/4 of the width, so a width of 1280 gets
  // 960.
  if (choice && s.ScreenAspect == 1) height = static_cast<int32_t>(int64_t{width} * 3 / 4);
  g.game = {width, height};
  // The render size is the game size times scale, rounded. With scale 1.5, 1280x720 renders at
  // 1920x1080.
  g.render = {static_cast<int32_t>(width * g.scale + 0.5),
              static_cast<int32_t>(height * g.scale + 0.5)};
  if (g.render.width < 1) g.render.width = 1;  // a tiny Resolution still renders something
  if (g.render.height < 1) g.render.height = 1;
  // An unset client size takes the render size; a set one is reapplied, so the menu and the
  // renderer follow it.
  if (s.WindowWidth == 0 || s.WindowHeight == 0) {
    setClientSize(g.render.width, g.render.height);
  } else {
    setClientSize(s.WindowWidth, s.WindowHeight);
  }
  // Frame sizes come first, because computeGeometry's largest client size subtracts them.
  computeFrameSizes();
  computeGeometry();
}

// [geometry] -------------------------------------------------------------------------------------

void computeGeometry() {
  DisplayGeometry& g = g_geometry;
  WindowRect monitor;
  int32_t rate = 0;
  // When the monitor cannot be read, the previous monitor and refresh rate stay in use.
  if (!windowSystem().monitor(monitor, rate)) {
    errorc("GetMonitorInfo1");
  } else if (monitor.width() <= 0 || monitor.height() <= 0) {
    errorc("GetMonitorInfo3");
  } else {
    g.monitor = monitor;
    g.refreshRate = rate;
  }
  const int64_t mw = g.monitor.width(), mh = g.monitor.height();
  const int64_t rw = g.render.width, rh = g.render.height;
  // Without a render size there is nothing to fit, and the full-screen rectangles stay as they
  // were.
  if (rw <= 0 || rh <= 0) return;  // no game size yet

  g.full1Size = {Size{1280, 720}, Size{800, 600}};
  // The picture of "Normal": the render size scaled to fit the monitor.
  if (mh * rw < mw * rh) {
    g.normalSize = {static_cast<int32_t>(mh * rw / rh), static_cast<int32_t>(mh)};
  } else {
    g.normalSize = {static_cast<int32_t>(mw), static_cast<int32_t>(mw * rh / rw)};
  }
  // The picture of "Zoom": scaled to cover the monitor.
  if (mw * rh > mh * rw) {
    g.zoomSize = {static_cast<int32_t>(mw), static_cast<int32_t>(roundedQuotient(mw * rh, rw))};
  } else {
    g.zoomSize = {static_cast<int32_t>(roundedQuotient(mh * rw, rh)), static_cast<int32_t>(mh)};
  }
  g.zoomOverflow = {static_cast<int32_t>(mw) - g.zoomSize.width,
                    static_cast<int32_t>(mh) - g.zoomSize.height};
  // Full1 gets empty rectangles. Each mode from kFull2 through kZoom samples the whole render
  // target.
  g.sourceRect[kFull1] = {};
  g.destRect[kFull1] = {};
  for (int m = kFull2; m <= kZoom; ++m) {
    g.sourceRect[m] = {0, 0, g.render.width, g.render.height};
  }
  // Full2 stretches to the whole monitor, and its rectangle starts at (0, 0) rather than at the
  // monitor's left and top.
  g.destRect[kFull2] = {0, 0, static_cast<int32_t>(mw), static_cast<int32_t>(mh)};
  g.destRect[kOriginal] = centred(g.monitor, g.render);
  g.destRect[kNormal] = centred(g.monitor, g.normalSize);
  g.destRect[kZoom] = centred(g.monitor, g.zoomSize);

  // The largest client size that keeps the render aspect and fits the monitor with the frame.
  const int64_t fw = g.frameWidth, fh = g.frameHeight;
  // The client space inside Normal after the frame; an odd frame width or height costs one more
  // pixel.
  const int64_t u = g.normalSize.width - fw - (fw & 1);
  const int64_t r = g.normalSize.height - fh - (fh & 1);
  // If the available height wants more width than u, the width for r is tried; if the frame plus
  // that width passes the monitor, the height for u is used instead. The other branch works the
  // same way from the width.
  if (r * rw > u * rh) {
    const int64_t w = (r * rw + rh / 2) / rh;
    if (fw + w > mw) {
      g.maxClient = {static_cast<int32_t>(u), static_cast<int32_t>((u * rh + rw / 2) / rw)};
    } else {
      g.maxClient = {static_cast<int32_t>(w), static_cast<int32_t>(r)};
    }
  } else {
    const int64_t a = (u * rh + rw / 2) / rw;
    if (fh + a > mh) {
      g.maxClient = {static_cast<int32_t>((r * rw + rh / 2) / rh), static_cast<int32_t>(r)};
    } else {
      g.maxClient = {static_cast<int32_t>(u), static_cast<int32_t>(a)};
    }
  }

  // A window whose outer size reaches the monitor in either direction is shrunk to the largest
  // client size.
  const Size outer = outerSize();
  if (!fullScreen() && (outer.width >= mw || outer.height >= mh) && g.maxClient.width > 0 &&
      g.maxClient.height > 0) {
    setClientSize(g.maxClient.width, g.maxClient.height);
  }
  // With LimitFPS 0, frames are paced by the monitor's refresh rate through the renderer's link.
  if (settings().LimitFPS == 0 && shellLinks().paceByRefreshRate) {
    shellLinks().paceByRefreshRate(g.refreshRate);
  }
}

// [sizing] ---------------------------------------------------------------------------------------

WindowRect sizingRule(int32_t edge, WindowRect r) {
  DisplayGeometry& g = g_geometry;
  MainWindowState& window = mainWindow();
  const int64_t fw = g.frameWidth, fh = g.frameHeight;
  const int64_t rw = g.render.width, rh = g.render.height;
  if (rw <= 0 || rh <= 0) return r;
  int64_t w = r.width() - fw;
  int64_t h = r.height() - fh;
  // Bit 4 of trayState marks the first sizing after a restore; it is cleared here so only that
  // sizing is affected.
  if (window.trayState & 4) {
    // Right after a restore from maximised the height follows the width.
    window.trayState &= ~4;
    h = roundedQuotient(w * rh, rw);
    r.bottom = static_cast<int32_t>(r.top + h + fh);
  }
  // The client size is kept between the smallest preset and maxClient. Out of range, it snaps to
  // the limit while the side opposite the dragged edge stays put: dragging the left edge keeps the
  // right edge fixed.
  const Size minimum = g.presets[0].size;
  const bool small = w < minimum.width || h < minimum.height;
  const bool large = w > g.maxClient.width || h > g.maxClient.height;
  if (small || large) {
    const Size target = small ? minimum : g.maxClient;
    const int32_t tw = static_cast<int32_t>(target.width + fw);
    const int32_t th = static_cast<int32_t>(target.height + fh);
    switch (edge) {
      case kEdgeLeft:
      case kEdgeBottomLeft:
        r.left = r.right - tw;
        r.bottom = r.top + th;
        break;
      case kEdgeTop:
      case kEdgeTopRight:
        r.right = r.left + tw;
        r.top = r.bottom - th;
        break;
      case kEdgeTopLeft:
        r.left = r.right - tw;
        r.top = r.bottom - th;
        break;
      default:
        r.right = r.left + tw;
        r.bottom = r.top + th;
        break;
    }
  } else {
    // Keep the render aspect: U is the width for the height, V the height for the width.
    const int32_t U = static_cast<int32_t>(roundedQuotient(rw * h, rh) + fw);
    const int32_t V = static_cast<int32_t>(roundedQuotient(w * rh, rw) + fh);
    // wider and narrower compare the client with the render aspect; a corner drag moves only the
    // side that is off.
    const bool wider = w * rh > rw * h;
    const bool narrower = w * rh < rw * h;
    switch (edge) {
      case kEdgeLeft:
      case kEdgeRight:
        r.bottom = r.top + V;
        break;
      case kEdgeTop:
      case kEdgeBottom:
        r.right = r.left + U;
        break;
      case kEdgeTopLeft:
        if (narrower) r.left = r.right - U;
        if (wider) r.top = r.bottom - V;
        break;
      case kEdgeTopRight:
        if (wider) r.top = r.bottom - V;
        if (narrower) r.right = r.left + U;
        break;
      case kEdgeBottomLeft:
        if (narrower) r.left = r.right - U;
        if (wider) r.bottom = r.top + V;
        break;
      default:  // bottom-right
        if (narrower) r.right = r.left + U;
        if (wider) r.bottom = r.top + V;
        break;
    }
  }
  // The window position is saved unless the window is minimised.
  if (!window.minimised) {
    settings().ClientLeft = r.left;
    settings().ClientTop = r.top;
  }
  setClientSize(static_cast<int32_t>(r.width() - fw), static_cast<int32_t>(r.height() - fh));
  return r;
}

Size positionChanging(WindowRect proposed, bool maximised) {
  DisplayGeometry& g = g_geometry;
  MainWindowState& window = mainWindow();
  Settings& s = settings();
  if (!window.minimised) {
    s.ClientLeft = proposed.left;
    s.ClientTop = proposed.top;
  }
  int64_t w = proposed.width() - g.frameWidth;
  int64_t h = proposed.height() - g.frameHeight;
  const int64_t rw = g.render.width, rh = g.render.height;
  // Too small for the frame, no render size yet, or no change in size: the current client size is
  // returned and nothing is set.
  if (w < 0 || h < 0 || rw <= 0 || rh <= 0 || (w == s.WindowWidth && h == s.WindowHeight)) {
    return {s.WindowWidth, s.WindowHeight};
  }
  // The longer side shrinks to the render aspect. For a 1280x720 render and a 1000x720 client, it
  // is narrower, so h = (2*720000 + 1280) / 2560 = 563.
  const bool wider = w * rh > rw * h;
  if (wider) {
    w = roundedQuotient(h * rw, rh);
  } else if (w * rh < rw * h) {
    h = roundedQuotient(w * rh, rw);
  }
  // Maximised from a normal state: a wider picture is centred on the monitor; otherwise the left
  // is set to the monitor's left less one border.
  if (maximised && window.trayState == 0) {
    computeGeometry();
    s.ClientLeft = wider ? g.monitor.left + static_cast<int32_t>((g.monitor.width() - w) / 2)
                         : g.monitor.left - g.borderWidth;
  }
  setClientSize(static_cast<int32_t>(w), static_cast<int32_t>(h));
  return {static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

// [aspect] ---------------------------------------------------------------------------------------

void setScreenAspect(bool fourByThree) {
  DisplayGeometry& g = g_geometry;
  Settings& s = settings();
  const int32_t a = fourByThree ? 1 : 0;
  // Choosing the aspect already set changes nothing, not even the change count.
  if (s.ScreenAspect == a) return;
  ++g.aspectChangeCount;
  s.ScreenAspect = a;
  if (!g.screenSet) return;  // `screen` has not fixed a game size yet: it will read the setting
  // Maximised keeps the height and derives the width; otherwise the width is kept, so 1280
  // switched to 4:3 gives a height of 960.
  if (mainWindow().maximised) {
    s.WindowWidth = static_cast<int32_t>(int64_t{s.WindowHeight} * (a ? 4 : 16) / (a ? 3 : 9));
  } else {
    s.WindowHeight = static_cast<int32_t>(int64_t{s.WindowWidth} * (a ? 3 : 9) / (a ? 4 : 16));
  }
  // choice is false, so buildSizePresets does not force ScreenAspect again.
  setGameSize(g.game.width,
              static_cast<int32_t>(int64_t{g.game.width} * (a ? 3 : 9) / (a ? 4 : 16)), false);
  applyScreenMode(s.Interpolation == 0, false, false);  // the menu bar is refreshed there
  if (shellLinks().aspectChanged) shellLinks().aspectChanged();
}

// [mapping] --------------------------------------------------------------------------------------

namespace {

// The picture a full-screen mode shows the render target in: its rectangle on the monitor and its
// size.
struct Picture {
  WindowRect dest;
  Size size;
};

// Zoom uses the zoom picture; every other mode that reaches here uses the Normal picture.
Picture pictureOf(int32_t mode) {
  const DisplayGeometry& g = g_geometry;
  if (mode == kZoom) return {g.destRect[kZoom], g.zoomSize};
  return {g.destRect[kNormal], g.normalSize};
}

// A zero denominator leaves the value unchanged instead of dividing.
int64_t scaled(int64_t value, int64_t numerator, int64_t denominator) {
  return denominator == 0 ? value : value * numerator / denominator;
}

}  // namespace

// Client to render pixels for the current mode, then divided by scale. Windowed, a client width
// equal to the game width returns the point unchanged. With a 1920x1080 client, a 1280x720 render
// and scale 1, x 960 becomes 640.
WindowPoint clientToGame(WindowPoint c) {
  const DisplayGeometry& g = g_geometry;
  const Settings& s = settings();
  const int64_t rw = g.render.width, rh = g.render.height;
  int64_t x = c.x, y = c.y;
  if (!fullScreen()) {
    if (s.WindowWidth == g.game.width) return c;
    x = scaled(x, rw, s.WindowWidth);
    y = scaled(y, rh, s.WindowHeight);
  } else {
    switch (s.FullMode) {
      case kFull1: {
        const Size full = g.full1Size[s.ScreenAspect ? 1 : 0];
        x = scaled(x, rw, full.width);
        y = scaled(y, rh, full.height);
        break;
      }
      case kFull2:
        x = scaled(x, rw, g.monitor.width());
        y = scaled(y, rh, g.monitor.height());
        break;
      case kOriginal:
        // Original shows the render target one to one, so only its offset on the monitor is
        // removed.
        x -= g.destRect[kOriginal].left;
        y -= g.destRect[kOriginal].top;
        break;
      default: {
        const Picture p = pictureOf(s.FullMode);
        x = scaled(x - p.dest.left, rw, p.size.width);
        y = scaled(y - p.dest.top, rh, p.size.height);
        break;
      }
    }
  }
  // Casting truncates toward zero.
  return {static_cast<int32_t>(x / g.scale), static_cast<int32_t>(y / g.scale)};
}

// The reverse of clientToGame. Each division truncates before S is applied, so a round trip can
// differ by a pixel.
WindowPoint gameToClient(WindowPoint p) {
  const DisplayGeometry& g = g_geometry;
  const Settings& s = settings();
  const int64_t rw = g.render.width, rh = g.render.height;
  const double S = g.scale;
  const int64_t x = p.x, y = p.y;
  auto out = [](double a, double b) {
    return WindowPoint{static_cast<int32_t>(a), static_cast<int32_t>(b)};
  };
  if (!fullScreen()) {
    if (s.WindowWidth == g.game.width) return p;
    return out(S * static_cast<double>(scaled(x, s.WindowWidth, rw)),
               S * static_cast<double>(scaled(y, s.WindowHeight, rh)));
  }
  switch (s.FullMode) {
    case kFull1: {
      const Size full = g.full1Size[s.ScreenAspect ? 1 : 0];
      return out(S * static_cast<double>(scaled(x, full.width, rw)),
                 S * static_cast<double>(scaled(y, full.height, rh)));
    }
    case kFull2:
      return out(S * static_cast<double>(scaled(x, g.monitor.width(), rw)),
                 S * static_cast<double>(scaled(y, g.monitor.height(), rh)));
    case kOriginal:
      return out(S * static_cast<double>(x) + g.destRect[kOriginal].left,
                 S * static_cast<double>(y) + g.destRect[kOriginal].top);
    default: {
      const Picture pic = pictureOf(s.FullMode);
      return out(S * static_cast<double>(scaled(x, pic.size.width, rw)) + pic.dest.left,
                 S * static_cast<double>(scaled(y, pic.size.height, rh)) + pic.dest.top);
    }
  }
}

// [start-up] -------------------------------------------------------------------------------------

bool screenStartup(int32_t w, int32_t h, int32_t d, int32_t flags) {
  DisplayGeometry& g = g_geometry;
  Settings& s = settings();
  if (w < 1 || h < 1) {
    errorc(std::to_string(w) + "x" + std::to_string(h) + TSU_SJIS(" は不正な画面サイズです"));
    return false;
  }
  if (shellLinks().writeSystemReport) shellLinks().writeSystemReport();
  // A Resolution of 0 or less takes the game width, giving scale 1.
  if (s.Resolution <= 0) s.Resolution = w;
  // flags bit 8 turns off the aspect choice, bit 2 skips the start-up dialog, bit 1 is passed to
  // that dialog, and bit 4 sets WindowChange and clears the menu settings.
  g.aspectChoice = (flags & 8) == 0;
  buildSizePresets(w, h, g.aspectChoice);
  if (s.StartingSetUp && (flags & 2) == 0 && shellLinks().startupDialog) {
    shellLinks().startupDialog(w, h, d, (flags & 1) != 0);
  }
  if (s.ResolutionWindow) s.WindowWidth = s.Resolution;
  const int64_t ww = s.WindowWidth;
  // The window height comes from the width: 16:9 or 4:3 follow ScreenAspect, and the tall ratios
  // invert those. Other keeps the game's proportions: a 1000x600 game with width 1500 gets 900.
  switch (g.ratio) {
    case GameRatio::Wide16x9:
    case GameRatio::Standard4x3:
      s.WindowHeight = static_cast<int32_t>(s.ScreenAspect ? ww * 3 / 4 : ww * 9 / 16);
      break;
    case GameRatio::Tall9x16:
    case GameRatio::Tall3x4:
      s.WindowHeight = static_cast<int32_t>(s.ScreenAspect ? ww * 4 / 3 : ww * 16 / 9);
      break;
    case GameRatio::Other:
      s.WindowHeight = static_cast<int32_t>(ww * h / w);
      break;
  }
  if (flags & 4) {
    s.WindowChange = 1;
    s.WindowMenu = 0;
    s.MenuLock1 = 0;
    mainWindow().menuFixed = 0;
  }
  // A data folder that is missing and cannot be created fails start-up.
  if (!dataFolder().empty() && !fs::isDirectory(dataFolder()) &&
      !fs::createDirectories(dataFolder())) {
    return false;
  }
  // With the exit flag set, the display settings are appended to Information.txt and start-up
  // fails.
  if (interp().exitFlag) {
    char lines[256];
    std::snprintf(lines, sizeof lines,
                  "FullScreen%d FullMode%d WindowWidth%d VSyncWait%d\n"
                  "Resolution%d ScreenAspect%d CacheMaxSize%d LookaHead%d\n"
                  "Interpolation%d TextureMax%d ColorMode%d ColorBlend%d\n",
                  s.FullScreen, s.FullMode, s.WindowWidth, s.VSyncWait, s.Resolution,
                  s.ScreenAspect, s.CacheMaxSize, s.LookaHead, s.Interpolation, s.TextureMax,
                  s.ColorMode, s.ColorBlend);
    appendInformation(lines);
    return false;
  }
  g.hiresWidth = d;
  // The scale must be set before setGameSize, because the render size is computed from it.
  g.scale = static_cast<double>(s.Resolution) / w;
  // A high-resolution width of 0 has no pictures to scale: the factors stay 1.
  g.hiresScale = d > 0 ? static_cast<double>(s.Resolution) / d : 1.0;
  g.hiresFactor = d > 0 ? static_cast<double>(d) / w : 1.0;
  hooks().displayScaleFactor = [] { return g_geometry.scale; };
  setGameSize(w, h, g.aspectChoice);
  // From here on, setScreenAspect recomputes the sizes instead of only changing the setting.
  g.screenSet = true;

  // Appends the source and destination rectangles of the five modes to Information.txt.
  std::string report = mainWindow().windowClassName + "\n";
  for (int m = 0; m < 5; ++m) {
    const WindowRect& a = g.sourceRect[m];
    const WindowRect& b = g.destRect[m];
    char line[128];
    std::snprintf(line, sizeof line, "Src%d %4d, %4d, %4d, %4d\tDest%d %4d, %4d, %4d, %4d\n", m,
                  a.left, a.top, a.right, a.bottom, m, b.left, b.top, b.right, b.bottom);
    report += line;
  }
  appendInformation(report);
  return true;
}

void resetDisplayGeometry() {
  g_geometry = DisplayGeometry{};
}

// [commands] -------------------------------------------------------------------------------------

namespace {

void getScreenRateCommand(HostApi& api) {
  // The scale as a truncated percentage: 1.5 gives 150.
  api.returnInt(1, static_cast<int32_t>(g_geometry.scale * 100));
}

void getScreenWidthCommand(HostApi& api) {
  api.returnInt(1, g_geometry.render.width);
}

void getScreenHeightCommand(HostApi& api) {
  const DisplayGeometry& g = g_geometry;
  // The game height scaled to the render width; 0 before any game size is set.
  api.returnInt(1, g.game.width == 0 ? 0
                                     : static_cast<int32_t>(int64_t{g.game.height} *
                                                            g.render.width / g.game.width));
}

void setScreenAspectCommand(HostApi& api) {
  setScreenAspect(api.argInt(1) != 0);
}

void getScreenAspect2Command(HostApi& api) {
  // 1 when screen's flags lacked bit 8.
  api.returnInt(1, g_geometry.aspectChoice ? 1 : 0);
}

constexpr CommandEntry kDisplayCommands[] = {
    hostCommand("getScreenRate", "%", getScreenRateCommand),
    hostCommand("getScreenWidth", "%", getScreenWidthCommand),
    hostCommand("getScreenHeight", "%", getScreenHeightCommand),
    hostCommand("setScreenAspect", "v", setScreenAspectCommand),
    hostCommand("getScreenAspect2", "%", getScreenAspect2Command),
};

}  // namespace

const EngineModule kDisplayModule{
    .name = "display", .commands = kDisplayCommands, .reset = resetDisplayGeometry};

}  // namespace tsumugi
