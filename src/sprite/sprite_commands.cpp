/*
 * Implements the sprite script commands: loading pictures, standing pictures, render-target
 * surfaces and masks into a sprite's back image; setting drawing properties; reordering, grouping
 * and deleting; and reading values back. A load builds the picture through the image cache (parts,
 * difference pictures, cut), hands it to placePicture and sets the slot state flags that
 * commitSprite and the scene act on later. Standing-picture switches with a delay or a fade are
 * queued per sprite in g_switches and advanced each frame by updateImageSwitches through the hook
 * that installSprites installs. Property commands edit the back image, and also the front one
 * while the sprite writes through.
 */
#include "sprite/sprite_commands.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "core/convert/convert.h"
#include "core/lang/interpreter.h"
#include "core/runtime/error.h"
#include "core/runtime/hooks.h"
#include "core/runtime/host_api.h"
#include "image/composite.h"
#include "image/geometry.h"
#include "persist/archive.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "render/renderer.h"
#include "sprite/image_cache.h"
#include "sprite/sprite_scene.h"
#include "sprite/sprite_table.h"

namespace tsumugi {

// [messages] ------------------------------------------------------------------------------------

const std::string& noImageMessage() {
  static const std::string m = TSU_SJIS(" 画像が読み込まれていません");
  return m;
}
const std::string& orderMessage() {
  static const std::string m = TSU_SJIS(" オーダーが正しく設定されてません");
  return m;
}

// The message is appended to the decimal sprite number, so every report reads "<number><message>".
void reportSprite(int32_t sprite, std::string_view message) {
  errorc(itos10(sprite) + std::string(message));
}

// The slot of a valid sprite number, or null after the report.
SpriteSlot* checkedSlot(int32_t sprite) {
  SpriteSlot* slot = slotAt(sprite);
  if (slot == nullptr) reportSprite(sprite, TSU_SJIS(" スプライト番号が不正です"));
  return slot;
}

// Any jump mode other than Off counts. Loads then build blank pictures instead of reading files,
// while the file name is still recorded.
bool fastForward() {
  return interp().jumpMode != JumpMode::Off;
}

double scaleFactor() {
  return displayScaleFactor();
}

ImagePtr blankPicture(int32_t width, int32_t height) {
  // The size is clamped to at least 1x1, and every pixel is set to 0; the result is null when
  // createImage fails.
  ImagePtr picture(createImage(std::max(width, 1), std::max(height, 1), 32));
  if (picture) std::fill_n(picture->pixels, picture->pixelCount, 0u);
  return picture;
}

namespace {

// The file fields of a slot (`file`, `maskFile`) hold 128 bytes with their NUL: a longer name is
// cut at a character.
constexpr size_t kFileFieldSize = 128;

// The image a getter or sp_mask reads: the back image while a first image is pending, else the
// front image. A first standing picture waits with write-through instead: until its commit there
// is no front image, and the back image is read.
SpriteImage* currentImage(int32_t sprite) {
  // slotAt is dereferenced unchecked, so callers pass only numbers that checkedSlot has accepted.
  const SpriteSlot& slot = *slotAt(sprite);
  SpriteImage* front = frontImage(sprite);
  return (slot.state & kStateFirstImage) || front == nullptr ? backImage(sprite) : front;
}

// Deletes a sprite at once (a `dying` sprite that is loaded again starts afresh).
void deleteNow(int32_t sprite) {
  // Assigned rather than or-ed, so every other state bit is dropped before the commit.
  slotAt(sprite)->state = kStateDelete;
  commitSprite(sprite);
}

// [loading] -------------------------------------------------------------------------------------

// The folder part of a path, with its separator ("" for a bare name).
std::string folderOf(std::string_view path) {
  // A Shift JIS lead byte skips the byte after it, so a trail byte equal to '\\' is not taken as a
  // separator. "bg\\a.png" gives "bg\\".
  size_t end = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    if (isSjisLead(path[i])) {
      ++i;
    } else if (path[i] == '/' || path[i] == '\\') {
      end = i + 1;
    }
  }
  return std::string(path.substr(0, end));
}

std::vector<std::string> splitParts(std::string_view argument) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= argument.size(); ++i) {
    if (i == argument.size() || argument[i] == '?') {
      parts.emplace_back(argument.substr(start, i - start));
      start = i + 1;
    } else if (isSjisLead(argument[i])) {
      ++i;
    }
  }
  return parts;
}

bool partExists(const std::string& path) {
  // The archive index is keyed by the crc64 of the path; otherwise a loose regular file is
  // required.
  return (archivesPresent() && archiveIndex().find(crc64(path)) != nullptr) || fs::isFile(path);
}

ImagePtr loadThroughCache(const std::string& name, uint32_t flags, int32_t* resolution) {
  // The kSpriteNoCache flag only stops the cache from keeping new pictures. The high-resolution
  // variant is always considered.
  return ImagePtr(loadCachedImage(name, resolution, (flags & kSpriteNoCache) == 0, true));
}

// Draws `part` onto *base with the part's own composite mode at its offsets.
void compositeOnto(ImagePtr& base, const ImageRecord& part) {
  ImageRecord* holder = base.release();
  // compositeImage takes the record by pointer to pointer, so ownership is lent as a raw pointer
  // and taken back from whatever the pointer holds afterwards. Only the low 16 bits of each offset
  // are passed.
  compositeImage(&holder, &part, part.mode, part.offsetX & 0xFFFF, part.offsetY & 0xFFFF, 0);
  base.reset(holder);
}

