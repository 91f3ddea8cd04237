// Index:
//   [planes]   pictures and cursor files to the cursor planes
//   [loading]  loadCursor
//   [hiding]   the idle cursor
//   [glide]    setCursorPos
#include "shell/cursor.h"

#include <cmath>
#include <cstring>

#include "core/convert/convert.h"
#include "persist/archive.h"
#include "persist/settings.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "shell/display_geometry.h"

namespace tsumugi {

namespace {

// The largest cursor side read from a file (Windows' own limit is 256).
constexpr int32_t kMaxCursorSide = 256;

// The custom cursor currently loaded, or empty for the system arrow. loadCursor resets it before
// reading, so a load that fails leaves it empty, and resetCursor empties it too.
std::optional<CursorImage> g_cursor;

// Idle-hiding state shared by checkCursorHiding and revealCursor. lastPos starts at (INT32_MIN,
// INT32_MIN), so the first check sees any ordinary position as a move and starts the idle timer
// from then.
struct Hiding {
  bool shown = true;
  uint32_t lastMove = 0;
  WindowPoint lastPos{INT32_MIN, INT32_MIN};
};
Hiding g_hiding;

// State of one glide. start and target are screen points and last is the point most recently set.
// startTime and duration are timeGetTime milliseconds. running is cleared once the target is
// reached.
struct Glide {
  bool running = false;
  WindowPoint start;
  WindowPoint target;
  WindowPoint last;
  uint32_t startTime = 0;
  uint32_t duration = 0;
};
Glide g_glide;

// Little-endian readers with no bounds checks: each caller must first make sure that 2 or 4 bytes
// lie inside the buffer.
uint16_t le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Mask rows are padded to 32-bit words, so the row size is ceil(width / 32) * 4 bytes. For
// example, a width of 33 gives 8 bytes per row.
std::vector<uint8_t> emptyMask(int32_t width, int32_t height) {
  // Every bit set: transparent, including the padding past the right edge.
  return std::vector<uint8_t>(static_cast<size_t>(((width + 31) / 32) * 4 * height), 0xFF);
}

// Bits run from the most significant bit: x = 10 is byte 1 of the row with bit 0x80 >> 2 = 0x20.
// The mask must have emptyMask's size, and x and y must lie inside the image.
void setMaskBit(CursorImage& c, int32_t x, int32_t y, bool transparent) {
  uint8_t& byte = c.mask[static_cast<size_t>(y * c.maskStride() + x / 8)];
  const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
  byte = transparent ? (byte | bit) : (byte & ~bit);
}

// Decodes any picture the image library reads. cursorFromImage copies the pixels, so the
// ImageRecord can be freed before returning. A picture the library rejects gives nothing.
std::optional<CursorImage> fromPicture(const uint8_t* data, size_t size) {
  ImageRecord* image = loadImage(data, size);
  if (image == nullptr) return std::nullopt;
  CursorImage c = cursorFromImage(*image);
  freeImage(&image);
  return c;
}

// One image of an icon or cursor file: a device-independent bitmap with its AND mask, or a PNG.
std::optional<CursorImage> parseImage(const uint8_t* p, size_t size) {
  // The PNG signature means the image is a complete PNG stream. Requiring at least 8 bytes keeps
  // the 4-byte compare inside the buffer.
  if (size >= 8 && std::memcmp(p, "\x89PNG", 4) == 0) return fromPicture(p, size);
  // 40 bytes is the smallest bitmap info header; every field read below lies within it.
  if (size < 40) return std::nullopt;
  const uint32_t headerSize = le32(p);
  const int32_t width = static_cast<int32_t>(le32(p + 4));
  const int32_t doubleHeight = static_cast<int32_t>(le32(p + 8));
  const uint16_t bits = le16(p + 14);
  const uint32_t compression = le32(p + 16);
  uint32_t colours = le32(p + 32);
  // headerSize <= size keeps the palette start inside the buffer. Only uncompressed bitmaps are
  // accepted, with sides of 1 to 256 after halving the stored height.
  if (headerSize < 40 || headerSize > size || compression != 0 || width < 1 ||
      width > kMaxCursorSide || doubleHeight < 2 || doubleHeight > 2 * kMaxCursorSide) {
    return std::nullopt;
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return std::nullopt;
  // The stored height counts both the colour half and the mask half, so a 32x32 cursor stores 64.
  const int32_t height = doubleHeight / 2;  // the colour rows, then the mask rows
  // A palette count of 0, or one larger than the depth allows, means the full 2^bits entries. For
  // example, 4 bits with a count of 0 gives 16 entries. Direct-colour images have no palette.
  if (bits <= 8 && (colours == 0 || colours > (1u << bits))) colours = 1u << bits;
  if (bits > 8) colours = 0;
  const size_t palette = headerSize;
  // Layout offsets for a 32x32 4-bit image with a 40-byte header: the palette takes 64 bytes, so
  // the colour rows start at 104. Each colour row is 16 bytes, so the mask starts at 616. Each
  // mask row is 4 bytes, so 744 bytes are needed.
  const size_t colourRows = palette + size_t{colours} * 4;
  const size_t colourStride = static_cast<size_t>((width * bits + 31) / 32) * 4;
  const size_t maskStride = static_cast<size_t>((width + 31) / 32) * 4;
  const size_t maskRows = colourRows + colourStride * static_cast<size_t>(height);
  // This one check covers every later read: the palette, all colour rows and all mask rows end at
  // or before this sum.
  if (maskRows + maskStride * static_cast<size_t>(height) > size) return std::nullopt;

  CursorImage c;
  c.width = width;
  c.height = height;
  c.pixels.assign(static_cast<size_t>(width * height), 0);
  c.mask = emptyMask(width, height);
  // Set when any 32-bit pixel has a nonzero alpha byte. It decides, after the loop, whether the
  // alpha bytes are used at all.
  bool anyAlpha = false;
  for (int32_t y = 0; y < height; ++y) {
    // Rows are stored bottom to top.
    const uint8_t* row = p + colourRows + colourStride * static_cast<size_t>(height - 1 - y);
    const uint8_t* maskRow = p + maskRows + maskStride * static_cast<size_t>(height - 1 - y);
    for (int32_t x = 0; x < width; ++x) {
      uint32_t pixel;
      if (bits == 32) {
        pixel = le32(row + x * 4);
        anyAlpha = anyAlpha || (pixel >> 24) != 0;
      } else if (bits == 24) {
        // Bytes are stored blue, green, red, and are packed into the same 0xAARRGGBB layout as the
        // 32-bit case, made opaque.
        pixel = 0xFF000000u | row[x * 3] | row[x * 3 + 1] << 8 | row[x * 3 + 2] << 16;
      } else {
        // Packed indices keep the leftmost pixel in the high bits. With 4 bits and x = 3: perByte
        // = 2, the byte is row[1], and the shift is (2 - 1 - 1) * 4 = 0, so the low nibble is
        // used.
        const int32_t perByte = 8 / bits;
        const uint32_t index =
            (row[x / perByte] >> ((perByte - 1 - x % perByte) * bits)) & ((1u << bits) - 1);
        // An index past the declared palette size rejects the whole image rather than reading a
        // colour that is not in the palette.
        if (index >= colours) return std::nullopt;
        // Palette entries are blue, green, red plus an unused byte. The low 24 bits are kept and
        // alpha is forced opaque.
        pixel = 0xFF000000u | (le32(p + palette + index * 4) & 0xFFFFFF);
      }
      c.pixels[static_cast<size_t>(y * width + x)] = pixel;
      // The file's AND-mask bit is copied as is: 1 keeps the pixel transparent.
      setMaskBit(c, x, y, (maskRow[x / 8] >> (7 - x % 8)) & 1);
    }
  }
  // A 32-bit image whose alpha bytes are all zero is treated as opaque colour, so transparency
  // comes from the AND mask alone.
  if (bits == 32 && !anyAlpha) {
    for (uint32_t& pixel : c.pixels) pixel |= 0xFF000000u;  // an old cursor without alpha
  }
  return c;
}

// An icon or cursor file: the first image of its directory, with the cursor's hot spot.
std::optional<CursorImage> parseIconFile(const uint8_t* p, size_t size) {
  // 22 bytes is the 6-byte directory header plus one 16-byte entry. Reserved must be 0, the type
  // must be 1 (icon) or 2 (cursor), and the count must be nonzero.
  if (size < 22 || le16(p) != 0 || (le16(p + 2) != 1 && le16(p + 2) != 2) || le16(p + 4) == 0) {
    return std::nullopt;
  }
  const bool isCursor = le16(p + 2) == 2;
  // Only the first directory entry is used. Its bytes at 8 and 12 give the image's length and
  // offset; in a cursor, the bytes at 4 and 6 give the hot spot.
  const uint8_t* entry = p + 6;
  const uint32_t bytes = le32(entry + 8);
  const uint32_t offset = le32(entry + 12);
  // Written as bytes > size - offset so the sum can never overflow. offset <= size has already
  // been checked.
  if (offset > size || bytes > size - offset) return std::nullopt;
  std::optional<CursorImage> c = parseImage(p + offset, bytes);
  if (c && isCursor) {
    // The stored hot spot is clamped into the decoded image, so a hot spot past the edge lands on
    // the last column or row.
    c->hotX = std::min<int32_t>(le16(entry + 4), c->width - 1);
    c->hotY = std::min<int32_t>(le16(entry + 6), c->height - 1);
  }
  return c;
}

// An animated cursor: the first "icon" chunk of its "fram" list.
std::optional<CursorImage> parseAnimated(const uint8_t* p, size_t size) {
  // Skips the 12-byte RIFF header ("RIFF", its length, "ACON") and walks the top-level chunks: a
  // 4-byte id, a 4-byte length, then the body padded to an even size.
  size_t at = 12;
  while (at + 8 <= size) {
    const uint32_t length = le32(p + at + 4);
    const size_t body = at + 8;
    // at + 8 <= size holds inside the loop, so this subtraction cannot wrap, and a chunk claiming
    // more bytes than remain stops the parse.
    if (length > size - body) return std::nullopt;
    if (std::memcmp(p + at, "LIST", 4) == 0 && length >= 4 &&
        std::memcmp(p + body, "fram", 4) == 0) {
      // Skips the 4-byte list type "fram". The inner chunks must end within the list's own length.
      size_t inner = body + 4;
      const size_t end = body + length;
      while (inner + 8 <= end) {
        const uint32_t chunk = le32(p + inner + 4);
        if (chunk > end - inner - 8) return std::nullopt;
        // Each "icon" chunk holds a complete icon or cursor file, so the first one is parsed as a
        // file of its own.
        if (std::memcmp(p + inner, "icon", 4) == 0) return parseIconFile(p + inner + 8, chunk);
        // An odd-length chunk is followed by one pad byte.
        inner += 8 + chunk + (chunk & 1);
      }
      return std::nullopt;
    }
    at = body + length + (length & 1);
  }
  return std::nullopt;
}

// Only letters in text are folded to lower case, so tail must be given in lower case: "A.CUR"
// matches ".cur".
bool endsWithIgnoringCase(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    const char a = text[text.size() - tail.size() + i];
    if ((a >= 'A' && a <= 'Z' ? a + 32 : a) != tail[i]) return false;
  }
  return true;
}

}  // namespace

// [planes] ---------------------------------------------------------------------------------------

CursorImage cursorFromImage(const ImageRecord& image) {
  // image.pixels must hold width * height pixels. The mask is built from alpha with a threshold of
  // 128: alpha 127 becomes transparent and 128 opaque.
  CursorImage c;
  c.width = image.width;
  c.height = image.height;
  c.pixels.assign(image.pixels, image.pixels + static_cast<size_t>(image.width) * image.height);
  c.mask = emptyMask(image.width, image.height);
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      const uint32_t alpha = c.pixels[static_cast<size_t>(y * image.width + x)] >> 24;
      setMaskBit(c, x, y, alpha < 128);
    }
  }
  return c;
}

