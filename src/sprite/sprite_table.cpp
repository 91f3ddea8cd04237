/*
 * Keeps the global sprite table: one slot per sprite with its staged state and two images (front
 * and back), plus groups that map order keys to member sprites. Changes are staged in the back
 * image and the slot's state. commitAllSprites later commits each group member with a non-zero
 * state, copying or swapping images and deleting sprites together with the sprites drawn into
 * them. It also erases groups whose owner is no longer on the screen. The tiling routines cut a
 * picture into textures within the device's limits, and layoutQuads turns the tiles, cell and
 * anchor into the vertex quads the drawing code reads.
 */
#include "sprite/sprite_table.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "core/runtime/error.h"
#include "persist/settings.h"
#include "render/renderer.h"

namespace tsumugi {

namespace {

// The one table every function here reads and writes; spriteTable hands it out and
// clearSpriteTable resets it.
SpriteTable g_table;

bool validSprite(int32_t sprite) {
  return sprite >= 0 && sprite < kSpriteCount;
}

// The smallest power of two at or above v (v >= 1).
int32_t powerOfTwo(int32_t v) {
  int32_t p = 1;
  while (p < v && p < (1 << 30)) p <<= 1;
  return p;
}

int32_t roundUpEven(int32_t v) {
  // Adds one to odd values only: 301 becomes 302 and 300 stays 300.
  return v + (v & 1);
}

// A half-size copy of `picture` (2 x 2 box average) for the second texture level.
ImagePtr halfSize(const ImageRecord& picture) {
  // Odd sizes lose their last row or column and a one-pixel side stays one pixel; neighbours are
  // clamped so the 2 x 2 box never reads past the picture.
  const int32_t w = std::max(picture.width / 2, 1), h = std::max(picture.height / 2, 1);
  ImagePtr half(createImage(w, h, picture.bits));
  if (!half) return half;
  for (int32_t y = 0; y < h; ++y) {
    const int32_t y0 = std::min(2 * y, picture.height - 1),
                  y1 = std::min(y0 + 1, picture.height - 1);
    for (int32_t x = 0; x < w; ++x) {
      const int32_t x0 = std::min(2 * x, picture.width - 1),
                    x1 = std::min(x0 + 1, picture.width - 1);
      const uint32_t p[4] = {
          picture.pixels[y0 * picture.width + x0], picture.pixels[y0 * picture.width + x1],
          picture.pixels[y1 * picture.width + x0], picture.pixels[y1 * picture.width + x1]};
      uint32_t out = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        // Each 8-bit channel is averaged on its own, with 2 added for rounding: channels 10, 11,
        // 12 and 13 give (46 + 2) / 4 = 12.
        uint32_t sum = 2;
        for (uint32_t v : p) sum += (v >> shift) & 0xFF;
        out |= (sum / 4) << shift;
      }
      half->pixels[y * w + x] = out;
    }
  }
  return half;
}

// The tile layout of a width x height picture (or of one cell of it).
struct TileLayout {
  int32_t across = 1, down = 1;
  int32_t edgeX = 0, edgeY = 0;  // the tile edge per axis
  int32_t texW = 0, texH = 0;    // a full tile's texture size
  // The texture size of each tile, row by row, in the same order as the tiles.
  std::vector<std::array<int32_t, 2>> sizes;
};

TileLayout tileLayout(int32_t width, int32_t height, int32_t columns, int32_t rows) {
  const Renderer& r = renderer();
  // The tile edge is textureMax when it is set, else the maximum texture width, and never below 1.
  const int32_t edge = r.textureMax > 0 ? r.textureMax : std::max(r.maxTextureWidth, 1);
  TileLayout t;
  t.edgeX = t.edgeY = edge;
  // Cells are never split across tiles.
  if (columns > 1 && width > edge) t.edgeX = std::max(r.maxTextureWidth, 1);
  if (rows > 1 && height > edge) t.edgeY = std::max(r.maxTextureHeight, 1);
  const bool pow2 = r.texturePow2 != 0;
  const bool square = r.textureSquare != 0;
  int32_t pw = powerOfTwo(width), ph = powerOfTwo(height);
  if (square && pw != ph) pw = ph = std::max(pw, ph);
  // Splitting is judged against the power-of-two size. A 300-wide picture with edge 512 stays one
  // tile; with edge 256 it becomes (300 + 255) / 256 = 2 tiles.
  t.across = t.edgeX < pw ? (width + t.edgeX - 1) / t.edgeX : 1;
  t.down = t.edgeY < ph ? (height + t.edgeY - 1) / t.edgeY : 1;
  // A single tile gets a texture the whole picture fits in: power-of-two sizes when the renderer's
  // pow2 flag is set, else even sizes, made square when the square flag is set.
  if (t.across * t.down == 1) {
    if (pow2) {
      t.texW = pw, t.texH = ph;
    } else {
      t.texW = roundUpEven(width), t.texH = roundUpEven(height);
      if (square) t.texW = t.texH = std::max(t.texW, t.texH);
    }
    t.sizes.push_back({t.texW, t.texH});
    return t;
  }
  t.texW = t.edgeX, t.texH = t.edgeY;
  for (int32_t j = 0; j < t.down; ++j) {
    for (int32_t i = 0; i < t.across; ++i) {
      const int32_t restW = width - i * t.edgeX, restH = height - j * t.edgeY;
      // Inner tiles are the full edge size. The last column or row gets the power of two of what
      // remains, capped at the edge, so a 300-wide picture with edge 256 gives tiles of 256 and
      // 64.
      const int32_t tw = i == t.across - 1 ? powerOfTwo(restW) : t.edgeX;
      const int32_t th = j == t.down - 1 ? powerOfTwo(restH) : t.edgeY;
      t.sizes.push_back({std::min(tw, t.edgeX), std::min(th, t.edgeY)});
    }
  }
  return t;
}

// Fills one texture per tile from `picture` (refilling `textures` in place when they exist with
// the same layout). False after the report.
bool fillTiles(std::vector<gfx::Ref<gfx::Texture>>& textures, const TileLayout& layout,
               const ImageRecord& picture, bool mipLevel) {
  const size_t count = layout.sizes.size();
  // Existing textures are written again only when their count matches and the first one exists;
  // otherwise every tile texture is created anew.
  const bool reuse = textures.size() == count && count > 0 && textures[0];
  if (!reuse) textures.assign(count, nullptr);
  ImagePtr half;
  if (mipLevel) half = halfSize(picture);
  for (int32_t j = 0; j < layout.down; ++j) {
    for (int32_t i = 0; i < layout.across; ++i) {
      const size_t index = static_cast<size_t>(j * layout.across + i);
      const auto [tw, th] = layout.sizes[index];
      if (!reuse) {
        // A second level is requested only when a half-size picture was made.
        textures[index] = createTexture(tw, th, half ? 2 : 1);
        if (!textures[index]) return false;
      }
      const int32_t tileW = std::min(layout.edgeX, picture.width - i * layout.edgeX);
      const int32_t tileH = std::min(layout.edgeY, picture.height - j * layout.edgeY);
      // A tile the picture does not reach (a mask smaller than the tile grid) fails the fill.
      if (tileW <= 0 || tileH <= 0) return false;
      gfx::Texture* texture = textures[index].get();
      // Each tile is written row by row from its corner in the picture.
      const uint32_t* origin =
          picture.pixels +
          static_cast<size_t>(j) * layout.edgeY * static_cast<size_t>(picture.width) +
          static_cast<size_t>(i) * layout.edgeX;
      // Source rows are picture.width pixels apart, so each tile is read straight out of the whole
      // picture without copying it.
      if (gfx::failed(writeTextureRows(texture, 0, origin, static_cast<size_t>(picture.width),
                                       tileW, tileH, th))) {
        return false;
      }
      if (half && half->width > 0) {
        // The second level holds the half-size tile.
        const int32_t hx = i * layout.edgeX / 2, hy = j * layout.edgeY / 2;
        const int32_t hw = std::max(std::min(tileW / 2, half->width - hx), 0);
        const int32_t hh = std::max(std::min(tileH / 2, half->height - hy), 0);
        if (hw > 0 && hh > 0) {
          writeTextureRows(texture, 1, half->pixels + static_cast<size_t>(hy) * half->width + hx,
                           static_cast<size_t>(half->width), hw, hh, th >> 1);
        }
      }
    }
  }
  return true;
}

// The cell layout: (columns - 1) x 16 + rows - 1.
int32_t cellColumns(int32_t cells) {
  // A cells value of 35 = 2 x 16 + 3 gives 3 columns and 4 rows. A value of 0 gives a single cell,
  // and negative values still give at least one column and one row.
  return std::max(cells / 16 + 1, 1);
}
int32_t cellRows(int32_t cells) {
  return std::max(cells % 16 + 1, 1);
}

void destroyImages(int32_t sprite) {
  // Textures are released before the image is freed, for both images of the sprite.
  for (auto& image : g_table.images[static_cast<size_t>(sprite)]) {
    if (image) releaseTextures(*image);
    image.reset();
  }
}

void removeFromGroups(int32_t sprite) {
  for (auto& [number, group] : g_table.groups) {
    // keyOf finds the member key from the sprite number; members and keyOf are erased together so
    // they stay in step.
    auto it = group.keyOf.find(sprite);
    if (it == group.keyOf.end()) continue;
    group.members.erase(it->second);
    group.keyOf.erase(it);
  }
}

// Deletes `sprite` and, first, every sprite drawn into its surface (iteratively: a long chain of
// groups never deepens the stack).
void deleteSprite(int32_t sprite) {
  std::vector<int32_t> order;  // owners before their members; deleted in reverse
  std::vector<int32_t> pending{sprite};
  // seen keeps a sprite from being queued twice, which also ends the walk on a membership cycle.
  std::unordered_set<int32_t> seen{sprite};
  while (!pending.empty()) {
    const int32_t owner = pending.back();
    pending.pop_back();
    order.push_back(owner);
    auto it = g_table.groups.find(owner);
    // Group 0's members are not followed, so deleting sprite 0 does not delete everything on the
    // screen.
    if (owner == 0 || it == g_table.groups.end()) continue;
    for (const auto& [member, key] : it->second.keyOf) {
      if (seen.insert(member).second) pending.push_back(member);
    }
  }
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const int32_t s = *it;
    // The registered delete steps run while the sprite's images and memberships still exist. Then
    // its images, its slot (except the kept fields), its memberships and its own group are
    // removed; group 0 itself is never erased.
    for (const auto& step : g_table.deleteSteps) step(s);
    destroyImages(s);
    g_table.slots[static_cast<size_t>(s)].clearKeepingFilters();
    removeFromGroups(s);
    if (s != 0) g_table.groups.erase(s);
  }
}

}  // namespace

