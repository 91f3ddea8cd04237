// The sprite table: the 1000 double-buffered sprites, their groups and drawing order, the commit
// that makes staged changes visible, and the walk the renderer follows.
// Owns: the `SpriteSlot` records (the script-side state), the front and back `SpriteImage` of
// every sprite, the group structures (member -> order key, and order key -> member in descending
// key order, per group, groups in descending number), the screen scroll and zoom (staged and
// current), the commit steps later subsystems register, and tiling a picture into textures.
// May include core/convert, platform, core/runtime, persist, core/lang, core/builtins, image,
// render and sprite.
//
// Decided here:
// - Sprite numbers outside 0 to 999 are refused by every entry point (slotAt returns null) and
//   reported by the commands; they are never used as indexes.
// - A group that would contain its own owner, or a chain of groups that would lead back to the
//   sprite being moved, is refused; the walks follow groups through a depth-limited loop, so a
//   cycle can never recurse without bound.
// - Deleting while a group map is walked is deferred: commitAll collects the pending sprites
//   first, then commits them one by one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "image/image.h"
#include "platform/gfx.h"
#include "render/textures.h"

namespace tsumugi {

inline constexpr int32_t kSpriteCount = 1000;
inline constexpr int32_t kMaxSpriteTiles = 256;

// `SpriteSlot::state` flags.
inline constexpr int32_t kStateProperties = 0x01;    // drawing properties changed
inline constexpr int32_t kStateFirstImage = 0x10;    // a first image waits in the back buffer
inline constexpr int32_t kStateReplaced = 0x20;      // with 0x10: an image replaced another
inline constexpr int32_t kStateWriteThrough = 0x40;  // property commands write the front too
inline constexpr int32_t kStateDelete = 0x100;       // deleted at the next commit

// `SpriteImage::flags` bits (the flags argument of the loading commands).
inline constexpr uint32_t kSpriteWindowLayer = 0x01;
inline constexpr uint32_t kSpriteWindowNoQuake = 0x02;
inline constexpr uint32_t kSpriteNoCache = 0x04;
inline constexpr uint32_t kSpriteNotSaved = 0x08;
inline constexpr uint32_t kSpriteNoScreenQuake = 0x10;
inline constexpr uint32_t kSpriteNoScroll = 0x20;
inline constexpr uint32_t kSpriteMipMap = 0x40;

// `SpriteSlot::tracks` bits: the running animation tracks.
inline constexpr uint32_t kTrackX = 0x1;
inline constexpr uint32_t kTrackY = 0x2;

// The source kinds kept in byte 0 of `fontName` for sprites that are not text sprites.
enum class SpriteSource : int32_t { Picture = 0, Standing = 1, Movie = 2, Surface = 4 };

// One vertex of a sprite quad, 32 bytes: position, diffuse colour (alpha x 2^24 + 0xFFFFFF), the
// texture coordinates of stages 0 and 1.
struct SpriteVertex {
  float x = 0, y = 0, z = 0;
  uint32_t diffuse = 0xFFFFFFFF;
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
};
static_assert(sizeof(SpriteVertex) == 32);
using SpriteQuad = std::array<SpriteVertex, 4>;

struct ImageRecordDeleter {
  void operator()(ImageRecord* image) const { freeImage(&image); }
};
using ImagePtr = std::unique_ptr<ImageRecord, ImageRecordDeleter>;

// The drawing state of one buffer of a sprite.
struct SpriteImage {
  // --- script-visible fields ---
  int32_t cellW = 0, cellH = 0;
  uint32_t flags = 0;
  int32_t blend = 1;
  int32_t colorOp = 0;
  int32_t group = 0;
  int32_t maskSoftness = 0;
  int32_t alpha = 255;
  int32_t cell = 0;
  uint32_t color = 0;  // ARGB
  int32_t maskInvert = 0;
  int32_t maskProgress = 0;
  float x = 0, y = 0;
  float w = 1, h = 1;
  float rx = 0, ry = 0, rz = 0;
  int32_t cx = 1, cy = 1;
  int32_t offsetX = 0, offsetY = 0;
  int32_t width = 0, height = 0;
  int32_t cells = 0;
  int32_t resolution = 0;

  // --- tiling data (copied with the properties) ---
  int32_t tilesAcross = 0, tilesDown = 0;
  int32_t texW = 0, texH = 0;                            // the texture size of a full tile
  int32_t pictureW = 0, pictureH = 0;                    // the tiled picture's pixel size
  std::vector<std::array<int32_t, 2>> tileTextureSizes;  // per tile
  std::vector<std::array<int32_t, 2>> maskTextureSizes;  // per mask tile
  std::vector<SpriteQuad> quads;                         // one per tile

  // --- renderer data (not copied) ---
  std::array<float, 16> world{}, view{}, projection{};
  bool dirty = true;  // the matrices must be rebuilt
  std::vector<gfx::Ref<gfx::Texture>> tiles;
  std::vector<gfx::Ref<gfx::Texture>> maskTiles;
  SpriteTarget target;   // the drawing surface of a blank sprite (spg)
  bool surface = false;  // a blank drawing surface: its target is made again after a reset
  ImagePtr pixels;       // the decoded picture, kept for hit tests, ssp_draw and soft fades
  // The mask parameters the written mask form (no pixel shaders) last put into the alpha of the
  // first `tiles` mask tiles; reset whenever the mask tiles are made or released.
  struct WrittenMask {
    int32_t softness = 0, progress = 0, invert = 0;
    size_t tiles = 0;
  };
  std::optional<WrittenMask> writtenMask;