// Steps 1 to 4 of loading a picture: the "?" parts with difference pictures, then the cut.
ImagePtr loadPicture(std::string_view argument, uint32_t flags, const SpriteSlot& slot,
                     int32_t* resolution) {
  const std::vector<std::string> parts = splitParts(argument);
  // Only this first part's resolution reaches the caller; the later loads write to local values.
  ImagePtr picture = loadThroughCache(parts[0], flags, resolution);
  if (!picture) return picture;
  const std::string folder = folderOf(parts[0]);
  // A picture that names another one is composited onto that base. The base is parts[1] when
  // given, else the stored name, and it is read from parts[0]'s folder. If the base fails, the
  // whole load fails. parts[1] matters only here; the loop below starts at 2.
  if (picture->name[0] != '\0') {
    const std::string baseName =
        parts.size() > 1 ? parts[1]
                         : std::string(picture->name, strnlen(picture->name, sizeof picture->name));
    int32_t baseResolution = 0;
    ImagePtr base = loadThroughCache(folder + baseName, flags, &baseResolution);
    if (!base) return base;
    compositeOnto(base, *picture);
    picture = std::move(base);
  }
  for (size_t i = 2; i < parts.size(); ++i) {
    const std::string path = folder + parts[i];
    // The first missing part ends the list without a load attempt or a report.
    if (!partExists(path)) break;
    int32_t partResolution = 0;
    ImagePtr part = loadThroughCache(path, flags, &partResolution);
    if (!part) break;
    compositeOnto(picture, *part);
  }
  // A cut applies only when its width and height are both nonzero. For a high-resolution picture
  // with a scale factor of 1.5, the cut 10,20,100,50 becomes 15,30,150,75. An x of -1 is kept
  // unscaled and then centres the cut: a picture 400 wide with w 150 gives x 125.
  if (slot.cutW != 0 && slot.cutH != 0) {
    int32_t x = slot.cutX, y = slot.cutY, w = slot.cutW, h = slot.cutH;
    const double s = scaleFactor();
    if (*resolution == 2 && s > 1) {
      x = x == -1 ? -1 : static_cast<int32_t>(std::lround(x * s));
      y = static_cast<int32_t>(std::lround(y * s));
      w = static_cast<int32_t>(std::lround(w * s));
      h = static_cast<int32_t>(std::lround(h * s));
    }
    if (x == -1) x = (picture->width - w) / 2;
    ImageRecord* holder = picture.release();
    clippingImage2(&holder, x, y, w, h);
    picture.reset(holder);
  }
  return picture;
}

// A new sprite image with the defaults: centred on the screen, joining group 0.
std::unique_ptr<SpriteImage> newSpriteImage() {
  auto image = std::make_unique<SpriteImage>();
  const ScreenGeometry& g = renderer().geometry;
  image->x = static_cast<float>(g.gameWidth / 2);
  image->y = static_cast<float>(g.gameHeight / 2);
  return image;
}

// The image whose `group` names the group the sprite is in.
SpriteImage* groupImage(int32_t sprite) {
  // Prefers the front image, while currentImage prefers the back image during a pending first
  // image.
  SpriteImage* image = frontImage(sprite);
  return image != nullptr ? image : backImage(sprite);
}

// Step 5 of loading: the back image that receives a picture, with the current image's drawing
// properties when the sprite had one. `hadImage` tells which.
SpriteImage& receivingImage(int32_t sprite, uint32_t flags, bool* hadImage) {
  std::unique_ptr<SpriteImage>& back = backHolder(sprite);
  SpriteImage* current = groupImage(sprite);
  *hadImage = current != nullptr;
  // The back image is created on demand. Properties are copied only from a different object,
  // because a back image that is itself the current one already holds them.
  if (!back) back = newSpriteImage();
  if (current != nullptr && current != back.get()) back->copyPropertiesFrom(*current);
  back->flags = flags;
  return *back;
}

void placeLoaded(int32_t sprite, bool hadImage) {
  SpriteSlot& slot = *slotAt(sprite);
  // A first image joins group 0. Either branch assigns the state, clearing bits such as
  // kStateDelete.
  if (!hadImage) {
    joinGroup(sprite, 0);
    slot.state = kStateFirstImage;
  } else {
    slot.state = kStateFirstImage | kStateReplaced;
  }
}

// `sp`, `sp_cut` and their reload.
void loadSprite(int32_t sprite, std::string_view file, uint32_t flags, int32_t cells) {
  SpriteSlot* slot = slotAt(sprite);
  // A dying sprite is deleted before the load, so no earlier state carries over.
  if (slot->dying) deleteNow(sprite);
  int32_t resolution = 1;
  ImagePtr picture =
      fastForward() ? blankPicture(1, 1) : loadPicture(file, flags, *slot, &resolution);
  if (!picture) return;
  if (!placePicture(sprite, std::move(picture), flags, cells, resolution)) return;
  // Slot fields change only after a successful placement. fontSize 0 is one of the conditions
  // under which sp_reload reloads a picture.
  slot->file = std::string(sjis::cutToBufferSize(file, kFileFieldSize));
  slot->source = SpriteSource::Picture;
  slot->fontSize = 0;
}

}  // namespace

bool placePicture(int32_t sprite, ImagePtr picture, uint32_t flags, int32_t cells,
                  int32_t resolution) {
  // Returns false without touching the slot state.
  bool hadImage = false;
  SpriteImage& image = receivingImage(sprite, flags, &hadImage);
  image.resolution = resolution;
  if (!tileSpriteImage(image, std::move(picture), cells)) {
    // A back image made just for this load is discarded, so a sprite without an image stays
    // without one; a sprite that had an image keeps its back image.
    if (!hadImage) backHolder(sprite).reset();
    return false;
  }
  placeLoaded(sprite, hadImage);
  return true;
}