// [records] -------------------------------------------------------------------------------------

void SpriteImage::copyPropertiesFrom(const SpriteImage& from) {
  // Copies placement, appearance, cell, mask parameters, tile layout and quads, but no textures,
  // pixels, mask tiles or target, so the receiver keeps its own GPU resources. Setting dirty makes
  // placeSprite rebuild the matrices.
  flags = from.flags;
  group = from.group;
  alpha = from.alpha;
  blend = from.blend;
  cell = from.cell;
  colorOp = from.colorOp;
  color = from.color;
  cx = from.cx;
  cy = from.cy;
  cellW = from.cellW;
  cellH = from.cellH;
  x = from.x, y = from.y, w = from.w, h = from.h;
  rx = from.rx, ry = from.ry, rz = from.rz;
  maskSoftness = from.maskSoftness;
  maskInvert = from.maskInvert;
  maskProgress = from.maskProgress;
  tilesAcross = from.tilesAcross;
  tilesDown = from.tilesDown;
  texW = from.texW;
  texH = from.texH;
  pictureW = from.pictureW;
  pictureH = from.pictureH;
  tileTextureSizes = from.tileTextureSizes;
  maskTextureSizes = from.maskTextureSizes;
  offsetX = from.offsetX;
  offsetY = from.offsetY;
  width = from.width;
  height = from.height;
  cells = from.cells;
  resolution = from.resolution;
  quads = from.quads;
  dirty = true;
}