// A RIFF form of type ACON is an animated cursor. Anything else is tried as an icon or cursor
// directory.
std::optional<CursorImage> parseCursorFile(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  if (bytes.size() >= 12 && std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "ACON", 4) == 0) {
    return parseAnimated(p, bytes.size());
  }
  return parseIconFile(p, bytes.size());
}

// [loading] --------------------------------------------------------------------------------------

void loadCursor(std::string_view name) {
  // Clearing first means an empty name, an unreadable file or an undecodable file all end with no
  // custom cursor.
  g_cursor.reset();
  if (!name.empty()) {
    // Only the base name's extension picks the parser. The full name is what is read.
    const size_t slash = name.rfind('/');
    const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
    std::string bytes;
    // A file in the game folder first, as the system's loader found it; else the archives.
    const bool read = fs::isFile(name) ? fs::readFile(name, bytes) : loadFileToString(name, bytes);
    if (read) {
      // ".cur" and ".ani" go to the cursor parser. Any other name is decoded as a picture.
      if (endsWithIgnoringCase(base, ".cur") || endsWithIgnoringCase(base, ".ani")) {
        g_cursor = parseCursorFile(bytes);
      } else {
        g_cursor = fromPicture(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      }
    }
  }
  // A cursor that could not be made leaves the arrow rather than no cursor at all.
  windowSystem().setCursor(g_cursor ? &*g_cursor : nullptr);
}

bool hasCustomCursor() {
  return g_cursor.has_value();
}

// [hiding] ---------------------------------------------------------------------------------------

void checkCursorHiding() {
  // CursorClear is the idle time in milliseconds before hiding. With 0 nothing happens, and the
  // state is left as it was.
  const int32_t clear = settings().CursorClear;
  if (clear == 0) return;
  const WindowPoint p = windowSystem().cursorPos();
  const uint32_t now = timeGetTime();
  // Any change of position restarts the idle timer and shows the cursor again if hiding took it
  // away.
  if (p != g_hiding.lastPos) {
    g_hiding.lastPos = p;
    g_hiding.lastMove = now;
    if (!g_hiding.shown) {
      windowSystem().showCursor(true);
      g_hiding.shown = true;
    }
  } else if (g_hiding.shown && now - g_hiding.lastMove > static_cast<uint32_t>(clear)) {
    windowSystem().showCursor(false);
    g_hiding.shown = false;
  }
}

// Restarting the idle timer gives the shown cursor the full CursorClear interval before it can be
// hidden again. lastPos is kept.
void revealCursor() {
  if (g_hiding.shown) return;
  windowSystem().showCursor(true);
  g_hiding.shown = true;
  g_hiding.lastMove = timeGetTime();
}

// [glide] ----------------------------------------------------------------------------------------

uint32_t glideDuration(int32_t time, double distance) {
  // Duration = floor(distance) * time / 8 with bit 1 forced on. For time 40 and a distance of
  // 100.7: 100 * 40 = 4000, >> 3 gives 500, | 2 gives 502. With time 0 the result is 2 ms, so a
  // glide never has a zero duration.
  const int64_t d = static_cast<int64_t>(std::floor(distance));
  return static_cast<uint32_t>((int64_t{time} * d) >> 3) | 2u;
}

// An ease-out cubic: the fraction covered is 1 - (1 - t)^3, so at t = 0.5 the cursor is already
// 87.5% of the way.
void advanceCursorGlide() {
  Glide& g = g_glide;
  if (!g.running) return;
  const uint32_t elapsed = timeGetTime() - g.startTime;
  // At the end the cursor is set to the target itself, because the truncated steps can stop short
  // of it.
  if (elapsed >= g.duration) {
    windowSystem().setCursorPos(g.target);
    g.running = false;
    return;
  }
  // g.duration is at least 2 here, because startGlide takes it from glideDuration, so the division
  // is never by zero.
  const double t = static_cast<double>(elapsed) / g.duration;
  const double f = (1 - t) * (1 - t) * (1 - t);
  const WindowPoint p{g.start.x + static_cast<int32_t>((1 - f) * (g.target.x - g.start.x)),
                      g.start.y + static_cast<int32_t>((1 - f) * (g.target.y - g.start.y))};
  // Steps that land on the same pixel as the previous one do not move the cursor again.
  if (p != g.last) {
    windowSystem().setCursorPos(p);
    g.last = p;
  }
}

bool cursorGlideRunning() {
  return g_glide.running;
}

namespace {

// The glide starts from the cursor's actual position. last = start, so a first step that has not
// moved yet sets nothing.
void startGlide(WindowPoint target, int32_t time) {
  const WindowPoint start = windowSystem().cursorPos();
  const double dx = target.x - start.x, dy = target.y - start.y;
  g_glide = Glide{true,  start,         target,
                  start, timeGetTime(), glideDuration(time, std::sqrt(dx * dx + dy * dy))};
}

// A game point on the screen.
WindowPoint gameToScreen(int32_t x, int32_t y) {
  // gameToClient gives client coordinates; adding the client area's screen origin turns them into
  // screen coordinates.
  const WindowPoint client = gameToClient({x, y});
  const WindowPoint origin = windowSystem().clientOrigin();
  return {client.x + origin.x, client.y + origin.y};
}

// Lets a running glide reach its end.
void finishGlide() {
  // Runs the previous glide to its end with 1 ms sleeps, so it cannot keep moving the cursor after
  // a new move has started.
  while (g_glide.running) {
    advanceCursorGlide();
    if (g_glide.running) clock().sleep(1);
  }
}

}  // namespace

// With convert, (x, y) are game coordinates taken to the screen. A result below -3000 on either
// axis is replaced by the monitor's centre.
void setCursorPos(int32_t x, int32_t y, int32_t time, bool convert) {
  WindowPoint target{x, y};
  if (convert) {
    target = gameToScreen(x, y);
    if (target.x < -3000 || target.y < -3000) {
      const WindowRect& m = geometry().monitor;
      target = {m.left + m.width() / 2, m.top + m.height() / 2};
    }
  }
  // Any earlier glide ends on its own target before this move starts.
  finishGlide();
  // A time of 0 or less moves the cursor at once with no glide.
  if (time <= 0) {
    windowSystem().setCursorPos(target);
    return;
  }
  startGlide(target, time);
}

// Unlike setCursorPos, a time of 0 still glides, for glideDuration's minimum of 2 ms.
void glideCursorToGame(int32_t x, int32_t y, int32_t time) {
  const WindowPoint target = gameToScreen(x, y);
  finishGlide();
  startGlide(target, time);
}

// Empties the cursor, hiding and glide state without calling the window system; a glide in
// progress simply stops.
void resetCursor() {
  g_cursor.reset();
  g_hiding = Hiding{};
  g_glide = Glide{};
}

}  // namespace tsumugi