namespace {

// [image switches] ------------------------------------------------------------------------------

struct SwitchSegment {
  // One queued or running standing-picture switch. Before loading, `start` is the time at which to
  // load it; once loaded, it is the time its fade began. Both are timeGetTime values, and `fade`
  // is compared against elapsed milliseconds.
  std::string file;
  uint32_t flags = 0;
  int32_t width = 0, height = 0;
  int32_t fade = 0;
  uint32_t start = 0;
  bool loaded = false;  // the picture is in the back image and cross-fading
  // The software cross-fade's mixed picture, made at its first frame and kept for the fade.
  ImagePtr mixed = nullptr;
};
// Ordered per sprite: only the front segment of a queue is acted on.
std::map<int32_t, std::deque<SwitchSegment>> g_switches;

// `sp_st` without its delay: false when nothing was loaded.
bool loadStanding(int32_t sprite, std::string_view file, uint32_t flags, int32_t width,
                  int32_t height, int32_t fade);

void endCrossFade(int32_t sprite) {
  SpriteSlot& slot = *slotAt(sprite);
  // Toggling the index makes the former back image the front. The 0xF0 bits of the state are
  // cleared, and the old image's textures and pixels are freed.
  slot.front ^= 1;
  slot.fading = 0;
  slot.state &= ~0xF0;
  if (SpriteImage* old = backImage(sprite)) {
    releaseTextures(*old);
    old->pixels.reset();
  }
  if (SpriteImage* shown = frontImage(sprite)) shown->dirty = true;
}

// Without pixel shaders the fade is drawn in software into the front image's textures, through
// `mixed` (made again when the front picture's size differs from it; every pixel is rewritten).
void softCrossFade(int32_t sprite, ImagePtr& mixed) {
  SpriteImage* front = frontImage(sprite);
  SpriteImage* back = backImage(sprite);
  // Missing images or pixel counts that differ end the fade at once.
  if (front == nullptr || back == nullptr || !front->pixels || !back->pixels ||
      front->pixels->pixelCount != back->pixels->pixelCount) {
    endCrossFade(sprite);
    return;
  }
  if (!mixed || mixed->width != front->pixels->width || mixed->height != front->pixels->height) {
    mixed.reset(createImage(front->pixels->width, front->pixels->height, 32));
  }
  // When the allocation fails, this frame's mix is skipped and the fade goes on.
  if (!mixed) return;
  crossFadeImage(mixed.get(), front->pixels->pixels, back->pixels->pixels,
                 (slotAt(sprite)->fading + 1) / 2 * 2);
  refillTextures(*front, *mixed);
}

}  // namespace

// Advances every queue once per call and returns whether any remain. A due unloaded segment is
// loaded without a fade; if it has a fade and the load succeeds, it is put back at the front as
// loaded with start = now. A loaded segment whose fade has elapsed ends the cross-fade, and the
// next segment is looked at in the same call.
bool updateImageSwitches(uint32_t now) {
  for (auto it = g_switches.begin(); it != g_switches.end();) {
    const int32_t sprite = it->first;
    std::deque<SwitchSegment>& queue = it->second;
    SpriteSlot& slot = *slotAt(sprite);
    while (!queue.empty()) {
      SwitchSegment& segment = queue.front();
      if (!segment.loaded) {
        // The difference is compared as signed so that timer wraparound still counts as due: start
        // 0xFFFFFFF0 with now 0x10 gives +0x20.
        if (static_cast<int32_t>(now - segment.start) < 0) break;
        // A delayed switch whose time has come: load it now, cross-fading when it has a fade.
        SwitchSegment s = std::move(segment);
        queue.pop_front();
        // The fade is passed as 0 so that loadStanding queues nothing itself. A failed load simply
        // drops the segment.
        if (loadStanding(sprite, s.file, s.flags, s.width, s.height, 0) && s.fade != 0) {
          slot.state = kStateWriteThrough;
          slot.fading = 1;
          s.start = now;
          s.loaded = true;
          queue.push_front(std::move(s));
        }
        continue;
      }
      const uint32_t elapsed = now - segment.start;
      if (elapsed >= static_cast<uint32_t>(segment.fade)) {
        endCrossFade(sprite);
        queue.pop_front();
        continue;
      }
      // Example: fade 500 and elapsed 250 give 128, made odd as 129. The value is clamped to
      // 1..255, and the low bit is always set while fading.
      slot.fading =
          std::clamp(static_cast<int32_t>(uint64_t{elapsed} * 256 / segment.fade), 1, 255) | 1;
      // With pixel shaders, only slot.fading changes here; the software mix runs only below
      // version 2.
      if (renderer().pixelShaderMajor < 2) softCrossFade(sprite, segment.mixed);
      // Only one segment per sprite advances per call.
      break;
    }
    it = queue.empty() ? g_switches.erase(it) : std::next(it);
  }
  return !g_switches.empty();
}