void SpriteImage::setAlpha(int32_t value) {
  // Only the low byte is kept (300 becomes 44). Every vertex gets white with that alpha, so 0x80
  // gives diffuse 0x80FFFFFF, and the quads need no new layout.
  alpha = value & 0xFF;
  const uint32_t diffuse = (static_cast<uint32_t>(alpha) << 24) | 0xFFFFFFu;
  for (SpriteQuad& quad : quads) {
    for (SpriteVertex& v : quad) v.diffuse = diffuse;
  }
}

void SpriteSlot::clearKeepingFilters() {
  // The whole slot is reset to its defaults except the fields copied back from the saved copy
  // below.
  const SpriteSlot kept = *this;
  *this = SpriteSlot{};
  neg = kept.neg, gray = kept.gray, rot = kept.rot, bc = kept.bc;
  color = kept.color, hsl = kept.hsl, blur = kept.blur, mosaic = kept.mosaic;
}

SpriteTable& spriteTable() {
  return g_table;
}

// [look-ups] ------------------------------------------------------------------------------------

SpriteSlot* slotAt(int32_t sprite) {
  // Null for numbers outside 0 to kSpriteCount - 1.
  return validSprite(sprite) ? &g_table.slots[static_cast<size_t>(sprite)] : nullptr;
}