  int32_t tileCount() const { return tilesAcross * tilesDown; }
  bool hasTextures() const { return !tiles.empty() && tiles[0].get() != nullptr; }
  // Copies the drawing properties, the tiling data and the quads (not the textures, the target
  // nor the pixels) and sets the dirty flag.
  void copyPropertiesFrom(const SpriteImage& from);
  // Sets `alpha` and the diffuse colour of every vertex.
  void setAlpha(int32_t value);
};

// The script-side state of one sprite.
struct SpriteSlot {
  int32_t front = 0;  // bit 0: index of the front image
  int32_t state = 0;
  std::string file;      // as the script gave it (a text sprite: the text), < 128 bytes
  std::string maskFile;  // < 128 bytes
  std::string fontName;  // a text sprite's face; other sprites: see `source`
  SpriteSource source = SpriteSource::Picture;
  int32_t maskOffsetX = 0, maskOffsetY = 0;  // sp_mask's offsets
  int32_t fontSize = 0;                      // nonzero marks a text sprite
  int32_t fontStyle = 0;
  uint32_t textColor1 = 0, textColor2 = 0, textColor3 = 0;
  int32_t order = 0;
  int32_t cutX = 0, cutY = 0, cutW = 0, cutH = 0;
  int32_t dying = 0;
  int32_t fading = 0;
  uint32_t tracks = 0;
  float quakeX = 0, quakeY = 0;  // the sprite's own quake offsets
  bool quakeRunning = false;
  // Image filters applied at the next load; kept when the sprite is deleted.
  int32_t neg = 0, gray = 0, rot = 0, bc = 0, color = 0, hsl = 0, blur = 0, mosaic = 0;

  // Clears every field before the filters.
  void clearKeepingFilters();
};

// The screen scroll and zoom (per axis: scroll in pixels, zoom in percent), double-buffered like
// the sprites: commands stage, commitAll makes the staged copy current.
struct ScreenScroll {
  float scrollX = 0, scrollY = 0;
  float zoomX = 100, zoomY = 100;
};

// One group's two structures.
struct SpriteGroup {
  std::unordered_map<int32_t, int32_t> keyOf;                 // member -> order key
  std::map<int32_t, int32_t, std::greater<int32_t>> members;  // order key -> member, descending
};

struct SpriteTable {
  std::array<SpriteSlot, kSpriteCount> slots;
  std::array<std::array<std::unique_ptr<SpriteImage>, 2>, kSpriteCount> images;
  std::map<int32_t, SpriteGroup, std::greater<int32_t>> groups;  // descending group number
  ScreenScroll scroll, stagedScroll;
  // The screen quake: its offsets and its target flags (bit 0 ordinary sprites, bit 1 the
  // window layer).
  float screenQuakeX = 0, screenQuakeY = 0;
  int32_t screenQuakeTargets = 0;
  // Steps later subsystems add to commitAll (delayed sound starts), run after the commits.
  std::vector<std::function<void()>> commitSteps;
  // What later subsystems drop with a deleted sprite (its buttons, its movie, its tracks), run
  // while the sprite's images still exist.
  std::vector<std::function<void(int32_t sprite)>> deleteSteps;
  // What later subsystems redo when a position command (sp_x, sp_y, sp_xy) moved a sprite (the
  // rectangles of its buttons); animations do not run them.
  std::vector<std::function<void(int32_t sprite)>> moveSteps;
};
SpriteTable& spriteTable();

// --- look-ups (null for numbers outside 0 to 999 and for empty buffers) ---
SpriteSlot* slotAt(int32_t sprite);
SpriteImage* frontImage(int32_t sprite);
SpriteImage* backImage(int32_t sprite);
std::unique_ptr<SpriteImage>& frontHolder(int32_t sprite);  // number must be valid
std::unique_ptr<SpriteImage>& backHolder(int32_t sprite);
// The key of a sprite: its number, or number + order x 1024 when `order` is not 0.
int32_t orderKey(int32_t sprite, int32_t order);

// --- groups ---
// Adds the sprite to `group` under its order key (a member is moved from any earlier entry).
void joinGroup(int32_t sprite, int32_t group);
void leaveGroup(int32_t sprite, int32_t group);
bool isGroupMember(int32_t sprite, int32_t group);
// Whether putting `sprite` into `group` would make a group contain its own owner: the group is
// the sprite itself, or the owner chain of `group` leads back to `sprite`.
bool groupWouldCycle(int32_t sprite, int32_t group);

// --- commits ---
void commitSprite(int32_t sprite);
void commitAllSprites();

// --- tiling ---
// Tiles `picture` (the table takes it) into `image`: the tile layout by the texture limits, the
// textures (refilled in place when the size is unchanged), the quads by the anchor and the cell
// layout `cells` ((columns - 1) x 16 + rows - 1). False after the report ("Sprite Size Over a,b").
bool tileSpriteImage(SpriteImage& image, ImagePtr picture, int32_t cells);
// Writes `picture` (of the tiled size) into the image's existing tiles. False after the report.
bool refillTextures(SpriteImage& image, const ImageRecord& picture);
// Rebuilds the quads from the tiling data, the anchor and the current cell.
void layoutQuads(SpriteImage& image);
// Makes the mask tiles of `image` from `mask` (same size as one cell). False after the report.
bool tileMaskImage(SpriteImage& image, const ImageRecord& mask);
// Releases the textures (tiles, masks, the target); the pixels stay.
void releaseTextures(SpriteImage& image);

// The visibility test of the draw walk for image `image` of `sprite`.
bool spriteVisible(int32_t sprite, const SpriteImage& image);

// Drops every sprite (releaseRenderer, engine reset); the registered steps stay.
void clearSpriteTable();

}  // namespace tsumugi