namespace {

// Places the picture bottom-centred on a canvas of the given logical size, scaled by the display
// factor for high-resolution pictures. A canvas of 800x600 with a 300x500 picture gives offsets
// 250,100, which are recorded on the canvas. Fast-forward uses a blank canvas of the logical size
// at resolution 1.
bool loadStanding(int32_t sprite, std::string_view file, uint32_t flags, int32_t width,
                  int32_t height, int32_t fade) {
  SpriteSlot& slot = *slotAt(sprite);
  int32_t resolution = 1;
  ImagePtr canvas;
  if (fastForward()) {
    canvas = blankPicture(width, height);
  } else {
    ImagePtr picture = loadPicture(file, flags, slot, &resolution);
    if (!picture) return false;
    int32_t cw = width, ch = height;
    if (resolution == 2) {
      cw = static_cast<int32_t>(std::lround(cw * scaleFactor()));
      ch = static_cast<int32_t>(std::lround(ch * scaleFactor()));
    }
    canvas = blankPicture(cw, ch);
    // blankPicture never returns a size below 1x1, so the size test catches a zero or negative
    // request on its own.
    if (!canvas || cw <= 0 || ch <= 0) {
      errorc(std::string(file) + " loadImage3\n" + itos10(width) + "," + itos10(height) +
             TSU_SJIS(" メモリを確保出来ませんでした"));
      return false;
    }
    const int32_t x = (cw - picture->width) / 2, y = ch - picture->height;
    ImageRecord* holder = canvas.release();
    compositeImage(&holder, picture.get(), 0, x, y, 0);
    canvas.reset(holder);
    canvas->offsetX = x;
    canvas->offsetY = y;
  }
  // An existing image must match the new canvas size unless a delete is pending; the two messages
  // tell whether a fade is running.
  const SpriteImage* current = groupImage(sprite);
  if (current != nullptr && !(slot.state & kStateDelete) &&
      (current->cellW != canvas->width || current->cellH != canvas->height)) {
    reportSprite(sprite, slot.fading != 0 ? TSU_SJIS(" 切り替え前の画像サイズと違います１")
                                          : TSU_SJIS(" 切り替え前の画像サイズと違います２"));
    return false;
  }
  const bool hadImage = current != nullptr;
  if (!placePicture(sprite, std::move(canvas), flags, 0, resolution)) return false;
  slot.file = std::string(sjis::cutToBufferSize(file, kFileFieldSize));
  slot.source = SpriteSource::Standing;
  slot.fontSize = 0;
  // Both images keep the logical size, not the scaled canvas size; sp_giwh and sp_reload read it
  // back.
  for (SpriteImage* each : {frontImage(sprite), backImage(sprite)}) {
    if (each != nullptr) {
      each->width = width;
      each->height = height;
    }
  }
  if (fade != 0) {
    slot.state = kStateWriteThrough;
    slot.fading = 1;
    g_switches[sprite].push_back(SwitchSegment{.file = std::string(file),
                                               .flags = flags,
                                               .width = width,
                                               .height = height,
                                               .fade = fade,
                                               .start = timeGetTime(),
                                               .loaded = true});
  } else {
    // This overrides the state that placeLoaded set: a first standing picture writes through,
    // while a replacement gets only kStateFirstImage.
    slot.state = hadImage ? kStateFirstImage : kStateWriteThrough;
  }
  return true;
}

// [property helpers] ----------------------------------------------------------------------------

// Runs `change` on the back image (and the front image too while the sprite writes through) and
// marks the sprite changed. False after " 画像が読み込まれていません".
template <class Change>
bool changeImages(int32_t sprite, Change change) {
  // The slot is checked first, so an invalid number reports only the number message.
  SpriteSlot* slot = checkedSlot(sprite);
  if (slot == nullptr) return false;
  SpriteImage* back = backImage(sprite);
  if (back == nullptr) {
    reportSprite(sprite, noImageMessage());
    return false;
  }
  change(*back);
  back->dirty = true;
  if (slot->state & kStateWriteThrough) {
    if (SpriteImage* front = frontImage(sprite)) {
      change(*front);
      front->dirty = true;
    }
  }
  // The bit is or-ed in, so pending load or delete bits stay set.
  slot->state |= kStateProperties;
  return true;
}

// Moves a member to a new key or a new group; false after the order message.
bool rekey(int32_t sprite, int32_t order, int32_t group) {
  SpriteImage* image = groupImage(sprite);
  if (image == nullptr) {
    reportSprite(sprite, noImageMessage());
    return false;
  }
  // The sprite must be a member of the group its image records; that group is left before the new
  // order is set.
  if (!isGroupMember(sprite, image->group)) {
    reportSprite(sprite, orderMessage());
    return false;
  }
  leaveGroup(sprite, image->group);
  slotAt(sprite)->order = order;
  for (SpriteImage* each : {frontImage(sprite), backImage(sprite)}) {
    if (each != nullptr) {
      each->group = group;
      each->dirty = true;
    }
  }
  // The sprite joins the new group after its order is set, even when the group did not change.
  joinGroup(sprite, group);
  return true;
}

// [commands: loading] ---------------------------------------------------------------------------

void spCommand(HostApi& api) {
  const int32_t sprite = api.argInt(1);
  SpriteSlot* slot = checkedSlot(sprite);
  if (slot == nullptr) return;
  // The cut is cleared so that an earlier sp_cut does not apply; arguments 2 to 4 are the file,
  // the flags and the cell count.
  slot->cutX = slot->cutY = slot->cutW = slot->cutH = 0;
  loadSprite(sprite, api.argStringLen(2), api.argUInt(3), api.argInt(4));
}

void spCutCommand(HostApi& api) {
  const int32_t sprite = api.argInt(1);
  SpriteSlot* slot = checkedSlot(sprite);
  if (slot == nullptr) return;
  // The cut is stored on the slot, so sp_reload, which goes through loadSprite, applies it again.
  slot->cutX = api.argInt(5);
  slot->cutY = api.argInt(6);
  slot->cutW = api.argInt(7);
  slot->cutH = api.argInt(8);
  loadSprite(sprite, api.argStringLen(2), api.argUInt(3), api.argInt(4));
}

void spStCommand(HostApi& api) {
  const int32_t sprite = api.argInt(1);
  SpriteSlot* slot = checkedSlot(sprite);
  if (slot == nullptr) return;
  // A dying sprite is deleted and its mask file cleared at once, even when the load itself is
  // delayed.
  if (slot->dying) deleteNow(sprite);
  slot->maskFile.clear();
  const std::string file(api.argStringLen(2));
  const uint32_t flags = api.argUInt(3);
  const int32_t width = api.argInt(4), height = api.argInt(5);
  const int32_t fade = api.argInt(6), delay = api.argInt(7);
  // A delay queues an unloaded segment that starts at now + delay and keeps its fade. Fast-forward
  // ignores the delay and loads at once without a fade.
  if (delay != 0 && !fastForward()) {
    g_switches[sprite].push_back(SwitchSegment{.file = file,
                                               .flags = flags,
                                               .width = width,
                                               .height = height,
                                               .fade = fade,
                                               .start = timeGetTime() + delay});
    return;
  }
  loadStanding(sprite, file, flags, width, height, fastForward() ? 0 : fade);
}

void spgCommand(HostApi& api) {
  const int32_t sprite = api.argInt(1);
  SpriteSlot* slot = checkedSlot(sprite);
  if (slot == nullptr) return;
  if (slot->dying) deleteNow(sprite);
  const int32_t width = api.argInt(2), height = api.argInt(3);
  const uint32_t flags = api.argUInt(4);
  int32_t w = width, h = height, resolution = 1;
  const double s = scaleFactor();
  // Flag 0x08 scales the size by the display factor with resolution 0: 400x300 at 1.5 gives
  // 600x450. kSpriteNoCache with a factor above 1 scales by hiresFactor with resolution 2.
  // Otherwise the logical size is used at resolution 1.
  if (flags & 0x08) {
    w = static_cast<int32_t>(std::lround(w * s));
    h = static_cast<int32_t>(std::lround(h * s));
    resolution = 0;
  } else if ((flags & kSpriteNoCache) && s > 1) {
    const double k = renderer().geometry.hiresFactor;
    w = static_cast<int32_t>(std::lround(w * k));
    h = static_cast<int32_t>(std::lround(h * k));
    resolution = 2;
  }
  bool hadImage = false;
  SpriteImage& image = receivingImage(sprite, flags, &hadImage);
  releaseTextures(image);
  // Pixel data is dropped; the render target texture becomes the one tile.
  image.pixels.reset();
  if (!createRenderTargetTexture(image.target, w, h)) {
    if (!hadImage) backHolder(sprite).reset();
    return;
  }
  image.surface = true;
  image.tiles.assign(1, image.target.texture);
  image.tilesAcross = image.tilesDown = 1;
  image.texW = w;
  image.texH = h;
  image.tileTextureSizes.assign(1, {w, h});
  image.maskTextureSizes.clear();
  image.cells = 0;
  image.cellW = w;
  image.cellH = h;
  image.pictureW = w;
  image.pictureH = h;
  image.resolution = resolution;
  layoutQuads(image);
  // width and height stay the logical size given, whatever size the texture has.
  image.width = width;
  image.height = height;
  image.offsetX = image.offsetY = 0;
  placeLoaded(sprite, hadImage);
  // The empty file name and the Surface source make sp_reload leave the sprite alone.
  slot->file.clear();
  slot->source = SpriteSource::Surface;
  slot->fontSize = 0;
}

void spMaskCommand(HostApi& api) {
  const int32_t sprite = api.argInt(1);
  SpriteSlot* slot = checkedSlot(sprite);
  if (slot == nullptr) return;
  SpriteImage* image = currentImage(sprite);
  if (image == nullptr) {
    reportSprite(sprite, noImageMessage());
    return;
  }
  // Backslashes become slashes before the name is recorded and loaded.
  const std::string file = fs::forwardSlashes(api.argStringLen(2));
  const int32_t offsetX = api.argInt(6), offsetY = api.argInt(7);
  // The name and offsets are recorded before loading, so they stay set even when the load fails.
  slot->maskFile = std::string(sjis::cutToBufferSize(file, kFileFieldSize));
  slot->maskOffsetX = offsetX;
  slot->maskOffsetY = offsetY;
  const bool highResolution = image->resolution == 2;
  int32_t resolution = 1;
  // The high-resolution variant is sought only for a high-resolution image.
  ImagePtr mask(loadCachedImage(file, &resolution, true, highResolution));
  if (!mask) return;
  const double k = renderer().geometry.hiresFactor;
  // A mask without its own variant is enlarged by hiresFactor with nearest-neighbour sampling.
  // With k = 2, a 100x50 mask becomes 200x100, and pixel (5,3) comes from (2,1); indices are
  // clamped to the last row and column.
  if (highResolution && resolution != 2 && k > 0 && k != 1) {
    const int32_t w = static_cast<int32_t>(std::lround(mask->width * k));
    const int32_t h = static_cast<int32_t>(std::lround(mask->height * k));
    ImagePtr larger(createImage(std::max(w, 1), std::max(h, 1), mask->bits));
    if (larger) {
      for (int32_t y = 0; y < larger->height; ++y) {
        const int32_t sy = std::min(static_cast<int32_t>(y / k), mask->height - 1);
        for (int32_t x = 0; x < larger->width; ++x) {
          const int32_t sx = std::min(static_cast<int32_t>(x / k), mask->width - 1);
          larger->pixels[y * larger->width + x] = mask->pixels[sy * mask->width + sx];
        }
      }
      mask = std::move(larger);
    }
  }
  // A mask whose size differs from the cell, or that has offsets, is drawn centred plus the
  // offsets onto a blank canvas of the cell size. A cell of 200x100 with a 100x50 mask and offset
  // 10,0 draws it at 60,25.
  if (mask->width != image->cellW || mask->height != image->cellH || offsetX != 0 || offsetY != 0) {
    ImagePtr canvas = blankPicture(image->cellW, image->cellH);
    if (!canvas) return;
    ImageRecord* holder = canvas.release();
    compositeImage(&holder, mask.get(), 0, (image->cellW - mask->width) / 2 + offsetX,
                   (image->cellH - mask->height) / 2 + offsetY, 0);
    canvas.reset(holder);
    mask = std::move(canvas);
  }
  if (!tileMaskImage(*image, *mask)) {
    errord("loadTexture2 " + file, 0);
    return;
  }
  image->maskInvert = api.argInt(3);
  image->maskProgress = api.argInt(4);
  // Argument 5 minus one, at least 1: 1 gives 1 and 4 gives 3.
  image->maskSoftness = std::max(api.argInt(5) - 1, 1);
  image->dirty = true;
  // The other buffer shows the same mask once the change is committed.
  slot->state |= kStateProperties;
  // The other buffer receives the mask settings and quads so that both show the same mask once the
  // change is committed.
  if (SpriteImage* back = backImage(sprite); back != nullptr && back != image) {
    back->maskInvert = image->maskInvert;
    back->maskProgress = image->maskProgress;
    back->maskSoftness = image->maskSoftness;
    back->maskTextureSizes = image->maskTextureSizes;
    back->quads = image->quads;
  }
}

void spReloadCommand(HostApi& api) {
  const int32_t sprite = api.argInt(1);
  SpriteSlot* slot = checkedSlot(sprite);
  if (slot == nullptr) return;
  SpriteImage* front = frontImage(sprite);
  // Reloads only a sprite with a front image that is neither dying nor pending deletion.
  if (front == nullptr || slot->dying || (slot->state & kStateDelete)) return;
  // Copied first, because both loaders take a view and assign slot->file from it; a view into the
  // field itself would alias what is being replaced.
  const std::string file = slot->file;
  // Pictures reload with the front image's flags and cells and the slot's cut, and standing
  // pictures with no fade; any other source does nothing.
  if (slot->source == SpriteSource::Picture && slot->fontSize == 0) {
    loadSprite(sprite, file, front->flags, front->cells);
  } else if (slot->source == SpriteSource::Standing) {
    loadStanding(sprite, file, front->flags, front->width, front->height, 0);
  }
}

// [commands: properties] ------------------------------------------------------------------------

// The registered steps that follow a sprite moved by a position command.
void runMoveSteps(int32_t sprite) {
  // Runs only after changeImages succeeded, so a rejected sprite triggers no steps.
  for (const auto& step : spriteTable().moveSteps) step(sprite);
}

void spXCommand(HostApi& api) {
  const int32_t sprite = api.argInt(1);
  const float v = api.argFloat(2);
  if (changeImages(sprite, [&](SpriteImage& i) { i.x = v; })) runMoveSteps(sprite);
}
void spYCommand(HostApi& api) {
  const int32_t sprite = api.argInt(1);
  const float v = api.argFloat(2);
  if (changeImages(sprite, [&](SpriteImage& i) { i.y = v; })) runMoveSteps(sprite);
}
void spXyCommand(HostApi& api) {
  const int32_t sprite = api.argInt(1);
  const float x = api.argFloat(2), y = api.argFloat(3);
  if (changeImages(sprite, [&](SpriteImage& i) {
        i.x = x;
        i.y = y;
      })) {
    runMoveSteps(sprite);
  }
}
void spACommand(HostApi& api) {
  const int32_t a = api.argInt(2);
  changeImages(api.argInt(1), [&](SpriteImage& i) { i.setAlpha(a); });
}
void spWCommand(HostApi& api) {
  // Percent to factor: 150 gives 1.5.
  const float v = static_cast<float>(api.argDouble(2) / 100.0);
  changeImages(api.argInt(1), [&](SpriteImage& i) { i.w = v; });
}
void spHCommand(HostApi& api) {
  const float v = static_cast<float>(api.argDouble(2) / 100.0);
  changeImages(api.argInt(1), [&](SpriteImage& i) { i.h = v; });
}
void spWhCommand(HostApi& api) {
  const float w = static_cast<float>(api.argDouble(2) / 100.0);
  const float h = static_cast<float>(api.argDouble(3) / 100.0);
  changeImages(api.argInt(1), [&](SpriteImage& i) {
    i.w = w;
    i.h = h;
  });
}
void spRxCommand(HostApi& api) {
  const float v = api.argFloat(2);
  changeImages(api.argInt(1), [&](SpriteImage& i) { i.rx = v; });
}
void spRyCommand(HostApi& api) {
  const float v = api.argFloat(2);
  changeImages(api.argInt(1), [&](SpriteImage& i) { i.ry = v; });
}
void spRzCommand(HostApi& api) {
  // Stored negated; sp_rxyz does the same for z.
  const float v = -api.argFloat(2);
  changeImages(api.argInt(1), [&](SpriteImage& i) { i.rz = v; });
}
void spRxyzCommand(HostApi& api) {
  const float x = api.argFloat(2), y = api.argFloat(3), z = -api.argFloat(4);
  changeImages(api.argInt(1), [&](SpriteImage& i) {
    i.rx = x;
    i.ry = y;
    i.rz = z;
  });
}
void spLCommand(HostApi& api) {
  const int32_t cell = api.argInt(2);
  changeImages(api.argInt(1), [&](SpriteImage& i) {
    // An image without cells ignores the cell number, yet it is still marked changed.
    if (i.cells == 0) return;
    i.cell = cell;
    layoutQuads(i);
  });
}
void spCCommand(HostApi& api) {
  const int32_t op = api.argInt(2);
  const uint32_t color = api.argUInt(3);
  changeImages(api.argInt(1), [&](SpriteImage& i) {
    i.colorOp = op;
    i.color = color;
  });
}
void spBCommand(HostApi& api) {
  const int32_t blend = api.argInt(2);
  changeImages(api.argInt(1), [&](SpriteImage& i) { i.blend = blend; });
}
void spCxyCommand(HostApi& api) {
  const int32_t cx = api.argInt(2), cy = api.argInt(3);
  changeImages(api.argInt(1), [&](SpriteImage& i) {
    i.cx = cx;
    i.cy = cy;
    // The quads depend on the centre, so they are laid out again.
    layoutQuads(i);
  });
}

void spOCommand(HostApi& api) {
  const int32_t sprite = api.argInt(1);
  if (checkedSlot(sprite) == nullptr) return;
  SpriteImage* image = groupImage(sprite);
  // Keeps the group and changes only the order; with no image, group 0 is passed and rekey reports
  // that no picture is loaded.
  rekey(sprite, api.argInt(2), image ? image->group : 0);
}

void spOxCommand(HostApi& api) {
  const int32_t first = api.argInt(1), last = api.argInt(2), order = api.argInt(3);
  // The range is clamped to valid numbers, so slotAt never fails here. Sprites without an image
  // are skipped, and the first failed rekey stops the rest.
  for (int32_t sprite = std::max(first, 0); sprite <= std::min(last, kSpriteCount - 1); ++sprite) {
    SpriteImage* image = groupImage(sprite);
    if (image == nullptr) continue;
    if (!rekey(sprite, order, image->group)) return;
  }
}

void spGCommand(HostApi& api) {
  const int32_t sprite = api.argInt(1), group = api.argInt(2);
  if (checkedSlot(sprite) == nullptr) return;
  // Group 0 is accepted without checks; any other group must be a valid sprite with an image that
  // would not form a cycle.
  if (group != 0) {
    if (slotAt(group) == nullptr) {
      reportSprite(group, TSU_SJIS(" スプライト番号が不正です"));
      return;
    }
    if (groupImage(group) == nullptr) {
      reportSprite(group, noImageMessage());
      return;
    }
    if (groupWouldCycle(sprite, group)) {
      reportSprite(sprite, TSU_SJIS(" グループの指定が不正です"));
      return;
    }
  }
  // The order is kept; only the group changes.
  rekey(sprite, slotAt(sprite)->order, group);
}

void markDeleted(int32_t sprite) {
  // Only a sprite with an image is marked; the deletion takes effect when the sprite is committed,
  // as in deleteNow.
  if (frontImage(sprite) != nullptr || backImage(sprite) != nullptr) {
    slotAt(sprite)->state |= kStateDelete;
  }
}

void spDCommand(HostApi& api) {
  const int32_t sprite = api.argInt(1);
  if (checkedSlot(sprite) != nullptr) markDeleted(sprite);
}

void spDxCommand(HostApi& api) {
  const int32_t first = api.argInt(1), last = api.argInt(2);
  for (int32_t sprite = std::max(first, 0); sprite <= std::min(last, kSpriteCount - 1); ++sprite) {
    markDeleted(sprite);
  }
}

void spRefCommand(HostApi& api) {
  const int32_t sprite = api.argInt(1);
  // Commits at once instead of waiting for the scene to do it.
  if (checkedSlot(sprite) != nullptr) commitSprite(sprite);
}

// [commands: getters] ---------------------------------------------------------------------------

// The image the getters read, or null after the report.
const SpriteImage* readImage(int32_t sprite) {
  if (checkedSlot(sprite) == nullptr) return nullptr;
  const SpriteImage* image = currentImage(sprite);
  if (image == nullptr) reportSprite(sprite, noImageMessage());
  return image;
}

void spExistCommand(HostApi& api) {
  const int32_t sprite = api.argInt(1);
  const SpriteSlot* slot = checkedSlot(sprite);
  if (slot == nullptr) return;
  int32_t result = 0;
  if (currentImage(sprite) != nullptr) {
    // 0 means no image, 1 an image that is pending deletion or dying, and 2 a live image.
    result = (slot->state & kStateDelete) || slot->dying ? 1 : 2;
  }
  api.returnInt(2, result);
}

void spGoCommand(HostApi& api) {
  const int32_t sprite = api.argInt(1);
  if (readImage(sprite)) api.returnInt(2, slotAt(sprite)->order);
}

void spGnCommand(HostApi& api) {
  const int32_t sprite = api.argInt(1);
  if (readImage(sprite)) api.returnString(2, slotAt(sprite)->file);
}

void spGixyCommand(HostApi& api) {
  if (const SpriteImage* i = readImage(api.argInt(1))) {
    api.returnInt(2, i->offsetX);
    api.returnInt(3, i->offsetY);
  }
}

void spGiwhCommand(HostApi& api) {
  if (const SpriteImage* i = readImage(api.argInt(1))) {
    api.returnInt(2, i->width);
    api.returnInt(3, i->height);
  }
}

void spGclCommand(HostApi& api) {
  if (const SpriteImage* i = readImage(api.argInt(1))) api.returnInt(2, i->cells);
}

void spGszCommand(HostApi& api) {
  const int32_t sprite = api.argInt(1);
  const SpriteImage* i = readImage(sprite);
  if (i == nullptr) return;
  int32_t w = i->cellW, h = i->cellH;
  const double s = scaleFactor();
  // In fast-forward the image is a blank placeholder, so the size comes from the cut or else from
  // the header of the first part's file; when that cannot be read, the placeholder's cell size is
  // returned.
  if (fastForward()) {
    const SpriteSlot& slot = *slotAt(sprite);
    if (slot.cutW != 0 && slot.cutH != 0) {
      w = slot.cutW;
      h = slot.cutH;
    } else {
      std::string data;
      int32_t fw = 0, fh = 0, bits = 0;
      const std::string name = splitParts(slot.file)[0];
      if (loadFileToString(name, data) &&
          loadHeader(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &fw, &fh, &bits)) {
        w = fw;
        h = fh;
      }
    }
  } else if (i->resolution == 2 && s > 0) {
    w = static_cast<int32_t>(std::lround(w / s));
    h = static_cast<int32_t>(std::lround(h / s));
  }
  api.returnInt(2, w);
  api.returnInt(3, h);
}

void spGxyCommand(HostApi& api) {
  const SpriteImage* i = readImage(api.argInt(1));
  if (i == nullptr) return;
  const int32_t ax = api.argInt(2), ay = api.argInt(3);
  const int32_t halfW = i->cellW / 2, halfH = i->cellH / 2;
  // Both formulas work in half-cell steps. With x 400, a cell 200 wide and cx 1, ax 0 gives 300
  // and ax 2 gives 500.
  api.returnInt(4, static_cast<int32_t>(i->x) - i->cx * halfW + ax * halfW);
  api.returnInt(5, static_cast<int32_t>(i->y) - i->cy * halfH + ay * halfH);
}

void spGaCommand(HostApi& api) {
  if (const SpriteImage* i = readImage(api.argInt(1))) api.returnInt(2, i->alpha);
}

void spGwhCommand(HostApi& api) {
  if (const SpriteImage* i = readImage(api.argInt(1))) {
    // Factor back to percent: 1.5 gives 150.
    api.returnInt(2, static_cast<int32_t>(std::lround(i->w * 100.0)));
    api.returnInt(3, static_cast<int32_t>(std::lround(i->h * 100.0)));
  }
}

void spGlCommand(HostApi& api) {
  if (const SpriteImage* i = readImage(api.argInt(1))) api.returnInt(2, i->cell);
}

// In the signatures, each '%' position is returned with returnInt and each '$' position with
// returnString, as the handlers do.
constexpr CommandEntry kSpriteCommands[] = {
    hostCommand("sp", "vsvv", spCommand),
    hostCommand("sp_cut", "vsvvvvvv", spCutCommand),
    hostCommand("sp_st", "vsvvvvv", spStCommand),
    hostCommand("spg", "vvvv", spgCommand),
    hostCommand("sp_mask", "vsvvvvv", spMaskCommand),
    hostCommand("sp_reload", "v", spReloadCommand),
    hostCommand("sp_x", "vv", spXCommand),
    hostCommand("sp_y", "vv", spYCommand),
    hostCommand("sp_xy", "vvv", spXyCommand),
    hostCommand("sp_a", "vv", spACommand),
    hostCommand("sp_w", "vv", spWCommand),
    hostCommand("sp_h", "vv", spHCommand),
    hostCommand("sp_wh", "vvv", spWhCommand),
    hostCommand("sp_rx", "vv", spRxCommand),
    hostCommand("sp_ry", "vv", spRyCommand),
    hostCommand("sp_rz", "vv", spRzCommand),
    hostCommand("sp_rxyz", "vvvv", spRxyzCommand),
    hostCommand("sp_l", "vv", spLCommand),
    hostCommand("sp_c", "vvv", spCCommand),
    hostCommand("sp_b", "vv", spBCommand),
    hostCommand("sp_cxy", "vvv", spCxyCommand),
    hostCommand("sp_o", "vv", spOCommand),
    hostCommand("sp_ox", "vvv", spOxCommand),
    hostCommand("sp_g", "vv", spGCommand),
    hostCommand("sp_d", "v", spDCommand),
    hostCommand("sp_dx", "vvv", spDxCommand),
    hostCommand("sp_ref", "v", spRefCommand),
    hostCommand("sp_exist", "v%", spExistCommand),
    hostCommand("sp_go", "v%", spGoCommand),
    hostCommand("sp_gn", "v$", spGnCommand),
    hostCommand("sp_gixy", "v%%", spGixyCommand),
    hostCommand("sp_giwh", "v%%", spGiwhCommand),
    hostCommand("sp_gcl", "v%", spGclCommand),
    hostCommand("sp_gsz", "v%%", spGszCommand),
    hostCommand("sp_gxy", "vvv%%", spGxyCommand),
    hostCommand("sp_ga", "v%", spGaCommand),
    hostCommand("sp_gwh", "v%%", spGwhCommand),
    hostCommand("sp_gl", "v%", spGlCommand),
};

void installSprites() {
  installSpriteScene();
  SceneHooks& h = sceneHooks();
  // Advances the switches every frame with the current time, and reports animation while any queue
  // remains.
  installHook(h.updateFrame, [] { updateImageSwitches(timeGetTime()); });
  installHook(h.animating, [] { return !g_switches.empty(); });
}

void resetSprites() {
  // The switch queues are emptied before the table, together with every registered commit, delete
  // and move step.
  g_switches.clear();
  clearSpriteTable();
  spriteTable().commitSteps.clear();
  spriteTable().deleteSteps.clear();
  spriteTable().moveSteps.clear();
}

}  // namespace

const EngineModule kSpriteModule{.name = "sprites",
                                 .commands = kSpriteCommands,
                                 .reset = resetSprites,
                                 .install = installSprites};

}  // namespace tsumugi