std::unique_ptr<SpriteImage>& frontHolder(int32_t sprite) {
  const size_t s = static_cast<size_t>(sprite);
  // Bit 0 of front picks which of the two images is the front, and backHolder takes the other.
  // Neither checks the range, so callers must pass a valid sprite number.
  return g_table.images[s][static_cast<size_t>(g_table.slots[s].front & 1)];
}

std::unique_ptr<SpriteImage>& backHolder(int32_t sprite) {
  const size_t s = static_cast<size_t>(sprite);
  return g_table.images[s][static_cast<size_t>(1 - (g_table.slots[s].front & 1))];
}

SpriteImage* frontImage(int32_t sprite) {
  return validSprite(sprite) ? frontHolder(sprite).get() : nullptr;
}

SpriteImage* backImage(int32_t sprite) {
  return validSprite(sprite) ? backHolder(sprite).get() : nullptr;
}

int32_t orderKey(int32_t sprite, int32_t order) {
  // With order 0 a member is keyed by its sprite number; each order step shifts the key by 1024,
  // so sprite 5 gets 2053 with order 2 and -1019 with order -1.
  return order == 0 ? sprite : sprite + order * 1024;
}

// [groups] --------------------------------------------------------------------------------------

void joinGroup(int32_t sprite, int32_t group) {
  // Leaving every group first keeps a sprite in at most one group through joinGroup; the target
  // group is created when it is missing.
  removeFromGroups(sprite);
  SpriteGroup& g = g_table.groups[group];
  const int32_t key = orderKey(sprite, g_table.slots[static_cast<size_t>(sprite)].order);
  // keyOf and members are the two directions of one mapping and are written together.
  g.keyOf[sprite] = key;
  g.members[key] = sprite;
}

void leaveGroup(int32_t sprite, int32_t group) {
  auto it = g_table.groups.find(group);
  if (it == g_table.groups.end()) return;
  auto key = it->second.keyOf.find(sprite);
  if (key == it->second.keyOf.end()) return;
  it->second.members.erase(key->second);
  it->second.keyOf.erase(key);
}

bool isGroupMember(int32_t sprite, int32_t group) {
  auto it = g_table.groups.find(group);
  return it != g_table.groups.end() && it->second.keyOf.count(sprite) != 0;
}

bool groupWouldCycle(int32_t sprite, int32_t group) {
  int32_t owner = group;
  // Follows the chain of owners through each front image's group. Joining sprite 3 to group 5
  // while sprite 5's image lies in group 3 reaches 3 and reports a cycle. A missing image ends the
  // chain with false.
  for (int32_t steps = 0; owner != 0 && steps <= kSpriteCount; ++steps) {
    if (owner == sprite) return true;
    const SpriteImage* image = frontImage(owner);
    if (image == nullptr) return false;
    owner = image->group;
  }
  return owner != 0;  // a chain longer than the table is a cycle elsewhere
}

// [commits] -------------------------------------------------------------------------------------

void commitSprite(int32_t sprite) {
  SpriteSlot* slot = slotAt(sprite);
  // Sprites outside the table, or with nothing staged, are left as they are.
  if (slot == nullptr || slot->state == 0) return;
  const int32_t s = slot->state;
  if (s & kStateDelete) {
    deleteSprite(sprite);
    return;
  }
  // A write-through change made while a fade runs skips the image copy and swap; only the state is
  // cleared.
  if (!((s & kStateWriteThrough) && slot->fading != 0)) {
    std::unique_ptr<SpriteImage>& front = frontHolder(sprite);
    std::unique_ptr<SpriteImage>& back = backHolder(sprite);
    if (back) {
      // A properties-only change copies the back's properties onto the front without a swap,
      // leaving both images' textures in place.
      if (s == kStateProperties) {
        if (front) front->copyPropertiesFrom(*back);
      } else {
        // On a replacement, or when bit 0 of source is set, the old front's textures and pixels
        // are dropped before it takes the back's properties.
        if (front && (s & kStateReplaced || static_cast<int32_t>(slot->source) & 1)) {
          releaseTextures(*front);
          front->pixels.reset();
        }
        if (!front) front = std::make_unique<SpriteImage>();
        front->copyPropertiesFrom(*back);
        back->dirty = true;
        // After the flip, the new picture is the front. The old front, now the back, carries the
        // same properties as the base for the next staged change.
        slot->front ^= 1;
      }
    }
  }
  slot->state = 0;
}

void commitAllSprites() {
  std::vector<int32_t> pending;
  // The pending list is gathered first because committing can delete sprites and erase groups
  // while the groups are being walked. Sprites that belong to no group are not committed here.
  for (const auto& [number, group] : g_table.groups) {
    for (const auto& [key, member] : group.members) {
      if (g_table.slots[static_cast<size_t>(member)].state != 0) pending.push_back(member);
    }
  }
  for (int32_t sprite : pending) commitSprite(sprite);
  // Any group whose number is not a member of group 0 is erased, group 0 itself excepted.
  for (auto it = g_table.groups.begin(); it != g_table.groups.end();) {
    if (it->first != 0 && !isGroupMember(it->first, 0)) {
      it = g_table.groups.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& step : g_table.commitSteps) step();
  // The staged scroll takes effect only after the sprite commits and the commit steps.
  g_table.scroll = g_table.stagedScroll;
}

// [tiling] --------------------------------------------------------------------------------------

bool tileSpriteImage(SpriteImage& image, ImagePtr picture, int32_t cells) {
  if (!picture || picture->width <= 0 || picture->height <= 0) {
    errorc("Sprite Create");
    return false;
  }
  const int32_t columns = cellColumns(cells), rows = cellRows(cells);
  const TileLayout layout = tileLayout(picture->width, picture->height, columns, rows);
  // The message gives the tile grid as across,down, for example Sprite Size Over 3,2.
  if (layout.across * layout.down > kMaxSpriteTiles) {
    errorc("Sprite Size Over " + std::to_string(layout.across) + "," + std::to_string(layout.down));
    return false;
  }
  // Textures are reused only for the same picture size and tile grid; otherwise they are cleared
  // so that fillTiles creates new ones.
  const bool sameSize = image.pictureW == picture->width && image.pictureH == picture->height &&
                        image.tilesAcross == layout.across && image.tilesDown == layout.down &&
                        image.hasTextures();
  if (!sameSize) image.tiles.clear();
  // A second texture level is made only when the image asks for mipmaps and the renderer supports
  // them.
  const bool mip = (image.flags & kSpriteMipMap) != 0 && renderer().mipMap != 0;
  if (!fillTiles(image.tiles, layout, *picture, mip)) {
    image.tiles.clear();
    return false;
  }
  image.width = image.pictureW = picture->width;
  image.height = image.pictureH = picture->height;
  image.cells = cells;
  // Cell sizes truncate: a 100-wide picture with 3 columns has 33-wide cells.
  image.cellW = picture->width / columns;
  image.cellH = picture->height / rows;
  image.offsetX = picture->offsetX;
  image.offsetY = picture->offsetY;
  image.tilesAcross = layout.across;
  image.tilesDown = layout.down;
  image.texW = layout.texW;
  image.texH = layout.texH;
  image.tileTextureSizes = layout.sizes;
  // The image takes ownership of the picture. layoutQuads runs last because it reads the fields
  // set above.
  image.pixels = std::move(picture);
  layoutQuads(image);
  return true;
}

bool refillTextures(SpriteImage& image, const ImageRecord& picture) {
  // Only a picture of the stored size is written into existing textures; anything else returns
  // false and changes nothing.
  if (!image.hasTextures() || picture.width != image.pictureW || picture.height != image.pictureH) {
    return false;
  }
  TileLayout layout;
  layout.across = image.tilesAcross;
  layout.down = image.tilesDown;
  // With several tiles the stored tile texture size is the edge. With one tile only min(edge,
  // width) counts in fillTiles, so the picture size gives the same tile.
  layout.edgeX = image.tilesAcross > 1 ? image.texW : image.pictureW;
  layout.edgeY = image.tilesDown > 1 ? image.texH : image.pictureH;
  layout.sizes = image.tileTextureSizes;
  // No second level is written, so a mipmapped image keeps its earlier half-size level.
  return fillTiles(image.tiles, layout, picture, false);
}

void layoutQuads(SpriteImage& image) {
  const int32_t count = image.tileCount();
  // One quad per tile, zeroed first; with no tiles or no texture size they stay zeroed.
  image.quads.assign(static_cast<size_t>(std::max(count, 0)), SpriteQuad{});
  if (count <= 0 || image.texW <= 0 || image.texH <= 0) return;
  const int32_t columns = cellColumns(image.cells), rows = cellRows(image.cells);
  // Cells run down each column first: with 4 rows, cell 5 is column 1, row 1. Cells out of range
  // clamp to the first or last cell.
  const int32_t cell = std::clamp(image.cell, 0, columns * rows - 1);
  const float cellX0 = static_cast<float>(cell / rows * image.cellW);
  const float cellY0 = static_cast<float>(cell % rows * image.cellH);
  // cx and cy count half cells: 0 is the cell's left or top edge, 1 its centre and 2 its right or
  // bottom edge.
  const float anchorX = cellX0 + static_cast<float>(image.cx) * image.cellW / 2.0f;
  const float anchorY = cellY0 + static_cast<float>(image.cy) * image.cellH / 2.0f;
  // Positions are in units of half the texture size: with texW 256, a pixel 128 to the right of
  // the anchor gets x = 1.
  const float unitX = image.texW / 2.0f, unitY = image.texH / 2.0f;
  const int32_t edgeX = image.tilesAcross > 1 ? image.texW : image.pictureW;
  const int32_t edgeY = image.tilesDown > 1 ? image.texH : image.pictureH;
  // Mask coordinates are used only when there is one mask size per tile, which tileMaskImage
  // leaves after a successful fill.
  const bool masked = image.maskTextureSizes.size() == static_cast<size_t>(count);
  const uint32_t diffuse = (static_cast<uint32_t>(image.alpha & 0xFF) << 24) | 0xFFFFFFu;
  for (int32_t j = 0; j < image.tilesDown; ++j) {
    for (int32_t i = 0; i < image.tilesAcross; ++i) {
      const size_t index = static_cast<size_t>(j * image.tilesAcross + i);
      const float tileX0 = static_cast<float>(i * edgeX), tileY0 = static_cast<float>(j * edgeY);
      // The part of this tile inside the shown cell.
      const float x0 = std::max(tileX0, cellX0);
      const float y0 = std::max(tileY0, cellY0);
      float x1 = std::min(tileX0 + static_cast<float>(std::min(edgeX, image.pictureW - i * edgeX)),
                          cellX0 + image.cellW);
      float y1 = std::min(tileY0 + static_cast<float>(std::min(edgeY, image.pictureH - j * edgeY)),
                          cellY0 + image.cellH);
      // A tile outside the shown cell collapses to a zero-area quad instead of being removed, so
      // the quad count stays equal to the tile count.
      x1 = std::max(x1, x0);
      y1 = std::max(y1, y0);
      const auto [tw, th] = image.tileTextureSizes[index];
      float mw = static_cast<float>(tw), mh = static_cast<float>(th);
      if (masked) {
        mw = static_cast<float>(image.maskTextureSizes[index][0]);
        mh = static_cast<float>(image.maskTextureSizes[index][1]);
      }
      SpriteQuad& quad = image.quads[index];
      const float xs[2] = {x0, x1}, ys[2] = {y0, y1};
      // Strip order: top-left, bottom-left, top-right, bottom-right.
      constexpr int kCorner[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
      for (int k = 0; k < 4; ++k) {
        const float px = xs[kCorner[k][0]], py = ys[kCorner[k][1]];
        SpriteVertex& v = quad[static_cast<size_t>(k)];
        v.x = (px - anchorX) / unitX;
        // y is negated so that picture rows going down give decreasing vertex y.
        v.y = -(py - anchorY) / unitY;
        v.z = 0;
        v.diffuse = diffuse;
        // Texture coordinates are divided by the tile's texture size, and the quad ends where the
        // picture ends, so the padding beyond the picture is never reached.
        v.u0 = (px - tileX0) / static_cast<float>(tw);
        v.v0 = (py - tileY0) / static_cast<float>(th);
        if (masked) {
          v.u1 = (px - cellX0 - tileX0) / mw;
          v.v1 = (py - cellY0 - tileY0) / mh;
        } else {
          v.u1 = v.u0;
          v.v1 = v.v0;
        }
      }
    }
  }
  // Marks the image so that placeSprite rebuilds its matrices.
  image.dirty = true;
}

bool tileMaskImage(SpriteImage& image, const ImageRecord& mask) {
  const int32_t count = image.tileCount();
  if (count <= 0) return false;
  // The mask covers one cell; it is cut into the picture's tile grid from the cell's corner.
  const int32_t edgeX = image.tilesAcross > 1 ? image.texW : mask.width;
  const int32_t edgeY = image.tilesDown > 1 ? image.texH : mask.height;
  TileLayout layout;
  layout.across = image.tilesAcross;
  layout.down = image.tilesDown;
  layout.edgeX = edgeX;
  layout.edgeY = edgeY;
  const bool pow2 = renderer().texturePow2 != 0;
  for (int32_t j = 0; j < layout.down; ++j) {
    for (int32_t i = 0; i < layout.across; ++i) {
      // Each mask tile is sized to the part of the mask it covers, at least 1 pixel, then rounded
      // to a power of two or to an even size according to the renderer's flag.
      const int32_t w = std::max(std::min(edgeX, mask.width - i * edgeX), 1);
      const int32_t h = std::max(std::min(edgeY, mask.height - j * edgeY), 1);
      layout.sizes.push_back(pow2 ? std::array<int32_t, 2>{powerOfTwo(w), powerOfTwo(h)}
                                  : std::array<int32_t, 2>{roundUpEven(w), roundUpEven(h)});
    }
  }
  // The previous mask textures and the written mask are dropped before the new fill, so a failure
  // leaves no mask at all.
  image.maskTiles.clear();
  image.writtenMask.reset();
  if (!fillTiles(image.maskTiles, layout, mask, false)) {
    image.maskTiles.clear();
    image.maskTextureSizes.clear();
    // With the mask sizes cleared, the quads are laid out again without mask coordinates.
    layoutQuads(image);
    return false;
  }
  image.maskTextureSizes = layout.sizes;
  layoutQuads(image);
  return true;
}

void releaseTextures(SpriteImage& image) {
  // Drops every texture and the drawing surface but keeps the pixels, so the image can be tiled
  // again from the picture it holds.
  image.tiles.clear();
  image.maskTiles.clear();
  image.writtenMask.reset();
  image.target.surface.reset();
  image.target.texture.reset();
}

void clearSpriteTable() {
  for (int32_t s = 0; s < kSpriteCount; ++s) destroyImages(s);
  // The registered step lists survive the reset, so hooks installed once keep running after the
  // table is cleared.
  auto commitSteps = std::move(g_table.commitSteps);
  auto deleteSteps = std::move(g_table.deleteSteps);
  auto moveSteps = std::move(g_table.moveSteps);
  g_table = SpriteTable{};
  g_table.commitSteps = std::move(commitSteps);
  g_table.deleteSteps = std::move(deleteSteps);
  g_table.moveSteps = std::move(moveSteps);
}

}  // namespace tsumugi
